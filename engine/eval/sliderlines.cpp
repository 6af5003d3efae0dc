// The endgame's x-rays of kings, queens, rooks and bishops through the first
// man on a line, pawns included, at a more valuable man behind it.
#include "engine/eval/sliderlines.h"

#include "engine/eval/xrays.h"
#include "engine/position/bitboard.h"
#include "engine/position/board.h"
#include "engine/position/exchange.h"

namespace {

// The first men on the chosen lines of a square under the prepared occupancy.
u64 firstMenOn(const Board* board, int square, bool rookLines, bool bishopLines) {
    const PreparedEval* prep = &board->prepared;
    int n = square64[square];
    u64 seen = 0;
    if (rookLines) seen |= rookAttacks(n, prep->occupancy);
    if (bishopLines) seen |= bishopAttacks(n, prep->occupancy);
    return seen & prep->allMen;
}

// Pins: any pawn first on the line counts most, then L's own man, then an
// enemy man its own pawns cover; an uncovered enemy man gives nothing.
int pinValue(const Board* board, const Piece* line, const Piece* target, int targetSquare) {
    if (target->type->kind == KIND_PAWN) return 8;
    if (target->colour == line->colour) return 4;
    return pawnCovered(board, target->colour, targetSquare) ? 2 : 0;
}

// Strikes from behind: any pawn counts most, then an enemy man, then L's own
// man its own pawns cover; an uncovered own man gives nothing.
int strikeValue(const Board* board, const Piece* line, const Piece* target, int targetSquare) {
    if (target->type->kind == KIND_PAWN) return 8;
    if (target->colour != line->colour) return 4;
    return pawnCovered(board, line->colour, targetSquare) ? 2 : 0;
}

void pinsOf(Board* board, const Piece* line) {
    int kind = line->type->kind;
    if (kind == KIND_KING) return;
    u64 targets = firstMenOn(board, line->square, kind != KIND_BISHOP, kind != KIND_ROOK);
    for (; targets != 0; targets &= targets - 1) {
        int at = square88[__builtin_ctzll(targets)];
        const Piece* target = board->squares[at];
        if (attacksFrom(target->type->attackBits, at, line->square, board->prepared.occupancy)) continue;
        int v = pinValue(board, line, target, at);
        if (v != 0) chargePinBehind(board, line, at, stepTable[at - line->square], v);
    }
}

void strikesAt(Board* board, const Piece* line) {
    int kind = line->type->kind;
    if (kind == KIND_BISHOP) return;
    u64 targets = firstMenOn(board, line->square, kind != KIND_ROOK, true);
    for (; targets != 0; targets &= targets - 1) {
        int at = square88[__builtin_ctzll(targets)];
        const Piece* target = board->squares[at];
        int v = strikeValue(board, line, target, at);
        int step = stepTable[at - line->square];
        bool rookLine = step == 1 || step == -1 || step == 16 || step == -16;
        if (v != 0) raiseStrikeBehind(board, line, target, at, step, rookLine, v);
    }
}

}  // namespace

void prepareSliderLines(Board* board) {
    if (board->nonPawnMaterial == 0) return;
    for (u64 men = board->prepared.lineMen; men != 0; men &= men - 1) {
        const Piece* line = board->squares[square88[__builtin_ctzll(men)]];
        pinsOf(board, line);
        strikesAt(board, line);
    }
}
