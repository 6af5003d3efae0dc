// The shared counts, the closeness table and the table reads and writes of
// the preparation steps.
#include "engine/eval/terms.h"

#include "engine/eval/prepared.h"
#include "engine/eval/weights.h"
#include "engine/position/bitboard.h"
#include "engine/position/board.h"
#include "engine/position/position.h"

namespace {

// Each offset maps so that 0 and -1 both count as distance 0 (-k becomes k - 1), which makes the
// four centre squares equal; the value is 7 minus both distances, floored at 0, and the far corner
// at distances 3 and 3 gets 2 instead of 1. Example dr = 2, df = -3: vd = 2, hd = 2, value 3.
constexpr int closenessAt(int dr, int df) {
    int vd = dr >= 0 ? dr : -dr - 1;
    int hd = df >= 0 ? df : -df - 1;
    if (vd == 3 && hd == 3) return 2;
    int value = 7 - vd - hd;
    return value > 0 ? value : 0;
}

// Index 16 * dr + df + CLOSENESS_LIMIT runs from 0 (dr = df = -7) to 238 (dr = df = 7), which
// fills the 239 entries; differences no (dr, df) pair in -7..7 reaches stay 0.
constexpr std::array<i32, 2 * CLOSENESS_LIMIT + 1> tabulateCloseness() {
    std::array<i32, 2 * CLOSENESS_LIMIT + 1> table{};
    for (int dr = -7; dr <= 7; dr++)
        for (int df = -7; df <= 7; df++) table[16 * dr + df + CLOSENESS_LIMIT] = closenessAt(dr, df);
    return table;
}

}  // namespace

constinit const std::array<i32, 2 * CLOSENESS_LIMIT + 1> centreClosenessData = tabulateCloseness();

// The count kept on the Board's type record for that piece code.
int countOf(const Board* board, int colour, int kind) { return board->types[typeCode(colour, kind)].count; }

int countOfBoth(const Board* board, int kind) { return countOf(board, WHITE, kind) + countOf(board, BLACK, kind); }

// Sums the kinds from KIND_KNIGHT to KIND_QUEEN in enum order, so pawns and the king are left out.
int piecesOf(const Board* board, int colour) {
    int total = 0;
    for (int kind = KIND_KNIGHT; kind <= KIND_QUEEN; kind++) total += countOf(board, colour, kind);
    return total;
}

// The onBoard test keeps a 0x88 square outside the board from writing into the table.
void addAt(Board* board, int code, int square, int v) {
    if (onBoard(square)) addWrap16(&board->types[code].psq[square], v);
}

bool inSet(u64 set, int square) { return onBoard(square) && (set & bit88[square]) != 0; }

bool holds(const Board* board, int square, int code) {
    return onBoard(square) && board->squares[square]->type->code == code;
}

// Both conditions must hold; rich material alone is not enough.
bool queensHeavy(const Board* board) {
    return board->prepared.queensOnBoard && board->nonPawnMaterial >= richMaterialThreshold;
}

// Either wing's right for the colour makes the masked flags nonzero, which converts to true.
bool hasCastlingRight(int stateFlags, int colour) {
    return stateFlags & (colour == WHITE ? CASTLE_WK | CASTLE_WQ : CASTLE_BK | CASTLE_BQ);
}
