// Target values and the knight and slider terms of the endgame's pawn support.
#include "engine/eval/pawnsupport.h"

#include <initializer_list>

#include "engine/control/settings.h"
#include "engine/eval/terms.h"
#include "engine/eval/weights.h"
#include "engine/position/bitboard.h"
#include "engine/position/board.h"

namespace {

constexpr int A3 = 0x20, H3 = 0x27, A6 = 0x50, H6 = 0x57;

// Every square is worth a little to a side's pieces outside its own camp and
// away from enemy pawn attacks, unless the board is wide open; an enemy pawn
// that no neighbour can support is worth much more, and an own pawn nothing.
void writeTargetValues(Board* board) {
    PreparedEval* prep = &board->prepared;
    int w = settings.weightPercent[8] / 50, v = pawnTargetWeightEg;
    bool open = prep->openFileCount > 4;
    for (int s = 0; s < 120; s++) {
        if (!onBoard(s)) continue;
        u64 bit = bit88[s];
        int rank = rankOf(s);
        int tW = open || rank <= 1 || s == A3 || s == H3 || (prep->pawnAttacks[1] & bit) ? 0 : w;
        int tB = open || rank >= 6 || s == A6 || s == H6 || (prep->pawnAttacks[0] & bit) ? 0 : w;
        int pW = 0, pB = 0;
        const Piece* man = board->squares[s];
        if (man->type->kind == KIND_PAWN && man->colour == WHITE) {
            tW = 0;
            if (!(prep->pawnShadow[0] & bit)) tB += pB = v;  // Black's shadow
        } else if (man->type->kind == KIND_PAWN) {
            tB = 0;
            if (!(prep->pawnShadow[1] & bit)) tW += pW = v;  // White's shadow
        }
        prep->targetValues[s] = (i16)tW;
        prep->targetValues[s + 8] = (i16)tB;
        prep->pawnTargetValues[s] = (i16)pW;
        prep->pawnTargetValues[s + 8] = (i16)pB;
    }
}

// The sums of values over a set of squares: White's entries into *white,
// Black's into *black.
void sumOver(const i16* values, u64 squares, int* white, int* black) {
    *white = *black = 0;
    for (; squares != 0; squares &= squares - 1) {
        int t = square88[__builtin_ctzll(squares)];
        *white += values[t];
        *black += values[t + 8];
    }
}

// Adds each square's sums over the squares the set function gives to the
// tables of the named kinds.
template <typename SquaresOf>
void addSums(Board* board, const i16* values, SquaresOf squaresOf, std::initializer_list<int> kinds) {
    for (int n = 0; n < 64; n++) {
        int s = square88[n], white, black;
        sumOver(values, squaresOf(n), &white, &black);
        for (int kind : kinds) {
            addWrap16(&board->types[typeCode(WHITE, kind)].psq[s], white);
            addWrap16(&board->types[typeCode(BLACK, kind)].psq[s], black);
        }
    }
}

}  // namespace

void addKnightSums(Board* board, const i16* values) {
    addSums(board, values, [](int n) { return knightAtts[n]; }, {KIND_KNIGHT});
}

// A slider's line runs to the edge or to the first pawn that no enemy pawn
// attacks, that pawn's own value counted: the magic sets with those pawns as
// the only blockers.
void preparePawnSupport(Board* board) {
    if (board->nonPawnMaterial == 0) return;
    const PreparedEval* prep = &board->prepared;
    writeTargetValues(board);
    u64 blockers = prep->unattackedPawns[0] | prep->unattackedPawns[1];
    int queens = countOfBoth(board, KIND_QUEEN);
    if (countOfBoth(board, KIND_KNIGHT) > 0) addKnightSums(board, prep->pawnTargetValues);
    if (countOfBoth(board, KIND_ROOK) + queens > 0)
        addSums(board, prep->targetValues, [=](int n) { return rookAttacks(n, blockers); }, {KIND_ROOK, KIND_QUEEN});
    if (countOfBoth(board, KIND_BISHOP) + queens > 0)
        addSums(board, prep->targetValues, [=](int n) { return bishopAttacks(n, blockers); },
                {KIND_BISHOP, KIND_QUEEN});
}
