// Shared test support: engine start-up, FEN set-up under a flat preparation,
// from-scratch keys and material, board snapshots, and a checked perft walk.
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "engine/eval/prepared.h"
#include "engine/position/bitboard.h"
#include "engine/position/boardcheck.h"
#include "engine/position/exchange.h"
#include "engine/position/gamerecord.h"
#include "engine/position/keys.h"

// The static flag makes every call after the first return at once; keys are drawn before the
// attack tables are built, and mainBoard is wired last.
void ensureEngineReady() {
    static bool ready = false;
    if (ready) return;
    drawKeys();
    initAttackTables();
    initBoard(&mainBoard);
    ready = true;
}

// Values come only from each type's mgValue and psq table, so the same board always gets the same
// result; placed men are those with a nonzero colour on a 0x88 board square, and the others keep
// their psq.
void applyFlatPreparation(Board* board) {
    board->prepared = PreparedEval{};
    for (SideRecord* side : {&board->white, &board->black})
        for (i16& value : side->passerSquares) value = 0;
    board->halfmoveDamping = 0;
    for (PieceType& type : board->types) type.psqBase = type.mgValue;
    for (Piece& piece : board->pieces) {
        // setPieceType runs for every record, placed or not, so each typeCopy follows its type
        // before psq is read from it.
        setPieceType(&piece, piece.type);
        if (piece.colour != 0 && onBoard(piece.square))
            piece.psq = piece.type->psq[piece.square] + piece.type->psqBase;
    }
    // The two list sentinels get the same typeCopy refresh as the men.
    for (SideRecord* side : {&board->white, &board->black}) setPieceType(&side->sentinel, side->sentinel.type);
    evalBase.store(0, std::memory_order_relaxed);
}

// Starts from the flat preparation, so any term not drawn below keeps its flat value.
void applyScatteredPreparation(Board* board, u32 seed) {
    applyFlatPreparation(board);
    // Seed 0 starts the state at 1; the same seed always yields the same sequence of draws.
    u32 state = seed * 2654435761u + 1;
    // Each draw steps a linear congruential generator and maps bits 8 and up onto low..high
    // inclusive: for draw(-40, 40) there are 81 values, so the result is -40 plus the shifted
    // state modulo 81.
    auto draw = [&](int low, int high) {
        state = state * 1664525u + 1013904223u;
        return low + (int)((state >> 8) % (u32)(high - low + 1));
    };
    PreparedEval& prepared = board->prepared;
    // Off-board entries of each 0x88 row stay 0 and only on-board squares take a draw, in table
    // order.
    for (auto& row : prepared.psqTables)
        for (int square = 0; square < PSQ_SQUARES; square++) row[square] = onBoard(square) ? (i16)draw(-40, 40) : 0;
    // Only rows 0 and 2 are drawn; row 1 keeps the flat value 0.
    for (int row = 0; row < 3; row += 2) {
        for (int file = 0; file < 8; file++) {
            prepared.isolatedPawnPenalty[row][file] = (i16)draw(0, 30);
            prepared.isolatedFilePenalty[row][file] = (i16)draw(0, 50);
        }
    }
    prepared.rookOpenFileBonus = draw(10, 40);
    for (SideRecord* side : {&board->white, &board->black})
        for (i16& value : side->passerSquares) value = (i16)draw(0, 60);
    // Only placed men are re-priced, to table entry plus base, with the open-file bonus added for
    // the four rook records below.
    for (Piece& piece : board->pieces) {
        if (piece.colour == 0 || !onBoard(piece.square)) continue;
        piece.psq = piece.type->psq[piece.square] + piece.type->psqBase;
        // Records 2, 3, 29 and 30 are picked by index, whatever type they currently hold.
        bool fixedRook = &piece == &board->pieces[2] || &piece == &board->pieces[3] ||
                         &piece == &board->pieces[29] || &piece == &board->pieces[30];
        int file = fileOf(piece.square);
        // pawnsOnFile is indexed by file + 1, so file a (0) reads index 1; the bonus needs no pawn
        // of either side on that file.
        if (fixedRook && board->white.pawnsOnFile[file + 1] == 0 && board->black.pawnsOnFile[file + 1] == 0)
            piece.psq += prepared.rookOpenFileBonus;
    }
}

