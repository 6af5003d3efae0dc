// The search reports: move texts, score lines with mate distances and the
// contempt taken out, MultiPV blocks, current-move numbering and the stop
// that waits for the first best move.
#include "host/reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/go.h"
#include "host/mailbox.h"
#include "host/options.h"
#include "host/position.h"
#include "host/tablebase.h"
#include "host/ucitodll.h"
#include "support/fake_engine.h"

namespace {

// Reads only the first four characters: text[1] and text[3] are the ranks and text[0] and text[2]
// are the files, passed to squareAt as (rank, file), so "e2e4" becomes squareAt(1, 4) to
// squareAt(3, 4). A promotion letter in the text is ignored.
Move coordinate(const char* text) {
    int from = squareAt(text[1] - '1', text[0] - 'a');
    int to = squareAt(text[3] - '1', text[2] - 'a');
    return moveOf(from, to);
}

// A variation from coordinate texts, ended by NO_MOVE.
std::vector<Move> line(std::initializer_list<const char*> texts) {
    std::vector<Move> moves;
    for (const char* text : texts) moves.push_back(coordinate(text));
    moves.push_back(NO_MOVE);
    return moves;
}

// The letter argument is the moving piece's letter. Only a pawn that reaches its own last rank
// gets a suffix: 'P' on the eighth or 'p' on the first gets q, but 'P' on a1 or 'R' on a8 gets
// none. Underpromotions offset the to-square by an UNDERPROMOTE constant, added for white and
// subtracted for black. NO_MOVE prints as "e1e1".
TEST(MoveText, CoordinatesWithALowerCasePromotionLetter) {
    struct Case {
        Move move;
        char letter;
        const char* text;
    };
    const Case cases[] = {
        {coordinate("e2e4"), 'P', "e2e4"},
        {coordinate("e7d8"), 'P', "e7d8q"},
        {coordinate("e6e7"), 'P', "e6e7"},
        {coordinate("a2a1"), 'p', "a2a1q"},
        {coordinate("a2a1"), 'P', "a2a1"},
        {coordinate("a7a8"), 'R', "a7a8"},
        {moveOf(0x64, 0x74 + UNDERPROMOTE_ROOK), 'P', "e7e8r"},
        {moveOf(0x64, 0x74 + UNDERPROMOTE_BISHOP), 'P', "e7e8b"},
        {moveOf(0x64, 0x73 + UNDERPROMOTE_KNIGHT), 'P', "e7d8n"},
        {moveOf(0x11, 0x01 - UNDERPROMOTE_KNIGHT), 'p', "b2b1n"},
        {moveOf(0x10, 0x00 - UNDERPROMOTE_ROOK), 'p', "a2a1r"},
        {moveOf(0x10, 0x01 - UNDERPROMOTE_BISHOP), 'p', "a2b1b"},
        {coordinate("e1g1"), 'K', "e1g1"},
        {NO_MOVE, 0, "e1e1"},
    };
    for (const Case& c : cases) {
        // The longest text, such as "e7d8q", needs six bytes including the terminator.
        char text[8];
        moveToText(text, c.move, c.letter);
        EXPECT_STREQ(text, c.text);
    }
}

class Reports : public ::testing::Test {
   protected:
    HostStateGuard hostState;
    // Zeroes the tablebase-hit and node counters and clears any pending stop, because the expected
    // lines below print those values.
    void SetUp() override {
        preparePlayTest();
        setHostPosition(nullptr);
        tbhits.store(0);
        reportedNodes.store(0);
        pendingStop.store(false);
    }
};

// Contempt is taken out of ordinary scores: 120 with contempt 20 prints cp 100. A score of 0 stays
// 0, and -8979 prints cp -8999. Mate scores are left as they are and printed as mate distances:
// 9000 gives mate 499, MAX_SCORE - 2 gives mate 1, and -9996 gives mate -1. nps is nodes per
// second of elapsed time, so 1000 nodes in 3 ms gives 333333, and 0 ms gives 0. hashfull 1500 is
// capped to 1000.
TEST_F(Reports, ScoreLinesPrintMateDistancesAndTakeOutTheContempt) {
    struct Case {
        int contempt;
        int score;
        int elapsedMs;
        int hashfull;
        int kept;  // lastScore afterwards
        const char* expected;
    };
    const Case cases[] = {
        {20, 120, 500, 10, 100,
         "info score cp 100 depth 5 nodes 1000 nps 2000 tbhits 3 time 500 hashfull 10 pv  e2e4 e7e5"},
        {20, 0, 500, 10, 0, "info score cp 0 depth 5 nodes 1000 nps 2000 tbhits 3 time 500 hashfull 10 pv  e2e4 e7e5"},
        {20, -8979, 3, 0, -8999,
         "info score cp -8999 depth 5 nodes 1000 nps 333333 tbhits 3 time 3 hashfull 0 pv  e2e4 e7e5"},
        {20, 9000, 0, 1500, 9000,
         "info score mate 499 depth 5 nodes 1000 nps 0 tbhits 3 time 0 hashfull 1000 pv  e2e4 e7e5"},
        {0, MAX_SCORE - 2, 1, 0, 9997,
         "info score mate 1 depth 5 nodes 1000 nps 1000000 tbhits 3 time 1 hashfull 0 pv  e2e4 e7e5"},
        {0, -9996, 1, 0, -9996,
         "info score mate -1 depth 5 nodes 1000 nps 1000000 tbhits 3 time 1 hashfull 0 pv  e2e4 e7e5"},
        {-30, -9000, 1, 0, -9000,
         "info score mate -499 depth 5 nodes 1000 nps 1000000 tbhits 3 time 1 hashfull 0 pv  e2e4 e7e5"},
    };
    std::vector<Move> pv = line({"e2e4", "e7e5"});
    for (const Case& c : cases) {
        // The nodes and tablebase hits are set again before each case, so every case starts from
        // the same counts.
        hostSettings.contempt = c.contempt;
        nodesReport(1000);
        tbhits.store(3);
        std::vector<std::string> out =
            capturedLines([&] { pvReport(0, 5, c.score, c.elapsedMs, c.hashfull, pv.data(), 0); });
        EXPECT_EQ(out, std::vector<std::string>{c.expected}) << c.score;
        EXPECT_EQ(lastScore.load(), c.kept) << c.score;
    }
}

// Under go infinite the contempt of 25 is not subtracted, so a score of 40 prints as cp 40.
TEST_F(Reports, AnInfiniteGoPrintsScoresWithoutTheContempt) {
    optionSet("Contempt", "25");
    char go[] = "go", infinite[] = "infinite";
    char* tokens[] = {go, infinite};
    // parseGo takes both the whole command text and its tokens, two of them here.
    parseGo("go infinite", tokens, 2);
    std::vector<Move> pv = line({"d2d4"});
    std::vector<std::string> out = capturedLines([&] { pvReport(0, 1, 40, 0, 0, pv.data(), 0); });
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rfind("info score cp 40 ", 0), 0u) << out[0];
}

