// The two static nodes and the copies of a node's state.
#include "engine/position/position.h"

#include <cstddef>
#include <cstring>

Position rootNode(&mainBoard);
Position noSplitPosition(&mainBoard);

// The copied state runs from ownOccupancy to the end of the record.
constexpr std::size_t STATE_OFFSET = offsetof(Position, ownOccupancy);
static_assert(offsetof(Position, inCheck) + sizeof(i32) + 8 > sizeof(Position),
              "inCheck must be the last field of the copied state");

Position& Position::copyState(const Position& from) {
    if (&from != this)
        std::memcpy(reinterpret_cast<char*>(this) + STATE_OFFSET,
                    reinterpret_cast<const char*>(&from) + STATE_OFFSET, sizeof(Position) - STATE_OFFSET);
    cursor = moveStack;
    return *this;
}

Position& Position::copyStateTwin(const Position& from) { return copyState(from); }

// The record of board that stands where piece stands in from.
static Piece* rebasePiece(const Piece* piece, const Board* from, Board* board) {
    if (piece == nullptr) return nullptr;
    if (piece == &from->header) return &board->header;
    if (piece == &from->offBoard) return &board->offBoard;
    if (piece == &from->white.sentinel) return &board->white.sentinel;
    if (piece == &from->black.sentinel) return &board->black.sentinel;
    if (piece >= from->pieces && piece < from->pieces + PIECE_RECORDS)
        return &board->pieces[piece - from->pieces];
    return const_cast<Piece*>(piece);
}

Position& Position::copyWithBoard(const Position& src) {
    Board* board = pg;
    const Board* from = src.pg;
    copyBoard(board, from);
    copyState(src);
    pg = board;
    ownSide = board->sides[sideToMove + 1];
    quietEnd = moveStack;
    captured = rebasePiece(src.captured, from, board);
    threatened = rebasePiece(src.threatened, from, board);
    pieceCursor = rebasePiece(src.pieceCursor, from, board);
    return *this;
}