// Every call reuses the shared rootNode and returns it, so a reference kept from an earlier call
// sees the new position.
Position& setupFen(const char* fen) {
    ensureEngineReady();
    // On rejection the failure is recorded without stopping the test and the start position is set
    // instead, so the caller still gets a usable root.
    if (parseFen(fen) != 0 || rootNode.setup(&gameRecord) != 0) {
        ADD_FAILURE() << "set-up rejected: " << (fen ? fen : "(start position)");
        parseFen(nullptr);
        rootNode.setup(&gameRecord);
    }
    applyFlatPreparation(rootNode.pg);
    rootNode.eval = materialFromScratch(rootNode);
    return rootNode;
}

// Looks at the two squares beside ep shifted by 16 * side, one 0x88 rank per unit, and reports
// whether either holds a pawn of that side; a neighbour off the a or h edge is skipped.
static bool pawnBeside(const Board* board, int side, int ep) {
    int code = side == WHITE ? WHITE_PAWN : BLACK_PAWN;
    for (int square : {ep - 16 * side - 1, ep - 16 * side + 1})
        if (onBoard(square) && board->squares[square]->type->code == code) return true;
    return false;
}

u64 keyFromScratch(const Position& node) {
    const Board* board = node.pg;
    u64 key = 0;
    // Walks all 128 0x88 indices, skipping off-board ones; a square pointing at the header is
    // empty and adds no key.
    for (int square = 0; square < 128; square++) {
        if (!onBoard(square)) continue;
        const Piece* piece = board->squares[square];
        if (piece != &board->header) key ^= pieceKeys[piece->type->code][square];
    }
    if (node.sideToMove == BLACK) key ^= sideKey;
    // The en-passant key enters only when a capture is possible, so a double step with no pawn
    // beside it leaves the key as if no en-passant square existed.
    if ((node.nodeFlags & EP_POSSIBLE) && pawnBeside(board, node.sideToMove, node.epSquare))
        key ^= epKeys[node.epSquare];
    return key;
}

// sides is indexed by sideToMove + 1 to find the mover's record; its men count plus and the other
// side's minus, each list walked from the sentinel until it reaches the header.
int materialFromScratch(const Position& node) {
    const Board* board = node.pg;
    int total = 0;
    for (const SideRecord* side : {&board->white, &board->black}) {
        int sign = side == board->sides[node.sideToMove + 1] ? 1 : -1;
        for (const Piece* piece = side->sentinel.next; piece != &board->header; piece = piece->next)
            total += sign * piece->psq;
    }
    return total;
}

// Gives -1 for the header (an empty square), the record's index inside pieces, or -2 for any
// pointer outside pieces.
static int recordIndex(const Board* board, const Piece* piece) {
    if (piece == &board->header) return -1;
    if (piece >= board->pieces && piece < board->pieces + PIECE_RECORDS) return (int)(piece - board->pieces);
    return -2;
}

BoardSnapshot snapshotBoard(const Board* board) {
    BoardSnapshot snap;
    // Zeroing first leaves list slots past each listLength at 0 rather than leftover stack bytes.
    std::memset(&snap, 0, sizeof snap);
    for (int square = 0; square < 128; square++)
        snap.squares[square] = onBoard(square) ? recordIndex(board, board->squares[square]) : -2;
    const SideRecord* sides[2] = {&board->white, &board->black};
    for (int s = 0; s < 2; s++) {
        int n = 0;
        // The n < PIECE_RECORDS bound stops the walk at the array size even if a list loops.
        for (const Piece* piece = sides[s]->sentinel.next; piece != &board->header && n < PIECE_RECORDS;
             piece = piece->next)
            snap.lists[s][n++] = recordIndex(board, piece);
        snap.listLength[s] = n;
        for (int file = 0; file < 10; file++) snap.pawnsOnFile[s][file] = sides[s]->pawnsOnFile[file];
    }
    for (int i = 0; i < PIECE_RECORDS; i++) {
        const Piece& piece = board->pieces[i];
        // typeCopy's code and psqBase are kept beside type's code, so a make that changes type
        // without its copy shows up as a difference.
        snap.records[i] = {piece.square, piece.psq, piece.colour, piece.type->code, piece.typeCopy.code,
                           piece.typeCopy.psqBase};
    }
    for (int code = 0; code < CODE_COUNT; code++) snap.typeCounts[code] = board->types[code].count;
    snap.menCount = board->menCount;
    snap.nonPawnMaterial = board->nonPawnMaterial;
    return snap;
}

