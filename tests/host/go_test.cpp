// go, think and bestmove: the go parameters as the think command carries
// them, the search request on a fake engine (limits, MultiPV, the book, the
// fallbacks that keep bestmove legal) and the bestmove line.
#include "host/go.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/position/position.h"
#include "host/book.h"
#include "host/mailbox.h"
#include "host/options.h"
#include "host/position.h"
#include "host/reports.h"
#include "host/tablebase.h"
#include "host/ucitodll.h"
#include "support/fake_engine.h"
#include "support/hostlines.h"
#include "support/process.h"

namespace {

// The think command's numbers for a request, as cmdGo posts them.
std::string thinkText(const SearchRequest& r) {
    // The text has the same eight fields as the think command: mode, limit type, the two times,
    // moves to go, the two increments and a closing 0. At most eight ints plus the spaces stay
    // well under 128 bytes.
    char text[128];
    std::snprintf(text, sizeof text, "think %d %d %d %d %d %d %d 0", r.mode, r.limitType, r.whiteTime, r.blackTime,
                  r.movesToGo, r.whiteIncrement, r.blackIncrement);
    return text;
}

// Reads only the first four letters, so no promotion letter is ever taken. File is the letter
// minus 'a' and rank the digit minus '1': "e2e4" gives squareAt(1, 4) to squareAt(3, 4).
Move coordinate(const char* text) {
    return moveOf(squareAt(text[1] - '1', text[0] - 'a'), squareAt(text[3] - '1', text[2] - 'a'));
}

class Go : public PlayTest {};

TEST_F(Go, ParametersBecomeTheThinkCommand) {
    struct Case {
        const char* line;
        const char* think;
        std::vector<std::string> errors;
    };
    // Clock times reach the command in whole seconds, truncated: 61999 becomes 61, 999 becomes 0.
    // A value past int is held to int first, so 99999999999 gives 2147483. Movetime stays in
    // milliseconds, depth wins over movetime, movetime wins over the clock, and infinite overrides
    // depth with fixed times of 60. Unknown or wrongly cased keywords are skipped, and an
    // unsupported or unfinished one prints an error while the rest of the line still counts.
    const std::vector<Case> cases = {
        {"go", "think 0 6 0 0 0 0 0 0", {}},
        {"go wtime 61999 btime 1500 winc 999 binc 1000", "think 0 6 61 1 0 0 1 0", {}},
        {"go wtime -5000", "think 0 6 0 0 0 0 0 0", {}},
        {"go wtime 300000 btime 290000 winc 2000 binc 3000 movestogo 40", "think 0 6 300 290 40 2 3 0", {}},
        {"go movetime 2500", "think 0 4 2500 2500 0 0 0 0", {}},
        {"go depth 7", "think 0 0 7 7 0 0 0 0", {}},
        {"go movetime 2500 depth 7", "think 0 0 7 7 0 0 0 0", {}},
        {"go depth 5 wtime 60000 btime 60000", "think 0 0 5 5 0 0 0 0", {}},
        {"go movetime 1000 wtime 60000 btime 60000", "think 0 4 1000 1000 0 0 0 0", {}},
        {"go depth 5 infinite wtime 60000", "think 2 1 60 60 0 0 0 0", {}},
        {"go infinite", "think 2 1 60 60 0 0 0 0", {}},
        {"go ponder wtime 60000 btime 60000", "think 1 6 60 60 0 0 0 0", {}},
        {"go wtime 99999999999", "think 0 6 2147483 0 0 0 0 0", {}},
        {"go searchmoves e2e4 d2d4 depth 5",
         "think 0 0 5 5 0 0 0 0",
         {"info string Error (unsupported option searchmoves): go searchmoves e2e4 d2d4 depth 5"}},
        {"go mate 3", "think 0 6 0 0 0 0 0 0", {"info string Error (unsupported option mate): go mate 3"}},
        {"go nodes 1000 movestogo 20",
         "think 0 6 0 0 20 0 0 0",
         {"info string Error (unsupported option nodes): go nodes 1000 movestogo 20"}},
        {"go depth", "think 0 6 0 0 0 0 0 0", {"info string Error (missing argument): go depth"}},
        {"go movetime 900 depth",
         "think 0 4 900 900 0 0 0 0",
         {"info string Error (missing argument): go movetime 900 depth"}},
        {"go mate", "think 0 6 0 0 0 0 0 0", {"info string Error (missing argument): go mate"}},
        {"go Depth 5 DEPTH 6", "think 0 6 0 0 0 0 0 0", {}},
        {"go wtime 5000 wtime", "think 0 6 5 0 0 0 0 0", {"info string Error (missing argument): go wtime 5000 wtime"}},
    };
    // Each case checks both the request parseGo returns and every line it printed while parsing.
    for (const Case& c : cases) {
        Tokens t(c.line);
        SearchRequest request;
        std::vector<std::string> out = capturedLines([&] { request = parseGo(c.line, t.tokens, t.count); });
        EXPECT_EQ(thinkText(request), c.think) << c.line;
        EXPECT_EQ(out, c.errors) << c.line;
    }
}

// Values outside a keyword's bounds are not taken: the earlier value stays.
TEST_F(Go, ValuesOutOfBoundsNeverReachTheThinkCommand) {
    // A rejected value is silent: no error line is printed. Movetime 0 is refused too, so the
    // limit type stays 6.
    const char* const cases[][2] = {
        {"go winc -1000 binc -5000", "think 0 6 0 0 0 0 0 0"},
        {"go winc -999", "think 0 6 0 0 0 0 0 0"},
        {"go movestogo -1", "think 0 6 0 0 0 0 0 0"},
        {"go depth -3", "think 0 6 0 0 0 0 0 0"},
        {"go movetime 0", "think 0 6 0 0 0 0 0 0"},
        {"go movetime 700 movetime -5", "think 0 4 700 700 0 0 0 0"},
        {"go depth 4 depth -1", "think 0 0 4 4 0 0 0 0"},
    };
    for (const auto& c : cases) {
        Tokens t(c[0]);
        SearchRequest request;
        std::vector<std::string> out = capturedLines([&] { request = parseGo(c[0], t.tokens, t.count); });
        EXPECT_EQ(thinkText(request), c[1]) << c[0];
        EXPECT_TRUE(out.empty()) << c[0];
    }
}

TEST_F(Go, TheContemptComesFromTheOptionAndInfiniteClearsIt) {
    struct Case {
        const char* option;
        const char* line;
        int contempt;
    };
    // The option is held to -500..500, even for a text past the int range, and an infinite search
    // sets the contempt to 0 whatever the option says.
    const Case cases[] = {
        {"35", "go depth 3", 35},          {"35", "go infinite", 0},
        {"2147483647", "go depth 3", 500}, {"-2147483648", "go depth 3", -500},
        {"-500", "go depth 3", -500},      {"99999999999999", "go", 500},
    };
    for (const Case& c : cases) {
        optionSet("Contempt", c.option);
        Tokens t(c.line);
        parseGo(c.line, t.tokens, t.count);
        EXPECT_EQ(hostSettings.contempt, c.contempt) << c.option << " " << c.line;
    }
}

TEST_F(Go, PrepareClearsTheStopStateAndTheBestLine) {
    // Each value is set to something other than what goPrepare leaves, so every check below shows
    // goPrepare itself reset it.
    lastPv[0].store(coordinate("e2e4"));
    lastPv[1].store(coordinate("e7e5"));
    pendingStop.store(true);
    stopWaitsForMove.store(false);
    reportedNodes.store(123456);
    goPrepare();
    EXPECT_EQ(lastPv[0].load(), NO_MOVE);
    EXPECT_EQ(lastPv[1].load(), NO_MOVE);
    EXPECT_FALSE(pendingStop.load());
    EXPECT_TRUE(stopWaitsForMove.load());
    EXPECT_EQ(reportedNodes.load(), 0u) << "the first depth line must not show the last search's nodes";
    EXPECT_EQ(fakeEngine.clearStopCalls, 1);
}

// Runs one request with the fake engine's search reporting variation pv
// (a null first move: the search reports nothing).
std::vector<std::string> think(int mode, std::vector<Move> pv, int score = 30) {
    // The fake search reports one line at the given score through pvReport, the same path a real
    // search's report takes.
    fakeEngine.search = [pv, score] {
        if (pv.empty()) return;
        std::vector<Move> line = pv;
        // The line is passed without a length, so the NO_MOVE appended here ends it.
        line.push_back(NO_MOVE);
        pvReport(0, 1, score, 10, 0, line.data(), 0);
    };
    // The stop state and the best line are reset first, as a real go does before the search.
    goPrepare();
    return capturedLines([&] { thinkRun(mode, 6, 60, 0, 2, 0); });
}

TEST_F(Go, TheSearchsBestLineGivesBestmoveAndPonder) {
    setHostPosition(nullptr);
    std::vector<std::string> out = think(0, {coordinate("e2e4"), coordinate("e7e5"), coordinate("g1f3")});
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "bestmove e2e4 ponder e7e5");
    // thinkRun hands its five numbers after the mode to the engine unchanged, with one line of
    // MultiPV.
    EXPECT_EQ(fakeEngine.limits, (std::vector<int>{6, 60, 0, 2, 0}));
    EXPECT_EQ(fakeEngine.thinkMultiPv, 1);
    EXPECT_EQ(fakeEngine.thinkMode, 0);

