// The piece-type templates, the main board and the two operations that make a
// Board valid: initBoard wires a fresh one, copyBoard rebases a copy.
#include "engine/position/board.h"

#include "engine/control/settings.h"
#include "engine/position/position.h"

// Fields: next, code, kind, valueClass, letter, colour, attackBits, mgValue,
// egValue, psq, keys, count, psqBase. Keys are set when the engine initialises.
PieceType pieceTemplates[CODE_COUNT] = {
    {nullptr, 0, 12, 12, 'k', -1, 1, 14000, 14000, nullptr, nullptr, 0, 0},
    {nullptr, 1, 11, 11, 'q', -1, 2, 720, 992, nullptr, nullptr, 0, 0},
    {nullptr, 2, 10, 10, 'r', -1, 4, 350, 511, nullptr, nullptr, 0, 0},
    {nullptr, 3, 9, 9, 'b', -1, 8, 247, 319, nullptr, nullptr, 0, 0},
    {nullptr, 4, 8, 9, 'n', -1, 16, 225, 308, nullptr, nullptr, 0, 0},
    {nullptr, 5, 7, 7, 'p', -1, 64, 52, 84, nullptr, nullptr, 0, 0},
    {nullptr, 6, 6, 6, 'E', 0, 0, 0, 0, nullptr, nullptr, 0, 0},
    {nullptr, 7, 7, 7, 'P', 1, 32, 52, 84, nullptr, nullptr, 0, 0},
    {nullptr, 8, 8, 9, 'N', 1, 16, 225, 308, nullptr, nullptr, 0, 0},
    {nullptr, 9, 9, 9, 'B', 1, 8, 247, 319, nullptr, nullptr, 0, 0},
    {nullptr, 10, 10, 10, 'R', 1, 4, 350, 511, nullptr, nullptr, 0, 0},
    {nullptr, 11, 11, 11, 'Q', 1, 2, 720, 992, nullptr, nullptr, 0, 0},
    {nullptr, 12, 12, 12, 'K', 1, 1, 14000, 14000, nullptr, nullptr, 0, 0},
};

// Like any Board it must go through initBoard before use, since its lists, descriptors and square
// cells are pointers into itself.
Board mainBoard;

// Chains the descriptors in code order and points each at its psq row.
static void linkTypes(Board* board) {
    for (int code = 0; code < CODE_COUNT; code++) {
        PieceType* type = &board->types[code];
        // Code 12 gets null, which ends the walk in findPromotionType.
        type->next = code + 1 < CODE_COUNT ? &board->types[code + 1] : nullptr;
        int row = PSQ_ROW_OF_CODE[code];
        // Codes whose row is negative share emptyPsq; the rest point into this Board's own
        // prepared tables, which is why a copy must rerun this.
        type->psq = row < 0 ? emptyPsq : board->prepared.psqTables[row];
    }
}

// Slots are indexed by colour + 1, so Black (-1) uses slot 0, White (+1) uses slot 2, and the
// empty colour 0 finds null; the kings are the fixed records 0 and 32.
static void linkSides(Board* board) {
    board->sides[0] = board->sideLists[0] = &board->black;
    board->sides[1] = board->sideLists[1] = nullptr;
    board->sides[2] = board->sideLists[2] = &board->white;
    board->kings[0] = &board->pieces[BLACK_KING_RECORD];
    board->kings[1] = nullptr;
    board->kings[2] = &board->pieces[WHITE_KING_RECORD];
    board->white.opponent = &board->black;
    board->black.opponent = &board->white;
}

// An unplaced record of the empty type whose links end at the header.
static void layEmptyRecord(Board* board, Piece* piece) {
    // With both links at the header, a walk that starts from this record ends at once.
    // setPieceType snapshots the descriptor, so the board's types must already be copied.
    piece->next = piece->prev = &board->header;
    piece->square = NO_SQUARE;
    piece->psq = 0;
    piece->colour = 0;
    setPieceType(piece, &board->types[EMPTY_CODE]);
    piece->board = board;
}

void layEmptySquares(Board* board) {
    // Every cell, guard band included, first becomes the off-board record; the next pass turns the
    // 64 real squares into the header, so a lookup tells an edge from an empty square by address
    // alone.
    for (Piece*& cell : board->squares.cell) cell = &board->offBoard;
    for (int square = 0; square < 128; square++)
        if (onBoard(square)) board->squares[square] = &board->header;
    // Unplaced records carry NO_SQUARE, so looking up their square gives the empty header, not the
    // off-board record.
    board->squares[NO_SQUARE] = &board->header;
}

static void layEmptySide(Board* board, SideRecord* side, int gate) {
    layEmptyRecord(board, &side->sentinel);
    for (Move& reply : side->threatReplies) reply = NO_MOVE;
    for (i32& count : side->pawnsOnFile) count = 0;
    for (i16& value : side->passerSquares) value = 0;
    for (u8& flags : side->squareFlags) flags = 0;
    side->gateMask = ~gate;
    side->cannotWinMark = 0;
}

