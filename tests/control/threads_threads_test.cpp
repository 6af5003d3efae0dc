// The thread primitives on their own: semaphore limits and hand-offs, job and
// children hand-shakes, the idle queue's order and blocking, the split-owner
// table's tokens, the thread count and the threading failure rule.
#include "engine/control/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Forked death tests would copy a process that may already run the worker pool,
// so the dying child starts afresh. A test program run under an emulator cannot
// start itself again; it forks, which these tests allow since none starts a
// thread before its death.
class ThreadsDeathTest : public ::testing::Test {
   protected:
#ifdef VELDOR_PROGRAM_LAUNCHER
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
#else
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
#endif
};

void raiseMost(std::atomic<int>* most, int now) {
    int seen = most->load();
    while (now > seen && !most->compare_exchange_weak(seen, now)) continue;
}

int tokensOf(Semaphore* s) {
    pthread_mutex_lock(&s->mutex);
    int count = s->count_;
    pthread_mutex_unlock(&s->mutex);
    return count;
}

int queuedCount(IdleQueue* queue) {
    pthread_mutex_lock(&queue->mutex);
    int count = (queue->tail - queue->head + MAX_SLOTS) % MAX_SLOTS;
    pthread_mutex_unlock(&queue->mutex);
    return count;
}

// Registers as a thread that holds a search token does: the registration
// gives that token back.
int registerOwner(SplitOwners* owners, int threadId) {
    EXPECT_EQ(Semaphore::wait(&cpuTokens), 0);
    return SplitOwners::tryAdd(owners, threadId);
}

constexpr auto HAND_OVER_DEADLINE = 20s;  // generous: a sanitizer build on a busy machine

// A record with a condition that its waiter sleeps on, counted in waiters.
struct SleepingWaiter {
    pthread_mutex_t* mutex;
    pthread_cond_t* condition;
    int* waiters;
};

// Polls until count waiters sleep on the condition; false after the deadline.
bool asleepBefore(const SleepingWaiter& w, std::chrono::steady_clock::time_point deadline, int count = 1) {
    while (std::chrono::steady_clock::now() < deadline) {
        pthread_mutex_lock(w.mutex);
        int asleep = *w.waiters;
        pthread_mutex_unlock(w.mutex);
        if (asleep >= count) return true;
        std::this_thread::yield();
    }
    return false;
}

// takeIdleWorker with a deadline: a taker still waiting then is freed with a
// push of 0, so that a fault fails the test instead of hanging it.
int takeBefore(IdleQueue* queue, int limit) {
    auto taken = std::async(std::launch::async, [=] { return takeIdleWorker(queue, limit); });
    if (taken.wait_for(HAND_OVER_DEADLINE) != std::future_status::ready) {
        ADD_FAILURE() << "no index below " << limit << " came out";
        IdleQueue::push(queue, 0);
    }
    return taken.get();
}

// A take with no limit: the oldest index, blocking while the queue is empty.
int takeOldest(IdleQueue* queue) { return takeIdleWorker(queue, std::numeric_limits<int>::max()); }

std::vector<int> drain(IdleQueue* queue) {
    std::vector<int> left;
    while (queuedCount(queue) > 0) left.push_back(takeOldest(queue));
    return left;
}

// Restores the thread count a test changed, so later tests see the pool's tokens.
struct ThreadCountGuard {
    int saved = threadCount;
    ~ThreadCountGuard() { setThreadCount(saved); }
};

}  // namespace

TEST(Semaphore, TryWaitTakesEachTokenOnce) {
    Semaphore s;
    ASSERT_EQ(Semaphore::init(&s, 3), 0);
    EXPECT_EQ(Semaphore::tryWait(&s), 0);
    EXPECT_EQ(Semaphore::tryWait(&s), 0);
    EXPECT_EQ(Semaphore::tryWait(&s), 0);
    EXPECT_EQ(Semaphore::tryWait(&s), 1);
    EXPECT_EQ(Semaphore::post(&s), 0);
    EXPECT_EQ(Semaphore::tryWait(&s), 0);
    EXPECT_EQ(s.count_, 0);
}

TEST(Semaphore, ReinitResetsCountsOfAUsedSemaphore) {
    Semaphore s;
    ASSERT_EQ(Semaphore::init(&s, 2), 0);
    ASSERT_EQ(Semaphore::wait(&s), 0);
    ASSERT_EQ(Semaphore::init(&s, 5), 0);
    EXPECT_EQ(s.count_, 5);
    EXPECT_EQ(s.max_count_, 5);
    EXPECT_EQ(s.waiters, 0);
}

