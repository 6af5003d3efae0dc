// The search driver's state that the search reads: the depth of the current
// iteration (by which the search recognises the root) and the search clock.
#pragma once

#include <atomic>

#include "engine/control/clock.h"

extern std::atomic<int> rootDepth;  // depth of the current iteration
extern int previousRootScore;       // root score of the last completed iteration; -9999 at the start
extern int easyFactor;              // tenths: 10 without an easy move, else 20, 30 or 50
extern Stopwatch searchClock;       // started at every search start

// Lines a search can ask for: the exclusion list holds a terminator and one
// best move per line.
constexpr int EXCLUDED_CAPACITY = 100;
constexpr int MAX_MULTI_PV = EXCLUDED_CAPACITY - 1;

// The depth of the iteration after one at depth, given the share of the
// planned time used (per cent, after the easy-move and score factors) and the
// depth stored in the root's table entry at the search start: one ply more,
// and one or two more while time is plentiful, never skipping onto the stored
// depth or the ply after it. Not capped by the settings' maxDepth.
int nextRootDepth(int depth, i64 share, int storedDepth);
