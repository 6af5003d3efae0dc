// The bench's fixed positions and the run of one of them to a fixed depth.
#include "bench/benchrun.h"

#include <chrono>
#include <thread>

#include "engine/control/clock.h"
#include "engine/position/board.h"

// Every bench mode runs these in this order, so changing or reordering any entry changes the
// one-thread node signature.
const char* const BENCH_POSITIONS[BENCH_POSITION_COUNT] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
    "8/8/4k3/8/2p5/8/B2P2K1/8 w - -",
    "r1bq1rk1/pp2nppp/2n1p3/3pP3/2PP4/P1PB1N2/5PPP/R1BQK2R b KQ -",
};

void setBenchThreads(EngineOps* ops, int threads) {
    EngineSettings settings;
    // Starting from the defaults puts every other setting back too, not only the thread count.
    ops->getDefaultSettings(&settings);
    settings.threads = threads;
    ops->applySettings(&settings);
}

bool startBenchEngine(EngineOps* ops, int threads, int hashMiB) {
    // Static, so the host record stays valid after this function returns.
    static HostRecord host = {};
    EngineInit(&host, ops);
    setBenchThreads(ops, threads);
    // MiB become bytes, e.g. 16 << 20 = 16777216; a nonzero result means a table was obtained.
    return ops->setHashSize((u32)hashMiB << 20, 0) != 0;
}

// A new game at the position, searched to depth; false when it is refused.
static bool prepareBenchSearch(EngineOps* ops, const char* fen, int depth) {
    ops->newGame();
    if (ops->setPosition(fen) != 0) return false;
    // Limit type 0 is a depth limit, with the depth passed as the time value.
    ops->setLimits(0, depth, 0, 0, 0);
    // Clears any stop left from an earlier stop run, which would otherwise end this search at
    // once.
    ops->clearStop();
    return true;
}

bool runBenchPosition(EngineOps* ops, const char* fen, int depth, BenchCount* out) {
    if (!prepareBenchSearch(ops, fen, depth)) return false;
    u32 start = monotonicMs();
    ops->think(1, 0);
    out->ms = clockDifference(monotonicMs(), start);
    // The driver zeroes this count at each search start, so it holds this search alone.
    out->nodes = mainBoard.nodeCount.load();
    return true;
}

bool stopBenchPosition(EngineOps* ops, const char* fen, int afterMs, i32* stopMs) {
    constexpr int OUT_OF_REACH = 60;
    if (!prepareBenchSearch(ops, fen, OUT_OF_REACH)) return false;
    // Think runs on its own thread so this one can sleep and then stop it.
    std::thread search([ops] { ops->think(1, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    // Timing starts just before the stop, so only the wind-down after it is measured.
    u32 start = monotonicMs();
    ops->stop();
    search.join();
    *stopMs = clockDifference(monotonicMs(), start);
    return true;
}
