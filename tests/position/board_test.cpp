// Board records: the empty board laid by initBoard, copyBoard's rebasing of
// every internal pointer, the move encodings and the settings defaults.
#include <gtest/gtest.h>

#include <memory>

#include "engine/control/settings.h"
#include "engine/position/board.h"
#include "engine/position/keys.h"
#include "engine/position/position.h"

namespace {

// Places record `index` with `code` on `square` and links it at the end of its
// side's list (callers place records in list order).
void placePiece(Board* board, int index, int code, int square) {
    Piece* piece = &board->pieces[index];
    PieceType* type = &board->types[code];
    // Colours are offset by 1 to index sides, so only entries 0 and 2 are used.
    SideRecord* side = board->sides[type->colour + 1];
    Piece* last = &side->sentinel;
    while (last->next != &board->header) last = last->next;
    last->next = piece;
    piece->prev = last;
    piece->next = &board->header;
    piece->square = square;
    piece->colour = type->colour;
    setPieceType(piece, type);
    piece->psq = 40 + index;
    board->squares[square] = piece;
    // Both the per-type count and the board total grow, and CopyRebasesEveryPointer compares
    // menCount after copying.
    type->count++;
    board->menCount++;
}

// A small middlegame: kings, a rook and pawns each, a white knight, and a
// black pawn "captured in the search" (colour kept, square moved off the board).
void layPosition(Board* board) {
    initBoard(board);
    placePiece(board, 17, WHITE_PAWN, 0x14);
    placePiece(board, 18, WHITE_PAWN, 0x15);
    placePiece(board, 25, WHITE_KNIGHT, 0x22);
    placePiece(board, 29, WHITE_ROOK, 0x00);
    placePiece(board, 32, WHITE_KING, 0x04);
    placePiece(board, 15, BLACK_PAWN, 0x64);
    placePiece(board, 14, BLACK_PAWN, 0x43);
    placePiece(board, 2, BLACK_ROOK, 0x70);
    placePiece(board, 0, BLACK_KING, 0x74);
    // Record 14 is unlinked from the black list and its square is emptied to the header.
    Piece* taken = &board->pieces[14];  // captured: out of the list and the array
    taken->prev->next = taken->next;
    taken->next->prev = taken->prev;
    board->squares[taken->square] = &board->header;
    // Adding 8 sets the file bit, so 0x43 becomes 0x4B, an index that is not a board square.
    taken->square += 8;
    // A marker: the copy test reads it back through the WHITE_BISHOP type of the destination,
    // which shows that type's psq pointer leads into the copy's own prepared tables and not the
    // source's.
    board->prepared.psqTables[3][0x22] = 17;
}

// Compares byte addresses against the Board object's extent, so any field, array entry or record
// inside it counts.
bool inBoard(const Board* board, const void* p) {
    auto* begin = reinterpret_cast<const char*>(board);
    auto* at = reinterpret_cast<const char*>(p);
    return at >= begin && at < begin + sizeof(Board);
}

// Every internal pointer of a Board points into it or into constant data.
void expectSelfContained(const Board* board) {
    // The square array also has negative indices down to -SQUARE_BAND. Every entry, on the board
    // or not, must point at a record in this board.
    for (int square = -SQUARE_BAND; square < 256; square++) ASSERT_TRUE(inBoard(board, board->squares[square])) << square;
    for (const PieceType& type : board->types) {
        // A type's next link may be null and its psq may be the shared emptyPsq. Its keys must be
        // the global pieceKeys row for its code, which is why tests call drawKeys first.
        EXPECT_TRUE(type.next == nullptr || inBoard(board, type.next));
        EXPECT_TRUE(type.psq == emptyPsq || inBoard(board, type.psq));
        EXPECT_EQ(type.keys, pieceKeys[type.code]);
    }
    // Every record, sentinels and special records included, must link inside this board, point
    // back to it, and keep typeCopy.psq equal to its type's psq.
    auto checkPiece = [&](const Piece& piece) {
        EXPECT_TRUE(inBoard(board, piece.next));
        EXPECT_TRUE(inBoard(board, piece.prev));
        EXPECT_TRUE(inBoard(board, piece.type));
        EXPECT_EQ(piece.board, board);
        EXPECT_EQ(piece.typeCopy.psq, piece.type->psq);
    };
    checkPiece(board->header);
    checkPiece(board->offBoard);
    for (const Piece& piece : board->pieces) checkPiece(piece);
    for (const SideRecord* side : {&board->white, &board->black}) {
        checkPiece(side->sentinel);
        EXPECT_TRUE(inBoard(board, side->opponent));
        int steps = 0;
        const Piece* piece = side->sentinel.next;
        // At most 40 steps, so a list that cycles fails instead of hanging; the walk must end at
        // this board's header, not at another board's.
        for (; piece != &board->header && steps < 40; piece = piece->next) steps++;
        EXPECT_EQ(piece, &board->header) << "list walk must end at the board's own header";
    }
    // Indices 0 and 2 are the two colours offset by 1.
    for (int c : {0, 2}) {
        EXPECT_TRUE(inBoard(board, board->sides[c]));
        EXPECT_TRUE(inBoard(board, board->sideLists[c]));
        EXPECT_TRUE(inBoard(board, board->kings[c]));
    }
}

// The list of a side as (record index, square) pairs, in order.
std::vector<std::pair<int, int>> listOf(const Board* board, const SideRecord* side) {
    // Records are identified by their index in pieces, so lists of two different boards can be
    // compared.
    std::vector<std::pair<int, int>> out;
    for (const Piece* p = side->sentinel.next; p != &board->header; p = p->next)
        out.push_back({int(p - board->pieces), p->square});
    return out;
}

}  // namespace

