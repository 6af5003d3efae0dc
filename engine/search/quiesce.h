// Quiescence search (Position::quiesce) and the pieces of it that the frontier
// and main nodes share: the candidate test of a remembered move, the
// recapture candidates, a move's static gain and the list of tried candidates.
#pragma once

#include "types.h"
#include "engine/position/position.h"

// Candidates a node searches before its picker: hash move, pending threat,
// two recaptures, a threat reply and two killers, and one to spare.
constexpr int TRIED_CAPACITY = 8;

// The candidates already searched at one node, so that the picker's copy of
// the same move is skipped.
struct TriedMoves {
    Move moves[TRIED_CAPACITY];
    int count = 0;
};

inline bool wasTried(const TriedMoves& tried, Move move) {
    for (int i = 0; i < tried.count; i++)
        if (tried.moves[i] == move) return true;
    return false;
}

// A move that finds the list full is not remembered: its picker copy is
// then searched a second time, which costs time but never a wrong result.
inline void addTried(TriedMoves& tried, Move move) {
    if (tried.count < TRIED_CAPACITY) tried.moves[tried.count++] = move;
}

// A move counts as one when its to-square byte is not NO_SQUARE (pending
// threats and hash moves); a remembered move when its from-square is not.
constexpr bool hasToSquare(Move move) { return moveTo(move) != NO_SQUARE; }
constexpr bool hasFromSquare(Move move) { return moveFrom(move) != NO_SQUARE; }

// Whether the mover on from reaches the on-board square to in node's
// position: a king or knight by its attack bit, a slider also over empty
// squares, a pawn one step ahead onto an empty square, two steps from outside
// ranks 3 to 6 over two empty squares, or diagonally forward onto a piece.
int canReach(const Position* node, const Piece* mover, int from, int to);

// The candidate test of a remembered move (killer, threat reply, recapture):
// the from-square holds a man of the side to move, the to-byte is not an
// under-promotion, the to-square holds no man of the side to move and the
// man reaches it (canReach). En passant and castling never pass.
int isPlausible(const Position* node, Move move);

// The first two men of the side to move, in list order, that attack target;
// *first and *second are their moves onto target, NO_MOVE when missing.
void findRecaptures(const Position* node, int target, Move* first, Move* second);

// Value of the man on the real destination (0 when empty) plus the mover's
// table entry there minus its entry on the from-square.
int staticGain(const Position* node, Move move);

// An en-passant capture in node: EP_POSSIBLE, onto epSquare, by a pawn.
inline bool isEnPassant(const Position* node, const Piece* mover, int to) {
    return (node->nodeFlags & EP_POSSIBLE) && to == node->epSquare && mover->typeCopy.kind == KIND_PAWN;
}
