// Shared test support: one-time engine start-up, FEN set-up under a flat
// preparation, keys and material computed from scratch, and a snapshot of
// everything make and unmake must restore.
#pragma once

#include <string>
#include <vector>

#include "types.h"
#include "engine/position/board.h"
#include "engine/position/position.h"

// Draws the keys, builds the attack tables and wires mainBoard, once per process.
void ensureEngineReady();

// Flat preparation: the whole prepared area and both sides' passer values 0,
// every type's psqBase := its mgValue, every placed man's psq := table entry +
// base, every typeCopy refreshed, halfmoveDamping 0. Also sets evalBase to 0,
// so that an incremental eval is exactly the material balance.
void applyFlatPreparation(Board* board);

// A preparation with every term make reads set to small pseudo-random values
// drawn from seed: psq tables, isolated-pawn penalties, the open-file bonus and
// both sides' passer values. Men take table entry + base, the four fixed rook
// records with the open-file bonus where their file has no pawn. evalBase 0.
void applyScatteredPreparation(Board* board, u32 seed);

// parseFen + rootNode.setup on mainBoard (asserting both succeed), then the flat
// preparation and rootNode.eval := materialFromScratch(rootNode).
Position& setupFen(const char* fen);

// The key of the node's position from the board alone: every man's key, the
// side key with Black to move, and the en-passant key when EP_POSSIBLE is set
// and a pawn of the side to move stands beside the square to take it.
u64 keyFromScratch(const Position& node);

// Under a flat preparation: the psq values of the side to move's men minus the
// other side's (what the incremental eval must equal while evalBase is 0).
int materialFromScratch(const Position& node);

// Everything of a Board that set-up, make and unmake maintain.
struct BoardSnapshot {
    struct Record {
        int square;
        int psq;
        int colour;
        int typeCode;
        int copyCode;  // typeCopy.code: must follow type
        int copyPsqBase;
    };
    int squares[128];             // record index per 0x88 square: -1 header, -2 anything else
    int lists[2][PIECE_RECORDS];  // [0] White, [1] Black: record indices in list order
    int listLength[2];
    Record records[PIECE_RECORDS];
    int typeCounts[CODE_COUNT];
    int pawnsOnFile[2][10];       // [0] White, [1] Black, by file + 1
    int menCount;
    int nonPawnMaterial;
};

BoardSnapshot snapshotBoard(const Board* board);

// "" when the two snapshots are equal, else the first difference in words.
std::string diffSnapshots(const BoardSnapshot& before, const BoardSnapshot& after);

// "" when the node's board is consistent in itself and with the node's
// bitboards (lists, squares, counts, pawn files, material), else the first fault.
std::string checkNodeAgainstBoard(const Position& node);

// A made move is legal when the mover's king is not attacked afterwards.
// Call on the parent right after parent.makeMove(move, &child).
bool madeMoveIsLegal(Position& parent, const Position& child);

// The moves of the node in picker order (resetMoveLoop + nextMove), all
// pseudo-legal ones, or only the legal ones when legalOnly.
std::vector<Move> pickerMoves(Position& node, bool legalOnly);

// Legal-move tree size through the picker. With checks, every node's key is
// compared with keyFromScratch and the board with its snapshot after each
// unmake; the first fault stops the walk and is stored in *fault.
u64 perft(Position& node, int depth, bool checks, std::string* fault);

// One perft row: FEN (null for the start position), depth and leaf count.
struct PerftCase {
    const char* fen;
    int depth;
    u64 nodes;
};

// Runs each row through perft with every check on and expects its count, no
// fault, and the root's board unchanged afterwards.
void expectPerftCounts(const PerftCase* cases, size_t count);

// Coordinate text of a move ("e2e4", "e7e8q", "a2a1n"), and its reverse on the
// node's board (promotion letter decides the under-promotion byte).
std::string moveText(Move move);
Move moveFromText(const Position& node, const char* text);

// Knight moves from the start position, g1f3 g8f6 f3g1 f6g8 and again, plies
// long, as one text of coordinate moves.
std::string knightShuffle(int plies);

// Everything a slot keeps, copied out of the Board.
struct KeptPreparation {
    PreparedEval prepared;
    int psqBases[CODE_COUNT];
    int piecePsq[PIECE_RECORDS];
    int lightMaterial;
    int halfmoveDamping;
    const u8* kingSquareMap;
};

KeptPreparation keep(const Board* board);

// Whether two kept preparations are byte-equal.
bool sameKept(const KeptPreparation& a, const KeptPreparation& b);
