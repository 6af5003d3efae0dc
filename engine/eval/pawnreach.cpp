// Pawn reach, pawn shadow and holes of the middlegame preparation.
#include "engine/eval/pawnreach.h"

#include "engine/eval/terms.h"
#include "engine/position/bitboard.h"
#include "engine/position/board.h"

namespace {

// The squares diagonally ahead of square for a side moving by step (+16 or -16).
u64 diagonalsAhead(int square, int step) {
    u64 bits = 0;
    for (int side : {-1, 1})
        if (onBoard(square + step + side)) bits |= bit88[square + step + side];
    return bits;
}

// One side's reach: ranks from first to last by step, counter 3 on an own
// pawn, reset on the enemy's pawn cover.
u64 walkReach(const Board* board, int colour, u64 enemyCover) {
    int step = colour == WHITE ? 16 : -16;
    int first = colour == WHITE ? 1 : 6;
    u64 reach = 0;
    for (int file = 0; file < 8; file++) {
        int counter = 0;
        for (int rank = first; rank >= 1 && rank <= 6; rank += step / 16) {
            int square = squareAt(rank, file);
            if (enemyCover & bit88[square]) counter = 0;
            const Piece* man = board->squares[square];
            if (man->colour == colour && man->type->kind == KIND_PAWN) counter = 3;
            if (--counter >= 0) reach |= diagonalsAhead(square, step);
        }
    }
    return reach;
}

// One side's shadow: from the enemy's far side toward its own camp, counter 7
// on a square of the enemy's reach, reset on the side's own pawn cover.
u64 walkShadow(u64 shadow, int colour, u64 ownCover, u64 enemyReach) {
    int first = colour == BLACK ? 7 : 0;
    int step = colour == BLACK ? -1 : 1;
    for (int file = 0; file < 8; file++) {
        int counter = 0;
        for (int rank = first; rank >= 0 && rank <= 7 && rank != 7 - first; rank += step) {
            u64 bit = bit88[squareAt(rank, file)];
            if (ownCover & bit) counter = 0;
            if (enemyReach & bit) counter = 7;
            if (--counter >= 0) shadow |= bit;
        }
    }
    return shadow;
}

}  // namespace

void formPawnReach(Board* board) {
    PreparedEval* prep = &board->prepared;
    prep->pawnAdvanceAttacks[0] = walkReach(board, WHITE, prep->pawnsAndAttacks[1]);
    prep->pawnAdvanceAttacks[1] = walkReach(board, BLACK, prep->pawnsAndAttacks[0]);
    prep->pawnShadow[0] = walkShadow(prep->pawnShadow[0], BLACK, prep->pawnsAndAttacks[1], prep->pawnAdvanceAttacks[0]);
    prep->pawnShadow[1] = walkShadow(prep->pawnShadow[1], WHITE, prep->pawnsAndAttacks[0], prep->pawnAdvanceAttacks[1]);
}

void chargeHoles(Board* board, MiddlegameContext* ctx, int openLimit, int amount) {
    const PreparedEval* prep = &board->prepared;
    if (prep->openFileCount >= openLimit || prep->oppositeBishops) return;
    for (int file = 0; file < 8; file++) {
        for (int k = 1; k <= 3; k++) {
            u64 white = bit88[squareAt(k, file)], black = bit88[squareAt(7 - k, file)];
            if ((prep->pawnAttacks[1] & white) && prep->pawnExtentLow[file + 1].front < k &&
                !(prep->pawnAdvanceAttacks[0] & white))
                ctx->baseScore -= amount;
            if ((prep->pawnAttacks[0] & black) && prep->pawnExtentHigh[file + 1].front > 7 - k &&
                !(prep->pawnAdvanceAttacks[1] & black))
                ctx->baseScore += amount;
        }
    }
}
