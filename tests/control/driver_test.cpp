// The search driver: depth steps, the start and end of a search (timers,
// tablebase hook, final report), fixed-depth mates, MultiPV lines, the
// single-move end and the time rules under a controlled clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <vector>

#include "engine/control/clock.h"
#include "engine/control/driver.h"
#include "engine/control/hooks.h"
#include "engine/control/settings.h"
#include "engine/position/gamerecord.h"
#include "engine/search/hashtable.h"
#include "support/fixtures.h"
#include "support/hostrecorder.h"

namespace {

// A driver report as the hook received it, before the host's filtering.
struct DriverReport {
    // Index of the MultiPV line, read from multiPvLine when the hook ran; 0 is the first line.
    int line;
    int depth;
    int score;
    // Moves are copied up to the first whose from-square is NO_SQUARE, at most PV_MAX_MOVES, so a
    // report without a variation leaves this empty.
    std::vector<Move> pv;
    int flag;
    bool tablebaseOn;  // tablebaseHook was set when the report was made
};

// These are globals because the hooks are plain function pointers with no context; SetUp empties
// them before every test.
std::vector<DriverReport> reports;
std::vector<std::pair<int, int>> timerCalls;
std::vector<int> depthStarts;

void recordReport(int depth, int score, const Move* pv, int flag) {
    DriverReport r{multiPvLine.load(), depth, score, {}, flag, tablebaseHook.load() != nullptr};
    for (int i = 0; i < PV_MAX_MOVES && moveFrom(pv[i]) != NO_SQUARE; i++) r.pv.push_back(pv[i]);
    reports.push_back(r);
}
void recordTimer(int targetMs, int maxMs) { timerCalls.push_back({targetMs, maxMs}); }
// Only calls with a null node are kept; the driver tests read such a call as the start of an
// iteration at that depth.
void recordCurrentMove(int depth, Position* node, int) {
    if (node == nullptr) depthStarts.push_back(depth);
}
// Answers 0 to every probe; tests compare tablebaseHook with this address to see whether the hook
// was restored after a search.
int noTablebase(Board*, int, int, int*) { return 0; }

// A clock that stands still, or moves on by a fixed step at every reading.
std::atomic<u32> fakeNow{1000};
u32 fakeStep = 0;
// fetch_add returns the old time, so each reading advances the clock by fakeStep and returns the
// new time: from 1000 with a step of 7000 the readings are 8000, 15000, 22000, and with a step of
// 0 every reading is 1000.
u32 fakeClock() { return fakeNow.fetch_add(fakeStep) + fakeStep; }

class DriverTest : public ::testing::Test {
protected:
    EngineStateGuard guard;

    // The hooks, the settings and the clock are reinstalled for every test, since tests change
    // them and some check that the driver put a hook back.
    void SetUp() override {
        reports.clear();
        timerCalls.clear();
        depthStarts.clear();
        pvHook.store(recordReport);
        timerHook.store(recordTimer);
        currentMoveHook.store(recordCurrentMove);
        tablebaseHook.store(noTablebase);
        pollHook.store(nullptr);
        settings = defaultSettings;
        fakeStep = 0;
        clockNow = fakeClock;
        ensureEngineReady();
        // The table is allocated only when no entries exist, and it is cleared every time so
        // entries from an earlier test do not carry over.
        if (hashTable.entries == nullptr) hashTable.allocate(1 << 20);
        hashTable.clear();
    }

    // The root as EngineOps::setPosition and think leave it before iterate.
    static void setRoot(const char* fen) {
        ASSERT_EQ(parseFen(fen), 0) << fen;
        ASSERT_EQ(rootNode.setup(&gameRecord), 0) << fen;
        engineSide = rootNode.sideToMove;
        stopFlag.store(0);
        timeUpFlag.store(0);
        rootStable.store(0);
        // A ponderState of 1 is a normal search that arms the timer; tests that ponder store 2
        // after calling this.
        ponderState.store(1);
    }

