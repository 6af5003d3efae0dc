// The endgame preparation: the body Position::prepare runs when little
// non-pawn material is left. It shares the middlegame's set-up and closing
// steps and has its own passed-pawn, king and drawish-material terms.
#pragma once

#include <array>

#include "types.h"

struct Board;

// King centre values by 0x88 square, White's and Black's (ranks mirrored);
// off-board columns hold 0.
extern const std::array<i32, 128> kingCentreEgWhite;
extern const std::array<i32, 128> kingCentreEgBlack;

// All steps of the endgame preparation on a Board the entry has made ready,
// returning the score from White's view. The rule of the square in pawn
// endings is built for sideToMove. Writes Board::halfmoveDamping and the
// HALFMOVE_DAMPING flag in *stateFlags, sets no king-square map and leaves
// Board::lightMaterial as it was.
int prepareEndgame(Board* board, int* stateFlags, int halfmoveClock, int sideToMove);
