// The millisecond clock, the Stopwatch of the search and game clocks, and the
// time budgets of the next search drawn from the host's limit values.
#pragma once

#include <atomic>

#include "types.h"

// Milliseconds of a monotonic clock, kept in 32 bits; it wraps every ~49 days,
// so readings are only ever compared by their 32-bit difference.
u32 monotonicMs();

// The reading every Stopwatch uses; tests replace it and put it back.
extern u32 (*clockNow)();

// Milliseconds from start to now across a wrap of the reading.
inline i32 clockDifference(u32 now, u32 start) { return (i32)(now - start); }

// Wall-clock time of one thread's runs: start, stop and the running total.
struct Stopwatch {
    u8 running = 0;
    i32 startMs = 0;        // reading at the last start
    i32 accumulatedMs = 0;  // time of all finished runs

    // A restart keeps the total and adds the new run to it.
    void start();
    // Adds the run once; a stopped stopwatch is left as it is.
    void stop();
    int elapsed() const;
};

// Limit values of the next search, stored by the host's setLimits while no
// search runs. Meaning by limitType: 0 depth; 1 seconds per move (0 infinite);
// 2 sudden death; 3 with increment; 4 milliseconds per move; 5 moves in time
// then periods; 6 seconds with moves to go.
extern i32 limitType;
extern i32 limitTime;
extern i32 limitMoves;
extern i32 limitIncrement;
extern i32 limitPeriodMoves;

// Budgets in milliseconds, set by allocateTime on the searching thread at each
// search start and read by ponderHit on another thread: relaxed.
extern std::atomic<i32> targetTimeMs;   // when the host's normal timer fires; <= 0 arms none
extern std::atomic<i32> maxTimeMs;      // latest end of the search
extern std::atomic<i32> plannedTimeMs;  // budget of the driver's time rules, at least 1
// maxTimeMs - targetTimeMs while the timer is armed, granted at most once: relaxed.
extern std::atomic<i32> extraTimeMs;

// Sets the three budgets from the limit values, moveNumber and the time the
// side to move has used so far in the game.
void allocateTime(int usedMs);
