// Sessions that drive the program through stop, go and ponderhit in close
// order: one legal bestmove for every go, in time, with later commands still
// answered, and nothing on standard error (where sanitizer reports go).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"

namespace {

#ifdef VELDOR_ENGINE_LIBRARY

using Lines = std::vector<std::string>;

const std::string PROGRAM = VELDOR_PROGRAM_PATH;

// Deadlines tell a hang from an answer; they are not speed goals, and hold
// for a sanitizer build on a loaded two-core machine. A search that must be
// stopped never ends by itself (an infinite search, or a fixed depth far out
// of reach), so a stop that is not heard still fails its deadline.
constexpr int STOP_ANSWER_MS = 30000;       // from stop, or a go behind a search, to its bestmove
constexpr int PONDERHIT_ANSWER_MS = 60000;  // from a go ponder with its ponderhit (6 s clocks)
constexpr int READY_MS = 30000;             // isready, which may set the engine up first
constexpr int SEARCH_MS = 60000;            // a small fixed-depth search
constexpr int EXIT_MS = 30000;

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* const AFTER_E4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
const char* const AFTER_E4_E5 = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2";
const char* const STALEMATE = "7k/5Q2/8/8/8/8/8/K7 b - - 0 1";
const char* const MATED = "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1";

bool startsWith(const std::string& line, const std::string& prefix) {
    return line.compare(0, prefix.size(), prefix) == 0;
}

// The move of a bestmove line, which may carry a ponder move after it.
std::string bestMoveOf(const std::string& line) {
    std::istringstream words(line);
    std::string word, move;
    words >> word >> move;
    return move;
}

// Whether move is a legal coordinate move of fen, by the core library's generator.
bool isLegalIn(const char* fen, const std::string& move) {
    ensureEngineReady();
    Position& root = setupFen(fen);
    for (Move legal : pickerMoves(root, true))
        if (moveText(legal) == move) return true;
    return false;
}

// The number after word in an info line; -1 when the word is not there.
long long infoValue(const std::string& line, const std::string& word) {
    std::istringstream words(line);
    std::string token;
    while (words >> token)
        if (token == word && words >> token) return std::stoll(token);
    return -1;
}

// Failures the running test has had so far.
int failuresSoFar() {
    const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
    int failures = 0;
    for (int i = 0; i < result->total_part_count(); i++) failures += result->GetTestPartResult(i).failed();
    return failures;
}

// One run of the program in a fresh folder without a book, its standard
// error kept in a file there. It starts with OwnBook off.
struct Session {
    TemporaryFolder folder;
    std::string errorFile;
    ChildProcess child;
    int failuresBefore = failuresSoFar();

    Session() : errorFile(folder.path + "/stderr.txt") {
        EXPECT_TRUE(processStart(&child, PROGRAM, folder.path, nullptr, errorFile));
        send("setoption name OwnBook value false");
    }
    // A session cut short by a failure is killed at once.
    ~Session() {
        if (child.pid > 0) processWait(&child, 0);
    }

    // Whether the test has failed since this session started: a table's row
    // that failed ends its own session, and the rows after it still run.
    bool failed() const { return failuresSoFar() > failuresBefore; }

    // text goes in one write, so several lines in it arrive together.
    void send(const std::string& text) { EXPECT_TRUE(processWriteLine(&child, text)) << text; }
    Lines readUntil(const std::string& prefix, int timeoutMs) { return processReadUntil(&child, prefix, timeoutMs); }

    // Sends isready and expects readyok in time; the lines before it go to before.
    void sync(Lines* before = nullptr) {
        send("isready");
        Lines lines = readUntil("readyok", READY_MS);
        ASSERT_FALSE(lines.empty()) << "no readyok";
        EXPECT_EQ(lines.back(), "readyok");
        if (before) before->assign(lines.begin(), lines.end() - 1);
    }

    // Reads for ms (the pause that sets up a case) and expects no bestmove.
    void expectNoBestmoveFor(int ms) {
        for (const std::string& line : readUntil("bestmove", ms))
            EXPECT_FALSE(startsWith(line, "bestmove")) << "early: " << line;
    }

    // The lines up to the next bestmove, which must come within ms and carry
    // a legal move of fen (or exactly `expected` when one is given).
    Lines expectBestmove(const char* fen, int ms, const char* expected = nullptr) {
        Lines lines = readUntil("bestmove", ms);
        bool answered = !lines.empty() && startsWith(lines.back(), "bestmove ");
        EXPECT_TRUE(answered) << "no bestmove within " << ms << " ms";
        if (!answered) return lines;
        if (expected) {
            EXPECT_EQ(lines.back(), expected);
        } else {
            EXPECT_TRUE(isLegalIn(fen, bestMoveOf(lines.back()))) << lines.back() << " in " << fen;
        }
        return lines;
    }

    // position startpos and isready are still answered, then quit.
    void finish() {
        if (!failed()) {
            send("position startpos");
            sync();
        }
        quit();
    }

