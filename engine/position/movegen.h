// Move ordering shared by the staged picker and the searches that generate for
// themselves: the capture score, the quiet-move score and the capture sort.
// The generators and the picker are Position methods (position.h).
#pragma once

#include "types.h"
#include "engine/position/position.h"

// The picker's sort buffers hold a whole move stack.
constexpr int MOVE_SORT_CAPACITY = MOVE_STACK_SIZE;

// Victim's psq value minus the mover's kind (7..12), plus the pawn's table
// gain on a move to the last rank, plus 1000 onto the pending threat's square
// or else 500 onto the last move's square.
int captureScore(const Position* node, Move move);

// Half the mover's table gain (truncated) plus the history counter of the
// mover's code and the real destination.
int quietScore(const Position* node, Move move);

// Reorders the whole move stack by capture score so that popping returns the
// highest score first and equal scores in the order they were pushed.
void orderCaptures(Position* node);
