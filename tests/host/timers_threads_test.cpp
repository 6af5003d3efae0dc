// The search timers on the host's timer thread: one-shot expiry, cancelling,
// re-arming, a cancel that waits for a running expiry and the extra timer
// that expiry arms, and arming and cancelling from several threads at once.
#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <atomic>

#include "host/timers.h"
#include "support/fake_engine.h"

namespace {

i64 nowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (i64)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void sleepMs(int ms) {
    timespec pause = {ms / 1000, (long)(ms % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}

// A deadline that tells a timer that never fires from a late one.
constexpr int EXPIRY_DEADLINE_MS = 30000;

// Waits until the engine has been told of count expiries, at most limitMs;
// returns whether it was.
bool waitForExpiries(int count, int limitMs) {
    i64 end = nowMs() + limitMs;
    while (fakeEngine.timerExpiredCalls.load() < count && nowMs() < end) sleepMs(2);
    return fakeEngine.timerExpiredCalls.load() >= count;
}

class Timers : public ::testing::Test {
   protected:
    HostStateGuard hostState;
    void SetUp() override { installFakeEngine(); }
    void TearDown() override { timerQueueStop(); }
};

TEST_F(Timers, EachTimerExpiresOnceAfterItsTime) {
    const int cases[] = {150, -80};
    for (int ms : cases) {
        installFakeEngine();
        i64 start = nowMs();
        timerSet(ms);
        ASSERT_TRUE(waitForExpiries(1, EXPIRY_DEADLINE_MS)) << ms;
        EXPECT_GE(nowMs() - start, ms > 0 ? ms : -ms) << ms;
        sleepMs(100);
        EXPECT_EQ(fakeEngine.timerExpiredCalls.load(), 1) << "one-shot: " << ms;
    }
}

TEST_F(Timers, TheHandlesFollowArmingAndCancelling) {
    EXPECT_EQ(searchTimers.normalTimer.load(), nullptr);
    timerSet(5000);
    EXPECT_NE(searchTimers.normalTimer.load(), nullptr);
    EXPECT_EQ(searchTimers.extraTimer.load(), nullptr);
    timerSet(-5000);
    EXPECT_NE(searchTimers.extraTimer.load(), nullptr);
    timerSet(0);
    EXPECT_EQ(searchTimers.normalTimer.load(), nullptr);
    EXPECT_EQ(searchTimers.extraTimer.load(), nullptr);
}

// The times are long enough that a busy machine does not let them run out
// between the calls.
TEST_F(Timers, CancellingBeforeExpiryMeansNoExpiry) {
    timerSet(0);
    timerSet(1000);
    timerSet(-1000);
    timerSet(0);
    sleepMs(1500);
    EXPECT_EQ(fakeEngine.timerExpiredCalls.load(), 0);
}

// A timer armed again replaces its pending expiry: no stale alarm fires later.
TEST_F(Timers, ArmingAgainReplacesThePendingExpiry) {
    i64 start = nowMs();
    timerSet(1000);
    timerSet(250);
    ASSERT_TRUE(waitForExpiries(1, EXPIRY_DEADLINE_MS));
    EXPECT_GE(nowMs() - start, 250);
    sleepMs(1000);
    EXPECT_EQ(fakeEngine.timerExpiredCalls.load(), 1);
}

// The normal timer's expiry grants extra time by arming the extra timer while
// a cancel waits for it: the cancel returns after the expiry, and the freshly
// armed extra timer is cancelled with it.
TEST_F(Timers, ACancelWaitsForARunningExpiryAndTheExtraTimeItArmed) {
    std::atomic<bool> entered{false}, finished{false};
    fakeEngine.onTimerExpired = [&] {
        if (fakeEngine.timerExpiredCalls.load() > 1) return;
        entered.store(true);
        sleepMs(150);
        timerSet(-40);
        finished.store(true);
    };
    timerSet(10);
    while (!entered.load()) sleepMs(1);
    timerSet(0);
    EXPECT_TRUE(finished.load()) << "the cancel returned before the expiry had finished";
    sleepMs(200);
    EXPECT_EQ(fakeEngine.timerExpiredCalls.load(), 1) << "the extra timer armed by the expiry was cancelled";
}

// An expiry that cancels or re-arms timers itself runs on the timer thread,
// which must not wait for itself.
TEST_F(Timers, AnExpiryMayCancelAndArmWithoutWaitingForItself) {
    fakeEngine.onTimerExpired = [] {
        int calls = fakeEngine.timerExpiredCalls.load();
        if (calls == 1) timerSet(0);
        if (calls < 3) timerSet(-20);
    };
    timerSet(-20);
    EXPECT_TRUE(waitForExpiries(3, EXPIRY_DEADLINE_MS));
    sleepMs(100);
    EXPECT_EQ(fakeEngine.timerExpiredCalls.load(), 3);
}

TEST_F(Timers, TheTimerThreadStartsAgainAfterItWasStopped) {
    timerSet(20);
    ASSERT_TRUE(waitForExpiries(1, EXPIRY_DEADLINE_MS));
    timerQueueStop();
    timerSet(-20);
    EXPECT_TRUE(waitForExpiries(2, EXPIRY_DEADLINE_MS));
}

void* armAndCancel(void* seed) {
    unsigned state = (unsigned)(uintptr_t)seed;
    for (int i = 0; i < 300; i++) {
        state = state * 1103515245 + 12345;
        int choice = (state >> 16) % 3;
        timerSet(choice == 0 ? 0 : choice == 1 ? 1 + (int)(state % 5) : -1 - (int)(state % 5));
        if (i % 50 == 0) sleepMs(1);
    }
    return nullptr;
}

// The engine-command, UCI and timer threads call timerSet without a lock; a
// final cancel leaves nothing to fire, even an expiry that re-arms itself.
TEST_F(Timers, ArmingAndCancellingFromSeveralThreads) {
    static std::atomic<bool> rearm{true};
    rearm.store(true);
    fakeEngine.onTimerExpired = [] {
        if (rearm.load()) timerSet(-1);
    };
    pthread_t threads[3];
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(pthread_create(&threads[i], nullptr, armAndCancel, (void*)(uintptr_t)(i + 1)), 0);
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
    timerSet(-1);
    sleepMs(20);
    timerSet(0);
    int calls = fakeEngine.timerExpiredCalls.load();
    sleepMs(50);
    EXPECT_EQ(fakeEngine.timerExpiredCalls.load(), calls);
    rearm.store(false);
}

}  // namespace
