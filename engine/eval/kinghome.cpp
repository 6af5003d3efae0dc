// King-home terms of the middlegame preparation, all measured from the two
// king homes that the material terms chose.
#include "engine/eval/kinghome.h"

#include "engine/eval/prepared.h"
#include "engine/eval/terms.h"
#include "engine/eval/weights.h"
#include "engine/position/bitboard.h"
#include "engine/position/board.h"

namespace {

constexpr int B1 = 0x01, G1 = 0x06, B8 = 0x71, G8 = 0x76;
constexpr int E1 = 0x04, E5 = 0x44, E8 = 0x74;

// What a storming enemy pawn gains next to the neighbour x of a square t
// king steps from the home: nothing beside an own pawn two steps out, much
// beside one closer in, and a little where no own pawn stands.
int stormValue(const Board* board, int x, int colour, int t) {
    if (!holds(board, x, typeCode(colour, KIND_PAWN))) return 10;
    if (t == 2) return 0;
    return queensHeavy(board) && !board->prepared.manyMen ? 55 : 27;
}

// Storm and cover around a home of colour, for a square t <= 2 king steps
// from it. Up is the colour's forward direction.
void stormAndCover(Board* board, int s, int home, int colour, int t) {
    const PreparedEval* prep = &board->prepared;
    int r = rankOf(s), f = fileOf(s), up = 16 * colour;
    int ownRank = colour == WHITE ? r : 7 - r, homeRank = colour == WHITE ? rankOf(home) : 7 - rankOf(home);
    int enemyPawn = typeCode(-colour, KIND_PAWN), ownPawn = typeCode(colour, KIND_PAWN);
    if (ownRank >= homeRank) {
        bool rightSkipped = false;
        if (f > 0) {
            addAt(board, enemyPawn, s + up - 1, stormValue(board, s - 1, colour, t));
            rightSkipped = holds(board, s + up - 1, enemyPawn);
        }
        if (!rightSkipped && f < 7 && (f + 1 != fileOf(home) || f == 6))
            addAt(board, enemyPawn, s + up + 1, stormValue(board, s + 1, colour, t));
    }
    if (ownRank < 1) return;
    u64 enemyAttacks = prep->pawnAttacks[sideIndex(-colour)];
    if (t == 2 && !inSet(enemyAttacks, s)) addAt(board, ownPawn, s, pawnCoverWeight);
    for (int below : {s - up - 1, s - up + 1})
        if (onBoard(below) && !inSet(enemyAttacks, below)) addAt(board, ownPawn, below, pawnCoverWeight);
}

}  // namespace

// The gate reads centreCloseness at H - s for White and at s - H for Black:
// the table is not symmetric, so the two homes reach differently far.
void addKingHomeTerms(Board* board, int s, int colour) {
    const PreparedEval* prep = &board->prepared;
    int home = prep->kingZoneSquare[sideIndex(colour)];
    if (home == NO_SQUARE || !prep->queensOnBoard) return;
    int d = home - s;
    if (centreCloseness[colour == WHITE ? d : -d] < 2) return;
    int t = distanceTable[d];
    if (!board->lightMaterial && t <= 2) stormAndCover(board, s, home, colour, t);
    if ((d & 7) <= 2 || ((s - home) & 7) <= 2) {
        for (int kind : {KIND_QUEEN, KIND_ROOK, KIND_KNIGHT, KIND_BISHOP})
            addAt(board, typeCode(-colour, kind), s, attackerNearWeight);
    }
}

namespace {

// A chain of two enemy pawns aimed at a castled home.
struct PawnChain {
    int colour;  // the king's side
    int home;
    int pawns[2];
};

constexpr PawnChain CHAINS[4] = {
    {WHITE, G1, {0x35, 0x44}},  // black f4 and e5
    {BLACK, G8, {0x45, 0x34}},  // white f5 and e4
    {WHITE, B1, {0x32, 0x43}},  // black c4 and d5
    {BLACK, B8, {0x42, 0x33}},  // white c5 and d4
};

// One side's shield on the three files around home: a file of its pawns is
// worth weight from its most advanced pawn up to the last rank before
// promotion; a file without them, from the second rank on.
void shieldFiles(Board* board, int home, int colour, int code, int weight) {
    const PreparedEval* prep = &board->prepared;
    const PawnExtent* extents = colour == WHITE ? prep->pawnExtentLow : prep->pawnExtentHigh;
    for (int o : {-1, 0, 1}) {
        int file = fileOf(home) + o;
        for (int q = 1; q <= 6; q++) {
            int rank = colour == WHITE ? q : 7 - q;
            bool covered = colour == WHITE ? extents[file + 1].front <= rank : extents[file + 1].front >= rank;
            if (covered) addAt(board, code, 16 * rank + file, weight);
        }
    }
}

}  // namespace

void chargePawnChains(Board* board, MiddlegameContext* ctx) {
    if (!queensHeavy(board) || board->prepared.openFileCount != 0) return;
    for (const PawnChain& chain : CHAINS) {
        int pawn = typeCode(-chain.colour, KIND_PAWN);
        if (board->prepared.kingZoneSquare[sideIndex(chain.colour)] == chain.home &&
            holds(board, chain.pawns[0], pawn) && holds(board, chain.pawns[1], pawn))
            ctx->baseScore -= 30 * chain.colour;
    }
}

// Every shield write only adds, so each side's three files are done in turn.
void chargeShieldAndCastling(Board* board, const MiddlegameContext* ctx, int stateFlags) {
    const PreparedEval* prep = &board->prepared;
    int white = prep->kingZoneSquare[0], black = prep->kingZoneSquare[1];
    if (white != NO_SQUARE && black != NO_SQUARE && prep->fullMiddlegame) {
        if (prep->openFileCount == 0) {
            shieldFiles(board, black, WHITE, WHITE_PAWN, -shieldLossWeight);
            shieldFiles(board, white, BLACK, BLACK_PAWN, -shieldLossWeight);
        }
        shieldFiles(board, white, WHITE, WHITE_PAWN, shieldWeight);
        shieldFiles(board, black, BLACK, BLACK_PAWN, shieldWeight);
    }
    if (board->lightMaterial) return;
    if (white != NO_SQUARE && hasCastlingRight(stateFlags, WHITE))
        addAt(board, WHITE_KING, E1,
              (centreCloseness[white - E5] - centreCloseness[E1 - E5]) * ctx->kingFactor - ctx->castlingLoss);
    if (black != NO_SQUARE && hasCastlingRight(stateFlags, BLACK))
        addAt(board, BLACK_KING, E8,
              (centreCloseness[black - E5] - centreCloseness[E8 - E5]) * ctx->kingFactor - ctx->castlingLoss);
}
