// Stopwatch runs across a wrap of the 32-bit clock, and the time budgets of
// every limit type, including inputs whose 32-bit products would overflow.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <thread>

#include "engine/control/clock.h"
#include "engine/control/settings.h"

namespace {

// The reading the fake clock returns; each test sets it before the Stopwatch call whose result it
// checks.
u32 fakeNow = 0;
u32 readFakeNow() { return fakeNow; }

// Puts a hand-set reading in place of the clock for one test.
class FakeClock : public testing::Test {
protected:
    // clockNow is the clock that Stopwatch reads, so every start, stop and elapsed in these tests
    // sees fakeNow.
    void SetUp() override { clockNow = readFakeNow; }
    // The real monotonic clock is put back, so later tests that run without the fixture, such as
    // Clock.MonotonicMilliseconds, read real time.
    void TearDown() override { clockNow = monotonicMs; }
};

// Elapsed time counts the stopped runs plus the current one. A run from 1000 to 1600 gives 600.
// The second stop, at 2000, adds nothing. A restart at 3000 read at 3100 gives 600 + 100 = 700.
TEST_F(FakeClock, RunsAddUp) {
    Stopwatch watch;
    EXPECT_EQ(watch.elapsed(), 0) << "never started";
    fakeNow = 1000;
    watch.start();
    fakeNow = 1500;
    EXPECT_EQ(watch.elapsed(), 500);
    fakeNow = 1600;
    watch.stop();
    fakeNow = 2000;
    watch.stop();
    EXPECT_EQ(watch.elapsed(), 600) << "a second stop adds nothing";
    fakeNow = 3000;
    watch.start();
    fakeNow = 3100;
    EXPECT_EQ(watch.elapsed(), 700) << "a restart adds to the total";
    watch.stop();
    EXPECT_EQ(watch.elapsed(), 700);
}

// The start reading lies 0x100 below the 32-bit wrap and the later reading 0x100 above it. The
// difference, taken modulo 2^32, is 0x100 + 0x100 = 0x200 rather than a huge or negative value.
TEST_F(FakeClock, RunAcrossTheWrap) {
    Stopwatch watch;
    fakeNow = 0xFFFFFF00u;
    watch.start();
    fakeNow = 0x100;
    EXPECT_EQ(watch.elapsed(), 0x200);
    watch.stop();
    EXPECT_EQ(watch.elapsed(), 0x200);
}

// Uses the real clock. sleep_for waits at least the given time, so only a lower bound is checked.
TEST(Clock, MonotonicMilliseconds) {
    Stopwatch watch;
    watch.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(watch.elapsed(), 19);
}

// One row of allocateTime inputs: the five limit globals, the move number and the used
// milliseconds. It also holds the pinned values expected in targetTimeMs, maxTimeMs and
// plannedTimeMs.
struct TimeCase {
    const char* name;
    int type, time, moves, increment, periodMoves;
    int moveNumber, usedMs;
    int target, max, plan;
};

TEST(AllocateTime, Budgets) {
    const TimeCase cases[] = {
        {"depth", 0, 8, 0, 0, 0, 1, 0, 0, 0, 1},
        {"per move", 1, 5, 0, 0, 0, 1, 0, 40'000, 40'000, 5'000},
        {"infinite", 1, 0, 0, 0, 0, 1, 0, 0, 0, 1},
        {"per move, largest", 1, INT_MAX, 0, 0, 0, 1, 0, INT_MAX, INT_MAX, INT_MAX},
        {"fixed 1333 ms", 4, 1'333, 0, 0, 0, 1, 0, 1'333, 1'333, 1},
        {"fixed 1334 ms", 4, 1'334, 0, 0, 0, 1, 0, 1'334, 1'334, 1'000},
        {"fixed, 3T past 32 bits", 4, 715'827'883, 0, 0, 0, 1, 0, 715'827'883, 715'827'883, 536'870'000},
        {"fixed, largest", 4, INT_MAX, 0, 0, 0, 1, 0, INT_MAX, INT_MAX, 1'610'612'000},
        {"to go 0", 6, 60, 0, 0, 0, 1, 0, 10'000, 24'000, 1'875},
        {"to go 40", 6, 60, 40, 0, 0, 1, 0, 12'600, 24'000, 1'463},
        {"to go 100, used time plays no part", 6, 3'600, 100, 0, 0, 1, 99'999, 734'400, 1'440'000, 35'643},
        {"to go 1000, past 32 bits", 6, 3'600, 1'000, 0, 0, 1, 0, 721'440, 1'440'000, 3'596},
        {"sudden death", 2, 120, 0, 0, 0, 5, 10'000, 18'000, 43'200, 1'851},
        {"sudden death, flag fallen", 2, 10, 0, 0, 0, 5, 10'000, -800, -800, 1},
        {"increment, move 10", 3, 300, 2, 0, 0, 10, 20'000, 57'666, 119'200, 8'818},
        {"increment, after move 30", 3, 300, 2, 0, 0, 40, 200'000, 37'666, 71'200, 7'562},
        {"periods, first period", 5, 7'200, 40, 3'600, 20, 1, 0, 1'512'000, 2'880'000, 175'609},
        {"periods, move 41", 5, 7'200, 40, 3'600, 20, 41, 0, 2'376'000, 4'320'000, 514'285},
        {"periods, move 60", 5, 7'200, 40, 3'600, 20, 60, 1'000'000, 5'880'000, 5'880'000, 4'900'000},
        {"periods, move 61", 5, 7'200, 40, 3'600, 20, 61, 0, 3'168'000, 5'760'000, 685'714},
        {"periods, whole game", 5, 300, 0, 0, 0, 12, 60'000, 40'000, 96'000, 7'500},
        {"periods, one more for the rest", 5, 60, 10, 30, 0, 20, 50'000, 6'666, 16'000, 1'250},
        {"periods, extreme increment", 5, INT_MAX, 1, INT_MAX, 1, INT_MAX, 0, INT_MAX, INT_MAX, INT_MAX},
        {"increment, extreme move number", 3, 10, INT_MAX, 0, 0, INT_MAX, INT_MIN, INT_MAX, INT_MAX, INT_MAX},
        {"unknown type", 7, 60, 40, 0, 0, 1, 0, 0, 0, 1},
        {"negative type", -1, 60, 40, 0, 0, 1, 0, 0, 0, 1},
    };
    // moveNumber is engine state shared with other tests, so its value is restored after the loop.
    const int savedMoveNumber = moveNumber;
    for (const TimeCase& c : cases) {
        limitType = c.type;
        limitTime = c.time;
        limitMoves = c.moves;
        limitIncrement = c.increment;
        limitPeriodMoves = c.periodMoves;
        moveNumber = c.moveNumber;
        // allocateTime reads the globals set just above and writes the three atomics checked
        // below. Each row therefore starts from its own inputs only.
        allocateTime(c.usedMs);
        // The row name is streamed into the failure message, so a mismatch points to its case.
        EXPECT_EQ(targetTimeMs.load(), c.target) << c.name;
        EXPECT_EQ(maxTimeMs.load(), c.max) << c.name;
        EXPECT_EQ(plannedTimeMs.load(), c.plan) << c.name;
    }
    moveNumber = savedMoveNumber;
    // limitType is left at 0, the type of the "depth" row. The other limit globals keep the last
    // row's values.
    limitType = 0;
}

}  // namespace