TEST_F(ThreadsDeathTest, PostBeyondTheCreatedCountEndsTheProcess) {
    Semaphore s;
    ASSERT_EQ(Semaphore::init(&s, 2), 0);
    EXPECT_DEATH(Semaphore::post(&s), "count_ < s->max_count_");
}

// Many threads contend for 3 tokens: never more than 3 holders at once, and
// every token is back at the end.
TEST(Semaphore, HoldersNeverExceedTokensAcrossThreads) {
    Semaphore s;
    ASSERT_EQ(Semaphore::init(&s, 3), 0);
    std::atomic<int> holders{0}, most{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&] {
            for (int round = 0; round < 300; round++) {
                ASSERT_EQ(Semaphore::wait(&s), 0);
                raiseMost(&most, holders.fetch_add(1) + 1);
                std::this_thread::yield();
                holders.fetch_sub(1);
                ASSERT_EQ(Semaphore::post(&s), 0);
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_LE(most.load(), 3);
    EXPECT_GE(most.load(), 1);
    EXPECT_EQ(s.count_, 3);
    EXPECT_EQ(s.waiters, 0);
}

TEST(Semaphore, WaitBlocksUntilAnotherThreadPosts) {
    Semaphore s;
    ASSERT_EQ(Semaphore::init(&s, 1), 0);
    ASSERT_EQ(Semaphore::wait(&s), 0);
    std::atomic<int> through{0};
    std::thread waiter([&] {
        EXPECT_EQ(Semaphore::wait(&s), 0);
        through = 1;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(through.load(), 0);
    ASSERT_EQ(Semaphore::post(&s), 0);
    waiter.join();
    EXPECT_EQ(through.load(), 1);
    EXPECT_EQ(tokensOf(&s), 0);
}

TEST(IdleQueue, FifoOrderAcrossTheWrap) {
    IdleQueue queue;
    int next = 0, expected = 0;
    // Fill to the 80 indices the ring can hold, then keep a window sliding
    // through the wrap from 80 to 0 several times.
    for (; next < MAX_SLOTS - 1; next++) IdleQueue::push(&queue, next);
    EXPECT_EQ(queuedCount(&queue), MAX_SLOTS - 1);
    for (int round = 0; round < 3 * MAX_SLOTS; round++) {
        ASSERT_EQ(takeOldest(&queue), expected++);
        IdleQueue::push(&queue, next++);
    }
    while (expected < next) ASSERT_EQ(takeOldest(&queue), expected++);
    EXPECT_EQ(queuedCount(&queue), 0);
}

TEST_F(ThreadsDeathTest, PushIntoAFullRingEndsTheProcess) {
    IdleQueue queue;
    for (int i = 0; i < MAX_SLOTS - 1; i++) IdleQueue::push(&queue, i);
    EXPECT_DEATH(IdleQueue::push(&queue, 99), "next != queue->head");
}

TEST(IdleQueue, ATakeBlocksUntilAPush) {
    IdleQueue queue;
    auto popped = std::async(std::launch::async, [&] { return takeOldest(&queue); });
    EXPECT_EQ(popped.wait_for(50ms), std::future_status::timeout);
    IdleQueue::push(&queue, 17);
    EXPECT_EQ(popped.get(), 17);
}

// Indices at or above the limit stay queued in their order, and a later,
// higher limit hands them out oldest first; a queue that starts at the end of
// the ring shows the same across the wrap.
TEST(IdleQueue, TakeIdleWorkerKeepsIndicesAtOrAboveTheLimitQueued) {
    struct Take {
        int limit;
        int index;  // expected
    };
    struct Case {
        const char* name;
        int start;  // ring position of the first entry
        std::vector<int> pushed;
        std::vector<Take> takes;
        std::vector<int> left;  // queued afterwards, oldest first
    };
    const Case cases[] = {
        {"7, 2 at limit 5", 0, {7, 2}, {{5, 2}}, {7}},
        {"the oldest below the limit first", 0, {7, 2, 8, 3, 9}, {{5, 2}, {5, 3}}, {7, 8, 9}},
        {"below the limit at the head", 0, {1, 2, 9}, {{5, 1}}, {2, 9}},
        {"a raised limit hands out the kept ones", 0, {7, 2, 8}, {{5, 2}, {9, 7}, {9, 8}}, {}},
        {"lowered again after a raise", 0, {7, 2, 8, 1}, {{9, 7}, {3, 2}, {3, 1}}, {8}},
        {"across the wrap", MAX_SLOTS - 2, {9, 10, 11, 1, 12}, {{5, 1}, {11, 9}}, {10, 11, 12}},
    };
    for (const Case& c : cases) {
        IdleQueue queue;
        queue.head = queue.tail = c.start;
        for (int index : c.pushed) IdleQueue::push(&queue, index);
        for (const Take& take : c.takes)
            EXPECT_EQ(takeBefore(&queue, take.limit), take.index) << c.name << ", limit " << take.limit;
        EXPECT_EQ(drain(&queue), c.left) << c.name;
    }
}

// Two owners waiting for a worker sleep through pushes of indices they may not
// take and each wakes for one it may; the indices they may not take stay queued.
TEST(IdleQueue, TakeIdleWorkerWaitsForAnIndexBelowTheLimit) {
    IdleQueue queue;
    auto deadline = std::chrono::steady_clock::now() + HAND_OVER_DEADLINE;
    auto first = std::async(std::launch::async, [&] { return takeIdleWorker(&queue, 5); });
    auto second = std::async(std::launch::async, [&] { return takeIdleWorker(&queue, 5); });
    EXPECT_TRUE(asleepBefore({&queue.mutex, &queue.condition, &queue.waiters}, deadline, 2));
    IdleQueue::push(&queue, 9);
    IdleQueue::push(&queue, 6);
    EXPECT_EQ(first.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(second.wait_for(0ms), std::future_status::timeout);
    IdleQueue::push(&queue, 3);
    IdleQueue::push(&queue, 4);
    bool served = first.wait_until(deadline) == std::future_status::ready &&
                  second.wait_until(deadline) == std::future_status::ready;
    EXPECT_TRUE(served) << "a waiter slept through an index it may take";
    if (!served) pthread_cond_broadcast(&queue.condition);
    EXPECT_EQ(first.get() + second.get(), 3 + 4);
    EXPECT_EQ(queue.waiters, 0);
    EXPECT_EQ(drain(&queue), std::vector<int>({9, 6}));
}

// An owner hands jobs to workers one by one and waits for them all, several
// rounds over the same records.
TEST(WorkerJob, AssignWaitFinishRoundTrip) {
    constexpr int WORKERS = 4;
    constexpr int ROUNDS = 50;
    WorkerJob jobs[WORKERS];
    SplitChildren owner;
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < WORKERS; w++)
        workers.emplace_back([&, w] {
            for (int round = 0; round < ROUNDS; round++) {
                waitForJob(&jobs[w]);
                EXPECT_EQ(jobs[w].status, workInProgress);
                EXPECT_EQ(jobs[w].owner, &owner);
                done.fetch_add(1);
                finishJob(&jobs[w]);
            }
        });
    for (int round = 0; round < ROUNDS; round++) {
        for (WorkerJob& job : jobs) assignJob(&job, &owner);
        waitForChildren(&owner);
        EXPECT_EQ(owner.children, 0);
        EXPECT_EQ(done.load(), (round + 1) * WORKERS);
        for (WorkerJob& job : jobs) EXPECT_EQ(job.status, idle);
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(owner.waiters, 0);
}

TEST(WorkerJob, AssignBeforeTheWorkerWaitsIsNotLost) {
    WorkerJob job;
    SplitChildren owner;
    assignJob(&job, &owner);
    EXPECT_EQ(job.status, assigned);
    EXPECT_EQ(owner.children, 1);
    std::thread worker([&] {
        waitForJob(&job);
        finishJob(&job);
    });
    waitForChildren(&owner);
    worker.join();
    EXPECT_EQ(job.status, idle);
}

TEST_F(ThreadsDeathTest, JobStepsOutOfOrderEndTheProcess) {
    SplitChildren owner;
    WorkerJob busy;
    assignJob(&busy, &owner);
    EXPECT_DEATH(assignJob(&busy, &owner), "status == idle");
    WorkerJob running;
    running.status = workInProgress;
    EXPECT_DEATH(waitForJob(&running), "status != workInProgress");
    WorkerJob fresh;
    EXPECT_DEATH(finishJob(&fresh), "status == workInProgress");
    SplitChildren none;
    EXPECT_DEATH(releaseChild(&none), "children > 0");
}

TEST(SplitOwners, RegistrationTradesTokens) {
    ThreadCountGuard guard;
    setThreadCount(4);
    ASSERT_EQ(tokensOf(&cpuTokens), 3);
    ASSERT_EQ(tokensOf(&ownerTokens), 4);
    SplitOwners owners;
    owners.capacity = 2;

    EXPECT_EQ(SplitOwners::tryAdd(&owners, 5), 1);
    EXPECT_EQ(tokensOf(&ownerTokens), 3);
    EXPECT_EQ(tokensOf(&cpuTokens), 4);  // the registering thread's own token came back
    // Already registered: 1, and no token moves.
    EXPECT_EQ(SplitOwners::tryAdd(&owners, 5), 1);
    EXPECT_EQ(tokensOf(&ownerTokens), 3);
    EXPECT_EQ(tokensOf(&cpuTokens), 4);

    SplitOwners::remove(&owners, 5);
    EXPECT_EQ(owners.ids[0].load(), 0);
    EXPECT_EQ(owners.ids[1].load(), 0);
}

TEST(SplitOwners, FullTableRefusesWithoutLocking) {
    ThreadCountGuard guard;
    setThreadCount(4);
    SplitOwners owners;
    owners.capacity = 2;
    ASSERT_EQ(registerOwner(&owners, 1), 1);
    ASSERT_EQ(registerOwner(&owners, 3), 1);
    // With the mutex held elsewhere a call that locked would block.
    pthread_mutex_lock(&owners.mutex);
    auto refused = std::async(std::launch::async, [&] { return SplitOwners::tryAdd(&owners, 4); });
    auto status = refused.wait_for(HAND_OVER_DEADLINE);
    pthread_mutex_unlock(&owners.mutex);
    EXPECT_EQ(status, std::future_status::ready);
    EXPECT_EQ(refused.get(), 0);
    EXPECT_EQ(owners.ids[2].load(), 0);  // beyond capacity: never used

    // A third entry is used once capacity is 3.
    owners.capacity = 3;
    EXPECT_EQ(registerOwner(&owners, 4), 1);
    EXPECT_EQ(owners.ids[2].load(), 4);
    EXPECT_EQ(tokensOf(&ownerTokens), 1);
}

TEST(SplitOwners, NoOwnerTokenRegistersNothing) {
    ThreadCountGuard guard;
    setThreadCount(2);
    SplitOwners owners;
    owners.capacity = 3;
    ASSERT_EQ(registerOwner(&owners, 1), 1);
    ASSERT_EQ(registerOwner(&owners, 2), 1);
    int cpuBefore = tokensOf(&cpuTokens);
    EXPECT_EQ(SplitOwners::tryAdd(&owners, 7), 0);
    EXPECT_EQ(owners.ids[2].load(), 0);
    EXPECT_EQ(tokensOf(&cpuTokens), cpuBefore);
    // A removed owner's token, once given back, lets the next one in.
    SplitOwners::remove(&owners, 1);
    ASSERT_EQ(Semaphore::post(&ownerTokens), 0);
    EXPECT_EQ(registerOwner(&owners, 7), 1);
    EXPECT_EQ(owners.ids[0].load(), 7);
}

// Several threads register and leave at once: the table never holds more
// owners than capacity, and no entry is lost.
TEST(SplitOwners, ConcurrentRegistrationRespectsCapacity) {
    ThreadCountGuard guard;
    setThreadCount(8);
    SplitOwners owners;
    owners.capacity = 3;
    std::atomic<int> inside{0}, most{0};
    std::vector<std::thread> threads;
    for (int t = 1; t <= 6; t++)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; round++) {
                // Each registration gives a cpuTokens token back: take one first.
                ASSERT_EQ(Semaphore::wait(&cpuTokens), 0);
                if (SplitOwners::tryAdd(&owners, t) == 1) {
                    raiseMost(&most, inside.fetch_add(1) + 1);
                    inside.fetch_sub(1);
                    SplitOwners::remove(&owners, t);
                    ASSERT_EQ(Semaphore::post(&ownerTokens), 0);
                } else {
                    ASSERT_EQ(Semaphore::post(&cpuTokens), 0);
                }
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_LE(most.load(), 3);
    for (int i = 0; i < 3; i++) EXPECT_EQ(owners.ids[i].load(), 0);
    EXPECT_EQ(tokensOf(&ownerTokens), 8);
    EXPECT_EQ(tokensOf(&cpuTokens), 7);
}

TEST(ThreadCount, OutOfRangeUsesTheProcessorCount) {
    ThreadCountGuard guard;
    ASSERT_GE(cpuCount, 1);
    ASSERT_LE(cpuCount, MAX_THREAD_COUNT);
    const int cases[][3] = {
        // requested, threadCount, slotLimit
        {0, cpuCount, 2 * cpuCount + 1},
        {41, cpuCount, 2 * cpuCount + 1},
        {-3, cpuCount, 2 * cpuCount + 1},
        {1, 1, 3},
        {40, 40, 81},
        {3, 3, 7},
    };
    for (const auto& row : cases) {
        setThreadCount(row[0]);
        EXPECT_EQ(threadCount, row[1]) << "requested " << row[0];
        EXPECT_EQ(slotLimit, row[2]) << "requested " << row[0];
        EXPECT_EQ(tokensOf(&cpuTokens), row[1] - 1) << "requested " << row[0];
        EXPECT_EQ(tokensOf(&ownerTokens), row[1]) << "requested " << row[0];
    }
}

TEST(ThreadCount, ProcessorCountFitsTheSlots) {
    EXPECT_GE(countProcessors(), 1);
    EXPECT_LE(2 * countProcessors(), MAX_SLOTS - 1);
}

TEST(EngineMutex, SerialisesItsHolders) {
    int counter = 0;  // deliberately plain: only the engine mutex guards it
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; i++) {
                lockEngine();
                counter++;
                unlockEngine();
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(counter, 4000);
}

TEST_F(ThreadsDeathTest, FailedThreadingCallEndsTheProcess) {
    EXPECT_DEATH(
        {
            errno = EINVAL;
            checkThreadCall(-1);
        },
        "Invalid argument\n(.|\n)*ret == 0.*veldr");
    EXPECT_DEATH(checkThreadCall(EBUSY), "ret == 0.*veldr");
    checkThreadCall(0);
}

// A waiter asleep on its condition is woken by the hand-over: a token waiter
// once its polling has given up, and a worker waiting for a job. A lost
// wake-up is rescued by a broadcast, so that the failure shows without hanging
// the test.
TEST(HandOver, AfterTheWaiterSleepsWakesIt) {
    Semaphore s;
    ASSERT_EQ(Semaphore::init(&s, 1), 0);
    ASSERT_EQ(Semaphore::wait(&s), 0);
    WorkerJob job;
    SplitChildren owner;
    struct Case {
        const char* name;
        SleepingWaiter waiter;
        std::function<void()> wait;
        std::function<void()> handOver;
    };
    const Case cases[] = {
        {"token",
         {&s.mutex, &s.condition, &s.waiters},
         [&] { EXPECT_EQ(Semaphore::wait(&s), 0); },
         [&] { EXPECT_EQ(Semaphore::post(&s), 0); }},
        {"job",
         {&job.mutex, &job.condition, &job.waiters},
         [&] { waitForJob(&job); },
         [&] { assignJob(&job, &owner); }},
    };
    for (const Case& c : cases) {
        auto deadline = std::chrono::steady_clock::now() + HAND_OVER_DEADLINE;
        auto waited = std::async(std::launch::async, c.wait);
        EXPECT_TRUE(asleepBefore(c.waiter, deadline)) << c.name << ": the waiter never slept";
        c.handOver();
        bool woken = waited.wait_until(deadline) == std::future_status::ready;
        EXPECT_TRUE(woken) << c.name << ": the hand-over did not wake the sleeping waiter";
        if (!woken) pthread_cond_broadcast(c.waiter.condition);
        waited.get();
        EXPECT_EQ(*c.waiter.waiters, 0) << c.name;
    }
    EXPECT_EQ(tokensOf(&s), 0);
    EXPECT_EQ(job.status, workInProgress);
    finishJob(&job);
    EXPECT_EQ(owner.children, 0);
}

// Two threads pass one token back and forth through two semaphores, each post
// landing while the other side mostly still polls: no token is lost or doubled.
TEST(HandOver, TokensPostedWhileTheWaiterSpinsArriveOnce) {
    constexpr int ROUNDS = 5000;
    Semaphore ping, pong;
    ASSERT_EQ(Semaphore::init(&ping, 1), 0);
    ASSERT_EQ(Semaphore::init(&pong, 1), 0);
    ASSERT_EQ(Semaphore::wait(&ping), 0);
    ASSERT_EQ(Semaphore::wait(&pong), 0);
    std::thread other([&] {
        for (int round = 0; round < ROUNDS; round++) {
            ASSERT_EQ(Semaphore::wait(&ping), 0);
            ASSERT_EQ(Semaphore::post(&pong), 0);
        }
    });
    for (int round = 0; round < ROUNDS; round++) {
        ASSERT_EQ(Semaphore::post(&ping), 0);
        ASSERT_EQ(Semaphore::wait(&pong), 0);
    }
    other.join();
    EXPECT_EQ(tokensOf(&ping), 0);
    EXPECT_EQ(tokensOf(&pong), 0);
    EXPECT_EQ(ping.waiters + pong.waiters, 0);
}