    // quit ends the program with 1 (a session that has failed already is
    // killed), and nothing was written to standard error.
    void quit() {
        if (!failed()) {
            send("quit");
            EXPECT_EQ(processWait(&child, EXIT_MS), 1);
        }
        if (child.pid > 0) processWait(&child, 0);
        std::ifstream errors(errorFile);
        std::string text((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "") << "standard error";
    }
};

TEST(SessionFlow, StopEndsAFixedDepthSearchAtOnce) {
    Session s;
    s.send("setoption name Threads value 2");
    s.sync();
    s.send("position startpos moves e2e4 e7e5");
    s.send("go depth 50");
    s.expectNoBestmoveFor(500);
    s.send("stop");
    s.expectBestmove(AFTER_E4_E5, STOP_ANSWER_MS);
    s.finish();
}

TEST(SessionFlow, ClockTimesDoNotOverrideAFixedDepth) {
    Session s;
    s.sync();
    s.send("position startpos");
    s.send("go depth 5 wtime 60000 btime 60000");
    Lines lines = s.expectBestmove(START, SEARCH_MS);
    for (const std::string& line : lines) {
        if (startsWith(line, "info")) {
            EXPECT_LE(infoValue(line, "depth"), 5) << line;
        }
    }
    s.finish();
}

// Searches that wait for their end at a root without a legal move.
TEST(SessionFlow, StopOrPonderhitAnswersARootWithoutMoves) {
    struct Case {
        const char* fen;
        const char* go;
        const char* end;
        bool oneWrite;  // go and its end in one write
    };
    const Case cases[] = {
        {STALEMATE, "go infinite", "stop", false},
        {MATED, "go ponder wtime 6000 btime 6000", "stop", false},
        {MATED, "go ponder wtime 6000 btime 6000", "ponderhit", false},
        {STALEMATE, "go infinite", "stop", true},
        {MATED, "go infinite", "stop", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fen) + ", " + c.go + ", " + c.end + (c.oneWrite ? " in one write" : ""));
        Session s;
        s.sync();
        s.send(std::string("position fen ") + c.fen);
        if (c.oneWrite) {
            s.send(std::string(c.go) + "\n" + c.end);
        } else {
            s.send(c.go);
            s.expectNoBestmoveFor(500);
            s.send(c.end);
        }
        s.expectBestmove(c.fen, STOP_ANSWER_MS, "bestmove e1e1");
        s.finish();
    }
}

// A go that comes right behind the stop of the search before it, with or
// without an isready between them.
TEST(SessionFlow, GoRightAfterStopGetsItsOwnSearch) {
    const char* const writes[] = {"stop\ngo depth 3", "stop\nisready\ngo depth 3"};
    for (const char* write : writes) {
        SCOPED_TRACE(write);
        Session s;
        s.sync();
        s.send("position startpos");
        bool withIsready = std::string(write).find("isready") != std::string::npos;
        for (int round = 0; round < 10; round++) {
            SCOPED_TRACE("round " + std::to_string(round));
            s.send("go infinite");
            Lines first = s.readUntil("info", READY_MS);
            ASSERT_FALSE(first.empty()) << "no info line";
            s.send(write);
            Lines stopped = s.expectBestmove(START, STOP_ANSWER_MS);
            Lines searched = s.expectBestmove(START, SEARCH_MS);
            if (HasFailure()) return;
            bool depthThree = false;
            for (const std::string& line : searched) depthThree |= infoValue(line, "depth") == 3;
            EXPECT_TRUE(depthThree) << "the second bestmove follows a depth-3 search";
            Lines all = stopped;
            all.insert(all.end(), searched.begin(), searched.end());
            int readyCount = 0;
            for (const std::string& line : all) readyCount += line == "readyok";
            EXPECT_EQ(readyCount, withIsready ? 1 : 0);
        }
        s.finish();
    }
}

// A go that comes while a search runs ends that search as stop ends it, with
// a bestmove of its own, and then searches: whether only a command could end
// the first search (ponder or infinite, before its ponderhit) or it would end
// by itself only far off (a deep fixed depth, a long fixed time, an infinite
// search after its ponderhit). The stop and isready behind it are answered.
TEST(SessionFlow, GoDuringASearchEndsItAndSearches) {
    struct Case {
        const char* moves;  // after position startpos
        const char* fen;
        const char* first;
        const char* beforeSecond;  // sent with the second go, once the first search has written a line
        bool oneWrite;             // the first go and the second in one write
    };
    const Case cases[] = {
        {"", START, "go infinite", "", false},
        {" moves e2e4", AFTER_E4, "go ponder wtime 6000 btime 6000", "", false},
        {"", START, "go infinite", "", true},
        {" moves e2e4", AFTER_E4, "go ponder wtime 6000 btime 6000\nponderhit", "", false},
        {"", START, "go depth 9", "", true},
        {"", START, "go depth 50", "", false},
        {"", START, "go movetime 600000", "", false},
        {"", START, "go infinite", "ponderhit\n", false},
    };
    // Each row reports its own failure; the rows after a failed one still run.
    auto runRow = [](const Case& c) {
        Session s;
        s.sync();
        s.send(std::string("position startpos") + c.moves);
        if (c.oneWrite) {
            s.send(std::string(c.first) + "\ngo depth 1");
        } else {
            s.send(c.first);
            ASSERT_FALSE(s.readUntil("info", READY_MS).empty()) << "no info line";
            s.send(std::string(c.beforeSecond) + "go depth 1");
        }
        Lines first = s.expectBestmove(c.fen, STOP_ANSWER_MS);
        if (s.failed()) return;
        for (const std::string& line : first) EXPECT_NE(infoValue(line, "depth"), 1) << "before the first bestmove";
        Lines second = s.expectBestmove(c.fen, SEARCH_MS);
        bool depthOne = false;
        for (const std::string& line : second) depthOne |= infoValue(line, "depth") == 1;
        EXPECT_TRUE(depthOne) << "the second bestmove follows a depth-1 search";
        s.send("stop");
        Lines afterStop;
        s.sync(&afterStop);
        for (const std::string& line : afterStop) EXPECT_FALSE(startsWith(line, "bestmove")) << "a third: " << line;
        s.quit();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + (c.oneWrite ? ", go depth 1 in the same write" : ", then ") +
                     c.beforeSecond + "go depth 1");
        runRow(c);
    }
}