    static void run(int type, int time, int multiPv) {
        limitType = type;
        limitTime = time;
        // The other limit fields are zeroed so only the type and time drive the search; in these
        // tests type 0 takes the time as a fixed depth and type 1 as seconds per move.
        limitMoves = limitIncrement = limitPeriodMoves = 0;
        Position::iterate(&rootNode, multiPv);
    }
};

TEST(DriverDepthTest, NextDepthSkipsWhileTimeIsPlentyButNotOntoTheStoredDepth) {
    struct Case {
        int depth;
        i64 share;
        int stored;
        int next;
    };
    // Each row is depth D, share F, stored depth h and the expected next depth; from D 3 a share
    // of 3 steps to 6, 4 to 34 step to 5 and 35 steps to 4, while a stored depth of 5 stops the
    // jump at 5 rather than 6.
    const Case cases[] = {
        {3, 3, 0, 6}, {3, 3, 5, 5}, {3, 34, 0, 5}, {3, 35, 0, 4}, {3, 4, 0, 5},
        {3, 3, 4, 4},  // D + 1 is h: no skip at all
        {3, 3, 3, 4},  // D + 1 is h + 1
        {10, 0, 0, 13}, {10, 100, 0, 11},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextRootDepth(c.depth, c.share, c.stored), c.next)
            << "D " << c.depth << " F " << c.share << " h " << c.stored;
}

TEST_F(DriverTest, FixedDepthRunsOneIterationAtItsDepthCappedByMaxDepth) {
    struct Case {
        int limitTime;
        int maxDepth;
        int depth;
    };
    // A limit of 2 with cap 60 searches depth 2, a limit of 80 is cut to the cap of 4, and a limit
    // of 0 still searches depth 1.
    const Case cases[] = {{2, 60, 2}, {80, 4, 4}, {0, 60, 1}};
    for (const Case& c : cases) {
        reports.clear();
        settings.maxDepth = c.maxDepth;
        setRoot("6k1/5ppp/8/8/8/8/5PPP/R5K1 w - -");
        run(0, c.limitTime, 1);
        EXPECT_EQ(rootDepth.load(), c.depth);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().depth, c.depth) << "limit " << c.limitTime << " max " << c.maxDepth;
        EXPECT_EQ(reports.back().line, 0);
        EXPECT_EQ(timeUpFlag.load(), 0);
    }
}

TEST_F(DriverTest, TimerArmedUnlessPonderingAndCancelledAtTheEnd) {
    settings.maxDepth = 3;
    for (int ponder : {1, 2}) {
        timerCalls.clear();
        setRoot("6k1/5ppp/8/8/8/8/5PPP/R5K1 w - -");
        ponderState.store(ponder);
        run(4, 5000, 1);
        std::vector<std::pair<int, int>> expected;
        // Type 4 passes the time as both target and maximum; a pondering search (state 2) arms
        // nothing, and both cancel with 0, 0 at the end.
        if (ponder == 1) expected.push_back({5000, 5000});
        expected.push_back({0, 0});
        EXPECT_EQ(timerCalls, expected) << "ponderState " << ponder;
    }
}