// Each move is played on the host position so the next move's piece is known. The white pawn's
// b7b8 and, after it, the black pawn's g2g1 both get q, and the king move e1d2 gets none.
TEST_F(Reports, TheVariationIsPlayedOutForItsLetters) {
    setHostPosition("8/1P6/8/7k/8/8/6p1/4K3 w - - 0 1");
    std::vector<Move> pv = line({"b7b8", "g2g1", "e1d2"});
    std::vector<std::string> out = capturedLines([&] { pvReport(0, 3, 50, 0, 0, pv.data(), 0); });
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "info score cp 50 depth 3 nodes 0 nps 0 tbhits 0 time 0 hashfull 0 pv  b7b8q g2g1q e1d2");
}

TEST_F(Reports, AVariationEndsAtItsNineteenthMoveOrAtAMoveThatDoesNotFit) {
    std::vector<Move> shuffle;
    const char* cycle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    // Twenty-four knight moves that shuffle out and back, longer than the printed limit.
    for (int i = 0; i < 24; i++) shuffle.push_back(coordinate(cycle[i % 4]));
    shuffle.push_back(NO_MOVE);
    std::vector<std::string> out = capturedLines([&] { pvReport(0, 9, 10, 0, 0, shuffle.data(), 0); });
    ASSERT_EQ(out.size(), 1u);
    std::string text = out[0].substr(out[0].find(" pv ") + 4);
    // Each printed move takes five characters (a space and four letters), so exactly 19 moves come
    // out. The 19th is cycle[18 % 4], which is f3g1.
    EXPECT_EQ(text.size(), 19u * 5) << text;
    EXPECT_EQ(text.substr(text.size() - 5), " f3g1");

    // After e2e4 e7e5, the move e4e5 does not fit the position, so printing stops before it and
    // g8f6 after it is never reached.
    std::vector<Move> broken = line({"e2e4", "e7e5", "e4e5", "g8f6"});
    out = capturedLines([&] { pvReport(0, 9, 10, 0, 0, broken.data(), 0); });
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].substr(out[0].find(" pv ")), " pv  e2e4 e7e5");
}

TEST_F(Reports, MultiPvPrintsOneBlockWhenAnIterationsLastLineArrives) {
    multiPvCount.store(3);
    nodesReport(5000);
    std::vector<Move> first = line({"e2e4", "e7e5"}), second = line({"d2d4"}), third = line({"g1f3"});
    std::vector<std::string> out = capturedLines([&] {
        pvReport(0, 6, 30, 1000, 5, first.data(), 0);
        pvReport(1, 6, 20, 1000, 5, second.data(), 0);
    });
    EXPECT_TRUE(out.empty());
    out = capturedLines([&] { pvReport(2, 6, 9990, 1000, 5, third.data(), 0); });
    std::vector<std::string> expected = {
        "info depth 6 nodes 5000 nps 5000 tbhits 0 time 1000 hashfull 5",
        "info score cp 30 multipv 1 pv  e2e4 e7e5",
        "info score cp 20 multipv 2 pv  d2d4",
        "info score mate 4 multipv 3 pv  g1f3",
    };
    EXPECT_EQ(out, expected);
    EXPECT_EQ(lastPv[0].load(), coordinate("e2e4")) << "bestmove belongs to line 0";
    EXPECT_EQ(lastPv[1].load(), coordinate("e7e5"));
    EXPECT_EQ(lastScore.load(), 30);
}

