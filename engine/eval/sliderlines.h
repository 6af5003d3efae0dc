// Slider lines of the endgame preparation: table terms for kings, queens,
// rooks and bishops whose lines run through one man toward a more valuable
// man behind it.
#pragma once

struct Board;

// For each line man, lowest square first, the pins it threatens and the
// lines along which an enemy would strike at it from behind the first man.
// Reads allMen with the pawns in it. Does nothing without pieces on the
// board, so the caller need not check.
void prepareSliderLines(Board* board);
