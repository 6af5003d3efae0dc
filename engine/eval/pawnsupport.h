// Pawn support of the endgame preparation: target values of the squares for
// each side's pieces, chiefly enemy pawns that no neighbour can support, and
// the knight, rook, bishop and queen table terms drawn from them.
#pragma once

#include "types.h"

struct Board;

// Adds to each square of the N and n rows the sum of values over the squares
// a knight there attacks: White's entries (values[s]) into N, Black's
// (values[s + 8]) into n.
void addKnightSums(Board* board, const i16* values);

// Writes targetValues and pawnTargetValues, then adds the knights' sums over
// their jumps and the sliders' sums along their lines to the tables. Does
// nothing without pieces on the board, so the caller need not check.
void preparePawnSupport(Board* board);