    // A line of one move gives no ponder move.
    out = think(2, {coordinate("d2d4")});
    EXPECT_EQ(out.back(), "bestmove d2d4");
    EXPECT_EQ(fakeEngine.thinkMode, 2);
}

// What bestmove says when the engine's line is missing or does not fit.
TEST_F(Go, BestmoveIsAlwaysALegalMove) {
    struct Case {
        const char* fen;
        std::vector<const char*> pv;
        const char* expected;  // null: the root's first legal move
    };
    // The cases are: no line, an illegal first move, a legal first move followed by a second one
    // that is illegal after it, a third move that goes unused, and a king move into the rook's
    // attack on rank 2. In the last, e1d2 is illegal, so bestmove is e1e2.
    const std::vector<Case> cases = {
        {nullptr, {}, nullptr},
        {nullptr, {"e2e5"}, nullptr},
        {nullptr, {"e2e4", "e2e4"}, "bestmove e2e4"},
        {nullptr, {"e2e4", "d7d6", "a1a8"}, "bestmove e2e4 ponder d7d6"},
        {"4k3/8/8/8/8/8/4r3/4K3 w - - 0 1", {"e1d2"}, "bestmove e1e2"},
    };
    for (const Case& c : cases) {
        setHostPosition(c.fen);
        std::vector<Move> pv;
        for (const char* text : c.pv) pv.push_back(coordinate(text));
        std::vector<std::string> out = think(0, pv);
        ASSERT_FALSE(out.empty());
        std::string expected = c.expected ? c.expected : "bestmove " + rootMoveText(firstLegalRootMove());
        EXPECT_EQ(out.back(), expected);
        // Characters 9 to 12 are the move after "bestmove ", and the host must find that move at
        // the root.
        EXPECT_NE(findMoveByText(out.back().substr(9, 4).c_str()), NO_MOVE) << out.back();
    }
}

