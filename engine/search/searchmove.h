// Searching one move of a main node (Position::searchMove, declared with the
// node) and the pieces of it that other threads share.
#pragma once

#include <atomic>

#include "types.h"

// Whether the root move now being searched is the root's best move: written
// at the root of an iteration, read by deeper nodes that re-search; relaxed.
extern std::atomic<int> rootMoveIsBest;

// Copies line (up to and including its end mark, at most PV_MAX_MOVES moves)
// into pv, move by move. The workers of one split share pv: they call it
// under the split's line lock (lockSplitLine).
void publishPv(Move* pv, const Move* line);
