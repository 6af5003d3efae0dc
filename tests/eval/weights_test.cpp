// Evaluation weights from the weight percentages: defaults, which percentage
// each weight follows, the worked cases and 32-bit truncation.
#include <gtest/gtest.h>

#include "engine/control/settings.h"
#include "engine/eval/weights.h"
#include "engine/position/board.h"

namespace {

// The piece values are read back through pointers stored in WEIGHTS and CASES, so every
// computation must fill this one board; a fresh board would leave those pointers reading values
// that were never recomputed.
Board weightBoard;

// Rebuilds every weight from the current settings. initBoard resets the board first,
// setMiddlegameWeights writes the board's piece values, and setEndgameWeights, which takes no
// board, comes last. Each test changes settings before calling this.
void computeWeights() {
    initBoard(&weightBoard);
    setMiddlegameWeights(&weightBoard);
    setEndgameWeights();
}

// One weight, where it lives and its value at the default settings. A row whose percentIndex is -1
// must not move for any percentage.
struct WeightRow {
    const char* name;
    const int* value;
    int defaultValue;
    int percentIndex;  // the weightPercent entry it follows; -1 for a constant
};

// Values at the default settings. Black rows stand beside white ones to check that both colours
// get the same value. The kings' 14000 and the zero-default endgame rows follow no percentage.
const WeightRow WEIGHTS[] = {
    {"pawn mg", &weightBoard.types[WHITE_PAWN].mgValue, 52, 3},
    {"pawn eg", &weightBoard.types[WHITE_PAWN].egValue, 84, 3},
    {"black pawn mg", &weightBoard.types[BLACK_PAWN].mgValue, 52, 3},
    {"knight mg", &weightBoard.types[WHITE_KNIGHT].mgValue, 225, 4},
    {"knight eg", &weightBoard.types[WHITE_KNIGHT].egValue, 308, 4},
    {"bishop mg", &weightBoard.types[WHITE_BISHOP].mgValue, 247, 4},
    {"bishop eg", &weightBoard.types[WHITE_BISHOP].egValue, 319, 4},
    {"rook mg", &weightBoard.types[WHITE_ROOK].mgValue, 350, 4},
    {"rook eg", &weightBoard.types[WHITE_ROOK].egValue, 511, 4},
    {"queen mg", &weightBoard.types[WHITE_QUEEN].mgValue, 720, 4},
    {"black queen eg", &weightBoard.types[BLACK_QUEEN].egValue, 992, 4},
    {"king mg", &weightBoard.types[WHITE_KING].mgValue, 14000, -1},
    {"black king eg", &weightBoard.types[BLACK_KING].egValue, 14000, -1},
    {"middlegameThreshold", &middlegameThreshold, 967, 4},
    {"richMaterialThreshold", &richMaterialThreshold, 2429, 4},
    {"kingHomeMaterial", &kingHomeMaterial, 1317, 4},
    {"minorEndMaterial", &minorEndMaterial, 1194, 4},
    {"kingCentreQueens", &kingCentreQueens, 8, 5},
    {"kingCentreWeight", &kingCentreWeight, 7, 10},
    {"kingCentreLate", &kingCentreLate, 10, 10},
    {"backwardPawnWeight", &backwardPawnWeight, 3, 9},
    {"isolatedPawnWeight", &isolatedPawnWeight, 6, 9},
    {"isolatedDoubledWeight", &isolatedDoubledWeight, 2, 9},
    {"pawnFileRookWeight", &pawnFileRookWeight, 8, 9},
    {"castlingLossLight", &castlingLossLight, 7, 5},
    {"castlingLossHeavy", &castlingLossHeavy, 51, 5},
    {"passerKingWeight", &passerKingWeight, 23, 10},
    {"pawnKingWeight", &pawnKingWeight, 14, 10},
    {"passerCentreWeight", &passerCentreWeight, 7, 11},
    {"passerGuardWeight", &passerGuardWeight, 3, 11},
    {"attackerNearWeight", &attackerNearWeight, 8, 5},
    {"pawnCoverWeight", &pawnCoverWeight, 9, 5},
    {"kingPawnWeight", &kingPawnWeight, 11, 10},
    {"kingPawnRankWeight", &kingPawnRankWeight, 9, 10},
    {"shieldWeight", &shieldWeight, 9, 5},
    {"shieldLossWeight", &shieldLossWeight, 10, 5},
    {"pawnTargetWeight", &pawnTargetWeight, 6, 9},
    {"centreTargetWeight", &centreTargetWeight, 4, 8},
    {"pawnGuardWeight", &pawnGuardWeight, 5, 8},
    {"homeSquareWeight", &homeSquareWeight, 3, 8},
    {"passedPawnMg[3]", &passedPawnMg[3], 12, 11},
    {"passedPawnMg[6]", &passedPawnMg[6], 153, 11},
    {"passedPawnMgQueens[1]", &passedPawnMgQueens[1], 2, 11},
    {"passedPawnMgQueens[5]", &passedPawnMgQueens[5], 101, 11},
    {"kingCentreEgWeight", &kingCentreEgWeight, 12, 10},
    {"backwardPawnWeightEg", &backwardPawnWeightEg, 0, -1},
    {"isolatedPawnWeightEg", &isolatedPawnWeightEg, 4, 9},
    {"isolatedDoubledWeightEg", &isolatedDoubledWeightEg, 0, -1},
    {"pawnFileRookWeightEg", &pawnFileRookWeightEg, 7, 9},
    {"passerEscortWeight", &passerEscortWeight, 3, 10},
    {"passerChaseWeight", &passerChaseWeight, 8, 10},
    {"edgePasserWeight", &edgePasserWeight, 0, -1},
    {"centralPasserWeight", &centralPasserWeight, 18, 11},
    {"protectedPasserWeight", &protectedPasserWeight, 5, 11},
    {"pawnKingWeightEg", &pawnKingWeightEg, 12, 10},
    {"passerKingWeightEg", &passerKingWeightEg, 7, 10},
    {"pawnTargetWeightEg", &pawnTargetWeightEg, 23, 9},
    {"passedPawnEg[2]", &passedPawnEg[2], 8, 11},
    {"passedPawnEg[4]", &passedPawnEg[4], 82, 11},
};

// The settings and the weights are globals shared by every test. TearDown therefore puts back the
// defaults and recomputes, so the next test starts from default weights.
class Weights : public ::testing::Test {
protected:
    void TearDown() override {
        settings = defaultSettings;
        computeWeights();
    }
};

// A second run must give the same defaults, which shows that nothing is added onto the values left
// by the first run.
TEST_F(Weights, DefaultsAtOneHundredPercentAndStableOnRepeat) {
    settings = defaultSettings;
    computeWeights();
    for (const WeightRow& row : WEIGHTS) EXPECT_EQ(*row.value, row.defaultValue) << row.name;
    computeWeights();
    for (const WeightRow& row : WEIGHTS) EXPECT_EQ(*row.value, row.defaultValue) << row.name << " on repeat";
    // These end entries are left out of WEIGHTS, so they are checked here on their own and must be
    // 0.
    const int edges[] = {passedPawnMg[0], passedPawnMg[7], passedPawnMgQueens[0],
                         passedPawnMgQueens[7], passedPawnEg[0], passedPawnEg[7]};
    for (int entry : edges) EXPECT_EQ(entry, 0);
}

// Doubling one percentage moves exactly the weights that follow it.
TEST_F(Weights, EachWeightFollowsItsOwnPercentage) {
    // k runs over all twelve percentages. Indices 0, 1, 2, 6 and 7 follow no row of WEIGHTS, so
    // doubling any of them must leave every listed weight unchanged.
    for (int k = 0; k < 12; k++) {
        settings = defaultSettings;
        settings.weightPercent[k] = 200;
        computeWeights();
        for (const WeightRow& row : WEIGHTS) {
            bool follows = row.percentIndex == k;
            bool moved = *row.value != row.defaultValue;
            // A followed weight with default 0 can't show the change, since 0 * 200 / 100 is still
            // 0. Every other followed weight must move, and no weight that follows another
            // percentage may.
            EXPECT_EQ(moved, follows && row.defaultValue != 0) << row.name << " with weightPercent[" << k << "] = 200";
        }
    }
}

// One percentage set to a chosen value, and the value one weight must take after that.
struct WeightCase {
    int percentIndex;
    int percent;
    const char* name;
    const int* value;
    int expected;
};

// Worked values: knight mg 225 * 50 / 100 = 112.5 gives 112. pawnTargetWeightEg 23 * 150 / 100 =
// 34.5 gives 34. passedPawnEg[4] 82 * 33 / 100 = 27.06 gives 27. kingCentreWeight 7 * 55 / 100 =
// 3.85 gives 3. The king's 14000 and the zero endgame rows show that such weights keep their
// value.
const WeightCase CASES[] = {
    {4, 50, "knight mg", &weightBoard.types[WHITE_KNIGHT].mgValue, 112},
    {4, 50, "knight eg", &weightBoard.types[WHITE_KNIGHT].egValue, 154},
    {4, 50, "black knight mg", &weightBoard.types[BLACK_KNIGHT].mgValue, 112},
    {4, 50, "queen mg", &weightBoard.types[WHITE_QUEEN].mgValue, 360},
    {4, 50, "queen eg", &weightBoard.types[WHITE_QUEEN].egValue, 496},
    {4, 50, "middlegameThreshold", &middlegameThreshold, 483},
    {4, 50, "richMaterialThreshold", &richMaterialThreshold, 1213},
    {4, 50, "king stays", &weightBoard.types[WHITE_KING].mgValue, 14000},
    {9, 150, "isolatedPawnWeight", &isolatedPawnWeight, 9},
    {9, 150, "isolatedDoubledWeight", &isolatedDoubledWeight, 3},
    {9, 150, "pawnTargetWeightEg", &pawnTargetWeightEg, 34},
    {9, 150, "pawnTargetWeight", &pawnTargetWeight, 9},
    {9, 150, "backwardPawnWeightEg", &backwardPawnWeightEg, 0},
    {9, 150, "isolatedDoubledWeightEg", &isolatedDoubledWeightEg, 0},
    {11, 33, "passedPawnEg[1]", &passedPawnEg[1], 2},
    {11, 33, "passedPawnEg[2]", &passedPawnEg[2], 2},
    {11, 33, "passedPawnEg[3]", &passedPawnEg[3], 10},
    {11, 33, "passedPawnEg[4]", &passedPawnEg[4], 27},
    {11, 33, "passedPawnEg[5]", &passedPawnEg[5], 28},
    {11, 33, "passedPawnEg[6]", &passedPawnEg[6], 44},
    {11, 33, "edgePasserWeight", &edgePasserWeight, 0},
    {10, 55, "kingCentreLate", &kingCentreLate, 5},
    {10, 55, "kingCentreWeight", &kingCentreWeight, 3},
    // Truncation toward zero: 52 * -33 / 100 is -17, not -18.
    {3, -33, "pawn mg", &weightBoard.types[WHITE_PAWN].mgValue, -17},
    {3, -33, "pawn eg", &weightBoard.types[WHITE_PAWN].egValue, -27},
    // 225 * 10^7 wraps in 32 bits to -2044967296 before the division.
    {4, 10000000, "knight mg", &weightBoard.types[WHITE_KNIGHT].mgValue, -20449672},
};

// Each case starts from the defaults, so only its one percentage differs; the fixture's TearDown
// restores all settings after the last case.
TEST_F(Weights, SettingToWeightTable) {
    for (const WeightCase& c : CASES) {
        settings = defaultSettings;
        settings.weightPercent[c.percentIndex] = c.percent;
        computeWeights();
        EXPECT_EQ(*c.value, c.expected)
            << c.name << " with weightPercent[" << c.percentIndex << "] = " << c.percent;
    }
}

}  // namespace