TEST_F(Go, WithoutALegalMoveBestmoveIsE1e1) {
    // Black's king on a8 has no legal move, since the queen on b6 covers a7, b7 and b8.
    setHostPosition("k7/8/1Q6/8/8/8/8/4K3 b - - 0 1");
    std::vector<std::string> out = think(0, {coordinate("a8a7")});
    EXPECT_EQ(out, std::vector<std::string>{"bestmove e1e1"});
    EXPECT_EQ(fakeEngine.thinkCalls, 0) << "a normal search has nothing to search";
    EXPECT_EQ(multiPvCount.load(), 0);

    // An infinite search still reaches the engine once, with a MultiPV of 0.
    out = think(2, {coordinate("a8a7")});
    EXPECT_EQ(out.back(), "bestmove e1e1") << "an infinite search waits for its stop, then answers";
    EXPECT_EQ(fakeEngine.thinkCalls, 1);
    EXPECT_EQ(fakeEngine.thinkMultiPv, 0);

    // With no position ready, the answer is e1e1 before anything is searched.
    hostPositionReady.store(false);
    EXPECT_EQ(think(0, {}), std::vector<std::string>{"bestmove e1e1"}) << "no position at all";
}

// A root without a legal move never reports, so nothing may hold a stop back:
// neither one asked for before thinkRun has counted the moves nor one during
// the search.
TEST_F(Go, WithoutALegalMoveAStopIsNotHeldBack) {
    setHostPosition("k7/8/1Q6/8/8/8/8/4K3 b - - 0 1");
    // The StopRequest test in the mailbox tests shows that after goPrepare a stop with no best
    // move is only marked pending. Here the engine must still have seen one stop inside the search
    // in both orders, so thinkRun cannot leave a stop pending when the root has no legal move.
    for (bool stopFirst : {true, false}) {
        installFakeEngine();
        int stopsInSearch = -1;
        fakeEngine.search = [&] {
            if (!stopFirst) stopRequest();
            stopsInSearch = fakeEngine.stopCalls.load();
        };
        goPrepare();
        if (stopFirst) stopRequest();
        std::vector<std::string> out = capturedLines([] { thinkRun(2, 1, 60, 0, 0, 0); });
        EXPECT_EQ(stopsInSearch, 1) << (stopFirst ? "stop first" : "stop during the search");
        EXPECT_EQ(out, std::vector<std::string>{"bestmove e1e1"});
    }
}

