// The square pass of the middlegame preparation and the kings next to pawns.
// Items run in a fixed order on each square; later ones may add to entries
// that earlier ones set, even on squares already visited.
#include "engine/eval/squarepass.h"

#include <cstdlib>
#include <initializer_list>

#include "engine/eval/kinghome.h"
#include "engine/eval/prepared.h"
#include "engine/eval/terms.h"
#include "engine/eval/weights.h"
#include "engine/position/bitboard.h"
#include "engine/position/board.h"
#include "engine/position/position.h"

// Item 7. A side's only bishop: its pawns belong on the other colour. The two
// sides differ on the other colour's squares: White +3 alone, Black +4 with
// -1 for White. Files b to g only.
void addLoneBishopPawnTerms(Board* board, const MiddlegameContext* ctx, int s) {
    int file = fileOf(s);
    if (file < 1 || file > 6) return;
    int c = (file + rankOf(s)) & 1;
    int white = ctx->bishopColour[0], black = ctx->bishopColour[1];
    if (white >= 0) {
        if (c == white) {
            addAt(board, WHITE_PAWN, s, -4);
            addAt(board, BLACK_PAWN, s, 1);
        } else {
            addAt(board, WHITE_PAWN, s, 3);
        }
    }
    if (black >= 0) {
        addAt(board, BLACK_PAWN, s, c == black ? -4 : 4);
        addAt(board, WHITE_PAWN, s, c == black ? 1 : -1);
    }
}

