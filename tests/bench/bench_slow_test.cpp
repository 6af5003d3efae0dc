// The bench signature: the total node count of the bench positions with one
// thread at depth 12 and a 16 MiB table. Any change to the search or the
// evaluation moves it; such a change sets the new value here with its reason.
#include <gtest/gtest.h>

#include "bench/benchrun.h"
#include "support/hostrecorder.h"

namespace {

constexpr u64 BENCH_SIGNATURE = 6294284;
constexpr int SIGNATURE_DEPTH = 12;
constexpr int SIGNATURE_HASH_MIB = 16;

TEST(BenchSignature, OneThreadAtDepthTwelveGivesThePinnedNodeCount) {
    EngineStateGuard guard;
    EngineOps ops = {};
    ASSERT_TRUE(startBenchEngine(&ops, 1, SIGNATURE_HASH_MIB));
    u64 total = 0;
    for (const char* fen : BENCH_POSITIONS) {
        BenchCount count;
        ASSERT_TRUE(runBenchPosition(&ops, fen, SIGNATURE_DEPTH, &count)) << fen;
        total += count.nodes;
    }
    EXPECT_EQ(total, BENCH_SIGNATURE);
}

}  // namespace