TEST_F(Go, MultiPvIsHeldToTheLegalMovesAndItsRange) {
    struct Case {
        const char* fen;
        const char* multiPv;
        int lines;
    };
    // MultiPV is held between 1 and the number of legal moves, and to MAX_MULTIPV. The rook
    // position has three legal moves and the start position twenty. The crowded position expects
    // MAX_MULTIPV, so its cap lies below both 80 and its number of legal moves.
    const Case cases[] = {
        {"4k3/8/8/8/8/8/4r3/4K3 w - - 0 1", "4", 3},
        {nullptr, "80", 20},
        {"R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1", "80", MAX_MULTIPV},
        {nullptr, "0", 1},
        {nullptr, "-7", 1},
        {nullptr, "3", 3},
    };
    for (const Case& c : cases) {
        setHostPosition(c.fen);
        optionSet("MultiPV", c.multiPv);
        think(0, {});
        EXPECT_EQ(fakeEngine.thinkMultiPv, c.lines) << c.multiPv;
        EXPECT_EQ(multiPvCount.load(), c.lines) << c.multiPv;
    }
}

TEST_F(Go, BestmoveTextsTakeTheirLettersFromTheRoot) {
    struct Case {
        const char* fen;
        Move best;
        Move ponder;
        const char* expected;
    };
    // Promotion letters come from the matching root move, and for the ponder move from the
    // position after the best move: b7b8 becomes b7b8q and a2a1 becomes a2a1q. The underpromotion
    // flag added to the target gives b7b8n. A ponder move from NO_SQUARE prints no ponder, and
    // NO_MOVE as the best move prints e1e1.
    const Case cases[] = {
        {nullptr, coordinate("e2e4"), coordinate("e7e5"), "bestmove e2e4 ponder e7e5"},
        {nullptr, coordinate("g1f3"), NO_MOVE, "bestmove g1f3"},
        {nullptr, NO_MOVE, NO_MOVE, "bestmove e1e1"},
        {"4k3/1P6/8/8/8/8/p7/4K3 w - - 0 1", coordinate("b7b8"), coordinate("a2a1"), "bestmove b7b8q ponder a2a1q"},
        {"4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", moveOf(0x61, 0x71 + UNDERPROMOTE_KNIGHT), moveOf(NO_SQUARE, 0),
         "bestmove b7b8n"},
    };
    for (const Case& c : cases) {
        setHostPosition(c.fen);
        EXPECT_EQ(capturedLines([&] { bestmoveReport(c.best, c.ponder); }), std::vector<std::string>{c.expected});
    }
}

// A book of one or more records, written in key-byte order.
struct BookFile {
    // The folder is declared before name, so its path already exists when the constructor's
    // initializer uses it.
    TemporaryFolder folder;
    std::string name;
    BookFile(std::vector<std::pair<u64, Move>> records) : name(folder.path + "/test.bin") {
        std::vector<std::vector<u8>> bytes;
        for (auto [key, move] : records) {
            std::vector<u8> record(BOOK_ENTRY_BYTES);
            // The key goes in lowest byte first: byte i holds bits 8i to 8i+7.
            for (int i = 0; i < 8; i++) record[i] = (u8)(key >> (8 * i));
            // The move takes bytes 8 and 9, low byte first. Bytes 10 and 11 hold the value 1000 in
            // the same order.
            record[8] = (u8)move;
            record[9] = (u8)(move >> 8);
            record[10] = (u8)(1000 & 0xFF);
            record[11] = (u8)(1000 >> 8);
            bytes.push_back(record);
        }
        // The records are sorted with the book's own compareBookKey, so the file matches the
        // key-byte order the book expects.
        std::sort(bytes.begin(), bytes.end(), [](const std::vector<u8>& a, const std::vector<u8>& b) {
            return compareBookKey(a.data(), b.data()) < 0;
        });
        FILE* file = std::fopen(name.c_str(), "wb");
        for (const std::vector<u8>& record : bytes) std::fwrite(record.data(), 1, record.size(), file);
        std::fclose(file);
    }
};

