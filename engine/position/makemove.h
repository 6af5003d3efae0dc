// Make's rules that other steps share. Make and unmake themselves are
// Position methods (position.h).
#pragma once

#include "engine/position/board.h"

// The cannot-win marks a capture gives by the men left on the board: a side
// with no pawn, rook or queen and at most one minor piece, or two knights and
// no bishop while the other side has no pawn either.
int captureCannotWinMarks(const Board* board);