// The engine must keep a ponderhit that comes before its search has begun.
TEST(SessionFlow, PonderhitInTheSameWriteAsGoPonder) {
    int answered = 0;
    for (int run = 0; run < 20; run++) {
        Session s;
        s.sync();
        s.send("position startpos moves e2e4");
        s.send("go ponder wtime 6000 btime 6000\nponderhit");
        s.expectBestmove(AFTER_E4, PONDERHIT_ANSWER_MS);
        if (HasFailure()) break;
        answered++;
        s.finish();
    }
    EXPECT_EQ(answered, 20) << "legal bestmove lines of 20 fresh programs";
}

// Without a position command the engine searches the start position, and a
// go is answered even before any isready.
TEST(SessionFlow, GoBeforeAnyPositionSearchesTheStart) {
    struct Case {
        bool isreadyFirst;
        const char* go;
        bool needsStop;
    };
    const Case cases[] = {
        {false, "go depth 3", false},
        {true, "go depth 3", false},
        {true, "go infinite", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.isreadyFirst ? "isready, " : "") + c.go);
        Session s;
        if (c.isreadyFirst) s.sync();
        s.send(c.go);
        if (c.needsStop) {
            s.expectNoBestmoveFor(500);
            s.send("stop");
        }
        Lines lines = s.expectBestmove(START, c.needsStop ? STOP_ANSWER_MS : SEARCH_MS);
        for (const std::string& line : lines) EXPECT_FALSE(startsWith(line, "info string")) << line;
        s.finish();
    }
}

TEST(SessionFlow, UcinewgameBeforeTheEngineStartsCannotWait) {
    Session s;
    s.send("ucinewgame");
    Lines before;
    s.sync(&before);
    EXPECT_EQ(before, Lines{"info string Error (Wait error): "});
    s.finish();
}

// quit right after a threaded search, and during one while its owners poll
// for search tokens: the program ends at once either way.
TEST(SessionFlow, QuitRightAfterOrDuringAThreadedSearch) {
    for (bool searching : {false, true}) {
        SCOPED_TRACE(searching ? "quit during the search" : "quit right after bestmove");
        Session s;
        s.send("setoption name Threads value 4");
        s.sync();
        s.send("position startpos moves e2e4 e7e5");
        if (searching) {
            s.send("go infinite");
            s.readUntil("info depth 12", SEARCH_MS);
        } else {
            s.send("go depth 9");
            s.expectBestmove(AFTER_E4_E5, SEARCH_MS);
        }
        s.quit();
    }
}

// The first depth line of a search shows that search's nodes, not the total
// the search before it ended with. The second search is a small ending, so
// that its depth-12 line comes quickly and its own count stays below the
// first search's total.
TEST(SessionFlow, EachSearchCountsItsOwnNodes) {
    Session s;
    s.sync();
    s.send("position startpos moves e2e4 e7e5");
    s.send("go depth 10");
    s.expectBestmove(AFTER_E4_E5, SEARCH_MS);
    const char* ending = "8/8/4k3/8/8/2K5/3RP3/8 w - - 0 1";
    s.send(std::string("position fen ") + ending);
    s.send("go depth 12");
    Lines lines = s.expectBestmove(ending, SEARCH_MS);
    long long depthLineNodes = -1, scoreLineNodes = -1;
    for (const std::string& line : lines) {
        if (depthLineNodes < 0 && startsWith(line, "info depth 12 nodes ")) depthLineNodes = infoValue(line, "nodes");
        if (scoreLineNodes < 0 && startsWith(line, "info score ")) scoreLineNodes = infoValue(line, "nodes");
    }
    ASSERT_GE(depthLineNodes, 0) << "no depth line";
    ASSERT_GE(scoreLineNodes, 0) << "no score line";
    EXPECT_LE(depthLineNodes, scoreLineNodes);
    s.finish();
}

#endif

}  // namespace
