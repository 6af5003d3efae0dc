// The bench: fixed positions searched to a fixed depth through the engine's
// operation table, each from an empty table. The total node count is a
// signature that changes only when the search or the evaluation changes.
//
// Usage: veldor_bench [depth (12)] [threads (1)] [hash MiB (16)]
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "engine/control/clock.h"
#include "engine/position/board.h"
#include "engine_interface.h"

static const char* const BENCH_POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
    "8/8/4k3/8/2p5/8/B2P2K1/8 w - -",
    "r1bq1rk1/pp2nppp/2n1p3/3pP3/2PP4/P1PB1N2/5PPP/R1BQK2R b KQ -",
};

static int argumentOr(int argc, char** argv, int index, int fallback) {
    return argc > index ? std::atoi(argv[index]) : fallback;
}

int main(int argc, char** argv) {
    int depth = argumentOr(argc, argv, 1, 12);
    int threads = argumentOr(argc, argv, 2, 1);
    int hashMiB = argumentOr(argc, argv, 3, 16);

    HostRecord host = {};
    EngineOps ops = {};
    EngineInit(&host, &ops);
    EngineSettings settings;
    ops.getDefaultSettings(&settings);
    settings.threads = threads;
    ops.applySettings(&settings);
    if (ops.setHashSize((u32)hashMiB << 20, 0) == 0) {
        std::fprintf(stderr, "no transposition table of %d MiB\n", hashMiB);
        return 1;
    }

    u64 totalNodes = 0;
    u32 started = monotonicMs();
    int index = 0;
    for (const char* fen : BENCH_POSITIONS) {
        ops.newGame();
        if (ops.setPosition(fen) != 0) {
            std::fprintf(stderr, "position rejected: %s\n", fen);
            return 1;
        }
        ops.setLimits(0, depth, 0, 0, 0);
        ops.clearStop();
        u32 positionStart = monotonicMs();
        ops.think(1, 0);
        u64 nodes = mainBoard.nodeCount.load();
        totalNodes += nodes;
        std::printf("position %d: %" PRIu64 " nodes, %d ms\n", ++index, nodes,
                    clockDifference(monotonicMs(), positionStart));
    }
    i32 elapsedMs = clockDifference(monotonicMs(), started);
    std::printf("depth %d, threads %d\n", depth, threads);
    std::printf("Total nodes: %" PRIu64 "\n", totalNodes);
    std::printf("Time (ms): %d\n", elapsedMs);
    std::printf("Nodes/second: %" PRIu64 "\n", totalNodes * 1000 / (u64)(elapsedMs > 0 ? elapsedMs : 1));
    return 0;
}