TEST(Board, EmptyBoardLaidByInit) {
    // Keys are drawn first because expectSelfContained compares each type's keys with pieceKeys.
    drawKeys();
    auto board = std::make_unique<Board>();
    initBoard(board.get());
    // Empty board squares and NO_SQUARE hold the header record. Off-board indices (file bit set,
    // negative, or past the array end) hold offBoard, whose colour 0 matches neither side.
    EXPECT_EQ(board->squares[NO_SQUARE], &board->header);
    for (int square : {0x00, 0x77, 0x34})
        EXPECT_EQ(board->squares[square], &board->header);
    for (int square : {0x70 + 17, 0x08, -1, -128, 255, 0x78}) {
        const Piece* piece = board->squares[square];
        EXPECT_EQ(piece, &board->offBoard) << square;
        EXPECT_EQ(piece->typeCopy.code, EMPTY_CODE);
        EXPECT_EQ(piece->colour, 0);
    }
    EXPECT_EQ(board->white.sentinel.next, &board->header);
    EXPECT_EQ(board->black.sentinel.next, &board->header);
    EXPECT_EQ(board->header.square, NO_SQUARE);
    EXPECT_EQ(board->header.next, &board->header);
    EXPECT_EQ(board->types[WHITE_KING].psq, board->prepared.psqTables[0]);
    EXPECT_EQ(board->types[BLACK_PAWN].psq, board->prepared.psqTables[11]);
    EXPECT_EQ(board->types[EMPTY_CODE].psq, emptyPsq);
    // A fresh board has no split point, is its own master and carries thread id 1.
    EXPECT_EQ(board->splitPoint, &noSplitPosition);
    EXPECT_EQ(board->master, board.get());
    EXPECT_EQ(board->threadId, 1);
    EXPECT_EQ(board->white.gateMask, ~WHITE_GATE);
    EXPECT_EQ(board->black.gateMask, ~BLACK_GATE);
    expectSelfContained(board.get());
}

