// The per-thread board: piece-type descriptors, piece records, side lists and
// the 0x88 array of pointers to the records, with the prepared evaluation.
#pragma once

#include <atomic>

#include "types.h"
#include "engine/eval/prepared.h"

struct Board;
struct Position;

// Descriptor of one piece code; every Board holds thirteen, chained in code order.
struct PieceType {
    PieceType* next;  // next code's descriptor; null after code 12
    i32 code;         // 0..12
    i32 kind;         // 7..12, 6 for empty
    i32 valueClass;   // kind, but the knight has 9 like the bishop
    i32 letter;       // FEN letter, 'E' for the empty type
    i32 colour;       // +1, -1, 0 for empty
    i32 attackBits;   // bit in attackVector: K 1, Q 2, R 4, B 8, N 16, white P 32, black P 64
    i32 mgValue;
    i32 egValue;
    i16* psq;         // 120 entries by 0x88 square: a row of Board::prepared, or emptyPsq
    u64* keys;        // Zobrist keys by 0x88 square
    i32 count;        // pieces of this type on the board
    i32 psqBase;      // added to the table entry to form a piece's psq value
};

// The thirteen templates every Board's descriptors are copied from.
extern PieceType pieceTemplates[CODE_COUNT];

// One man of the board, linked into its side's list.
struct Piece {
    Piece* next;          // next of the side's list; the Board header ends a list
    Piece* prev;          // previous; the first piece points at the side's sentinel
    i32 square;           // 0x88; NO_SQUARE when unplaced; +8 while captured in the search
    i32 psq;              // table entry at the square + the type's base
    i32 colour;           // +1, -1; 0 when unplaced and for the header
    PieceType* type;      // descriptor in the same Board
    PieceType typeCopy;   // copy of *type, refreshed whenever type is set
    Board* board;         // the Board holding the record
};

// Sets a piece's type and refreshes the copy that the hot paths read.
inline void setPieceType(Piece* piece, PieceType* type) {
    piece->type = type;
    piece->typeCopy = *type;
}

constexpr u8 PASSER_SQUARE = 0x08;  // SideRecord::squareFlags

// One side's list head and per-side tables.
struct SideRecord {
    Piece sentinel;            // list head: next = first piece (header when empty)
    SideRecord* opponent;
    Move threatReplies[128];   // [sq] and [sq + 8]: moves that answered a threat on sq
    i32 pawnsOnFile[10];       // by file + 1; entries for files -1 and 8 stay 0
    i16 passerSquares[128];    // per-square passed-pawn values, [sq] and [sq + 8]
    u8 squareFlags[128];       // PASSER_SQUARE by 0x88 index
    i32 gateMask;              // ~WHITE_GATE for White, ~BLACK_GATE for Black
    i32 cannotWinMark;         // WHITE_CANNOT_WIN / BLACK_CANNOT_WIN, or 0 without draw recognition
};

constexpr int SQUARE_BAND = 128;  // the 0x88 array reaches from -128 to 255

// The 0x88 array with its guard band: indices -128..255.
struct SquareArray {
    Piece* cell[384];
    Piece*& operator[](int square) { return cell[square + SQUARE_BAND]; }
    Piece* operator[](int square) const { return cell[square + SQUARE_BAND]; }
};

// Record indices in Board::pieces: 0..15 Black (K Q R R B B N N p*8), 16 the
// spare empty record, 17..32 White (P*8 N N B B R R Q K); i and 32 - i match.
constexpr int BLACK_KING_RECORD = 0;
constexpr int SPARE_RECORD = 16;
constexpr int WHITE_KING_RECORD = 32;
constexpr int PIECE_RECORDS = 33;

// One search thread's board. Holds pointers into itself: never copied as
// plain memory, only through copyBoard.
struct Board {
    Piece header;               // the empty square and the end of every list
    Piece pieces[PIECE_RECORDS];
    Piece offBoard;             // a copy of the header standing for off-board squares
    SquareArray squares;
    SideRecord* sideLists[3];   // by colour + 1: black, null, white
    Piece* kings[3];            // by colour + 1: pieces[0], null, pieces[32]
    i32 nonPawnMaterial;        // middlegame values of all knights, bishops, rooks, queens
    i32 menCount;               // men of both sides, kings included
    SideRecord white;
    SideRecord black;
    SideRecord* sides[3];       // by colour + 1, like sideLists
    PieceType types[CODE_COUNT];
    std::atomic<u64> nodeCount; // workers add their count to mainBoard's: relaxed
    i32 halfmoveDamping;        // the term that comes with HALFMOVE_DAMPING
    i32 lightMaterial;          // flag of the middlegame preparation
    const u8* kingSquareMap;    // 128-byte king-zone region map, or null
    std::atomic<i32> epoch;     // copy of searchEpoch, read by other threads: relaxed
    i32 threadId;               // worker slot + 1; 1 for mainBoard; hash owner byte
    Board* master;              // the split owner's Board; itself for mainBoard
    Position* splitPoint;       // &noSplitPosition when none is open
    // Searches on this board's thread that finish whatever a stop says: a node
    // of depth 3 or less raises it around each child search, so that no result
    // it uses comes from a subtree cut short. Written only by that thread and
    // never copied, since a split never opens while it is raised.
    i32 stopExemptions = 0;
    PreparedEval prepared;

    Board() = default;
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;
};

// The searching host thread's Board.
extern Board mainBoard;

// Wires a Board: descriptors, psq rows, side records and kings, and lays the
// empty board so that nothing reads a null pointer before the first set-up.
void initBoard(Board* board);

// Lays the 0x88 array: the guard band off the board, the squares and NO_SQUARE empty.
void layEmptySquares(Board* board);

// Rebuilds the header, the off-board record and both piece lists from the
// records: each man on the board linked in record order (White's 17..32,
// Black's 15..0), every other record's links at the header.
void linkPieceLists(Board* board);

// Copies src into dst and rebases every internal pointer onto dst.
void copyBoard(Board* dst, const Board* src);

// The knight, bishop, rook or queen descriptor of a FEN letter in the Board
// being set up; null for anything else.
PieceType* findPromotionType(const Board* board, int letter, int colour);
