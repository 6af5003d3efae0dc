// Evaluation weights derived from the weight percentages of the settings.
#include "engine/eval/weights.h"

#include "engine/control/settings.h"
#include "engine/position/board.h"

// Written by setPieceValuesAndThresholds from the middlegame piece values.
int middlegameThreshold;
int richMaterialThreshold;
int kingHomeMaterial;
int minorEndMaterial;

// Written by setMiddlegameWeights.
int kingCentreQueens;
int kingCentreWeight;
int kingCentreLate;
int backwardPawnWeight;
int isolatedPawnWeight;
int isolatedDoubledWeight;
int pawnFileRookWeight;
int castlingLossLight;
int castlingLossHeavy;
int passerKingWeight;
int pawnKingWeight;
int passerCentreWeight;
int passerGuardWeight;
int attackerNearWeight;
int pawnCoverWeight;
int kingPawnWeight;
int kingPawnRankWeight;
int shieldWeight;
int shieldLossWeight;
int pawnTargetWeight;
int centreTargetWeight;
int pawnGuardWeight;
int homeSquareWeight;

// Written by setEndgameWeights.
int kingCentreEgWeight;
int backwardPawnWeightEg;
int isolatedPawnWeightEg;
int isolatedDoubledWeightEg;
int pawnFileRookWeightEg;
int passerEscortWeight;
int passerChaseWeight;
int edgePasserWeight;
int centralPasserWeight;
int protectedPasserWeight;
int pawnKingWeightEg;
int passerKingWeightEg;
int pawnTargetWeightEg;

// Entries 1..6 are overwritten with percentOfWeight(percent, 11) at each preparation; the defaults
// match that result when weightPercent[11] is 100. Entries 0 and 7 are never written.
int passedPawnMg[8] = {0, 1, 1, 12, 45, 98, 153, 0};
int passedPawnMgQueens[8] = {0, 2, 2, 6, 36, 101, 158, 0};
int passedPawnEg[8] = {0, 8, 8, 33, 82, 87, 135, 0};

// Percentages of the six passed-pawn ranks 1..6 of each table.
static const int PASSED_MG_PERCENT[6] = {1, 1, 12, 45, 98, 153};
static const int PASSED_MG_QUEENS_PERCENT[6] = {2, 2, 6, 36, 101, 158};
static const int PASSED_EG_PERCENT[6] = {8, 8, 33, 82, 87, 135};

// The king's value is fixed and, unlike the other pieces, not scaled by any weight percentage.
constexpr int KING_VALUE = 14000;

// A huge percentage wraps the product as 32-bit arithmetic would, without the
// undefined behaviour of a signed overflow.
static i32 wrap32(i64 value) { return (i32)value; }

// The product is formed in 64 bits, wrapped to 32 and then divided by 100, truncating toward zero.
// Example p = 52, weightPercent[3] = 150: 7800 / 100 = 78.
int percentOfWeight(int p, int k) {
    return wrap32((i64)p * settings.weightPercent[k]) / 100;
}

// Plain integer division of the percentage; example weightPercent[9] = 100, n = 50 gives 2.
static int weightOver(int k, int n) { return settings.weightPercent[k] / n; }

// Both colours of one kind: codes 6 + k and 6 - k.
static void setPieceValues(Board* board, int whiteCode, int mgValue, int egValue) {
    // The black code is the mirror CODE_COUNT - 1 - whiteCode, so both colours of a kind always
    // share the same values.
    for (int code : {whiteCode, CODE_COUNT - 1 - whiteCode}) {
        board->types[code].mgValue = mgValue;
        board->types[code].egValue = egValue;
    }
}

// Ranks 1..6 take percents[0..5], all scaled by weightPercent[11]; ranks 0 and 7 are left alone.
static void setPassedTable(int* table, const int* percents) {
    for (int rank = 1; rank <= 6; rank++) table[rank] = percentOfWeight(percents[rank - 1], 11);
}

