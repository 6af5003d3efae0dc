// King-home terms of the middlegame preparation: pawn storms, pawn cover and
// enemy pieces near each king home, pawn chains aimed at a castled king, the
// pawn shield and the castling adjustments.
#pragma once

struct Board;
struct MiddlegameContext;

// The terms of one side's king home (WHITE or BLACK) on a square of the pass:
// storm and cover on the squares around the home, the enemy pieces near it.
void addKingHomeTerms(Board* board, int square, int colour);

// Enemy pawn chains that point at a castled king, on the running base score.
void chargePawnChains(Board* board, MiddlegameContext* ctx);

// The pawn shield on the three files around each home, then the value of a
// castling right kept against the king's home.
void chargeShieldAndCastling(Board* board, const MiddlegameContext* ctx, int stateFlags);