TEST(Board, CopyRebasesEveryPointer) {
    drawKeys();
    auto src = std::make_unique<Board>();
    auto dst = std::make_unique<Board>();
    layPosition(src.get());
    // Non-default values show what the copy carries: epoch, threadId and splitPoint are copied,
    // nodeCount is reset to 0 and master is set to the source.
    src->nodeCount = 1234;
    src->epoch = 7;
    src->threadId = 5;
    // The Position serves only as an address for splitPoint to be compared against.
    Position split(src.get());
    src->splitPoint = &split;
    // The destination is initialised before the copy, as a caller would do.
    initBoard(dst.get());
    copyBoard(dst.get(), src.get());

    expectSelfContained(dst.get());
    EXPECT_EQ(dst->master, src.get()) << "the split hand-over sets its own master afterwards";
    EXPECT_EQ(dst->splitPoint, &split);
    EXPECT_EQ(dst->epoch, 7);
    EXPECT_EQ(dst->threadId, 5);
    EXPECT_EQ(dst->nodeCount, 0u);
    EXPECT_EQ(listOf(dst.get(), &dst->white), listOf(src.get(), &src->white));
    EXPECT_EQ(listOf(dst.get(), &dst->black), listOf(src.get(), &src->black));
    // Square entries must point at the destination's own record with the same index.
    EXPECT_EQ(dst->squares[0x22], &dst->pieces[25]);
    EXPECT_EQ(dst->squares[0x43], &dst->header) << "a man captured above the split stays off the array";
    EXPECT_EQ(dst->pieces[14].next, &dst->header);
    EXPECT_EQ(dst->types[WHITE_BISHOP].psq[0x22], 17);
    EXPECT_EQ(dst->menCount, src->menCount);
}

TEST(Board, CopyOntoItselfStaysValid) {
    drawKeys();
    auto board = std::make_unique<Board>();
    layPosition(board.get());
    board->nodeCount = 99;
    auto before = listOf(board.get(), &board->white);
    // Copying a board onto itself must leave lists and pointers intact while still zeroing the
    // node count.
    copyBoard(board.get(), board.get());
    expectSelfContained(board.get());
    EXPECT_EQ(listOf(board.get(), &board->white), before);
    EXPECT_EQ(board->nodeCount, 0u);
}

TEST(Board, CopyWithBoardRebasesNodePointers) {
    drawKeys();
    auto src = std::make_unique<Board>();
    auto dst = std::make_unique<Board>();
    layPosition(src.get());
    initBoard(dst.get());
    // Each pointer field of the source node points into src, so after copyWithBoard each must name
    // the record at the same place in dst.
    Position from(src.get());
    from.sideToMove = BLACK;
    from.otherSide = WHITE;
    from.ownSide = &src->black;
    from.captured = &src->header;
    from.threatened = &src->pieces[25];
    from.pieceCursor = &src->black.sentinel;
    from.hashKey = 0x1234;
    from.addMove(moveOf(0x14, 0x24));
    Position to(dst.get());
    to.copyWithBoard(from);
    EXPECT_EQ(to.pg, dst.get());
    EXPECT_EQ(to.ownSide, &dst->black);
    EXPECT_EQ(to.captured, &dst->header);
    EXPECT_EQ(to.threatened, &dst->pieces[25]);
    EXPECT_EQ(to.pieceCursor, &dst->black.sentinel);
    // The moves pushed on the source are not carried over: the target's stack starts empty while
    // scalar state such as the hash key is copied.
    EXPECT_EQ(to.cursor, to.moveStack);
    EXPECT_EQ(to.quietEnd, to.moveStack);
    EXPECT_EQ(to.hashKey, 0x1234u);
}

TEST(Position, CopyStateIntoItselfEmptiesTheStack) {
    Position node(&mainBoard);
    node.eval = 31;
    node.hashKey = 77;
    node.addMove(moveOf(0x10, 0x20));
    // Copying a node onto itself keeps its scalar state but resets the move cursor to the stack
    // start.
    node.copyState(node);
    EXPECT_EQ(node.eval, 31);
    EXPECT_EQ(node.hashKey, 77u);
    EXPECT_EQ(node.cursor, node.moveStack);
}

