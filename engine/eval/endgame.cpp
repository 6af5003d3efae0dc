// The endgame preparation: its steps in order, the king centre tables, the
// endgame's drawish-material patterns and its square pass over passed pawns,
// the kings around them and the minor pieces.
#include "engine/eval/endgame.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <iterator>

#include "engine/control/settings.h"
#include "engine/eval/material.h"
#include "engine/eval/middlegame.h"
#include "engine/eval/pawnfiles.h"
#include "engine/eval/pawnreach.h"
#include "engine/eval/pawnsupport.h"
#include "engine/eval/sliderlines.h"
#include "engine/eval/squarepass.h"
#include "engine/eval/terms.h"
#include "engine/eval/weights.h"
#include "engine/eval/xrays.h"
#include "engine/position/bitboard.h"
#include "engine/position/board.h"
#include "engine/position/position.h"

namespace {

// White's king centre values, first rank first, files a to h.
constexpr int KING_CENTRE_ROWS[8][8] = {
    {0, 1, 2, 3, 3, 2, 1, 0}, {2, 2, 3, 4, 4, 3, 2, 2}, {2, 3, 4, 5, 5, 4, 3, 2}, {3, 4, 5, 6, 6, 5, 4, 3},
    {4, 5, 6, 7, 7, 6, 5, 4}, {4, 5, 6, 7, 7, 6, 5, 4}, {3, 4, 5, 6, 6, 5, 4, 3}, {2, 3, 4, 5, 5, 4, 3, 2},
};

constexpr std::array<i32, 128> tabulateKingCentre(bool black) {
    std::array<i32, 128> table{};
    for (int rank = 0; rank < 8; rank++)
        for (int file = 0; file < 8; file++)
            table[squareAt(rank, file)] = KING_CENTRE_ROWS[black ? 7 - rank : rank][file];
    return table;
}

}  // namespace

constinit const std::array<i32, 128> kingCentreEgWhite = tabulateKingCentre(false);
constinit const std::array<i32, 128> kingCentreEgBlack = tabulateKingCentre(true);