TEST_F(Reports, LinesOutsideTheTableAndNullVariationsAreDropped) {
    multiPvCount.store(1);
    std::vector<Move> pv = line({"e2e4"});
    lastPv[0].store(NO_MOVE);
    std::vector<std::string> out = capturedLines([&] {
        // An index below zero or at MAX_MULTIPV, or a null variation, prints nothing and leaves
        // lastPv alone.
        pvReport(-1, 1, 0, 0, 0, pv.data(), 0);
        pvReport(MAX_MULTIPV, 1, 0, 0, 0, pv.data(), 0);
        pvReport(0, 1, 0, 0, 0, nullptr, 0);
    });
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(lastPv[0].load(), NO_MOVE);
}

TEST_F(Reports, AWaitingStopIsMadeAtTheFirstReport) {
    goPrepare();
    // A stop that comes before any best move exists is only recorded in pendingStop.
    capturedLines([] { stopRequest(); });
    EXPECT_TRUE(pendingStop.load());
    EXPECT_EQ(fakeEngine.stopCalls.load(), 0) << "no stop before a best move";
    std::vector<Move> pv = line({"e2e4"});
    // The first report supplies a best move, so the recorded stop is passed to the engine exactly
    // once.
    capturedLines([&] { pvReport(0, 1, 0, 0, 0, pv.data(), 0); });
    EXPECT_EQ(fakeEngine.stopCalls.load(), 1);
}

TEST_F(Reports, CurrentMovesAreNumberedWithinEachPass) {
    struct Step {
        int depth;
        const char* move;  // null: a depth announcement
        int flags;
        const char* expected;
    };
    // A depth announcement prints the node count and restarts numbering at 1. A new move takes the
    // next number. The same move again, here with flags 0x80, keeps its number. When the pass's
    // first move e2e4 comes back, a new pass begins, so c2c4 is then number 2.
    const Step steps[] = {
        {4, nullptr, 0, "info depth 4 nodes 777"},
        {4, "e2e4", 0, "info currmove e2e4 currmovenumber 1"},
        {4, "d2d4", 0, "info currmove d2d4 currmovenumber 2"},
        {4, "d2d4", 0x80, "info currmove d2d4 currmovenumber 2"},
        {4, "g1f3", 0, "info currmove g1f3 currmovenumber 3"},
        {4, "e2e4", 0, "info currmove e2e4 currmovenumber 1"},
        {4, "c2c4", 0, "info currmove c2c4 currmovenumber 2"},
        {5, nullptr, 0, "info depth 5 nodes 777"},
        {5, "c2c4", 0, "info currmove c2c4 currmovenumber 1"},
    };
    nodesReport(777);
    for (const Step& s : steps) {
        // A move to NO_SQUARE is the marker for a depth announcement.
        Move move = s.move ? coordinate(s.move) : moveOf(0, NO_SQUARE);
        std::vector<std::string> out = capturedLines([&] { currentMoveReport(s.depth, move, s.flags); });
        EXPECT_EQ(out, std::vector<std::string>{s.expected});
    }
}

TEST_F(Reports, CurrentMoveLettersGivePromotionsTheirLetter) {
    struct Case {
        Move move;
        int flags;
        const char* expected;
    };
    // The letter stored in flags from bit 8 upward decides the suffix. Queen and knight letters
    // give q and n, and the king's castling move gets none.
    const Case cases[] = {
        {coordinate("e7e8"), 'Q' << 8, "info currmove e7e8q currmovenumber 1"},
        {coordinate("a2a1"), 'q' << 8, "info currmove a2a1q currmovenumber 1"},
        {moveOf(0x64, 0x74 + UNDERPROMOTE_KNIGHT), 'N' << 8, "info currmove e7e8n currmovenumber 1"},
        {coordinate("e1g1"), 'K' << 8, "info currmove e1g1 currmovenumber 1"},
    };
    for (const Case& c : cases) {
        // Announcing depth 1 first restarts numbering, so every case expects number 1.
        capturedLines([] { currentMoveReport(1, moveOf(0, NO_SQUARE), 0); });
        EXPECT_EQ(capturedLines([&] { currentMoveReport(1, c.move, c.flags); }), std::vector<std::string>{c.expected});
    }
}

TEST_F(Reports, MoreThanAHundredAnnouncedMovesKeepTheirNumbers) {
    capturedLines([] { currentMoveReport(1, moveOf(0, NO_SQUARE), 0); });
    std::vector<std::string> out = capturedLines([] {
        // Consecutive moves differ, so none repeats a number and 110 distinct numbers are
        // expected.
        for (int i = 0; i < 110; i++) currentMoveReport(1, moveOf(i % 8, 0x20 + i), 0);
    });
    ASSERT_EQ(out.size(), 110u);
    // The last number printed is 110, so numbers beyond 100 are neither capped nor wrapped.
    EXPECT_EQ(out.back().substr(out.back().rfind(' ') + 1), "110");
}

}  // namespace
