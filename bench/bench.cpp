// The bench: fixed positions searched to a fixed depth through the engine's
// operation table, each from an empty table. With one thread the total node
// count is a signature that changes only when the search or the evaluation
// changes. The time-to-depth mode runs the positions with one thread and with
// T threads and compares the times. The stop mode measures how long a search
// of T threads takes to end after a stop.
//
// Usage: veldor_bench [depth (12)] [threads (1)] [hash MiB (16)]
//        veldor_bench ttd T [depth (12)] [hash MiB (16)]
//        veldor_bench stop T [after ms (500)] [hash MiB (16)]
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/benchrun.h"

static int argumentOr(int argc, char** argv, int index, int fallback) {
    return argc > index ? std::atoi(argv[index]) : fallback;
}

static u64 nodesPerSecond(const BenchCount& count) { return count.nodes * 1000 / (u64)(count.ms > 0 ? count.ms : 1); }

static void add(BenchCount* total, const BenchCount& count) {
    total->nodes += count.nodes;
    total->ms += count.ms;
}

static void printCount(const char* label, int threads, const BenchCount& count) {
    std::printf("%s, %d thread%s: %" PRIu64 " nodes, %d ms, %" PRIu64 " nps\n", label, threads, threads == 1 ? "" : "s",
                count.nodes, count.ms, nodesPerSecond(count));
}

// startBenchEngine, saying why when it fails.
static bool startEngine(EngineOps* ops, int threads, int hashMiB) {
    if (startBenchEngine(ops, threads, hashMiB)) return true;
    std::fprintf(stderr, "no transposition table of %d MiB\n", hashMiB);
    return false;
}

// Says that a bench position was refused; false.
static bool rejected(int index) {
    std::fprintf(stderr, "position rejected: %s\n", BENCH_POSITIONS[index]);
    return false;
}

static bool runPosition(EngineOps* ops, int index, int depth, BenchCount* out) {
    return runBenchPosition(ops, BENCH_POSITIONS[index], depth, out) || rejected(index);
}

static int signatureRun(int depth, int threads, int hashMiB) {
    EngineOps ops = {};
    if (!startEngine(&ops, threads, hashMiB)) return 1;
    BenchCount total;
    for (int i = 0; i < BENCH_POSITION_COUNT; i++) {
        BenchCount count;
        if (!runPosition(&ops, i, depth, &count)) return 1;
        add(&total, count);
        std::printf("position %d: %" PRIu64 " nodes, %d ms\n", i + 1, count.nodes, count.ms);
    }
    std::printf("depth %d, threads %d\n", depth, threads);
    std::printf("Total nodes: %" PRIu64 "\n", total.nodes);
    std::printf("Time (ms): %d\n", total.ms);
    std::printf("Nodes/second: %" PRIu64 "\n", nodesPerSecond(total));
    return 0;
}

// Each position with one thread, then with T, each from a cleared table.
static int timeToDepthRun(int threads, int depth, int hashMiB) {
    EngineOps ops = {};
    if (!startEngine(&ops, 1, hashMiB)) return 1;
    std::printf("time to depth %d, 1 and %d threads, %d MiB\n", depth, threads, hashMiB);
    BenchCount oneTotal, manyTotal;
    for (int i = 0; i < BENCH_POSITION_COUNT; i++) {
        BenchCount one, many;
        setBenchThreads(&ops, 1);
        if (!runPosition(&ops, i, depth, &one)) return 1;
        setBenchThreads(&ops, threads);
        if (!runPosition(&ops, i, depth, &many)) return 1;
        add(&oneTotal, one);
        add(&manyTotal, many);
        char label[32];
        std::snprintf(label, sizeof label, "position %d", i + 1);
        printCount(label, 1, one);
        printCount(label, threads, many);
    }
    printCount("total", 1, oneTotal);
    printCount("total", threads, manyTotal);
    std::printf("speedup with %d threads: %.2f (time to depth, 1 thread / %d), nodes %.2f of 1 thread's\n", threads,
                (double)oneTotal.ms / (manyTotal.ms > 0 ? manyTotal.ms : 1), threads,
                (double)manyTotal.nodes / (oneTotal.nodes > 0 ? oneTotal.nodes : 1));
    return 0;
}

// Each position searched with T threads and stopped after afterMs: the time
// from the stop to the end of the search, and the longest of them.
static int stopRun(int threads, int afterMs, int hashMiB) {
    EngineOps ops = {};
    if (!startEngine(&ops, threads, hashMiB)) return 1;
    std::printf("stop after %d ms, %d thread%s, %d MiB\n", afterMs, threads, threads == 1 ? "" : "s", hashMiB);
    i32 longest = 0, sum = 0;
    for (int i = 0; i < BENCH_POSITION_COUNT; i++) {
        i32 ms = 0;
        if (!stopBenchPosition(&ops, BENCH_POSITIONS[i], afterMs, &ms)) {
            rejected(i);
            return 1;
        }
        std::printf("position %d: stopped in %d ms\n", i + 1, ms);
        longest = ms > longest ? ms : longest;
        sum += ms;
    }
    std::printf("stop to end: longest %d ms, mean %.1f ms\n", longest, (double)sum / BENCH_POSITION_COUNT);
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "stop") == 0)
        return stopRun(argumentOr(argc, argv, 2, 1), argumentOr(argc, argv, 3, 500), argumentOr(argc, argv, 4, 16));
    if (argc > 1 && std::strcmp(argv[1], "ttd") == 0)
        return timeToDepthRun(argumentOr(argc, argv, 2, 1), argumentOr(argc, argv, 3, 12),
                              argumentOr(argc, argv, 4, 16));
    return signatureRun(argumentOr(argc, argv, 1, 12), argumentOr(argc, argv, 2, 1), argumentOr(argc, argv, 3, 16));
}
