// The library's operations on an initialised engine (whose worker pool runs):
// whole searches through the operation table, the wait of a ponder or
// infinite search, set-up, and the promotion letter of a played move.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/control/clock.h"
#include "engine/control/hooks.h"
#include "engine/control/ponder.h"
#include "engine/control/settings.h"
#include "engine/control/threads.h"
#include "engine/control/veldr.h"
#include "engine/position/gamerecord.h"
#include "engine/position/position.h"
#include "support/fixtures.h"
#include "support/hostrecorder.h"

namespace {

constexpr const char* MATE_IN_ONE = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - -";

// Each test also starts with a 1 MiB table.
class VeldrThreadsTest : public RecordingEngineTest {
protected:
    void SetUp() override {
        RecordingEngineTest::SetUp();
        ASSERT_EQ(ops.setHashSize(1 << 20, 0), 1u << 20);
    }

    static bool searchEnded() {
        std::lock_guard<std::mutex> hold(hostRecorder.lock);
        return std::find(hostRecorder.timers.begin(), hostRecorder.timers.end(), 0) != hostRecorder.timers.end();
    }
};

TEST_F(VeldrThreadsTest, SearchThroughTheOperationsReportsTheMate) {
    ASSERT_EQ(ops.setPosition(MATE_IN_ONE), 0);
    ops.setLimits(0, 3, 0, 0, 0);
    ops.clearStop();
    ops.think(1, 0);

    ASSERT_FALSE(hostRecorder.pvs.empty());
    const PvReportRecord& last = hostRecorder.pvs.back();
    EXPECT_EQ(last.line, 0);
    EXPECT_EQ(last.depth, 3);
    EXPECT_EQ(last.score, 9997);
    ASSERT_FALSE(last.pv.empty());
    EXPECT_EQ(last.pv[0], moveOf(0x00, 0x70)) << "Ra8 mates";
    std::vector<Move> legal = pickerMoves(rootNode, true);
    EXPECT_NE(std::find(legal.begin(), legal.end(), last.pv[0]), legal.end());

    // Every variation report follows a node total.
    const std::vector<char>& order = hostRecorder.order;
    for (size_t i = 0; i < order.size(); i++) {
        if (order[i] != 'P') continue;
        EXPECT_TRUE(i > 0 && order[i - 1] == 'N') << "report " << i;
    }
    EXPECT_EQ(hostRecorder.timers.back(), 0) << "the search ends by cancelling the timers";
    EXPECT_EQ(ponderState.load(), 0);
}

// Contempt is added to the root's score and to every prepared evaluation: the
// extremes of its 32-bit range would overflow there unless held to the range.
TEST_F(VeldrThreadsTest, ExtremeContemptIsHeldToItsRangeAndSearches) {
    for (int contempt : {INT_MAX, INT_MIN}) {
        EngineSettings extreme = defaultSettings;
        extreme.contempt = contempt;
        ops.applySettings(&extreme);
        EXPECT_EQ(settings.contempt, contempt > 0 ? CONTEMPT_LIMIT : -CONTEMPT_LIMIT);
        resetHostRecorder();
        ASSERT_EQ(ops.setPosition("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"), 0);
        ops.setLimits(0, 3, 0, 0, 0);
        ops.clearStop();
        ops.think(1, 0);
        ASSERT_FALSE(hostRecorder.pvs.empty()) << contempt;
        EXPECT_EQ(hostRecorder.pvs.back().depth, 3) << contempt;
    }
    ops.applySettings(&defaultSettings);
}

// A position no game reaches is refused as a malformed text is.
TEST_F(VeldrThreadsTest, SetPositionRefusesBadTextAndKeepsTheRoot) {
    ASSERT_EQ(ops.setPosition(MATE_IN_ONE), 0);
    u64 key = rootNode.hashKey;
    GameRecord record = gameRecord;
    const char* bad[] = {"", "8/8/8/8/8/8/8/8 w - -", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq -",
                         "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
                         "4k3/4R3/8/8/8/8/4r3/4K3 w - - 0 1", "4k3/4Q3/8/8/8/8/8/4K3 w - - 0 1",
                         "8/8/8/3kK3/8/8/8/8 w - - 0 1", "4k3/8/8/8/8/8/8/P3K3 w - - 0 1"};
    for (const char* fen : bad) {
        EXPECT_EQ(ops.setPosition(fen), -1) << fen;
        EXPECT_EQ(rootNode.hashKey, key) << fen;
        EXPECT_EQ(std::memcmp(&gameRecord, &record, sizeof record), 0) << fen;
    }
    EXPECT_EQ(ops.setPosition("4k3/4R3/8/8/8/8/8/4K3 b - - 0 1"), 0) << "the side to move may be in check";
    EXPECT_EQ(ops.setPosition(nullptr), 0);
    EXPECT_EQ(rootNode.sideToMove, WHITE);
    EXPECT_EQ(pickerMoves(rootNode, true).size(), 20u);
}

TEST_F(VeldrThreadsTest, PlayMoveFoldsThePromotionLetter) {
    struct Case {
        const char* fen;
        int from;
        int to;
        int letter;
        Move played;   // as recorded in the game record
        int standing;  // letter of the man on the destination afterwards
    };
    const char* white = "8/4P1k1/8/8/8/8/8/4K3 w - -";
    const char* capture = "3r4/4P1k1/8/8/8/8/8/4K3 w - -";
    const char* black = "4k3/8/8/8/8/8/3p4/7K b - -";
    const Case cases[] = {
        {white, 0x64, 0x74, 'N', moveOf(0x64, 0xA4), 'N'},
        {white, 0x64, 0x74, 'R', moveOf(0x64, 0x84), 'R'},
        {white, 0x64, 0x74, 'B', moveOf(0x64, 0x94), 'B'},
        {white, 0x64, 0x74, 'Q', moveOf(0x64, 0x74), 'Q'},
        {white, 0x64, 0x74, 'n', moveOf(0x64, 0x74), 'Q'},
        {white, 0x64, 0x74, ' ', moveOf(0x64, 0x74), 'Q'},
        {capture, 0x64, 0x73, 'N', moveOf(0x64, 0xA3), 'N'},
        {black, 0x13, 0x03, 'N', moveOf(0x13, 0xD3), 'n'},
        {black, 0x13, 0x03, 'R', moveOf(0x13, 0xF3), 'r'},
        {black, 0x13, 0x03, 'b', moveOf(0x13, 0x03), 'q'},
        {white, 0x04, 0x14, 'N', moveOf(0x04, 0x14), 'K'},  // not a pawn: unchanged
    };
    for (const Case& c : cases) {
        ASSERT_EQ(ops.setPosition(c.fen), 0);
        EXPECT_EQ(ops.playMove(moveOf(c.from, c.to), c.letter), 0);
        ASSERT_EQ(gameRecord.replayCount, 1);
        EXPECT_EQ(gameRecord.moves[0].move, c.played) << c.fen << " " << (char)c.letter;
        EXPECT_EQ(rootNode.pg->squares[c.to]->type->letter, c.standing) << c.fen << " " << (char)c.letter;
    }
}

// A ponder or infinite search that reached its depth waits for stop or
// ponderHit; a normal search returns by itself.
TEST_F(VeldrThreadsTest, ThinkInWaitModeReturnsOnlyAfterStopOrPonderHit) {
    for (int ender = 0; ender < 2; ender++) {
        resetHostRecorder();
        ASSERT_EQ(ops.setPosition(MATE_IN_ONE), 0);
        ops.setLimits(0, 2, 0, 0, 0);
        ops.clearStop();
        std::atomic<bool> done{false};
        std::thread searcher([&] {
            ops.think(1, 1 + ender);
            done.store(true);
        });
        for (int i = 0; i < 3000 && !searchEnded(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(searchEnded()) << "the depth-2 search should end within seconds";
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_FALSE(done.load()) << "still waiting after its search ended";
        EXPECT_EQ(ponderState.load(), 2);
        if (ender == 0)
            ops.stop();
        else
            ops.ponderHit();
        searcher.join();
        EXPECT_TRUE(done.load());
        EXPECT_EQ(ponderState.load(), 0);
    }
    ASSERT_EQ(ops.setPosition(MATE_IN_ONE), 0);
    ops.clearStop();
    ops.think(1, 0);
    EXPECT_EQ(ponderState.load(), 0);
}

// Ponderhits and the host's timers. The clock runs fast, so that a timed
// search ends by its time rules within a few iterations; a search that still
// ponders is stopped by the watchdog, and the test fails.

constexpr int PONDER_TARGET_MS = 12800;  // target of 60 s for 30 moves
constexpr auto WATCHDOG = std::chrono::seconds(60);

std::atomic<u32> fastNow{0};
u32 fastClock() { return fastNow.fetch_add(100) + 100; }

// Runs beforeThink and think(1, waitMode) on a thread of its own while
// meanwhile runs here, then waits for think to return. Past the watchdog's
// deadline it stops the search and returns false: the search needed a stop.
bool thinkEndsByItself(EngineOps& ops, int waitMode, const std::function<void()>& meanwhile,
                       const std::function<void()>& beforeThink = [] {}) {
    std::mutex lock;
    std::condition_variable returned;
    bool done = false;
    std::thread searcher([&] {
        beforeThink();
        ops.think(1, waitMode);
        std::lock_guard<std::mutex> hold(lock);
        done = true;
        returned.notify_all();
    });
    meanwhile();
    bool byItself;
    {
        std::unique_lock<std::mutex> hold(lock);
        byItself = returned.wait_for(hold, WATCHDOG, [&] { return done; });
    }
    if (!byItself) ops.stop();
    searcher.join();
    return byItself;
}

// Waits, up to the watchdog's deadline, until the recorder shows what is asked.
bool waitForRecorder(const std::function<bool(const HostRecorder&)>& shows) {
    auto deadline = std::chrono::steady_clock::now() + WATCHDOG;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> hold(hostRecorder.lock);
            if (shows(hostRecorder)) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::vector<int> timerLog() {
    std::lock_guard<std::mutex> hold(hostRecorder.lock);
    return hostRecorder.timers;
}

int armsIn(const std::vector<int>& timers) {
    return (int)std::count_if(timers.begin(), timers.end(), [](int ms) { return ms > 0; });
}

class PonderTimerTest : public VeldrThreadsTest {
protected:
    void SetUp() override {
        VeldrThreadsTest::SetUp();
        clockNow = fastClock;
        ASSERT_EQ(ops.setPosition(nullptr), 0);
        ops.setLimits(6, 60, 30, 0, 0);
        ops.clearStop();
    }
};

TEST_F(PonderTimerTest, PonderHitBeforeThinkMakesATimedSearch) {
    ops.ponderHit();
    EXPECT_TRUE(thinkEndsByItself(ops, 1, [] {})) << "the ponderhit was lost";
    std::vector<int> timers = timerLog();
    ASSERT_FALSE(timers.empty());
    EXPECT_EQ(timers.front(), PONDER_TARGET_MS);
    EXPECT_EQ(timers.back(), 0);
    EXPECT_EQ(armsIn(timers), 1);
}

TEST_F(PonderTimerTest, PonderHitAfterTheSearchClosedItsTimersArmsNothing) {
    settings.maxDepth = 4;
    bool closed = false;
    bool byItself = thinkEndsByItself(ops, 1, [&] {
        closed = waitForRecorder([](const HostRecorder& r) { return !r.timers.empty() && r.timers.back() == 0; });
        ops.ponderHit();
    });
    EXPECT_TRUE(closed) << "the depth-4 search should end within the deadline";
    EXPECT_TRUE(byItself) << "the ponderhit should end the wait";
    EXPECT_EQ(timerLog(), std::vector<int>{0});
}

TEST_F(PonderTimerTest, TwoPonderHitsInOnePonderSearchArmOnce) {
    bool reported = false;
    bool byItself = thinkEndsByItself(ops, 1, [&] {
        reported = waitForRecorder([](const HostRecorder& r) { return !r.pvs.empty(); });
        ops.ponderHit();
        ops.ponderHit();
    });
    EXPECT_TRUE(reported);
    EXPECT_TRUE(byItself);
    std::vector<int> timers = timerLog();
    EXPECT_EQ(timers, (std::vector<int>{PONDER_TARGET_MS, 0}));
}

// The ponderhit lands anywhere from before think to well inside its start:
// every round is armed exactly once, ends by itself and leaves no timer.
TEST_F(PonderTimerTest, PonderHitRacingTheStartOfThinkIsNeverLostNorArmedTwice) {
    std::mt19937 random(7);
    for (int round = 0; round < 100; round++) {
        resetHostRecorder();
        ops.clearStop();
        int thinkDelay = (int)(random() % 2000);
        int hitDelay = (int)(random() % 2000);
        std::atomic<bool> go{false};
        auto startAfter = [&go](int steps) {
            while (!go.load()) {}
            for (int i = 0; i < steps; i++) std::atomic_signal_fence(std::memory_order_seq_cst);
        };
        std::thread hitter([&] {
            startAfter(hitDelay);
            ops.ponderHit();
        });
        bool byItself = thinkEndsByItself(ops, 1, [&] { go.store(true); }, [&] { startAfter(thinkDelay); });
        hitter.join();
        std::vector<int> timers = timerLog();
        SCOPED_TRACE(testing::Message() << "round " << round << " think after " << thinkDelay << " steps, hit after "
                                        << hitDelay);
        EXPECT_TRUE(byItself) << "the ponderhit was lost";
        EXPECT_EQ(armsIn(timers), 1);
        ASSERT_FALSE(timers.empty());
        EXPECT_EQ(timers.back(), 0);
        if (HasFailure()) break;
    }
}

// A ponderhit whose arm met the end of its search: the next search's timing
// phase opens only after the hit's cancel, which so never reaches the next
// search's timer. The cancel gives the next search time to open first.
struct NextSearchRace {
    std::mutex lock;
    std::vector<std::string> order;
    std::thread nextSearch;
    std::atomic<bool> nextOpened{false};

    void note(const char* what) {
        std::lock_guard<std::mutex> hold(lock);
        order.push_back(what);
    }
};
NextSearchRace race;

void armAcrossTheNextSearchStart(int targetMs, int maxMs) {
    if (targetMs > 0) {
        race.note("arm");
        closeTimingPhase();
        race.nextSearch = std::thread([] {
            openTimingPhase();
            race.nextOpened = true;
            race.note("next phase");
            closeTimingPhase();
        });
    } else {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (!race.nextOpened.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        race.note("cancel");
    }
    engineArmTimer(targetMs, maxMs);
}

TEST_F(VeldrThreadsTest, NextTimingPhaseOpensOnlyAfterAPonderHitsCancel) {
    race.order.clear();
    race.nextOpened = false;
    ponderState.store(2);
    targetTimeMs.store(4000);
    maxTimeMs.store(4000);
    openTimingPhase();
    timerHook.store(armAcrossTheNextSearchStart);
    ops.ponderHit();
    race.nextSearch.join();
    EXPECT_EQ(race.order, (std::vector<std::string>{"arm", "cancel", "next phase"}));
    EXPECT_EQ(hostRecorder.timers, (std::vector<int>{4000, 0}));
}

}  // namespace

namespace {

// A quiet middlegame: many root moves, so that a split root has work for all.
constexpr const char* BUSY_MIDDLEGAME = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2QKB1R w KQ - 0 8";

// "" when the line's first move is legal at the root and its second legal after it.
std::string firstTwoMovesFault(const std::vector<Move>& pv) {
    if (pv.empty()) return "an empty line";
    std::vector<Move> legal = pickerMoves(rootNode, true);
    if (std::find(legal.begin(), legal.end(), pv[0]) == legal.end()) return "illegal first move";
    if (pv.size() < 2) return "";
    Position next(&mainBoard);
    rootNode.makeMove(pv[0], &next);
    std::vector<Move> replies = pickerMoves(next, true);
    next.unmakeMove();
    if (std::find(replies.begin(), replies.end(), pv[1]) == replies.end()) return "illegal second move";
    return "";
}

// Scores each root move through the tablebase callback: the side to move after
// it loses in a number of moves drawn from the men's placement, so that the
// root's moves raise alpha in an order the search cannot foresee.
int lossByPlacement(const signed char board[64], int, int, int* result) {
    u32 h = 2166136261u;
    for (int i = 0; i < 64; i++) h = (h ^ (u8)board[i]) * 16777619u;
    *result = -(int)(1 + h % 200);
    return 1;
}

}  // namespace

// With four threads the root splits and its workers report from their own
// threads: within an iteration each report beats the one before, every line
// starts with two legal moves, the node totals never fall, and the final
// report names the move of the last one. Several searches, as the order in
// which the workers finish varies; in the later ones every root move is
// scored by the tablebase callback, so that many of them raise alpha.
TEST_F(VeldrThreadsTest, ASplitRootReportsOnlyBetterLines) {
    struct ThreadCountGuard {
        int saved = threadCount;
        ~ThreadCountGuard() { setThreadCount(saved); }
    } threads;
    HostRecord probingHost = recordingHost();
    probingHost.probeTablebase = lossByPlacement;
    EngineSettings fourThreads;
    ops.getDefaultSettings(&fourThreads);
    fourThreads.threads = 4;
    for (int round = 0; round < 12; round++) {
        if (round == 2) {
            EngineInit(&probingHost, &ops);
            ASSERT_EQ(ops.setHashSize(1 << 20, 32), 1u << 20);
        }
        ops.applySettings(&fourThreads);
        resetHostRecorder();
        ASSERT_EQ(ops.setPosition(BUSY_MIDDLEGAME), 0);
        ops.setLimits(0, 9, 0, 0, 0);
        ops.clearStop();
        ops.think(1, 0);

        std::lock_guard<std::mutex> hold(hostRecorder.lock);
        const std::vector<PvReportRecord>& pvs = hostRecorder.pvs;
        ASSERT_GE(pvs.size(), 2u);
        size_t last = pvs.size() - 1;  // the final report, after the iterations
        for (size_t i = 1; i < last; i++) {
            if (pvs[i].depth != pvs[i - 1].depth) continue;
            EXPECT_GT(pvs[i].score, pvs[i - 1].score) << "round " << round << ", report " << i;
        }
        for (size_t i = 0; i < pvs.size(); i++)
            EXPECT_EQ(firstTwoMovesFault(pvs[i].pv), "") << "round " << round << ", report " << i;
        for (size_t i = 1; i < hostRecorder.nodes.size(); i++)
            EXPECT_GE(hostRecorder.nodes[i], hostRecorder.nodes[i - 1]) << "round " << round << ", total " << i;
        ASSERT_FALSE(pvs[last].pv.empty());
        ASSERT_FALSE(pvs[last - 1].pv.empty());
        EXPECT_EQ(pvs[last].pv[0], pvs[last - 1].pv[0]) << "round " << round;
    }
}
