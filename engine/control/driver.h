// The search driver's state that the search reads: the depth of the current
// iteration (by which the search recognises the root) and the search clock.
#pragma once

#include <atomic>

#include "engine/control/clock.h"

extern std::atomic<int> rootDepth;  // depth of the current iteration
extern int previousRootScore;       // root score of the last completed iteration; -9999 at the start
extern int easyFactor;              // tenths: 10 without an easy move, else 20, 30 or 50
extern Stopwatch searchClock;       // started at every search start