// Plays the moves from the start position as a position command would and returns the root's hash
// key. The host stays at that position afterwards, which the learning test relies on when it calls
// keyAfter only to set the position.
u64 keyAfter(const char* moves) {
    std::string line = std::string("position startpos moves ") + moves;
    Tokens t(line);
    PositionText text;
    readPositionTokens(t.tokens, t.count, &text);
    capturedLines([&] { playPosition(&text, true, t.tokens, t.count); });
    return rootNode.hashKey;
}

class GoBook : public Go {
   protected:
    // Closes the book and empties the learning list, so no book or recorded moves carry over into
    // the next test.
    void TearDown() override {
        book.open(nullptr, false);
        learningList.reset();
    }
};

TEST_F(GoBook, ABookMoveIsPlayedAtOnceInANormalSearchOnly) {
    setHostPosition(nullptr);
    BookFile file({{rootNode.hashKey, coordinate("d2d4")}});
    book.open(file.name.c_str(), false);
    ASSERT_NE(book.file, nullptr);
    optionSet("OwnBook", "true");
    learningList.reset();

    // In a normal search the book move is answered at once with a depth-0 info line. The engine is
    // never called, and the move joins the learning list.
    std::vector<std::string> out = think(0, {coordinate("e2e4")});
    std::vector<std::string> expected = {"info score cp 0 depth 0 nodes 0 nps 0 tbhits 0 time 0 hashfull 0 pv  d2d4",
                                         "bestmove d2d4"};
    EXPECT_EQ(out, expected);
    EXPECT_EQ(fakeEngine.thinkCalls, 0);
    EXPECT_EQ(learningList.count, 1);
    EXPECT_EQ(learningList.moves[0], coordinate("d2d4"));

    // A ponder or infinite search ignores the book and searches, so the engine is called once for
    // each.
    for (int mode : {1, 2}) {
        out = think(mode, {coordinate("e2e4")});
        EXPECT_EQ(out.back(), "bestmove e2e4") << "mode " << mode;
    }
    EXPECT_EQ(fakeEngine.thinkCalls, 2);

    optionSet("OwnBook", "false");
    EXPECT_EQ(think(0, {coordinate("e2e4")}).back(), "bestmove e2e4");
}

TEST_F(GoBook, ABookMoveThatIsNotLegalIsIgnored) {
    setHostPosition(nullptr);
    BookFile file({{rootNode.hashKey, coordinate("e2e5")}});
    book.open(file.name.c_str(), false);
    optionSet("OwnBook", "true");
    // The book's e2e5 is not legal, so the search runs and its move is played.
    EXPECT_EQ(think(0, {coordinate("c2c4")}).back(), "bestmove c2c4");
    EXPECT_EQ(fakeEngine.thinkCalls, 1);
}

TEST_F(GoBook, AClearScoreAfterTwoBookMovesWritesTwoLearningRecords) {
    u64 start = keyAfter("");
    u64 afterTwo = keyAfter("e2e4 e7e5");
    BookFile file({{start, coordinate("e2e4")}, {afterTwo, coordinate("g1f3")}});
    // The second argument true opens the book with learning, which the .lrn file checked below
    // depends on.
    book.open(file.name.c_str(), true);
    optionSet("OwnBook", "true");
    learningList.reset();

    keyAfter("");
    EXPECT_EQ(think(0, {}).back(), "bestmove e2e4");
    keyAfter("e2e4 e7e5");
    EXPECT_EQ(think(0, {}).back(), "bestmove g1f3");
    EXPECT_EQ(learningList.count, 2);
    keyAfter("e2e4 e7e5 g1f3 b8c6");
    // The position after b8c6 is not in the book, so the search runs, and its score of 300 empties
    // the learning list.
    EXPECT_EQ(think(0, {coordinate("f1b5")}, 300).back(), "bestmove f1b5");
    EXPECT_EQ(learningList.count, 0);

    FILE* learned = std::fopen((file.name + ".lrn").c_str(), "rb");
    ASSERT_NE(learned, nullptr);
    u8 bytes[64];
    size_t size = std::fread(bytes, 1, sizeof bytes, learned);
    std::fclose(learned);
    // Exactly two records were written, each LEARNING_RECORD_BYTES long, in the order the book
    // moves were played.
    ASSERT_EQ(size, 2u * LEARNING_RECORD_BYTES);
    for (int i = 0; i < 2; i++) {
        LearningRecord record;
        ASSERT_TRUE(copyLearningRecord(&record, bytes + i * LEARNING_RECORD_BYTES));
        EXPECT_EQ(record.result, 1);
        EXPECT_EQ(record.key, i == 0 ? start : afterTwo);
    }
}

}  // namespace
