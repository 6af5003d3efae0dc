// Square values of both sides, raised around the enemy king's home, and the
// knight sums and slider line values built from them.
#include "engine/eval/kingzones.h"

#include <initializer_list>

#include "engine/control/settings.h"
#include "engine/eval/pawnsupport.h"
#include "engine/eval/terms.h"
#include "engine/eval/weights.h"
#include "engine/position/bitboard.h"
#include "engine/position/board.h"
#include "engine/position/exchange.h"

namespace {

// The values of one square, [0] White's, [1] Black's: what a piece of the side
// gains by bearing on it, and the extra only its knights collect.
struct SquareValues {
    int value[2];
    int extra[2];
};

// The start values every square shares.
struct StartValues {
    bool narrow;          // few pawn files with queens on: no home or guard terms
    bool lightEverywhere; // every square counts as a home square
    int base;
    int extraBase;
};

constexpr int KING_SQUARE_VALUE = 37, KING_SQUARE_EXTRA = 29;
constexpr int GUARDED_VALUE = 6, GUARDED_EXTRA = 6;
constexpr int OPEN_VALUE = 13, OPEN_EXTRA = 38;
constexpr int CROWD_BONUS = 11;
constexpr int QUEEN_TARGET = 5;

// One direction of the sliders' lines with the squares its sweeps start
// from: the last square of each line in that direction.
struct LineDirection {
    int step;
    int count;
    int farEnds[15];
};

constexpr LineDirection lineDirection(int step) {
    LineDirection direction{step, 0, {}};
    for (int square = 0; square < 128; square++)
        if (onBoard(square) && !onBoard(square + step)) direction.farEnds[direction.count++] = square;
    return direction;
}

constexpr LineDirection ROOK_LINES[4] = {lineDirection(1), lineDirection(-1), lineDirection(16), lineDirection(-16)};
constexpr LineDirection BISHOP_LINES[4] = {lineDirection(15), lineDirection(17), lineDirection(-15),
                                           lineDirection(-17)};

bool isPawnOf(const Piece* man, int colour) { return man->colour == colour && man->type->kind == KIND_PAWN; }

// pawnShadow holds Black's first.
u64 shadowOf(const PreparedEval* prep, int side) { return prep->pawnShadow[1 - side]; }

StartValues startValuesOf(const Board* board) {
    const PreparedEval* prep = &board->prepared;
    int p8 = settings.weightPercent[8];
    bool narrow = prep->pawnFileSpan <= 5 && prep->queensOnBoard;
    int y = prep->manyMen ? 3 : narrow ? 4 : 6;
    return {narrow, board->lightMaterial && prep->openFileCount > 4, y * p8 / 100, (7 - y) * p8 / 100};
}

// The side's own ranks 1 and 2, with the corners of ranks 3 and 4.
bool isHomeSquare(int side, int square) {
    int rank = side == 0 ? rankOf(square) : 7 - rankOf(square), file = fileOf(square);
    if (rank <= 1) return true;
    if (rank == 2) return file <= 1 || file >= 6;
    return rank == 3 && (file == 0 || file == 7);
}

// The start, the pawn guard, the men's own terms, the clamp and the centre.
SquareValues plainValues(const Board* board, const StartValues& start, int square) {
    const PreparedEval* prep = &board->prepared;
    SquareValues v;
    u64 bit = bit88[square];
    for (int side : {0, 1}) {
        bool home = !start.narrow && (start.lightEverywhere || isHomeSquare(side, square));
        v.value[side] = home ? homeSquareWeight : start.base;
        v.extra[side] = home ? 1 : start.extraBase;
        if (!start.narrow && (prep->pawnAttacks[1 - side] & bit)) {
            v.value[side] -= pawnGuardWeight;
            v.extra[side] = 0;
        }
    }
    const Piece* man = board->squares[square];
    if (man->colour != 0) {
        int side = sideIndex(man->colour), enemy = 1 - side;
        if (man->type->kind == KIND_PAWN) {
            if (!(shadowOf(prep, enemy) & bit)) v.value[enemy] += pawnTargetWeight;
            v.value[side] = v.extra[side] = 0;
        } else if (man->type->kind == KIND_QUEEN) {
            v.value[enemy] += QUEEN_TARGET;
        }
    }
    for (int side : {0, 1}) {
        if (v.value[side] < 0) v.value[side] = 0;
        if ((prep->centreMask & bit) && !(prep->unattackedPawns[1 - side] & bit)) v.value[side] += centreTargetWeight;
    }
    return v;
}

// Whether square lies in the zone of colour's king home. On e1 (e8) the king's
// own square belongs to it however far the home is.
bool inKingZone(const Board* board, int colour, int square) {
    const PreparedEval* prep = &board->prepared;
    int side = sideIndex(colour), zone = prep->kingZoneSquare[side];
    if (!onBoard(zone) || (prep->pawnAttacks[side] & bit88[square])) return false;
    const Piece* man = board->squares[square];
    if (isPawnOf(man, -colour)) return false;
    int distance = distanceTable[square - zone];
    if (distance <= 1 || (distance == 2 && isPawnOf(man, colour))) return true;
    int start = colour == WHITE ? 0x04 : 0x74;
    return square == start && board->kings[colour + 1]->square == start && zone != start;
}

// The square the king stands on; with the king still on e1 (e8), also the
// castled squares it heads for: f1 and g1 for the home g1, b1 to d1 for b1.
bool countsAsKingSquare(const Board* board, int colour, int square) {
    int king = board->kings[colour + 1]->square;
    if (square == king) return true;
    int back = colour == WHITE ? 0x00 : 0x70;
    if (king != back + 4 || rankOf(square) != rankOf(back)) return false;
    int zone = board->prepared.kingZoneSquare[sideIndex(colour)], file = fileOf(square);
    if (zone == back + 6) return file == 5 || file == 6;
    if (zone == back + 1) return file >= 1 && file <= 3;
    return false;
}

// A zone square's (value, extra) before its modifiers: the king's square; a
// square the own pawns hold, or whose first defender in list order is a
// pawn or a minor piece or rook; or an open one, defended only by the queen
// or the king, or not at all.
void zonePair(Board* board, int colour, int square, int* value, int* extra) {
    if (countsAsKingSquare(board, colour, square)) {
        *value = KING_SQUARE_VALUE;
        *extra = KING_SQUARE_EXTRA;
        return;
    }
    int forward = 16 * colour;
    bool backRank = rankOf(square) == (colour == WHITE ? 0 : 7);
    bool guarded = isPawnOf(board->squares[square], colour) ||
                   (backRank && isPawnOf(board->squares[square + forward], colour));
    if (!guarded) {
        const Piece* defender = firstAttacker(board, board->sides[colour + 1], square, board->prepared.occupancy);
        guarded = defender != nullptr && defender->type->kind <= KIND_ROOK;
    }
    *value = guarded ? GUARDED_VALUE : OPEN_VALUE;
    *extra = guarded ? GUARDED_EXTRA : OPEN_EXTRA;
}

// Whether a square at one of the offsets from square holds a man that fits.
// Only squares on the board are read, which also keeps each offset within
// its files and ranks.
template <typename Fits>
bool anyAt(const Board* board, int square, std::initializer_list<int> offsets, Fits fits) {
    for (int offset : offsets) {
        int target = square + offset;
        if (onBoard(target) && fits(board->squares[target])) return true;
    }
    return false;
}

// The zone terms of colour's king home on square, into the enemy's values:
// +11 once when enemy men crowd in front, 56/64 when own pieces stand in
// front, halved outside a full middlegame.
void addKingZoneTerms(Board* board, int colour, int square, SquareValues* v) {
    if (!inKingZone(board, colour, square)) return;
    int value, extra;
    zonePair(board, colour, square, &value, &extra);
    int f = 16 * colour;
    auto enemyMan = [&](const Piece* man) { return man->colour == -colour; };
    auto ownPiece = [&](const Piece* man) { return man->colour == colour && man->type->kind != KIND_PAWN; };
    if (anyAt(board, square, {2 * f, f, f - 2, f + 2, f - 1, f + 1}, enemyMan)) value += CROWD_BONUS;
    if (anyAt(board, square, {f, 2 * f, 2 * f - 1, 2 * f + 1}, ownPiece)) value = (value * 56 + 32) >> 6;
    if (!board->prepared.fullMiddlegame) {
        value >>= 1;
        extra >>= 1;
    }
    int p5 = settings.weightPercent[5], enemy = 1 - sideIndex(colour);
    v->value[enemy] += value * p5 / 100;
    v->extra[enemy] += extra * p5 / 100;
}

void formSquareValues(Board* board) {
    PreparedEval* prep = &board->prepared;
    StartValues start = startValuesOf(board);
    for (int square = 0; square < 128; square++) {
        if (!onBoard(square)) continue;
        SquareValues v = plainValues(board, start, square);
        addKingZoneTerms(board, WHITE, square, &v);
        addKingZoneTerms(board, BLACK, square, &v);
        for (int side : {0, 1}) {
            prep->targetValues[square + 8 * side] = (i16)v.value[side];
            prep->pawnTargetValues[square + 8 * side] = (i16)(v.value[side] + v.extra[side]);
        }
    }
}

// Every line in the four directions, for both colours, into the rows of the
// kind and of the queen.
void addLineValues(Board* board, const LineDirection (&directions)[4], int kind) {
    const PreparedEval* prep = &board->prepared;
    u64 cutters = prep->unattackedPawns[0] | prep->unattackedPawns[1];
    for (int side : {0, 1}) {
        int colour = side == 0 ? WHITE : BLACK;
        i16* rowA = board->types[typeCode(colour, kind)].psq;
        i16* rowB = board->types[typeCode(colour, KIND_QUEEN)].psq;
        for (const LineDirection& direction : directions)
            for (int i = 0; i < direction.count; i++)
                sweepLine(prep->targetValues + 8 * side, prep->sliderBlockers[side], cutters, direction.farEnds[i],
                          direction.step, rowA, rowB);
    }
}

}  // namespace

void sweepLine(const i16* values, u64 blockers, u64 cutters, int farEnd, int step, i16* rowA, i16* rowB) {
    int beyond = 0;
    for (int square = farEnd; onBoard(square); square -= step) {
        addWrap16(&rowA[square], beyond);
        addWrap16(&rowB[square], beyond);
        u64 bit = bit88[square];
        int behind = (cutters & bit) ? 0 : (blockers & bit) ? (beyond * 49 + 32) >> 6 : beyond;
        beyond = values[square] + behind;
    }
}

void prepareKingZones(Board* board) {
    formSquareValues(board);
    int queens = countOfBoth(board, KIND_QUEEN);
    if (countOfBoth(board, KIND_KNIGHT) > 0) addKnightSums(board, board->prepared.pawnTargetValues);
    if (countOfBoth(board, KIND_ROOK) + queens > 0) addLineValues(board, ROOK_LINES, KIND_ROOK);
    if (countOfBoth(board, KIND_BISHOP) + queens > 0) addLineValues(board, BISHOP_LINES, KIND_BISHOP);
}
