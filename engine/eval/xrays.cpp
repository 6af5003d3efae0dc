// X-rays, back-rank rook spans and trapped pieces of the middlegame preparation;
// the walks behind a first man serve the endgame's slider lines too.
#include "engine/eval/xrays.h"

#include "engine/eval/terms.h"
#include "engine/position/bitboard.h"
#include "engine/position/board.h"
#include "engine/position/exchange.h"

namespace {

constexpr int ROOK_STEPS[4] = {1, -1, 16, -16};
constexpr int BISHOP_STEPS[4] = {15, 17, -15, -17};

// The first man from square along step, with its square; null when none.
Piece* firstMan(Board* board, int square, int step, int* at) {
    for (int s = square + step; onBoard(s); s += step) {
        if (board->squares[s] != &board->header) {
            *at = s;
            return board->squares[s];
        }
    }
    return nullptr;
}

void addToTable(Board* board, int code, int square, int amount) {
    addWrap16(&board->types[code].psq[square], amount);
}

}  // namespace

bool pawnCovered(const Board* board, int colour, int square) {
    return (board->prepared.pawnAttacks[sideIndex(colour)] & bit88[square]) != 0;
}

void chargePinBehind(Board* board, const Piece* line, int targetSquare, int step, int v) {
    int colour = line->colour, kind = line->type->kind;
    for (int u = targetSquare + step; onBoard(u); u += step) {
        for (int k = kind + 1; k <= KIND_KING; k++) addToTable(board, typeCode(-colour, k), u, -v);
        const Piece* man = board->squares[u];
        if (man != &board->header && (man->colour == colour || man->type->kind <= kind)) break;
    }
}

void raiseStrikeBehind(Board* board, const Piece* line, const Piece* target, int targetSquare, int step,
                       bool rookLine, int v) {
    int colour = line->colour;
    int codes[2] = {typeCode(-colour, rookLine ? KIND_ROOK : KIND_BISHOP), -1};
    if (line->type->kind == KIND_KING) codes[1] = typeCode(-colour, KIND_QUEEN);
    for (int u = targetSquare + step; onBoard(u); u += step) {
        const Piece* man = board->squares[u];
        if (!attacksFrom(target->type->attackBits, targetSquare, u, board->prepared.occupancy)) {
            for (int code : codes)
                if (code >= 0 && (man == &board->header || man->type->code != code)) addToTable(board, code, u, v);
        }
        if (man != &board->header) break;
    }
}

namespace {

// The pin value of T for line man L: more when T is an enemy man its pawns
// leave uncovered.
int pinValue(const Board* board, const Piece* line, const Piece* target, int targetSquare) {
    const PreparedEval* prep = &board->prepared;
    int colour = line->colour;
    if (target->colour == colour) return prep->manyMen ? 4 : 2;
    return !pawnCovered(board, -colour, targetSquare) ? 10 : prep->manyMen ? 1 : 2;
}

// The strike value of T for line man L: more when T is L's own man its pawns
// leave uncovered.
int strikeValue(const Board* board, const Piece* line, const Piece* target, int targetSquare) {
    const PreparedEval* prep = &board->prepared;
    int colour = line->colour;
    if (target->colour != colour) return prep->manyMen ? 4 : 2;
    return !pawnCovered(board, colour, targetSquare) ? 10 : prep->manyMen ? 1 : 2;
}

// The x-rays of one line man along one direction.
void xrayAlong(Board* board, const Piece* line, int step, bool rookLine) {
    int kind = line->type->kind;
    int at;
    const Piece* target = firstMan(board, line->square, step, &at);
    if (target == nullptr || target->type->kind == KIND_PAWN) return;
    bool pins = kind != KIND_KING && (kind == KIND_QUEEN || (kind == KIND_ROOK) == rookLine);
    bool strikes = kind == KIND_KING || kind == KIND_QUEEN || (kind == KIND_ROOK && !rookLine);
    if (pins && !attacksFrom(target->type->attackBits, at, line->square, board->prepared.occupancy))
        chargePinBehind(board, line, at, step, pinValue(board, line, target, at));
    if (strikes) raiseStrikeBehind(board, line, target, at, step, rookLine, strikeValue(board, line, target, at));
}

}  // namespace