void initBoard(Board* board) {
    linkSides(board);
    // Descriptors are copied before any record is laid, because layEmptyRecord copies the empty
    // descriptor into each record's typeCopy.
    for (int code = 0; code < CODE_COUNT; code++) board->types[code] = pieceTemplates[code];
    linkTypes(board);

    layEmptyRecord(board, &board->header);
    layEmptyRecord(board, &board->offBoard);
    for (Piece& piece : board->pieces) layEmptyRecord(board, &piece);
    layEmptySide(board, &board->white, WHITE_GATE);
    layEmptySide(board, &board->black, BLACK_GATE);
    layEmptySquares(board);
    board->nonPawnMaterial = 0;
    board->menCount = 0;

    board->nodeCount.store(0, std::memory_order_relaxed);
    // Together with threadId 1, master pointing at itself and noSplitPosition, this makes a fresh
    // Board look like mainBoard with no split open.
    board->epoch.store(searchEpoch.load(std::memory_order_relaxed), std::memory_order_relaxed);
    board->threadId = 1;
    board->master = board;
    board->splitPoint = &noSplitPosition;
}

// Links the records of one side that stand on the board, in record order.
static void linkSide(Board* board, SideRecord* side, int first, int last, int step) {
    Piece* previous = &side->sentinel;
    // The loop runs from first to last inclusive in either direction: White 17..32 with step 1,
    // Black 15..0 with step -1.
    for (int i = first; i != last + step; i += step) {
        Piece* piece = &board->pieces[i];
        // Only placed men with a colour join the list; other records are parked with their links
        // at the header, so a walk from them ends at once.
        if (piece->colour != 0 && onBoard(piece->square)) {
            piece->prev = previous;
            previous->next = piece;
            previous = piece;
        } else {
            piece->next = piece->prev = &board->header;
        }
    }
    previous->next = &board->header;
}

void linkPieceLists(Board* board) {
    Piece* spare = &board->pieces[SPARE_RECORD];
    spare->next = spare->prev = &board->header;
    // The spare record, its links now at the header, serves as the model for both offBoard and
    // header. The header's own links therefore point at itself, and both take the spare's type and
    // colour.
    board->offBoard = *spare;
    board->offBoard.square = NO_SQUARE;
    board->header = board->offBoard;
    linkSide(board, &board->white, SPARE_RECORD + 1, WHITE_KING_RECORD, 1);
    linkSide(board, &board->black, SPARE_RECORD - 1, BLACK_KING_RECORD, -1);
}

// The copy goes field by field because Board forbids plain copying and the atomics need explicit
// loads. Pointers copied here still point into src until copyBoard rebases them.
static void copyBoardFields(Board* dst, const Board* src) {
    dst->header = src->header;
    for (int i = 0; i < PIECE_RECORDS; i++) dst->pieces[i] = src->pieces[i];
    dst->offBoard = src->offBoard;
    dst->squares = src->squares;
    dst->nonPawnMaterial = src->nonPawnMaterial;
    dst->menCount = src->menCount;
    dst->white = src->white;
    dst->black = src->black;
    for (int code = 0; code < CODE_COUNT; code++) dst->types[code] = src->types[code];
    dst->nodeCount.store(src->nodeCount.load(std::memory_order_relaxed), std::memory_order_relaxed);
    dst->halfmoveDamping = src->halfmoveDamping;
    dst->lightMaterial = src->lightMaterial;
    dst->kingSquareMap = src->kingSquareMap;
    dst->epoch.store(src->epoch.load(std::memory_order_relaxed), std::memory_order_relaxed);
    dst->threadId = src->threadId;
    dst->master = src->master;
    dst->splitPoint = src->splitPoint;
    dst->prepared = src->prepared;
}

void copyBoard(Board* dst, const Board* src) {
    // With dst == src nothing is copied, but the rebasing below still runs, so a Board can be
    // rewired in place.
    if (dst != src) copyBoardFields(dst, src);
    linkTypes(dst);
    linkSides(dst);

    PieceType* empty = &dst->types[EMPTY_CODE];
    for (SideRecord* side : {&dst->white, &dst->black}) {
        side->sentinel.next = side->sentinel.prev = &dst->header;
        setPieceType(&side->sentinel, empty);
        side->sentinel.board = dst;
    }

    // The copied square array points into src, so it is laid afresh and then refilled from the
    // placed records.
    layEmptySquares(dst);

    for (int i = 0; i < PIECE_RECORDS; i++) {
        Piece* piece = &dst->pieces[i];
        // The descriptor is looked up by the source record's code, which moves both the type
        // pointer and its snapshot onto dst's descriptors.
        setPieceType(piece, &dst->types[src->pieces[i].type->code]);
        if (piece->colour != 0 && onBoard(piece->square)) dst->squares[piece->square] = piece;
        piece->board = dst;
    }

    linkPieceLists(dst);
    // The copy's node counter restarts at zero, whatever src had counted.
    dst->nodeCount.store(0, std::memory_order_relaxed);
}

PieceType* findPromotionType(const Board* board, int letter, int colour) {
    for (const PieceType* type = &board->types[0]; type; type = type->next) {
        // Only the descriptor's letter is upper-cased, so letter must be an upper-case FEN letter;
        // 'Q' with colour -1 then finds the descriptor lettered 'q'.
        int upper = type->letter >= 'a' && type->letter <= 'z' ? type->letter - 'a' + 'A' : type->letter;
        if (type->colour == colour && upper == letter && type->kind >= KIND_KNIGHT && type->kind <= KIND_QUEEN)
            return const_cast<PieceType*>(type);
    }
    return nullptr;
}