TEST_F(DriverTest, StopBeforeTheFirstIterationEndsWithoutReportButCleansUp) {
    setRoot(nullptr);
    // Giving the game history the root's own key puts a game mark on the root, which the end of
    // the search must take out of the table.
    gameKeys[0] = rootNode.hashKey;
    stopFlag.store(1);
    run(0, 5, 1);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(timerCalls, (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(tablebaseHook.load(), noTablebase);
    HashEntry* mark = hashTable.probe(&rootNode.hashKey);
    EXPECT_TRUE(mark == nullptr || mark->depth.load() != GAME_MARK_DEPTH) << "game marks removed";
}

// Mate in n moves at ply 2n - 1 scores MATE_SCORE - (2n - 1) for the mover.
TEST_F(DriverTest, FixedDepthFindsTheMate) {
    struct Case {
        const char* fen;
        int depth;
        int score;
        int plies;
    };
    const Case cases[] = {
        {"6k1/5ppp/8/8/8/8/5PPP/R5K1 w - -", 3, 9997, 1},
        {"7k/8/5K2/8/8/8/8/6R1 w - -", 7, 9995, 3},
        {"6r1/8/8/8/8/5k2/8/7K b - -", 7, 9995, 3},
    };
    for (const Case& c : cases) {
        reports.clear();
        setRoot(c.fen);
        run(0, c.depth, 1);
        ASSERT_FALSE(reports.empty()) << c.fen;
        const DriverReport& last = reports.back();
        EXPECT_EQ(last.score, c.score) << c.fen;
        ASSERT_GE((int)last.pv.size(), c.plies) << c.fen;

        // Playing the variation out leaves the side to move without a legal move.
        std::vector<Position*> line;
        Position* node = &rootNode;
        for (int i = 0; i < c.plies; i++) {
            // Each variation move must be legal in its node before it is played.
            std::vector<Move> legal = pickerMoves(*node, true);
            ASSERT_NE(std::find(legal.begin(), legal.end(), last.pv[i]), legal.end()) << c.fen << " ply " << i;
            // The child shares the node's board, so every makeMove changes the one board that the
            // whole line reads.
            Position* child = new Position(node->pg);
            node->makeMove(last.pv[i], child);
            line.push_back(child);
            node = child;
        }
        EXPECT_TRUE(pickerMoves(*node, true).empty()) << c.fen;
        // The board is shared, so undoing the newest move first steps it back to the root before
        // the positions are freed.
        for (auto it = line.rbegin(); it != line.rend(); ++it) {
            (*it)->unmakeMove();
            delete *it;
        }
    }
}

TEST_F(DriverTest, MultiPvLinesAreReportedInOrderWithDistinctMoves) {
    setRoot(nullptr);
    run(0, 3, 4);
    ASSERT_GE(reports.size(), 4u);
    std::vector<DriverReport> lines(reports.end() - 4, reports.end());
    std::vector<Move> legal = pickerMoves(rootNode, true);
    std::set<Move> seen;
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(lines[i].line, i);
        EXPECT_EQ(lines[i].depth, 3);
        EXPECT_EQ(lines[i].flag, 0);
        ASSERT_FALSE(lines[i].pv.empty()) << "line " << i;
        EXPECT_NE(std::find(legal.begin(), legal.end(), lines[i].pv[0]), legal.end());
        seen.insert(lines[i].pv[0]);
        if (i > 0) {
            // A later line may score at most 10 above the one before it.
            EXPECT_LE(lines[i].score, lines[i - 1].score + 10);
        }
    }
    EXPECT_EQ(seen.size(), 4u);
}

// One legal move: the further lines have nothing to offer and must not repeat it.
TEST_F(DriverTest, MultiPvNeverRepeatsTheOnlyMove) {
    setRoot("k7/2K5/8/8/8/8/8/1R6 b - -");
    run(0, 3, 3);
    int withMove = 0;
    for (const DriverReport& r : reports) withMove += !r.pv.empty() && r.line > 0;
    EXPECT_EQ(withMove, 0) << "only line 0 holds a move";
}

TEST_F(DriverTest, SingleLegalMoveEndsAfterTheFirstIterationBeyondSix) {
    settings.maxDepth = 20;
    setRoot("k7/2K5/8/8/8/8/8/1R6 b - -");
    run(1, 10, 1);
    ASSERT_FALSE(reports.empty());
    // The search passes depth 6 and stops by depth 9, far below the cap of 20, without setting the
    // time flag.
    EXPECT_GT(reports.back().depth, 6);
    EXPECT_LE(reports.back().depth, 9);
    EXPECT_EQ(timeUpFlag.load(), 0);
}

TEST_F(DriverTest, PromotionAtShallowDepthSwitchesTablebasesOffForThisSearchOnly) {
    setRoot("8/4P1k1/8/8/8/8/8/4K3 w - -");
    run(0, 3, 1);
    ASSERT_FALSE(reports.empty());
    ASSERT_FALSE(reports.back().pv.empty());
    EXPECT_EQ(realToSquare(moveTo(reports.back().pv[0])), 0x74) << "the pawn promotes";
    // tablebaseOn is recorded when the report is made, so false means the hook was off while the
    // search still ran.
    EXPECT_FALSE(reports.back().tablebaseOn) << "off for the rest of the search";
    EXPECT_EQ(tablebaseHook.load(), noTablebase) << "back on for the next search";
}

// Time per move of 10 s plans 10 000 ms; a clock that moves 7 s at every
// reading has used more than 60% of it after the first iteration.
TEST_F(DriverTest, TimeRulesEndTheSearchOnceTheShareIsUsed) {
    settings.maxDepth = 5;
    fakeStep = 7000;
    setRoot("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -");
    run(1, 10, 1);
    EXPECT_EQ(timeUpFlag.load(), 1);
    EXPECT_EQ(rootStable.load(), 1);
    ASSERT_FALSE(reports.empty());
    // Depth 3 is the last iteration reported before the moving clock ends the search.
    EXPECT_EQ(reports.back().depth, 3);
}

TEST_F(DriverTest, PonderingIgnoresTheTimeRulesUntilMaxDepth) {
    settings.maxDepth = 5;
    for (u32 step : {7000u, 0u}) {
        reports.clear();
        fakeStep = step;
        setRoot("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -");
        ponderState.store(2);
        run(1, 10, 1);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().depth, 5);
        // With 7 s steps the time is flagged as used, yet the pondering search still reaches depth
        // 5; with a still clock the flag stays clear, so the end at maxDepth does not set it.
        EXPECT_EQ(timeUpFlag.load(), step ? 1 : 0) << "the end at maxDepth does not set it";
    }
}

TEST_F(DriverTest, DeepIterationsAnnounceTheirDepthBeforeTheThreatProbe) {
    settings.maxDepth = 13;
    setRoot("k7/8/8/p7/P7/8/8/K7 w - -");
    run(0, 13, 1);
    // A fixed-depth run makes one iteration, so only 13 is announced; with rootThreatProbe at 0
    // the same search announces nothing.
    EXPECT_EQ(depthStarts, std::vector<int>{13});
    depthStarts.clear();
    settings.rootThreatProbe = 0;
    setRoot("k7/8/8/p7/P7/8/8/K7 w - -");
    run(0, 13, 1);
    EXPECT_TRUE(depthStarts.empty());
}

}  // namespace