// The first man a line man meets on a line is the one it looks at, whatever
// its own moves: a king looks along every line, as a queen would.
void addLineXrays(Board* board) {
    for (u64 men = board->prepared.lineMen; men != 0; men &= men - 1) {
        const Piece* line = board->squares[square88[__builtin_ctzll(men)]];
        for (int step : ROOK_STEPS) xrayAlong(board, line, step, true);
        for (int step : BISHOP_STEPS) xrayAlong(board, line, step, false);
    }
}

void scanRankForRook(const Board* board, int from, int to, int colour, int* outA, int* outB) {
    *outA = *outB = to;
    if (from == to) return;
    const SideRecord* side = board->sides[colour + 1];
    int step = to > from ? 1 : -1;
    int remembered = to;
    for (int s = from; s != to; s += step) {
        const Piece* man = board->squares[s];
        if (man->colour != colour || man->type->kind != KIND_ROOK) continue;
        if (side->pawnsOnFile[fileOf(s) + 1] == 0) return;
        remembered = s;
    }
    *outB = remembered;
}

// A rook on a file without own pawns empties its span, even past a shut-in
// rook met earlier; among shut-in rooks the one nearest the king sets it.
void formBackRankSpans(Board* board, MiddlegameContext* ctx) {
    for (int colour : {WHITE, BLACK}) {
        int side = sideIndex(colour);
        int rank = colour == WHITE ? 0 : 7;
        int king = squareAt(rank, 4), outA;
        ctx->kingSideLimit[side] = ctx->queenSideLimit[side] = king;
        if (countOf(board, colour, KIND_ROOK) == 0) continue;
        scanRankForRook(board, squareAt(rank, 7), king, colour, &outA, &ctx->kingSideLimit[side]);
        scanRankForRook(board, squareAt(rank, 0), king, colour, &outA, &ctx->queenSideLimit[side]);
    }
}

namespace {

// One trapping pattern: the unattacked pawns of a colour that trap a piece on
// square, and the table that pays.
struct TrapPattern {
    int pawnColour;
    int pawns[2];  // NO_SQUARE when one pawn does it
    int code;
    int square;
};

constexpr int NONE = NO_SQUARE;
constexpr TrapPattern TRAPS[16] = {
    {WHITE, {0x21, NONE}, BLACK_BISHOP, 0x10}, {WHITE, {0x26, NONE}, BLACK_BISHOP, 0x17},
    {BLACK, {0x51, NONE}, WHITE_BISHOP, 0x60}, {BLACK, {0x56, NONE}, WHITE_BISHOP, 0x67},
    {WHITE, {0x31, NONE}, BLACK_BISHOP, 0x20}, {WHITE, {0x36, NONE}, BLACK_BISHOP, 0x27},
    {BLACK, {0x41, NONE}, WHITE_BISHOP, 0x50}, {BLACK, {0x46, NONE}, WHITE_BISHOP, 0x57},
    {WHITE, {0x10, NONE}, BLACK_KNIGHT, 0x00}, {WHITE, {0x17, NONE}, BLACK_KNIGHT, 0x07},
    {BLACK, {0x60, NONE}, WHITE_KNIGHT, 0x70}, {BLACK, {0x67, NONE}, WHITE_KNIGHT, 0x77},
    {WHITE, {0x20, 0x11}, WHITE_ROOK, 0x10},   {WHITE, {0x27, 0x16}, WHITE_ROOK, 0x17},
    {BLACK, {0x50, 0x61}, BLACK_ROOK, 0x60},   {BLACK, {0x57, 0x66}, BLACK_ROOK, 0x67},
};

}  // namespace

void penaliseTrappedPieces(Board* board, int amount) {
    for (const TrapPattern& trap : TRAPS) {
        u64 pawns = bit88[trap.pawns[0]] | bit88[trap.pawns[1]];
        if ((board->prepared.unattackedPawns[sideIndex(trap.pawnColour)] & pawns) == pawns)
            addToTable(board, trap.code, trap.square, -amount);
    }
}