static void setPieceValuesAndThresholds(Board* board) {
    // Pawn values scale with weightPercent[3], every other piece with weightPercent[4].
    setPieceValues(board, WHITE_PAWN, percentOfWeight(52, 3), percentOfWeight(84, 3));
    setPieceValues(board, WHITE_KNIGHT, percentOfWeight(225, 4), percentOfWeight(308, 4));
    setPieceValues(board, WHITE_BISHOP, percentOfWeight(247, 4), percentOfWeight(319, 4));
    setPieceValues(board, WHITE_ROOK, percentOfWeight(350, 4), percentOfWeight(511, 4));
    setPieceValues(board, WHITE_QUEEN, percentOfWeight(720, 4), percentOfWeight(992, 4));
    setPieceValues(board, WHITE_KING, KING_VALUE, KING_VALUE);

    // The thresholds read the middlegame values just written, widened to 64 bits so the sums
    // cannot overflow before wrap32. With weightPercent[4] at 100: bishop 247, rook 350, queen 720
    // give 967, 2429, 1317 and 1194.
    i64 bishop = board->types[WHITE_BISHOP].mgValue;
    i64 rook = board->types[WHITE_ROOK].mgValue;
    i64 queen = board->types[WHITE_QUEEN].mgValue;
    middlegameThreshold = wrap32(bishop + queen);
    richMaterialThreshold = wrap32(4 * bishop + 2 * queen + 1);
    kingHomeMaterial = wrap32(bishop + rook + queen);
    minorEndMaterial = wrap32(2 * bishop + 2 * rook);
}

// Piece values must come first, since the thresholds are derived from them.
void setMiddlegameWeights(Board* board) {
    setPieceValuesAndThresholds(board);

    kingCentreQueens = percentOfWeight(8, 5);
    kingCentreWeight = percentOfWeight(7, 10);
    kingCentreLate = weightOver(10, 10);
    backwardPawnWeight = percentOfWeight(3, 9);
    isolatedPawnWeight = percentOfWeight(6, 9);
    isolatedDoubledWeight = weightOver(9, 50);
    pawnFileRookWeight = percentOfWeight(8, 9);
    castlingLossLight = percentOfWeight(7, 5);
    castlingLossHeavy = percentOfWeight(51, 5);
    passerKingWeight = percentOfWeight(23, 10);
    pawnKingWeight = percentOfWeight(14, 10);
    passerCentreWeight = percentOfWeight(7, 11);
    passerGuardWeight = percentOfWeight(3, 11);
    attackerNearWeight = percentOfWeight(8, 5);
    pawnCoverWeight = percentOfWeight(9, 5);
    kingPawnWeight = percentOfWeight(11, 10);
    kingPawnRankWeight = percentOfWeight(9, 10);
    shieldWeight = percentOfWeight(9, 5);
    shieldLossWeight = weightOver(5, 10);
    pawnTargetWeight = percentOfWeight(6, 9);
    centreTargetWeight = weightOver(8, 25);
    pawnGuardWeight = weightOver(8, 20);
    homeSquareWeight = percentOfWeight(3, 8);

    // Only the two middlegame tables; passedPawnEg is filled by setEndgameWeights.
    setPassedTable(passedPawnMg, PASSED_MG_PERCENT);
    setPassedTable(passedPawnMgQueens, PASSED_MG_QUEENS_PERCENT);
}

// Touches no Board; three of its weights are fixed at 0 whatever the settings.
void setEndgameWeights() {
    kingCentreEgWeight = percentOfWeight(12, 10);
    backwardPawnWeightEg = 0;
    isolatedPawnWeightEg = percentOfWeight(4, 9);
    isolatedDoubledWeightEg = 0;
    pawnFileRookWeightEg = percentOfWeight(7, 9);
    passerEscortWeight = percentOfWeight(3, 10);
    passerChaseWeight = percentOfWeight(8, 10);
    edgePasserWeight = 0;
    centralPasserWeight = percentOfWeight(18, 11);
    protectedPasserWeight = weightOver(11, 20);
    pawnKingWeightEg = percentOfWeight(12, 10);
    passerKingWeightEg = percentOfWeight(7, 10);
    pawnTargetWeightEg = percentOfWeight(23, 9);

    setPassedTable(passedPawnEg, PASSED_EG_PERCENT);
}
