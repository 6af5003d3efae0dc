// The monotonic millisecond clock, Stopwatch and the time allocation.
#include "engine/control/clock.h"

#include <time.h>

#include <algorithm>
#include <climits>

#include "engine/control/settings.h"
#include "engine/control/wide.h"

u32 monotonicMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (u32)((u64)now.tv_sec * 1000 + (u64)now.tv_nsec / 1000000);
}

u32 (*clockNow)() = monotonicMs;

void Stopwatch::start() {
    running = 1;
    startMs = (i32)clockNow();
}

void Stopwatch::stop() {
    if (!running) return;
    u32 now = clockNow();
    accumulatedMs = (i32)((u32)accumulatedMs + (u32)clockDifference(now, (u32)startMs));
    startMs = (i32)now;
    running = 0;
}

int Stopwatch::elapsed() const {
    if (!running) return accumulatedMs;
    return (i32)((u32)accumulatedMs + (u32)clockDifference(clockNow(), (u32)startMs));
}

i32 limitType = 0;
i32 limitTime = 0;
i32 limitMoves = 0;
i32 limitIncrement = 0;
i32 limitPeriodMoves = 0;

std::atomic<i32> targetTimeMs{0};
std::atomic<i32> maxTimeMs{0};
std::atomic<i32> plannedTimeMs{1};
std::atomic<i32> extraTimeMs{0};

// Every rule works in 128 bits: the inputs are 32-bit, and products such as
// moveNumber x increment x 1000 or f x (e + 2) pass 64 bits at their extremes.
// The results are clamped to 32 bits.

// The three budgets of one rule before clamping; cap bounds the plan.
struct Budget {
    Wide target = 0;
    Wide max = 0;
    Wide cap = 0;
};

static i32 clampToInt(Wide value) {
    return (i32)std::clamp(value, (Wide)INT_MIN, (Wide)INT_MAX);
}

// Types 5 and 6 share this: spread budget f over e moves, or over the rest of
// the game when e <= 0.
static Budget spreadOverMoves(Wide f, Wide e) {
    Budget b;
    if (e > 0) {
        b.target = f * (e + 2) / (5 * e);
        b.cap = f / (e + 1);
    } else {
        b.target = f / 6;
        b.cap = f / 32;
    }
    b.max = std::max(b.target, 2 * f / 5);
    return b;
}

// Type 5: a first period of g moves in T seconds, then periods of p moves
// adding I seconds each (p = 0: one period for the rest of the game).
static Budget periodsBudget(Wide used) {
    Wide t = limitTime, g = limitMoves, p = limitPeriodMoves, inc = limitIncrement;
    Wide n = moveNumber;
    if (g == 0) return spreadOverMoves(1000 * t - used, 0);
    if (n <= g) return spreadOverMoves(1000 * t - used, g - n + 1);
    if (p == 0) return spreadOverMoves(1000 * (t + inc) - used, 0);
    Wide periods = (n - g + p - 1) / p;
    return spreadOverMoves(1000 * (t + periods * inc) - used, p - (n - g - 1) % p);
}

// Types 2 and 3: the rest of the game, with an increment per move for type 3.
static Budget suddenDeathBudget(Wide used) {
    Wide t = limitTime, n = moveNumber;
    Wide inc = limitType == 3 ? 1000 * (Wide)limitMoves : 0;
    Wide u = used - n * inc;
    Wide rem = 1000 * t - u;
    Budget b;
    if (n > 30)
        b.cap = inc + (rem - 2000) / 32;
    else
        b.cap = inc + std::min((rem - 2000) / 20, (1000 * t / 2 - u) / (32 - n));
    Wide share = (rem - 2000) / 6 + (inc > 0 ? 4 * inc : 0);
    b.max = (2 * rem - 4000) / 5;
    b.target = std::min(b.max, share);
    return b;
}

static Budget ruleBudget(int usedMs) {
    Wide t = limitTime;
    Budget b;
    switch (limitType) {
    case 1:
        b.target = b.max = 8000 * t;
        b.cap = 1000 * t;
        break;
    case 4:
        b.target = b.max = t;
        b.cap = (3 * t / 4000) * 1000;
        break;
    case 2:
    case 3:
        b = suddenDeathBudget(usedMs);
        break;
    case 5:
        b = periodsBudget(usedMs);
        break;
    case 6:
        b = spreadOverMoves(1000 * t, limitMoves);
        break;
    default:
        break;
    }
    return b;
}

void allocateTime(int usedMs) {
    Budget b = ruleBudget(usedMs);
    targetTimeMs.store(clampToInt(b.target), std::memory_order_relaxed);
    maxTimeMs.store(clampToInt(b.max), std::memory_order_relaxed);
    plannedTimeMs.store(clampToInt(std::max(std::min(b.target, b.cap), (Wide)1)), std::memory_order_relaxed);
}