// Checks run in a fixed order (squares, lists, pawn files, records, type counts, then the two
// totals), and the first mismatch returns at once through the comma operator, which streams the
// text and then yields out.str().
std::string diffSnapshots(const BoardSnapshot& a, const BoardSnapshot& b) {
    std::ostringstream out;
    for (int square = 0; square < 128; square++)
        if (a.squares[square] != b.squares[square])
            return (out << "square " << square << ": record " << a.squares[square] << " vs " << b.squares[square],
                    out.str());
    for (int s = 0; s < 2; s++) {
        if (a.listLength[s] != b.listLength[s] ||
            !std::equal(a.lists[s], a.lists[s] + a.listLength[s], b.lists[s]))
            return (out << (s == 0 ? "white" : "black") << " list differs", out.str());
        for (int file = 0; file < 10; file++)
            if (a.pawnsOnFile[s][file] != b.pawnsOnFile[s][file])
                return (out << (s == 0 ? "white" : "black") << " pawns on file index " << file << ": "
                            << a.pawnsOnFile[s][file] << " vs " << b.pawnsOnFile[s][file],
                        out.str());
    }
    for (int i = 0; i < PIECE_RECORDS; i++) {
        const BoardSnapshot::Record& x = a.records[i];
        const BoardSnapshot::Record& y = b.records[i];
        if (x.square != y.square || x.psq != y.psq || x.colour != y.colour || x.typeCode != y.typeCode ||
            x.copyCode != y.copyCode || x.copyPsqBase != y.copyPsqBase)
            return (out << "record " << i << ": square " << x.square << "/" << y.square << " psq " << x.psq << "/"
                        << y.psq << " colour " << x.colour << "/" << y.colour << " type " << x.typeCode << "/"
                        << y.typeCode << " copy " << x.copyCode << "/" << y.copyCode,
                    out.str());
    }
    for (int code = 0; code < CODE_COUNT; code++)
        if (a.typeCounts[code] != b.typeCounts[code])
            return (out << "count of code " << code << ": " << a.typeCounts[code] << " vs " << b.typeCounts[code],
                    out.str());
    if (a.menCount != b.menCount) return (out << "menCount " << a.menCount << " vs " << b.menCount, out.str());
    if (a.nonPawnMaterial != b.nonPawnMaterial)
        return (out << "nonPawnMaterial " << a.nonPawnMaterial << " vs " << b.nonPawnMaterial, out.str());
    return "";
}

std::string checkNodeAgainstBoard(const Position& node) {
    const char* fault = findNodeFault(&node);
    return fault ? fault : "";
}

bool madeMoveIsLegal(Position& parent, const Position& child) { return isLegalAfterMake(parent, child) != 0; }

// One child is reused for every move; when legalOnly, each move is made, tested and unmade before
// the next is drawn, so the node's board is as it was when the loop ends.
std::vector<Move> pickerMoves(Position& node, bool legalOnly) {
    std::vector<Move> moves;
    Position child(node.pg);
    node.resetMoveLoop();
    Move move;
    // The picker marks the end with a move whose from-square is NO_SQUARE.
    while (moveFrom(*node.nextMove(&move)) != NO_SQUARE) {
        if (legalOnly) {
            node.makeMove(move, &child);
            bool legal = madeMoveIsLegal(node, child);
            child.unmakeMove();
            if (!legal) continue;
        }
        moves.push_back(move);
    }
    return moves;
}

// With checks on, fault must point at a string; without, it may be null and only the count is
// computed. Depth 0 counts the node itself as one leaf.
u64 perft(Position& node, int depth, bool checks, std::string* fault) {
    if (depth == 0) return 1;
    Position child(node.pg);
    BoardSnapshot before;
    // One snapshot per node; every unmake below is compared with it.
    if (checks) before = snapshotBoard(node.pg);
    u64 total = 0;
    node.resetMoveLoop();
    Move move;
    while (moveFrom(*node.nextMove(&move)) != NO_SQUARE) {
        node.makeMove(move, &child);
        if (madeMoveIsLegal(node, child)) {
            if (checks) {
                // The hash key is brought up to date before the comparison, and the key is only
                // checked when the board check found nothing.
                child.updateHashKey();
                std::string problem = checkNodeAgainstBoard(child);
                if (problem.empty() && child.hashKey != keyFromScratch(child)) problem = "incremental key differs";
                // Only the first fault is kept; later problems leave the message unchanged.
                if (!problem.empty() && fault->empty()) *fault = "after " + moveText(move) + ": " + problem;
            }
            // A fault stops recursion into this child, but the move is still unmade below.
            if (fault == nullptr || fault->empty()) total += perft(child, depth - 1, checks, fault);
        }
        child.unmakeMove();
        // Once a fault is set the unmake comparison is skipped, so the message keeps naming the
        // first problem.
        if (checks && fault->empty()) {
            std::string problem = diffSnapshots(before, snapshotBoard(node.pg));
            if (!problem.empty()) *fault = "unmake of " + moveText(move) + ": " + problem;
        }
        // The count so far is returned as soon as a fault exists, and each parent then returns the
        // same way.
        if (fault != nullptr && !fault->empty()) return total;
    }
    return total;
}