namespace {

constexpr int A3 = 0x20, B3 = 0x21, A4 = 0x30, G3 = 0x26, H3 = 0x27, H4 = 0x37;
constexpr int A5 = 0x40, A6 = 0x50, B6 = 0x51, H5 = 0x47, G6 = 0x56, H6 = 0x57;
constexpr int B1 = 0x01, G1 = 0x06, B8 = 0x71, G8 = 0x76;

// What the pass reads on every square: facts of the node fixed before it starts.
struct PassFacts {
    Board* board;
    const PreparedEval* prep;
    const MiddlegameContext* ctx;
    bool heavy;         // queens heavy
    bool rights[2];     // White, Black still may castle
    bool rooks[2];      // White, Black have a rook
    int advanceWeight;  // w of the pawn advance
    int kingRank[2];    // ranks of the two kings
};

PassFacts gatherFacts(Board* board, const MiddlegameContext* ctx, int stateFlags) {
    PassFacts facts{board, &board->prepared, ctx, queensHeavy(board), {}, {}, 0, {}};
    for (int colour : {WHITE, BLACK}) {
        int side = sideIndex(colour);
        facts.rights[side] = hasCastlingRight(stateFlags, colour);
        facts.rooks[side] = countOf(board, colour, KIND_ROOK) > 0;
        facts.kingRank[side] = rankOf(board->kings[colour + 1]->square);
    }
    int m = !board->lightMaterial ? 8 : board->prepared.oppositeBishops ? 9 : 18;
    facts.advanceWeight = percentOfWeight(m, 7);
    return facts;
}

bool pawnAttacked(const PassFacts& f, int colour, int square) {
    return inSet(f.prep->pawnAttacks[sideIndex(colour)], square);
}

// 1. The king-centre closeness; 2. squares the pawns attack.
void kingCentreAndPawnAttacks(const PassFacts& f, int s) {
    int factor = f.ctx->kingFactor;
    addAt(f.board, WHITE_KING, s, factor * centreCloseness[s - f.ctx->kingCentreBase[0]]);
    addAt(f.board, BLACK_KING, s, factor * centreCloseness[s - f.ctx->kingCentreBase[1]]);
    if (pawnAttacked(f, WHITE, s) && rankOf(s) < 4) addAt(f.board, WHITE_PAWN, s - 16, -3);
    if (pawnAttacked(f, BLACK, s) && rankOf(s) >= 4) addAt(f.board, BLACK_PAWN, s + 16, -3);
}

// 3. A back-rank square: inside a rook span, and a pawn promoting there is
// worth a queen of its colour as the queen's entry stands now.
void backRank(const PassFacts& f, int s, int colour) {
    int side = sideIndex(colour);
    int start = colour == WHITE ? 0x04 : 0x74;
    bool inSpan = (s >= start && s < f.ctx->kingSideLimit[side]) || (s > f.ctx->queenSideLimit[side] && s <= start);
    if (f.rooks[side] && inSpan) {
        addAt(f.board, typeCode(colour, KIND_KNIGHT), s, -12);
        addAt(f.board, typeCode(colour, KIND_BISHOP), s, -12);
        if (!f.rights[side]) addAt(f.board, typeCode(colour, KIND_KING), s, -70);
    }
    const PieceType* queen = &f.board->types[typeCode(-colour, KIND_QUEEN)];
    f.board->types[typeCode(-colour, KIND_PAWN)].psq[s] = (i16)(queen->psq[s] + queen->psqBase);
}

// 4. Pawn advance; 5. rams; 6. storm squares before a castled king.
void advanceRamsAndStorm(const PassFacts& f, int s) {
    int r = rankOf(s), w = f.advanceWeight;
    if (r >= 2) addAt(f.board, WHITE_PAWN, s, ((r - 1) * w) >> 2);
    if (r <= 5) addAt(f.board, BLACK_PAWN, s, ((6 - r) * w) >> 2);
    if (f.prep->drawClass == 0) {
        if (inSet(f.prep->pawnsAndAttacks[1], s + 16)) addAt(f.board, WHITE_PAWN, s, 3);
        if (inSet(f.prep->pawnsAndAttacks[0], s - 16)) addAt(f.board, BLACK_PAWN, s, 3);
    }
    if (!f.heavy) return;
    const i32* zone = f.prep->kingZoneSquare;
    if (pawnAttacked(f, WHITE, s) && !pawnAttacked(f, BLACK, s) && !f.rights[0] &&
        (((s == A3 || s == B3 || s == A4) && zone[0] == B1) || ((s == G3 || s == H3 || s == H4) && zone[0] == G1)))
        addAt(f.board, WHITE_PAWN, s, 5);
    if (pawnAttacked(f, BLACK, s) && !pawnAttacked(f, WHITE, s) && !f.rights[1] &&
        (((s == A5 || s == A6 || s == B6) && zone[1] == B8) || ((s == H5 || s == G6 || s == H6) && zone[1] == G8)))
        addAt(f.board, BLACK_PAWN, s, 5);
}

// 8. A rook on the seventh rank while the enemy king stays on its back rank.
void rookOnSeventh(const PassFacts& f, int s) {
    int r = rankOf(s);
    if (r == 1 && f.kingRank[0] == 0) addAt(f.board, BLACK_ROOK, s, 24);
    if (r == 6 && f.kingRank[1] == 7) addAt(f.board, WHITE_ROOK, s, 24);
}

// Whether the enemy has a pawn on the file of a passer square; a rim file
// asks only its one neighbour.
bool enemyPawnOnFile(const Board* board, int enemy, int file) {
    int asked = file == 0 ? 1 : file == 7 ? 6 : file;
    return board->sides[enemy + 1]->pawnsOnFile[asked + 1] > 0;
}

int blockValueOf(int pr) { return (pr * 25 + 32) >> 6; }

// The kings around a white passed pawn on s: the enemy king in front of it
// or inside its square, and out of it once the pawn is far up.
void whitePasserKings(const PassFacts& f, int s, int blockValue) {
    int r = rankOf(s), file = fileOf(s);
    int outside = f.heavy ? pawnKingWeight / 2 : pawnKingWeight;
    for (int u = 0; u < 128; u++) {
        if (!onBoard(u)) continue;
        int dr = rankOf(u) - r, df = std::abs(fileOf(u) - file);
        if (r < 4 || (df <= 7 - r && dr >= -1)) {
            if (dr > 0 && df <= 1) {
                addAt(f.board, BLACK_KING, u, blockValue);
                if (!f.heavy) addAt(f.board, WHITE_KING, u, passerKingWeight);
            }
        } else {
            addAt(f.board, BLACK_KING, u, -outside);
        }
    }
    addAt(f.board, BLACK_KNIGHT, s + 16, blockValue);
    addAt(f.board, BLACK_BISHOP, s + 16, blockValue);
}

void blackPasserKings(const PassFacts& f, int s, int blockValue) {
    int r = rankOf(s), file = fileOf(s);
    int outside = f.heavy ? pawnKingWeight / 2 : pawnKingWeight;
    for (int u = 0; u < 128; u++) {
        if (!onBoard(u)) continue;
        int dr = rankOf(u) - r, df = std::abs(fileOf(u) - file);
        if (r < 4 && (df > r || dr > 1)) {
            addAt(f.board, WHITE_KING, u, -outside);
        } else if (dr < 0 && df <= 1) {
            addAt(f.board, WHITE_KING, u, blockValue);
            if (!f.heavy) addAt(f.board, BLACK_KING, u, passerKingWeight);
        }
    }
    addAt(f.board, WHITE_KNIGHT, s - 16, blockValue);
    addAt(f.board, WHITE_BISHOP, s - 16, blockValue);
}

// Whether a blocker of colour (a pawn, knight or bishop) stands on square.
bool blockerOn(const Board* board, int square, int colour) {
    return holds(board, square, typeCode(colour, KIND_PAWN)) || holds(board, square, typeCode(colour, KIND_KNIGHT)) ||
           holds(board, square, typeCode(colour, KIND_BISHOP));
}

// 9. A square where a pawn of colour would be passed.
void passerSquare(const PassFacts& f, int s, int colour) {
    const PreparedEval* prep = f.prep;
    int r = rankOf(s), file = fileOf(s), side = sideIndex(colour);
    int ownRank = colour == WHITE ? r : 7 - r;
    int pr = prep->passedPawnTable[ownRank], blockValue = blockValueOf(pr);
    int pawn = typeCode(colour, KIND_PAWN);
    addAt(f.board, pawn, s, pr);
    if (ownRank >= 3) f.board->sides[colour + 1]->squareFlags[s] |= PASSER_SQUARE;
    if (inSet(prep->pawnShadow[side], s)) addAt(f.board, pawn, s, passerGuardWeight);
    if (file >= 2 && file <= 5) addAt(f.board, pawn, s, -2 * passerCentreWeight);
    if (f.heavy && enemyPawnOnFile(f.board, -colour, file)) addAt(f.board, pawn, s, -((pr * 15 + 32) >> 6));
    int ahead = s + 16 * colour;
    if (holds(f.board, s, pawn)) {
        if (colour == WHITE)
            whitePasserKings(f, s, blockValue);
        else
            blackPasserKings(f, s, blockValue);
    } else if (blockerOn(f.board, ahead, -colour)) {
        addAt(f.board, pawn, s, -blockValue);
    }
}

// 3 to 9: the back ranks, or on ranks 2 to 7 the pawn and passer items.
void innerRanks(const PassFacts& f, int s) {
    int r = rankOf(s), file = fileOf(s);
    if (r == 0 || r == 7) {
        backRank(f, s, r == 0 ? WHITE : BLACK);
        return;
    }
    advanceRamsAndStorm(f, s);
    addLoneBishopPawnTerms(f.board, f.ctx, s);
    rookOnSeventh(f, s);
    if (r >= f.prep->pawnExtentLow[file + 1].passedFrom) passerSquare(f, s, WHITE);
    if (r <= f.prep->pawnExtentHigh[file + 1].passedFrom) passerSquare(f, s, BLACK);
}

// 10. Backward pawns, on every rank.
void backwardPawns(const PassFacts& f, int s) {
    int file = fileOf(s);
    const i32* white = f.board->white.pawnsOnFile;
    const i32* black = f.board->black.pawnsOnFile;
    if (!inSet(f.prep->pawnShadow[0], s) && (white[file] > 0 || white[file + 2] > 0))
        addAt(f.board, WHITE_PAWN, s, -f.prep->backwardPawnPenalty[2][file]);
    if (!inSet(f.prep->pawnShadow[1], s) && (black[file] > 0 || black[file + 2] > 0))
        addAt(f.board, BLACK_PAWN, s, -f.prep->backwardPawnPenalty[0][file]);
}

// 11 and 12 for one colour: pawn duos, outposts for the enemy's minor pieces
// behind the colour's pawns, and squares its pawns guard for its own.
void duosAndOutposts(const PassFacts& f, int s, int colour) {
    int file = fileOf(s), ownRank = colour == WHITE ? rankOf(s) : 7 - rankOf(s);
    int pawn = typeCode(colour, KIND_PAWN), side = sideIndex(colour);
    if (ownRank < 2) return;
    bool inner = file >= 1 && file <= 6;
    if (holds(f.board, s, pawn) && ownRank >= 4 && inner) {
        int v = ownRank >= 5 || (f.heavy && (file == 3 || file == 4)) ? 32 : 16;
        addAt(f.board, pawn, s - 1, v);
        addAt(f.board, pawn, s + 1, v);
    }
    int behind = s - 16 * colour;
    if (holds(f.board, behind, pawn) && !inSet(f.prep->pawnAdvanceAttacks[side], s) && inner) {
        addAt(f.board, typeCode(-colour, KIND_KNIGHT), s, 19);
        addAt(f.board, typeCode(-colour, KIND_BISHOP), s, 19);
    }
    if (inSet(f.prep->pawnAdvanceAttacks[1 - side], s) || !pawnAttacked(f, colour, s)) return;
    if (ownRank >= 3) addAt(f.board, typeCode(colour, KIND_KNIGHT), s, 13);
    u64 safe = f.prep->unattackedPawns[side];
    bool shared = (file <= 2 && inSet(safe, behind + 1)) || (file >= 5 && inSet(safe, behind - 1));
    if (!shared) addAt(f.board, typeCode(colour, KIND_BISHOP), s, f.prep->manyMen ? 13 : 27);
}

// 13. A rook behind the only pawn of a file when that pawn is passed.
void rooksBehindPassers(const PassFacts& f, int s) {
    if (f.board->nonPawnMaterial >= minorEndMaterial) return;
    int r = rankOf(s);
    const PawnExtent& low = f.prep->pawnExtentLow[fileOf(s) + 1];
    const PawnExtent& high = f.prep->pawnExtentHigh[fileOf(s) + 1];
    if (low.rear < 7 && low.rear >= low.passedFrom && r < low.rear) addAt(f.board, WHITE_ROOK, s, 2);
    if (high.rear > 0 && high.rear <= high.passedFrom && r > high.rear) addAt(f.board, BLACK_ROOK, s, 2);
}

constexpr u64 centralKnightSquares(std::initializer_list<int> squares) {
    u64 bits = 0;
    for (int square : squares) bits |= 1ULL << (rankOf(square) * 8 + fileOf(square));
    return bits;
}

constexpr u64 CENTRAL_KNIGHT =
    centralKnightSquares({0x23, 0x24, 0x32, 0x33, 0x34, 0x35, 0x42, 0x43, 0x44, 0x45, 0x53, 0x54});

// 14. Knights on the edge; 15. doubled pawns; 16. central knight squares.
void knightsAndDoubledPawns(const PassFacts& f, int s) {
    int r = rankOf(s), file = fileOf(s);
    int e = f.rights[0] || f.rights[1] ? 8 : 17;
    int edges = (r == 0 || r == 7) + (file == 0 || file == 7);
    addAt(f.board, WHITE_KNIGHT, s, -e * edges);
    addAt(f.board, BLACK_KNIGHT, s, -e * edges);
    if (!f.prep->fullMiddlegame) {
        if (f.board->white.pawnsOnFile[file + 1] > 1) addAt(f.board, WHITE_PAWN, s, -7);
        if (f.board->black.pawnsOnFile[file + 1] > 1) addAt(f.board, BLACK_PAWN, s, -7);
    }
    if (f.prep->openFileCount <= 2 && inSet(CENTRAL_KNIGHT, s)) {
        addAt(f.board, WHITE_KNIGHT, s, 17);
        addAt(f.board, BLACK_KNIGHT, s, 17);
    }
}

// 17. Pawns that support the centre, more so behind a safe centre pawn of a
// closed position.
void centreSupport(const PassFacts& f, int s) {
    u64 centre = f.prep->centreMask;
    if (!inSet(centre, s)) return;
    addAt(f.board, WHITE_PAWN, s - 17, 5);
    addAt(f.board, WHITE_PAWN, s - 15, 5);
    addAt(f.board, BLACK_PAWN, s + 15, 5);
    addAt(f.board, BLACK_PAWN, s + 17, 5);
    if (f.prep->openFileCount != 0) return;
    if (inSet(centre, s - 16) && inSet(f.prep->unattackedPawns[0], s - 16)) {
        int v = f.rights[0] ? 26 : 13;
        addAt(f.board, WHITE_PAWN, s - 17, v);
        addAt(f.board, WHITE_PAWN, s - 15, v);
    }
    if (inSet(centre, s + 16) && inSet(f.prep->unattackedPawns[1], s + 16)) {
        int v = f.rights[1] ? 26 : 13;
        addAt(f.board, BLACK_PAWN, s + 15, v);
        addAt(f.board, BLACK_PAWN, s + 17, v);
    }
}

void visitSquare(const PassFacts& f, int s) {
    kingCentreAndPawnAttacks(f, s);
    innerRanks(f, s);
    backwardPawns(f, s);
    duosAndOutposts(f, s, BLACK);
    duosAndOutposts(f, s, WHITE);
    rooksBehindPassers(f, s);
    knightsAndDoubledPawns(f, s);
    centreSupport(f, s);
    addKingHomeTerms(f.board, s, WHITE);
    addKingHomeTerms(f.board, s, BLACK);
}

// The kings around one pawn: a, the pawn's worth, to the enemy king; b, a
// passed pawn's rank, to the own king.
void kingsAroundPawn(Board* board, const Piece* pawn) {
    int colour = pawn->colour, sq = pawn->square, r = rankOf(sq), file = fileOf(sq);
    const PieceType* type = pawn->type;
    int a = ((type->psq[sq] + type->psqBase) * kingPawnWeight + 32) >> 6;
    bool passed = colour == WHITE ? r >= board->prepared.pawnExtentLow[file + 1].passedFrom
                                  : r <= board->prepared.pawnExtentHigh[file + 1].passedFrom;
    int b = passed ? kingPawnRankWeight * (colour == WHITE ? r : 7 - r) : 0;
    if (a < 1 && b < 1) return;
    for (int step : {-17, -16, -15, -1, 1, 15, 16, 17}) {
        addAt(board, typeCode(colour, KIND_KING), sq + step, b);
        addAt(board, typeCode(-colour, KIND_KING), sq + step, a);
    }
}

}  // namespace

void passOverSquares(Board* board, const MiddlegameContext* ctx, int stateFlags) {
    PassFacts facts = gatherFacts(board, ctx, stateFlags);
    for (int s = 0; s < 128; s++)
        if (onBoard(s)) visitSquare(facts, s);
}

void addKingsNextToPawns(Board* board) {
    int pawns = countOfBoth(board, KIND_PAWN);
    if (queensHeavy(board) || pawns == 0) return;
    for (int colour : {WHITE, BLACK})
        for (const Piece* piece = board->sides[colour + 1]->sentinel.next; piece != &board->header; piece = piece->next)
            if (piece->type->kind == KIND_PAWN) kingsAroundPawn(board, piece);
}
