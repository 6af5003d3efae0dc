// Pawn reach of the middlegame preparation: the squares each side's pawns can
// attack now or after advancing, the shadow those reaches cast down their
// files, and the holes in each side's camp.
#pragma once

struct Board;
struct MiddlegameContext;

// pawnAdvanceAttacks of both sides, then pawnShadow (Black's first). Each file
// is walked with a counter: the other side's pawn cover resets it before the
// own pawn (or the reach) sets it.
void formPawnReach(Board* board);

// Holes on the second to fourth ranks of each side's camp, amount each off
// that side's score, only with fewer than openLimit open files and no
// opposite bishops.
void chargeHoles(Board* board, MiddlegameContext* ctx, int openLimit = 3, int amount = 3);
