// King zones and square control of the middlegame preparation: what each
// square is worth to each side's pieces, and the knight and slider terms that
// follow from those values.
#pragma once

#include "types.h"

struct Board;

// Fills targetValues and pawnTargetValues for every square, then adds the
// knight sums to the N and n rows and the line values to the B, R, Q and b,
// r, q rows. Reads the pawn summary, the slider blockers and the king homes.
void prepareKingZones(Board* board);

// The line values of one colour along one line, for sliders looking in
// direction step: swept from farEnd, the line's last square in that
// direction, back to the board's edge, each square gains in both rows the
// running value of the square beyond it. A square's value is its entry of
// values plus the value beyond it, cut off behind a square of cutters and
// damped to 49/64 behind a square of blockers.
void sweepLine(const i16* values, u64 blockers, u64 cutters, int farEnd, int step, i16* rowA, i16* rowB);