// Each row starts from a fresh setupFen, and the root's snapshot from before the walk must match
// the board after it.
void expectPerftCounts(const PerftCase* cases, size_t count) {
    for (const PerftCase* c = cases; c < cases + count; c++) {
        const char* name = c->fen ? c->fen : "start position";
        Position& root = setupFen(c->fen);
        BoardSnapshot before = snapshotBoard(root.pg);
        std::string fault;
        EXPECT_EQ(perft(root, c->depth, true, &fault), c->nodes) << name << " depth " << c->depth;
        EXPECT_EQ(fault, "") << name << " depth " << c->depth;
        EXPECT_EQ(diffSnapshots(before, snapshotBoard(root.pg)), "") << name;
    }
}

// Bits 12 to 15 of a move index this table; a zero entry appends no letter.
static const char UNDERPROMOTION_LETTERS[16] = {0, 0, 0, 0, 0, 0, 0, 0, 'r', 'b', 'n', 0, 0, 'n', 'b', 'r'};

std::string moveText(Move move) {
    int from = moveFrom(move);
    // realToSquare turns the stored target back into a board square before it is printed.
    int to = realToSquare(moveTo(move));
    std::string text;
    for (int square : {from, to}) {
        // Any off-board square makes the whole text "----".
        if (!onBoard(square)) return "----";
        text += (char)('a' + fileOf(square));
        text += (char)('1' + rankOf(square));
    }
    char letter = UNDERPROMOTION_LETTERS[(move >> 12) & 0x0F];
    if (letter) text += letter;
    return text;
}

// Squares are 0x88 indices, file + 16 * rank, so "e2" gives 4 + 16 * 1 = 20; a four-character text
// has its terminator at index 4, which matches no letter and gives offset 0.
Move moveFromText(const Position& node, const char* text) {
    int from = (text[0] - 'a') + 16 * (text[1] - '1');
    int to = (text[2] - 'a') + 16 * (text[3] - '1');
    int offset = text[4] == 'r' ? UNDERPROMOTE_ROOK
                 : text[4] == 'b' ? UNDERPROMOTE_BISHOP
                 : text[4] == 'n' ? UNDERPROMOTE_KNIGHT
                                  : 0;
    // The offset is added for a White mover and subtracted otherwise, judged by the man on the
    // from-square, so that square must hold a man.
    if (offset) to += node.pg->squares[from]->colour == WHITE ? offset : -offset;
    return moveOf(from, to);
}

std::string knightShuffle(int plies) {
    static const char* const CYCLE[4] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    std::string text;
    // The cycle returns to the start position every four plies: 5 plies give "g1f3 g8f6 f3g1 f6g8
    // g1f3", and 0 gives an empty text.
    for (int i = 0; i < plies; i++) text += std::string(i ? " " : "") + CYCLE[i % 4];
    return text;
}

// The prepared area is copied byte for byte, while kingSquareMap is kept as a pointer, so only its
// address is compared later.
KeptPreparation keep(const Board* board) {
    KeptPreparation kept;
    std::memcpy(&kept.prepared, &board->prepared, sizeof kept.prepared);
    for (int code = 0; code < CODE_COUNT; code++) kept.psqBases[code] = board->types[code].psqBase;
    for (int i = 0; i < PIECE_RECORDS; i++) kept.piecePsq[i] = board->pieces[i].psq;
    kept.lightMaterial = board->lightMaterial;
    kept.halfmoveDamping = board->halfmoveDamping;
    kept.kingSquareMap = board->kingSquareMap;
    return kept;
}

// memcmp covers prepared and both arrays in full; the scalars and the map address are then
// compared one by one.
bool sameKept(const KeptPreparation& a, const KeptPreparation& b) {
    return std::memcmp(&a.prepared, &b.prepared, sizeof a.prepared) == 0 &&
           std::memcmp(a.psqBases, b.psqBases, sizeof a.psqBases) == 0 &&
           std::memcmp(a.piecePsq, b.piecePsq, sizeof a.piecePsq) == 0 && a.lightMaterial == b.lightMaterial &&
           a.halfmoveDamping == b.halfmoveDamping && a.kingSquareMap == b.kingSquareMap;
}
