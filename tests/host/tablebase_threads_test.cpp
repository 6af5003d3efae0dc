// Tablebase probes from several searching threads, each under one mutex as
// the engine holds its engine mutex, while another thread reads the hit
// counter as the search reports do.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "host/tablebase.h"

namespace {

pthread_mutex_t engineMutexStandIn = PTHREAD_MUTEX_INITIALIZER;
std::atomic<int> inside{0};
std::atomic<int> overlaps{0};

// A layer that notices when two probes are inside it at once.
int findTable(const int*) {
    if (inside.fetch_add(1) != 0) overlaps++;
    return 1;
}
bool registered(int, int) { return true; }
u64 index(const int*, const int*, int, int) { return 0; }
const TableDescriptor TABLE = {{index, index}};
const TableDescriptor* descriptor(int) { return &TABLE; }
int probeEntry(int, int, u64) {
    inside.fetch_sub(1);
    return 0;
}
const TablebaseCode COUNTING_CODE = {findTable, registered, descriptor, probeEntry};

TEST(TablebaseThreads, ProbesUnderTheEngineMutexCountEveryHit) {
    constexpr int THREADS = 4, PROBES = 2000;
    tablebaseCode = &COUNTING_CODE;
    tbhits = 0;
    signed char board[64];
    std::memset(board, EMPTY_CODE, sizeof board);
    board[4] = WHITE_KING;
    board[60] = BLACK_KING;
    std::atomic<bool> done{false};
    std::thread reporter([&] {
        int last = 0;
        while (!done.load()) {
            int now = tbhits.load(std::memory_order_relaxed);
            EXPECT_GE(now, last);
            last = now;
        }
    });
    std::vector<std::thread> searchers;
    for (int t = 0; t < THREADS; t++)
        searchers.emplace_back([&board] {
            for (int i = 0; i < PROBES; i++) {
                int result = 1;
                pthread_mutex_lock(&engineMutexStandIn);
                int hit = probeTablebase(board, (i & 1) ? WHITE : BLACK, 0, &result);
                pthread_mutex_unlock(&engineMutexStandIn);
                EXPECT_EQ(hit, 1);
                EXPECT_EQ(result, 0);
            }
        });
    for (std::thread& t : searchers) t.join();
    done = true;
    reporter.join();
    tablebaseCode = &ownTablebaseCode;
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(tbhits.load(), THREADS * PROBES);
}

}  // namespace
