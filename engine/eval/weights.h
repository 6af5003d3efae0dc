// Evaluation weights: the piece values of the root Board and the engine-global
// weights that the preparations read, derived from the weight percentages of
// the settings at every full preparation.
#pragma once

#include "types.h"

struct Board;

// All weights are written on the searching host thread during a full
// preparation, before any worker receives work, and read without locks by
// every preparation of that search.

// Material thresholds, from the middlegame values just written.
extern int middlegameThreshold;    // above it the middlegame body runs
extern int richMaterialThreshold;
extern int kingHomeMaterial;
extern int minorEndMaterial;

// Middlegame weights.
extern int kingCentreQueens;
extern int kingCentreWeight;
extern int kingCentreLate;
extern int backwardPawnWeight;
extern int isolatedPawnWeight;
extern int isolatedDoubledWeight;
extern int pawnFileRookWeight;
extern int castlingLossLight;
extern int castlingLossHeavy;
extern int passerKingWeight;
extern int pawnKingWeight;
extern int passerCentreWeight;
extern int passerGuardWeight;
extern int attackerNearWeight;
extern int pawnCoverWeight;
extern int kingPawnWeight;
extern int kingPawnRankWeight;
extern int shieldWeight;
extern int shieldLossWeight;
extern int pawnTargetWeight;       // king zones: value of a pawn as a target
extern int centreTargetWeight;
extern int pawnGuardWeight;
extern int homeSquareWeight;

// Endgame weights.
extern int kingCentreEgWeight;
extern int backwardPawnWeightEg;
extern int isolatedPawnWeightEg;
extern int isolatedDoubledWeightEg;
extern int pawnFileRookWeightEg;
extern int passerEscortWeight;     // own king in front of a passed pawn
extern int passerChaseWeight;      // enemy king out of reach of a passed pawn
extern int edgePasserWeight;
extern int centralPasserWeight;
extern int protectedPasserWeight;
extern int pawnKingWeightEg;
extern int passerKingWeightEg;
extern int pawnTargetWeightEg;     // pawn support: value of a weak enemy pawn

// Passed-pawn values by rank from the side's own view; entries 0 and 7 stay 0.
// They hold their defaults from the start.
extern int passedPawnMg[8];        // middlegame without queens
extern int passedPawnMgQueens[8];  // middlegame with a queen on the board
extern int passedPawnEg[8];

// p% of weightPercent[k] in 32-bit arithmetic, truncating toward zero.
int percentOfWeight(int p, int k);

// Piece values of board's twelve piece types (the empty type untouched), the
// material thresholds, the middlegame weights and the two middlegame tables.
void setMiddlegameWeights(Board* board);

// The endgame weights and passedPawnEg.
void setEndgameWeights();
