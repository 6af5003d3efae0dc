// The epochs that several threads raise: a raise never takes an epoch back,
// whichever thread writes last.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/search/shared.h"

namespace {

TEST(RaiseEpoch, KeepsTheHigherValue) {
    struct Case {
        i32 epoch;
        i32 value;
        i32 after;
    };
    const Case cases[] = {
        {5, 3, 5},  // an older value leaves the epoch
        {5, 5, 5},
        {5, 9, 9},  // a newer one raises it
        {0, 1, 1},
    };
    for (const Case& c : cases) {
        std::atomic<i32> epoch{c.epoch};
        raiseEpoch(&epoch, c.value);
        EXPECT_EQ(epoch.load(), c.after) << c.epoch << " raised to " << c.value;
    }
}

// Each thread raises one epoch through its own rising values; the threads end
// in any order, and the epoch ends at the highest value of all.
TEST(RaiseEpoch, FourThreadsEndAtTheHighestValue) {
    constexpr int THREADS = 4;
    constexpr int STEPS = 20000;
    for (int round = 0; round < 20; round++) {
        std::atomic<i32> epoch{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int k = 0; k < THREADS; k++) {
            threads.emplace_back([&, k] {
                while (!go.load()) std::this_thread::yield();
                for (int i = 1; i <= STEPS; i++) raiseEpoch(&epoch, THREADS * i + k);
            });
        }
        go.store(true);
        for (std::thread& thread : threads) thread.join();
        ASSERT_EQ(epoch.load(), THREADS * STEPS + THREADS - 1) << "round " << round;
    }
}

}  // namespace
