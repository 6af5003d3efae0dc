// The bench's fixed positions and the run of one of them to a fixed depth
// through the engine's operation table, shared by the bench tool and the test
// that pins its one-thread node count.
#pragma once

#include "engine_interface.h"
#include "types.h"

constexpr int BENCH_POSITION_COUNT = 8;
extern const char* const BENCH_POSITIONS[BENCH_POSITION_COUNT];

// What one search of a bench position took.
struct BenchCount {
    u64 nodes = 0;
    i32 ms = 0;
};

// EngineInit without host callbacks, the thread count and a table of hashMiB;
// false when no table could be had.
bool startBenchEngine(EngineOps* ops, int threads, int hashMiB);

// Changes the thread count between searches.
void setBenchThreads(EngineOps* ops, int threads);

// Searches the position to depth from an empty table; false when the position
// is refused.
bool runBenchPosition(EngineOps* ops, const char* fen, int depth, BenchCount* out);

// Starts a search of the position that never ends by itself, stops it after
// afterMs and gives the time from the stop to the end of think in stopMs;
// false when the position is refused.
bool stopBenchPosition(EngineOps* ops, const char* fen, int afterMs, i32* stopMs);
