// The worker pool and split points: the pool start, the split rules, the
// hand-over and end of a split with their token accounting, and whole searches
// with one and several threads, stopped and unstopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/control/clock.h"
#include "engine/control/hooks.h"
#include "engine/control/settings.h"
#include "engine/control/threads.h"
#include "engine/control/workers.h"
#include "engine/position/gamerecord.h"
#include "engine/position/position.h"
#include "engine/search/hashtable.h"
#include "support/fixtures.h"
#include "support/searchfixtures.h"
#include "support/searchroot.h"

using namespace std::chrono_literals;

namespace {

int tokensOf(Semaphore* s) {
    pthread_mutex_lock(&s->mutex);
    int count = s->count_;
    pthread_mutex_unlock(&s->mutex);
    return count;
}

int queuedWorkers() {
    pthread_mutex_lock(&idleQueue.mutex);
    int count = (idleQueue.tail - idleQueue.head + MAX_SLOTS) % MAX_SLOTS;
    pthread_mutex_unlock(&idleQueue.mutex);
    return count;
}

// Polls until the idle queue holds count workers; false after thirty seconds.
bool waitForQueued(int count) {
    for (int i = 0; i < 3000; i++) {
        if (queuedWorkers() == count) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

void ensurePool() {
    ensureEngineReady();
    if (!poolStarted) startThreadPool(cpuCount);
}

// "" when no job runs anywhere: every split's children are released, every
// worker's job is idle, no thread owns a split and the tokens are all home.
std::string poolAtRest() {
    for (int k = 0; k < MAX_SLOTS; k++) {
        SplitChildren* sc = &workerSlots[k].children;
        pthread_mutex_lock(&sc->mutex);
        int children = sc->children;
        pthread_mutex_unlock(&sc->mutex);
        if (children != 0) return "slot " + std::to_string(k) + " still has children";
    }
    for (int k = 1; k <= 2 * cpuCount; k++) {
        WorkerJob* job = &workerSlots[k].job;
        pthread_mutex_lock(&job->mutex);
        int status = job->status;
        pthread_mutex_unlock(&job->mutex);
        if (status != idle) return "worker " + std::to_string(k) + " is not idle";
    }
    for (int i = 0; i < 3; i++)
        if (splitOwners.ids[i].load() != 0) return "an owner is still registered";
    if (tokensOf(&cpuTokens) != threadCount - 1) return "cpuTokens holds " + std::to_string(tokensOf(&cpuTokens));
    if (tokensOf(&ownerTokens) != threadCount) return "ownerTokens holds " + std::to_string(tokensOf(&ownerTokens));
    return "";
}

struct ThreadCountGuard {
    int saved = threadCount;
    ~ThreadCountGuard() { setThreadCount(saved); }
};

// Set-ups record game keys, which later tables lay as game marks: the tests
// leave the count as they found it.
struct GameKeysGuard {
    int saved = gameKeyCount;
    ~GameKeysGuard() { gameKeyCount = saved; }
};

// mainBoard's split fields as the driver leaves them at a search start.
void startSplitEpoch() {
    searchEpoch.store(1);
    mainBoard.epoch.store(1);
    mainBoard.master = &mainBoard;
    mainBoard.splitPoint = &noSplitPosition;
    stopFlag.store(0);
}

}  // namespace

// First in this file: the first start of the process, or a later one.
TEST(ThreadPool, StartsOnceAndLaterCallsOnlyResize) {
    ensureEngineReady();
    ThreadCountGuard guard;
    if (!poolStarted) {
        // The first call caps the count at the processors (no cap of 40 there).
        startThreadPool(cpuCount + 1);
        EXPECT_EQ(poolStarted, 1);
        EXPECT_EQ(threadCount, cpuCount);
        EXPECT_EQ(slotLimit, 2 * cpuCount + 1);
        EXPECT_EQ(splitOwners.capacity, cpuCount > 8 ? 3 : 2);
        EXPECT_EQ(tokensOf(&cpuTokens), cpuCount - 1);
        EXPECT_EQ(tokensOf(&ownerTokens), cpuCount);
    }
    // No worker is ever lost from the queue, whatever thread counts ran before.
    ASSERT_TRUE(waitForQueued(2 * cpuCount));
    for (int k = 1; k <= 2 * cpuCount; k++) {
        EXPECT_EQ(workerSlots[k].board.threadId, k + 1);
        EXPECT_EQ(workerSlots[k].ownNode->pg, &workerSlots[k].board);
    }
    EXPECT_EQ(workerSlots[2 * cpuCount + 1].ownNode, nullptr);

    pthread_t first = workerSlots[1].thread;
    int capacity = splitOwners.capacity;
    int later = cpuCount + 1 <= MAX_THREAD_COUNT ? cpuCount + 1 : 3;
    startThreadPool(later);
    EXPECT_EQ(threadCount, later);  // later calls follow setThreadCount
    EXPECT_EQ(slotLimit, 2 * later + 1);
    EXPECT_EQ(tokensOf(&cpuTokens), later - 1);
    EXPECT_EQ(splitOwners.capacity, capacity);
    EXPECT_TRUE(pthread_equal(workerSlots[1].thread, first));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(queuedWorkers(), 2 * cpuCount);  // no new workers
}

namespace {

// One node ready to split on mainBoard, with the values the split rules read.
struct SplitFixture {
    GameKeysGuard keys;
    Position* node;
    Position child{&mainBoard};
    int beta = 100;
    int alpha = 100;  // alpha >= beta: the workers take the job but never search it
    Move replies[2] = {NO_MOVE, NO_MOVE};
    Move pv[PV_MAX_MOVES + 1] = {NO_MOVE};
    Move exclusion[2] = {NO_MOVE, NO_MOVE};  // [0] terminator, [1] a move
    Move move;

    SplitFixture() {
        ensurePool();
        node = &setupFen(nullptr);
        startSplitEpoch();
        node->movesSearched = 1;
        node->bestScore = -50;
        // The beta a split opens with; an earlier search leaves its own here.
        node->presearchBeta = beta;
        child.copyState(*node);
        child.replyMoves[0] = moveFromText(*node, "e2e4");
        child.replyMoves[1] = moveFromText(*node, "d2d4");
        move = moveFromText(*node, "g1f3");
    }
    int split(int depth, const Move* excluded = nullptr) {
        return trySplit(node, depth, &beta, &alpha, replies, pv, move, &child, excluded);
    }
};

}  // namespace

TEST(SplitRules, EachFailedConditionKeepsTheMove) {
    ThreadCountGuard guard;
    SplitFixture f;
    setThreadCount(4);
    Board otherMaster;
    Position otherNode(&mainBoard);
    struct Case {
        const char* name;
        int depth;
        void (*arrange)(SplitFixture&, Board*, Position*);
        bool useExclusion;
    };
    const Case cases[] = {
        {"depth 7", 7, [](SplitFixture&, Board*, Position*) {}, false},
        {"no move searched yet", 8, [](SplitFixture& x, Board*, Position*) { x.node->movesSearched = 0; }, false},
        {"another node split", 8, [](SplitFixture&, Board*, Position* o) { mainBoard.splitPoint = o; }, false},
        {"recapture only", 8, [](SplitFixture& x, Board*, Position*) { x.node->nodeFlags |= RECAPTURE_ONLY; }, false},
        {"non-empty exclusion list", 8, [](SplitFixture&, Board*, Position*) {}, true},
        {"stopped", 8, [](SplitFixture&, Board*, Position*) { stopFlag.store(1); }, false},
        {"inside a search a stop must not end", 8,
         [](SplitFixture& x, Board*, Position*) { x.node->pg->stopExemptions = 1; }, false},
        {"board behind", 8,
         [](SplitFixture&, Board* m, Position*) {
             m->epoch.store(5);
             mainBoard.master = m;
         },
         false},
        {"one thread", 8, [](SplitFixture&, Board*, Position*) { setThreadCount(1); }, false},
        {"owner table full", 8,
         [](SplitFixture&, Board*, Position*) {
             for (int i = 0; i < 3; i++) splitOwners.ids[i].store(70 + i);
         },
         false},
    };
    for (const Case& c : cases) {
        setThreadCount(4);
        startSplitEpoch();
        f.node->movesSearched = 1;
        f.node->nodeFlags = 0;
        c.arrange(f, &otherMaster, &otherNode);
        Position* splitBefore = mainBoard.splitPoint;
        int tokens = tokensOf(&cpuTokens);
        f.exclusion[1] = f.move;
        EXPECT_EQ(f.split(c.depth, c.useExclusion ? &f.exclusion[1] : nullptr), 0) << c.name;
        EXPECT_EQ(mainBoard.splitPoint, splitBefore) << c.name;
        EXPECT_EQ(tokensOf(&cpuTokens), tokens) << c.name;
        for (int i = 0; i < 3; i++) splitOwners.ids[i].store(0);
        f.node->pg->stopExemptions = 0;
    }
    startSplitEpoch();
    f.node->movesSearched = 1;
    f.node->nodeFlags = 0;
    EXPECT_EQ(poolAtRest(), "");

    // An empty exclusion list (only its terminator) still allows the split.
    EXPECT_EQ(f.split(8, &f.exclusion[0]), 1);
    EXPECT_EQ(mainBoard.splitPoint, f.node);
    endSplit(f.node);
    EXPECT_EQ(poolAtRest(), "");
}

// Many moves handed over at depth 8 with fewer tokens than workers: the owner
// blocks and resumes as workers come back, and the split's end leaves every
// token home and the owner's node as the workers found it.
TEST(SplitProtocol, HandOversBalanceTokensAndWorkers) {
    ThreadCountGuard guard;
    SplitFixture f;
    setThreadCount(cpuCount >= 3 ? 3 : 2);
    u64 nodesBefore = mainBoard.nodeCount.load();
    const Move childReplies[2] = {f.child.replyMoves[0], f.child.replyMoves[1]};

    ASSERT_EQ(f.split(8), 1);
    EXPECT_EQ(mainBoard.splitPoint, f.node);
    EXPECT_EQ(splitOwners.ids[0].load(), 1);
    for (int i = 0; i < 60; i++) ASSERT_EQ(f.split(8), 1);
    endSplit(f.node);

    EXPECT_EQ(mainBoard.splitPoint, nullptr);
    EXPECT_EQ(mainBoard.epoch.load(), searchEpoch.load());
    EXPECT_EQ(poolAtRest(), "");
    EXPECT_EQ(f.node->movesSearched, 1);  // no job searched its move
    EXPECT_EQ(f.node->bestScore, -50);
    EXPECT_EQ(f.child.replyMoves[0], childReplies[0]);
    EXPECT_EQ(f.child.replyMoves[1], childReplies[1]);
    EXPECT_EQ(mainBoard.nodeCount.load(), nodesBefore);

    // A later split on the same board opens again from the null split point.
    ASSERT_EQ(f.split(8), 1);
    endSplit(f.node);
    EXPECT_EQ(poolAtRest(), "");
}

// Once the owner's search is stopped, an open split takes no further move and
// hands none over; the split still ends cleanly.
TEST(SplitProtocol, StoppedOpenSplitDropsFurtherMoves) {
    ThreadCountGuard guard;
    SplitFixture f;
    setThreadCount(2);
    ASSERT_EQ(f.split(8), 1);
    stopFlag.store(1);
    int tokens = tokensOf(&cpuTokens);
    EXPECT_EQ(f.split(8), 1);
    EXPECT_EQ(tokensOf(&cpuTokens), tokens);
    endSplit(f.node);
    stopFlag.store(0);
    EXPECT_EQ(poolAtRest(), "");
}

// An owner whose board fell behind its master takes the current epoch and
// keeps handing over, rather than searching a move beside its workers.
TEST(SplitProtocol, BehindOwnerTakesTheEpochAndHandsOver) {
    ThreadCountGuard guard;
    SplitFixture f;
    setThreadCount(2);
    ASSERT_EQ(f.split(8), 1);
    Board master;
    master.epoch.store(4);
    searchEpoch.store(7);
    mainBoard.master = &master;
    EXPECT_EQ(f.split(8), 1);
    EXPECT_EQ(mainBoard.epoch.load(), 7);
    mainBoard.master = &mainBoard;
    endSplit(f.node);
    EXPECT_EQ(poolAtRest(), "");
}

// ---- Whole searches

namespace {

struct LastReport {
    std::mutex lock;
    int depth = 0;
    int score = 0;
    Move first = NO_MOVE;
    int count = 0;
} lastReport;

void recordPv(int depth, int score, const Move* pv, int) {
    std::lock_guard<std::mutex> hold(lastReport.lock);
    lastReport.depth = depth;
    lastReport.score = score;
    lastReport.first = pv[0];
    lastReport.count++;
}

// Puts back what searchFen changes in the engine's global state.
struct SearchStateGuard {
    PvHook savedPv = pvHook.load();
    i32 savedType = limitType;
    i32 savedTime = limitTime;
    ~SearchStateGuard() {
        pvHook.store(savedPv);
        limitType = savedType;
        limitTime = savedTime;
        stopFlag.store(0);
    }
};

struct SearchResult {
    int depth;
    int score;
    Move move;
    int reports;
};

// A fixed-depth search of fen with the given thread count on a fresh table.
SearchResult searchFen(const char* fen, int depth, int threads) {
    setThreadCount(threads);
    ensureEngineReady();
    hashTable.allocate(1 << 20);
    hashTable.clear();
    EXPECT_EQ(parseFen(fen), 0);
    EXPECT_EQ(rootNode.setup(&gameRecord), 0);
    {
        std::lock_guard<std::mutex> hold(lastReport.lock);
        lastReport.count = 0;
        lastReport.first = NO_MOVE;
    }
    pvHook.store(recordPv);
    limitType = 0;
    limitTime = depth;
    stopFlag.store(0);
    Position::iterate(&rootNode, 1);
    std::lock_guard<std::mutex> hold(lastReport.lock);
    return {lastReport.depth, lastReport.score, lastReport.first, lastReport.count};
}

// Worker slots that took a job since the last call (a hand-over names its split node).
int workersUsed() {
    int used = 0;
    for (int k = 1; k < MAX_SLOTS; k++) {
        if (workerSlots[k].splitNode != nullptr) used++;
        workerSlots[k].splitNode = nullptr;
    }
    return used;
}

// The highest worker slot that took a job since the last workersUsed, 0 for none.
int highestWorkerUsed() {
    for (int k = MAX_SLOTS - 1; k >= 1; k--)
        if (workerSlots[k].splitNode != nullptr) return k;
    return 0;
}

// Searches ended under runSearchesWithin: each search loop counts its own.
std::atomic<int> searchesEnded{0};

// Runs searches on a thread of their own, each to end within the deadline of
// the one before (or of the start): a slow machine takes longer over all, a
// hang does not end. One that does not end in time is stopped; not ending
// even then, the searches hang on the pool, which can serve no later test
// either, so the process ends with the failure.
void runSearchesWithin(std::chrono::seconds deadline, const std::function<void()>& searches) {
    auto run = std::async(std::launch::async, searches);
    int ended = searchesEnded.load();
    auto lastEnd = std::chrono::steady_clock::now();
    while (run.wait_for(100ms) != std::future_status::ready) {
        if (searchesEnded.load() != ended) {
            ended = searchesEnded.load();
            lastEnd = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastEnd > deadline) {
            stopFlag.store(1);
            if (run.wait_for(30s) != std::future_status::ready) {
                ADD_FAILURE() << "the searches hang: a stop did not end them";
                std::fflush(stdout);
                std::_Exit(1);
            }
            run.get();
            ADD_FAILURE() << "a search did not end within " << deadline.count() << " s";
            return;
        }
    }
    run.get();
}

// Workers asleep on their job's condition, as every worker should be soon
// after a search.
int workersAsleep() {
    int asleep = 0;
    for (int k = 1; k <= 2 * cpuCount; k++) {
        WorkerJob* job = &workerSlots[k].job;
        pthread_mutex_lock(&job->mutex);
        asleep += job->waiters;
        pthread_mutex_unlock(&job->mutex);
    }
    return asleep;
}

// Polls until every worker sleeps; false after twenty seconds.
bool everyWorkerFallsAsleep() {
    for (int i = 0; i < 2000; i++) {
        if (workersAsleep() == 2 * cpuCount) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

bool isLegalAtRoot(const char* fen, Move move) {
    setupFen(fen);
    for (Move legal : pickerMoves(rootNode, true))
        if (legal == move) return true;
    return false;
}

// Mate in 2 for White (1. Nf6+ gxf6 2. Bxf7#) with most men still on the board.
const char* const MATE_IN_TWO = "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1";
// A quiet middlegame: no mate within reach, many moves at every node.
const char* const BUSY_MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2QKB1R w KQ - 0 8";

}  // namespace

TEST(ThreadedSearch, SameMateScoreWithOneAndFourThreads) {
    ensurePool();
    SearchStateGuard state;
    ThreadCountGuard guard;
    GameKeysGuard keys;
    workersUsed();
    SearchResult one = searchFen(MATE_IN_TWO, 9, 1);
    EXPECT_EQ(poolAtRest(), "");
    EXPECT_EQ(workersUsed(), 0);  // one thread never splits
    SearchResult four = searchFen(MATE_IN_TWO, 9, 4);
    EXPECT_EQ(poolAtRest(), "");

    ASSERT_GT(one.reports, 0) << "the search made no report";
    ASSERT_GT(four.reports, 0) << "the search made no report";
    EXPECT_EQ(one.score, MATE_SCORE - 3);
    EXPECT_EQ(four.score, one.score);
    EXPECT_TRUE(isLegalAtRoot(MATE_IN_TWO, one.move)) << moveText(one.move);
    EXPECT_TRUE(isLegalAtRoot(MATE_IN_TWO, four.move)) << moveText(four.move);
}

TEST(ThreadedSearch, SeveralThreadsSearchARealTreeAndComeBackToRest) {
    ensurePool();
    SearchStateGuard state;
    ThreadCountGuard guard;
    GameKeysGuard keys;
    workersUsed();
    SearchResult four = searchFen(BUSY_MIDDLEGAME, 9, 4);
    EXPECT_EQ(poolAtRest(), "");
    EXPECT_GT(workersUsed(), 0);
    ASSERT_GT(four.reports, 0);
    EXPECT_TRUE(isLegalAtRoot(BUSY_MIDDLEGAME, four.move)) << moveText(four.move);
    EXPECT_LT(four.score, MATE_BOUND);
    EXPECT_GT(four.score, -MATE_BOUND);
}

// Idle workers cost nothing between searches: none is left polling.
TEST(ThreadedSearch, IdleWorkersSleepSoonAfterTheSearch) {
    ensurePool();
    SearchStateGuard state;
    ThreadCountGuard guard;
    GameKeysGuard keys;
    workersUsed();
    searchFen(BUSY_MIDDLEGAME, 9, 4);
    EXPECT_GT(workersUsed(), 0);
    EXPECT_TRUE(everyWorkerFallsAsleep()) << workersAsleep() << " of " << 2 * cpuCount << " workers asleep";
    EXPECT_EQ(poolAtRest(), "");
}

// Thread counts changed between searches: down, up, down again, to the
// processor count and to values read as it. No search hangs, and each hands
// jobs to every worker its count allows and to none beyond, those that a
// smaller count left idle included.
TEST(ThreadedSearch, ThreadCountsChangedBetweenSearchesUseTheirWorkers) {
    ensurePool();
    SearchStateGuard state;
    ThreadCountGuard guard;
    GameKeysGuard keys;
    const int requests[] = {2, 0, 1, 3, -3, 2, MAX_THREAD_COUNT + 1, 2, MAX_THREAD_COUNT};
    runSearchesWithin(300s, [&] {
        for (int threads : requests) {
            workersUsed();
            searchFen(BUSY_MIDDLEGAME, 9, threads);
            searchesEnded++;
            int allowed = threadCount == 1 ? 0 : std::min(2 * threadCount, 2 * cpuCount);
            EXPECT_EQ(highestWorkerUsed(), allowed) << "Threads " << threads;
            EXPECT_EQ(workersUsed(), allowed) << "Threads " << threads;
            EXPECT_EQ(poolAtRest(), "") << "Threads " << threads;
        }
    });
}

TEST(ThreadedSearch, StopFromAnotherThreadEndsEverySplit) {
    ensurePool();
    SearchStateGuard state;
    ThreadCountGuard guard;
    GameKeysGuard keys;
    // A pool started by this test may still be queueing its workers.
    ASSERT_TRUE(waitForQueued(2 * cpuCount)) << "the pool's workers never all queued";
    const int atRest = 2 * cpuCount;
    auto search = std::async(std::launch::async, [] { return searchFen(BUSY_MIDDLEGAME, 40, 4); });
    // The search clears the stop as it starts, so stop it only once a worker
    // has left the queue for a split; a fixed-depth search reports nothing
    // before its full depth.
    auto deadline = std::chrono::steady_clock::now() + 60s;
    bool split = false;
    while (!split && std::chrono::steady_clock::now() < deadline) {
        split = queuedWorkers() < atRest;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(split) << "the search never split";
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(search.wait_for(0ms), std::future_status::timeout) << "the depth-40 search ended by itself";
    stopFlag.store(1);
    ASSERT_EQ(search.wait_for(60s), std::future_status::ready) << "the stopped search did not return";
    search.get();
    EXPECT_EQ(poolAtRest(), "");
    stopFlag.store(0);

    // The pool serves the next search as before.
    SearchResult again = searchFen(MATE_IN_TWO, 9, 4);
    EXPECT_EQ(again.score, MATE_SCORE - 3);
    EXPECT_EQ(poolAtRest(), "");
}

// ---- Split-node bounds

namespace {

// Black's king has just gone to e7 and White's rook can take the queen on d5.
// The table gives the node its first move and the score estimate that lowers
// its beta; the node searches that move itself and hands the rest, the
// capture among them, to its workers.
const char* const ROOK_TAKES_QUEEN = "4k3/8/8/3q4/8/8/3R4/4K3 b - - 0 1";

struct SplitBoundCase {
    const char* name;
    const char* hashMove;  // laid in the node's entry as an upper bound, two plies too shallow to cut
    int hashScore;
    int beta;
    int alpha;
    u32 bound;  // the bound the node stores
};

struct SplitBoundRun {
    int result;
    u32 storedFlags;
    int storedScore;
    int workers;   // worker slots that took a job
    int searched;  // the node's movesSearched
    int legal;     // the node's legal moves
};

SplitBoundRun searchSplitNode(const SplitBoundCase& c) {
    Position& root = prepareSearchRoot(ROOK_TAKES_QUEEN, 8);
    workersUsed();
    Child child(root, "e8e7");
    u64 key = child.node.hashKey;
    u32 word = 0;
    HashEntry* entry = hashTable.claimEntry(&key, 14, 9, &word);
    EXPECT_NE(entry, nullptr);
    entry->move.store(moveFromText(child.node, c.hashMove));
    entry->depth.store(14);
    entry->flagsScore.store(hashWord(UPPER_BOUND, c.hashScore));

    Move replies[2] = {NO_MOVE, NO_MOVE};
    Move pv[PV_MAX_MOVES + 1] = {NO_MOVE};
    SplitBoundRun run;
    run.result = child.node.search(8, c.beta, c.alpha, replies, pv, nullptr);
    run.searched = child.node.movesSearched;
    run.legal = (int)pickerMoves(child.node, true).size();
    u32 stored = entry->flagsScore.load();
    run.storedFlags = wordFlags(stored) & EXACT_BOUND;
    run.storedScore = wordScore(stored);
    run.workers = workersUsed();
    return run;
}

}  // namespace

// A split node opened while its beta stood lowered toward its estimate: the
// split searches against the beta the node was given, whichever thread raises
// alpha, so that no worker's raise ends the node early and every move short of
// a cut-off is searched; the node stores the bound its final alpha shows. Each
// case runs many times, since which worker gets there first varies; a
// watchdog stops a search that hangs.
TEST(SplitNodeBounds, HoldAgainstTheGivenBeta) {
    ensurePool();
    ThreadCountGuard guard;
    GameKeysGuard keys;
    SearchStateGuard state;
    const SplitBoundCase cases[] = {
        {"a worker fails high", "e1f1", -900, 100, 0, LOWER_BOUND},
        {"a worker fails high, others raise alpha first", "e1f1", -900, 100, -700, LOWER_BOUND},
        {"a worker raises alpha below beta", "e1f1", -900, 3000, 0, EXACT_BOUND},
        {"the owner raised alpha, no worker does", "d2d5", 200, 3000, 0, EXACT_BOUND},
        {"no move raises alpha", "e1f1", -900, 2100, 2000, UPPER_BOUND},
    };
    constexpr int RUNS = 200;
    setThreadCount(2);
    runSearchesWithin(120s, [&] {
        for (const SplitBoundCase& c : cases) {
            for (int run = 0; run < RUNS; run++) {
                SplitBoundRun r = searchSplitNode(c);
                searchesEnded++;
                SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(run));
                ASSERT_GT(r.workers, 0) << "the node never split";
                ASSERT_EQ(r.storedFlags, c.bound);
                ASSERT_EQ(r.storedScore, r.result);
                ASSERT_EQ(poolAtRest(), "");
                if (c.bound == LOWER_BOUND) {
                    ASSERT_GE(r.result, c.beta);
                    continue;
                }
                ASSERT_EQ(r.searched, r.legal) << "a bound short of a cut-off stands on every move";
                if (c.bound == EXACT_BOUND) {
                    ASSERT_TRUE(r.result > c.alpha && r.result < c.beta) << r.result;
                } else {
                    ASSERT_EQ(r.result, c.alpha);
                }
            }
        }
    });
}