TEST(Position, AddMoveChecksTheStackBound) {
    Position node(&mainBoard);
    // Exactly MOVE_STACK_SIZE moves fit; one more must stop the program on the bound check.
    for (int i = 0; i < MOVE_STACK_SIZE; i++) node.addMove(NO_MOVE);
    EXPECT_DEATH(node.addMove(NO_MOVE), "cursor < moveStack");
}

TEST(Board, FindPromotionType) {
    drawKeys();
    auto board = std::make_unique<Board>();
    initBoard(board.get());
    // Only the uppercase letters N, Q, R and B give a type of the given colour; K, P, unknown
    // letters, colour 0 and lowercase letters give null.
    struct Case { int letter, colour; int code; } cases[] = {
        {'N', WHITE, WHITE_KNIGHT}, {'Q', BLACK, BLACK_QUEEN}, {'R', WHITE, WHITE_ROOK}, {'B', BLACK, BLACK_BISHOP},
        {'K', WHITE, -1}, {'P', BLACK, -1}, {'X', WHITE, -1}, {'E', 0, -1}, {'n', WHITE, -1},
    };
    for (const Case& c : cases) {
        PieceType* type = findPromotionType(board.get(), c.letter, c.colour);
        if (c.code < 0) EXPECT_EQ(type, nullptr) << char(c.letter);
        else EXPECT_EQ(type, &board->types[c.code]) << char(c.letter);
    }
}

TEST(Moves, Encodings) {
    // An under-promotion stores a to-square beyond the board, and moveTo reads the low byte as
    // signed: 0x87 becomes 135 - 256 = -121, and realToSquare maps it back to h8 (0x77). Queen
    // promotions and castling keep the plain square.
    struct Case { Move move; int from, to, real; } cases[] = {
        {moveOf(0x64, 0x87), 0x64, -121, 0x77},  // White rook promotion on h8
        {moveOf(0x60, 0x90), 0x60, -112, 0x70},  // White bishop promotion on a8
        {moveOf(0x63, 0xA3), 0x63, -93, 0x73},   // White knight promotion on d8
        {moveOf(0x10, 0xD0), 0x10, -48, 0x00},   // Black knight promotion on a1
        {moveOf(0x17, 0xF7), 0x17, -9, 0x07},    // Black rook promotion on h1
        {moveOf(0x14, 0xE4), 0x14, -28, 0x04},   // Black bishop promotion on e1
        {moveOf(0x64, 0x74), 0x64, 0x74, 0x74},  // queen promotion: the plain square
        {moveOf(0x04, 0x06), 0x04, 0x06, 0x06},  // castling: the king's two steps
        {NO_MOVE, NO_SQUARE, NO_SQUARE, NO_SQUARE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(moveFrom(c.move), c.from);
        EXPECT_EQ(moveTo(c.move), c.to);
        EXPECT_EQ(realToSquare(moveTo(c.move)), c.real) << std::hex << c.move;
    }
    Move a = moveOf(1, 2), b = moveOf(1, 2), c = moveOf(2, 1);
    // Both helpers take pointers and return 1 when the condition holds.
    EXPECT_EQ(sameMove(&a, &b), 1);
    EXPECT_EQ(differentMove(&a, &c), 1);
}

TEST(Settings, Defaults) {
    const i32 expected[26] = {0, 0, 1, 0, 0, -9999, 0, 4, 1, 1, 1, 1, 1,
                              100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 60};
    // Reads defaultSettings as 26 consecutive i32 values in declaration order; the named checks
    // tie the last value to maxDepth and the twelve 100s before it to weightPercent.
    const i32* values = reinterpret_cast<const i32*>(&defaultSettings);
    for (int i = 0; i < 26; i++) EXPECT_EQ(values[i], expected[i]) << i;
    EXPECT_EQ(defaultSettings.maxDepth, 60);
    EXPECT_EQ(defaultSettings.weightPercent[11], 100);
}
