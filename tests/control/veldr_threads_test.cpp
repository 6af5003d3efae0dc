// The library's operations on an initialised engine (whose worker pool runs):
// whole searches through the operation table, the wait of a ponder or
// infinite search, set-up, and the promotion letter of a played move.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "engine/control/settings.h"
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

TEST_F(VeldrThreadsTest, SetPositionRefusesBadTextAndKeepsTheRoot) {
    ASSERT_EQ(ops.setPosition(MATE_IN_ONE), 0);
    u64 key = rootNode.hashKey;
    const char* bad[] = {"", "8/8/8/8/8/8/8/8 w - -", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq -",
                         "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -"};
    for (const char* fen : bad) {
        EXPECT_EQ(ops.setPosition(fen), -1) << fen;
        EXPECT_EQ(rootNode.hashKey, key) << fen;
    }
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
        for (int i = 0; i < 500 && !searchEnded(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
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

}  // namespace