namespace {

constexpr int PAWN_ENDING_PAWN_BONUS = 47;
constexpr int ROOK_OPEN_FILE_BONUS_EG = 9;
constexpr int SPAN_AMOUNT_EG = 53;
constexpr int BISHOP_PAIR_EG = 46;
constexpr int HOLE_OPEN_LIMIT_EG = 5;
constexpr int HOLE_AMOUNT_EG = 1;
constexpr int TRAPPED_PIECE_EG = 360;
constexpr int OUT_OF_SQUARE = 50;  // the enemy king cannot catch the pawn

// The twelve tables, White's in capitals.
struct Tables {
    i16 *K, *Q, *R, *B, *N, *P, *k, *q, *r, *b, *n, *p;
};

Tables tablesOf(Board* board) {
    auto t = [&](int code) { return board->types[code].psq; };
    return {t(WHITE_KING),   t(WHITE_QUEEN),  t(WHITE_ROOK), t(WHITE_BISHOP),  t(WHITE_KNIGHT), t(WHITE_PAWN),
            t(BLACK_KING),   t(BLACK_QUEEN),  t(BLACK_ROOK), t(BLACK_BISHOP),  t(BLACK_KNIGHT), t(BLACK_PAWN)};
}

void add(i16* table, int square, int v) { addWrap16(&table[square], v); }

// A pawn, knight or bishop of colour stands on square.
bool minorOrPawnOn(const Board* board, int square, int colour) {
    for (int kind : {KIND_PAWN, KIND_KNIGHT, KIND_BISHOP})
        if (holds(board, square, typeCode(colour, kind))) return true;
    return false;
}

// What the steps pass on besides the shared record.
struct EndgameState {
    int whitePawns, blackPawns;
    int pieces;  // Board::nonPawnMaterial != 0
    int sideToMove;
};

// Step 2: flags and the endgame bases, kings at the king's middlegame value.
void setFlagsAndBases(Board* board) {
    PreparedEval* prep = &board->prepared;
    prep->drawClass = 0;
    prep->oppositeBishops = 0;
    prep->queensOnBoard = countOfBoth(board, KIND_QUEEN) > 0;
    prep->passedPawnTable = passedPawnEg;
    setPsqBasesFromValues(board, false);
    if (board->nonPawnMaterial == 0) {
        board->types[WHITE_PAWN].psqBase += PAWN_ENDING_PAWN_BONUS;
        board->types[BLACK_PAWN].psqBase += PAWN_ENDING_PAWN_BONUS;
    }
}

// Step 12: the half-move damping (double in pawn endings, queens no
// exception) and the per-file penalties at the endgame weights.
void setDampingAndFilePenalties(Board* board, const EndgameState& st, int* stateFlags, int halfmoveClock) {
    *stateFlags &= ~HALFMOVE_DAMPING;
    board->halfmoveDamping = 0;
    if (halfmoveClock >= 1 && st.whitePawns + st.blackPawns > 0) {
        int t = (st.pieces ? 10 : 20) * halfmoveClock;
        board->halfmoveDamping = settings.weightPercent[6] * t / 100;
        *stateFlags |= HALFMOVE_DAMPING;
    }
    setFilePenaltiesWith(board, backwardPawnWeightEg, isolatedPawnWeightEg, isolatedDoubledWeightEg,
                         pawnFileRookWeightEg);
}

// Step 13: the endgame's material patterns, the bishop pair and no king map.
void endgameMaterialTerms(Board* board, MiddlegameContext* ctx, const EndgameState& st) {
    PreparedEval* prep = &board->prepared;
    int wp = st.whitePawns, bp = st.blackPawns;
    ctx->baseScore = 0;
    lastPawnPatterns(board, ctx, wp, bp, st.pieces);
    oppositeBishopPattern(board, ctx, wp, bp, 6, 3);
    wrongBishopPattern(board, ctx, WHITE);
    wrongBishopPattern(board, ctx, BLACK);
    if (st.pieces) {
        int gap = ctx->bishopMinusKnight;
        if (std::abs(ctx->balance) <= gap && prep->pawnFileSpan < 4 && std::abs(wp - bp) <= 1)
            prep->drawClass = std::max(prep->drawClass, 1);
        if (wp < 2 && bp < 2) prep->drawClass = std::max(prep->drawClass, 1);
    }
    addBishopPair(board, ctx, BISHOP_PAIR_EG);
    board->kingSquareMap = nullptr;
}

// The file terms of a passed-pawn square on the side's pawn table.
void passerFileTerms(i16* pawns, int s, int pieces) {
    int f = fileOf(s);
    if (f >= 2 && f <= 5) add(pawns, s, -centralPasserWeight);
    else if (!pieces) add(pawns, s, 10 * edgePasserWeight);
}

// The kings around a passed pawn of colour on s, with w the block value of
// its square: the rule of the square in pawn endings, the chase of an enemy
// king out of reach, and the kings in front of the pawn. Ranks count from the
// pawn's side. With the defender to move, White's pawn leaves the black king
// a reach of 6 - r files from two ranks behind it, while Black's pawn leaves
// the white king r + 1 files (8 - r in Black's count) from the same ranks:
// the two rules are not mirrors, and each is kept as it is. Outside the reach
// a square is done for both.
void kingsAroundPasser(const Tables& t, const EndgameState& st, int colour, int s, int w) {
    i16* own = colour == WHITE ? t.K : t.k;
    i16* enemy = colour == WHITE ? t.k : t.K;
    int r = colour == WHITE ? rankOf(s) : 7 - rankOf(s), f = fileOf(s);
    bool defenderMoves = st.sideToMove != colour;
    int reach = !defenderMoves ? 7 - r : colour == WHITE ? 6 - r : 8 - r;
    int escort = st.pieces ? passerEscortWeight : 2 * passerEscortWeight;
    for (int x = 0; x < 128; x++) {
        if (!onBoard(x)) continue;
        int dr = colour * (rankOf(x) - rankOf(s)), df = std::abs(fileOf(x) - f);
        bool zone = defenderMoves ? dr < -1 : dr < 0;
        if (!st.pieces && zone) {
            if (df > reach) {
                add(enemy, x, -OUT_OF_SQUARE);
                continue;
            }
            if (r < 4) continue;
        }
        if (r >= 4 && (df > 7 - r || dr < -1)) {
            add(enemy, x, -passerChaseWeight);
        } else if (dr > 0 && df <= 1) {
            add(enemy, x, w);
            add(own, x, escort);
        }
    }
}

// Passed-pawn squares of both sides on ranks 2 to 7.
void passedPawnSquares(const Tables& t, Board* board, const EndgameState& st, int s) {
    const PreparedEval* prep = &board->prepared;
    const int* table = prep->passedPawnTable;
    int r = rankOf(s), f = fileOf(s);
    if (r >= prep->pawnExtentLow[f + 1].passedFrom) {
        add(t.P, s, table[r]);
        if (r >= 3) board->white.squareFlags[s] |= PASSER_SQUARE;
        if (inSet(prep->pawnShadow[0], s)) add(t.P, s, protectedPasserWeight);
        passerFileTerms(t.P, s, st.pieces);
        int w = (table[r] * 36 + 32) >> 6;
        if (holds(board, s, WHITE_PAWN)) {
            kingsAroundPasser(t, st, WHITE, s, w);
            add(t.n, s + 16, w);
            add(t.b, s + 16, w);
        } else if (r < 7 && minorOrPawnOn(board, s + 16, BLACK)) {
            add(t.P, s, -w);
        }
    }
    if (r <= prep->pawnExtentHigh[f + 1].passedFrom) {
        add(t.p, s, table[7 - r]);
        if (r <= 4) board->black.squareFlags[s] |= PASSER_SQUARE;
        if (inSet(prep->pawnShadow[1], s)) add(t.p, s, protectedPasserWeight);
        passerFileTerms(t.p, s, st.pieces);
        int w = (table[7 - r] * 36 + 32) >> 6;
        if (holds(board, s, BLACK_PAWN)) {
            kingsAroundPasser(t, st, BLACK, s, w);
            add(t.N, s - 16, w);
            add(t.B, s - 16, w);
        } else if (r > 0 && minorOrPawnOn(board, s - 16, WHITE)) {
            add(t.p, s, -w);
        }
    }
}

// Items of the pass for ranks 2 to 7: advance, contact, lone bishops, rooks
// near the enemy king and the passed pawns.
void innerRankTerms(const Tables& t, Board* board, const MiddlegameContext* ctx, const EndgameState& st, int s) {
    const PreparedEval* prep = &board->prepared;
    int r = rankOf(s);
    int a = !st.pieces || prep->oppositeBishops ? 5 : 11;
    int k = settings.weightPercent[7] * a / 100;
    if (r >= 2) add(t.P, s, ((r - 1) * k) >> 2);
    if (r <= 5) add(t.p, s, ((6 - r) * k) >> 2);
    if (prep->drawClass == 0) {
        if (inSet(prep->pawnsAndAttacks[1], s + 16)) add(t.P, s, 1);
        if (inSet(prep->pawnsAndAttacks[0], s - 16)) add(t.p, s, 1);
    }
    addLoneBishopPawnTerms(board, ctx, s);
    if (r == 1 && rankOf(board->kings[WHITE + 1]->square) == 0) add(t.r, s, 8);
    if (r == 6 && rankOf(board->kings[BLACK + 1]->square) == 7) add(t.R, s, 8);
    passedPawnSquares(t, board, st, s);
}

bool pawnOn(const Board* board, int square, int colour) { return holds(board, square, typeCode(colour, KIND_PAWN)); }

// Duos and outposts on ranks 1 to 6 (Black's pawns) and 3 to 8 (White's).
void duosAndOutposts(const Tables& t, const Board* board, int s) {
    const PreparedEval* prep = &board->prepared;
    int r = rankOf(s), f = fileOf(s);
    bool inner = f >= 1 && f <= 6;
    if (r <= 5) {
        if (inner && r <= 3 && pawnOn(board, s, BLACK)) {
            int v = r <= 2 ? 32 : 16;
            add(t.p, s - 1, v);
            add(t.p, s + 1, v);
        }
        if (inner && pawnOn(board, s + 16, BLACK) && !inSet(prep->pawnAdvanceAttacks[1], s)) {
            add(t.N, s, 2);
            add(t.B, s, 2);
        }
        if (!inSet(prep->pawnAdvanceAttacks[0], s) && inSet(prep->pawnAttacks[1], s)) {
            if (r <= 4) add(t.n, s, 31);
            bool blocked = (f <= 2 && inSet(prep->unattackedPawns[1], s + 17)) ||
                           (f >= 5 && inSet(prep->unattackedPawns[1], s + 15));
            if (!blocked) add(t.b, s, 5);
        }
    }
    if (r >= 2) {
        if (inner && r >= 4 && pawnOn(board, s, WHITE)) {
            int v = r == 4 ? 16 : 32;
            add(t.P, s - 1, v);
            add(t.P, s + 1, v);
        }
        if (inner && pawnOn(board, s - 16, WHITE) && !inSet(prep->pawnAdvanceAttacks[0], s)) {
            add(t.n, s, 2);
            add(t.b, s, 2);
        }
        if (!inSet(prep->pawnAdvanceAttacks[1], s) && inSet(prep->pawnAttacks[0], s)) {
            if (r >= 3) add(t.N, s, 31);
            bool blocked = (f <= 2 && inSet(prep->unattackedPawns[0], s - 15)) ||
                           (f >= 5 && inSet(prep->unattackedPawns[0], s - 17));
            if (!blocked) add(t.B, s, 5);
        }
    }
}

constexpr int CLOSED_CENTRE_SQUARES[] = {0x23, 0x24, 0x32, 0x33, 0x34, 0x35, 0x42, 0x43, 0x44, 0x45, 0x53, 0x54};

// Items of the pass for every rank: backward pawns, rooks behind passed
// pawns, knights on the rim, doubled pawns and the closed centre.
void everyRankTerms(const Tables& t, const Board* board, int s) {
    const PreparedEval* prep = &board->prepared;
    int r = rankOf(s), f = fileOf(s);
    const i32* white = board->white.pawnsOnFile;
    const i32* black = board->black.pawnsOnFile;
    if (!inSet(prep->pawnShadow[0], s) && (white[f] || white[f + 2])) add(t.P, s, -prep->backwardPawnPenalty[2][f]);
    if (!inSet(prep->pawnShadow[1], s) && (black[f] || black[f + 2])) add(t.p, s, -prep->backwardPawnPenalty[0][f]);
    if (prep->openFileCount > 3) {
        const PawnExtent& low = prep->pawnExtentLow[f + 1];
        const PawnExtent& high = prep->pawnExtentHigh[f + 1];
        if (white[f + 1] && low.rear >= low.passedFrom && r < low.rear) add(t.R, s, 46);
        if (black[f + 1] && high.rear <= high.passedFrom && r > high.rear) add(t.r, s, 46);
    }
    int rim = (r == 0 || r == 7 ? 43 : 0) + (f == 0 || f == 7 ? 43 : 0);
    add(t.N, s, -rim);
    add(t.n, s, -rim);
    if (white[f + 1] > 1) add(t.P, s, -12);
    if (black[f + 1] > 1) add(t.p, s, -12);
    if (prep->openFileCount <= 2 &&
        std::find(std::begin(CLOSED_CENTRE_SQUARES), std::end(CLOSED_CENTRE_SQUARES), s) !=
            std::end(CLOSED_CENTRE_SQUARES)) {
        add(t.N, s, 13);
        add(t.n, s, 13);
    }
}

// Step 16: every valid square in ascending order.
void squarePass(Board* board, const MiddlegameContext* ctx, const EndgameState& st) {
    Tables t = tablesOf(board);
    int whiteQueen = board->types[WHITE_QUEEN].psqBase, blackQueen = board->types[BLACK_QUEEN].psqBase;
    for (int s = 0; s < PSQ_SQUARES; s++) {
        if (!onBoard(s)) continue;
        add(t.K, s, kingCentreEgWeight * kingCentreEgWhite[s]);
        add(t.k, s, kingCentreEgWeight * kingCentreEgBlack[s]);
        int r = rankOf(s);
        if (r == 0) t.p[s] = (i16)(t.q[s] + blackQueen);
        else if (r == 7) t.P[s] = (i16)(t.Q[s] + whiteQueen);
        else innerRankTerms(t, board, ctx, st, s);
        everyRankTerms(t, board, s);
        duosAndOutposts(t, board, s);
    }
}

// Step 17: each pawn's value draws the enemy king to it, and a passed pawn
// draws its own king by its rank.
void kingsAndPawns(Board* board) {
    const PreparedEval* prep = &board->prepared;
    Tables t = tablesOf(board);
    constexpr int AROUND[8] = {-17, -16, -15, -1, 1, 15, 16, 17};
    for (int colour : {WHITE, BLACK}) {
        for (Piece* piece = board->sides[colour + 1]->sentinel.next; piece != &board->header; piece = piece->next) {
            if (piece->type->kind != KIND_PAWN) continue;
            int sq = piece->square, r = rankOf(sq), f = fileOf(sq);
            int v = piece->type->psq[sq] + piece->type->psqBase;
            int a = (pawnKingWeightEg * v + 32) >> 6;
            bool passed = colour == WHITE ? r >= prep->pawnExtentLow[f + 1].passedFrom
                                          : r <= prep->pawnExtentHigh[f + 1].passedFrom;
            int b = passed ? passerKingWeightEg * (colour == WHITE ? r : 7 - r) : 0;
            if (a < 1 && b < 1) continue;
            i16* enemy = colour == WHITE ? t.k : t.K;
            i16* own = colour == WHITE ? t.K : t.k;
            for (int d : AROUND) {
                if (!onBoard(sq + d)) continue;
                add(enemy, sq + d, a);
                add(own, sq + d, b);
            }
        }
    }
}

// Step 20: scaling by drawish material and the clock, or the small bonus of
// a piece edge on a board with few open files.
void scaleOrAddMaterialTerm(Board* board, MiddlegameContext* ctx, const EndgameState& st, int stateFlags,
                            int halfmoveClock) {
    const PreparedEval* prep = &board->prepared;
    bool damping = stateFlags & HALFMOVE_DAMPING;
    if (prep->drawClass != 0 || (damping && st.whitePawns <= 3 && st.blackPawns <= 3)) {
        int s = 64;
        if (damping) {
            int c = prep->oppositeBishops ? 14 : 38;
            s = std::max(((100 - halfmoveClock) * c + 150) / 100, 0);  // never below 0 past the fifty moves
        }
        if (prep->drawClass != 0 && s > 14) s = prep->drawClass == 2 ? 14 : std::min(s, 32);
        scalePreparation(board, ctx, s);
        return;
    }
    if (prep->openFileCount > 3) return;
    if (ctx->balance >= ctx->minorExchange) ctx->baseScore += 7;
    else if (ctx->balance <= -ctx->minorExchange) ctx->baseScore -= 7;
}

}  // namespace

