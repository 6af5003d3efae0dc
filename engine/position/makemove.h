// Make's rules that other steps share. Make and unmake themselves are
// Position methods (position.h).
#pragma once

#include "engine/position/board.h"

// The cannot-win marks of the men left on the board, as make gives them after
// a capture and a game move after a capture or pawn move: a side with no
// pawn, rook or queen and at most one minor piece, or two knights and no
// bishop while the other side has no pawn either.
int menLeftCannotWinMarks(const Board* board);