int prepareEndgame(Board* board, int* stateFlags, int halfmoveClock, int sideToMove) {
    MiddlegameContext ctx{};
    EndgameState st{countOf(board, WHITE, KIND_PAWN), countOf(board, BLACK, KIND_PAWN), board->nonPawnMaterial != 0,
                    sideToMove};
    countOpenFiles(board);
    setFlagsAndBases(board);
    findLoneBishopColours(board, &ctx);
    formBalance(board, &ctx);
    resetPawnRecords(board, &ctx);
    scanPieces(board, &ctx, true);
    formPawnAttacks(board, &ctx);
    writePassedSpans(board, SPAN_AMOUNT_EG, true);
    setRookOpenFileBonus(board, ROOK_OPEN_FILE_BONUS_EG);
    formPawnReach(board);
    formTotalBalance(board, &ctx);
    setDampingAndFilePenalties(board, st, stateFlags, halfmoveClock);
    endgameMaterialTerms(board, &ctx, st);
    if (st.pieces) {
        preparePawnSupport(board);
        prepareSliderLines(board);
        chargeHoles(board, &ctx, HOLE_OPEN_LIMIT_EG, HOLE_AMOUNT_EG);
    }
    squarePass(board, &ctx, st);
    if (st.pieces && st.whitePawns + st.blackPawns > 0) kingsAndPawns(board);
    penaliseTrappedPieces(board, TRAPPED_PIECE_EG);
    setEvalBase();
    scaleOrAddMaterialTerm(board, &ctx, st, *stateFlags, halfmoveClock);
    return finalSum(board, &ctx);
}
