// Scripted UCI sessions against the program itself: the exact lines it
// answers and its exit code.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/control/memory.h"
#include "engine/control/threads.h"
#include "host/platform.h"
#include "host/ucitodll.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const std::string PROGRAM = VELDOR_PROGRAM_PATH;
// The 32-bit pair names itself and its library apart and counts all 32 bits of the mask.
const bool BUILT_32_BIT = sizeof(void*) == 4;
const char* const ENGINE_FILE = BUILT_32_BIT ? "vorn13.3.w32.so" : "vorn13.3.x64.so";
const char* const ID_NAME_LINE = BUILT_32_BIT ? "id name Veldor 13.3 (Win32)" : "id name Veldor 13.3";
const int MASK_BITS_COUNTED = BUILT_32_BIT ? 32 : 40;

// A copy of the program alone in a fresh folder, so that its runpath finds
// only what the test puts beside it.
struct LoneProgram {
    TemporaryFolder folder;
    std::string program;
    LoneProgram() {
        program = folder.path + "/" + fs::path(PROGRAM).filename().string();
        fs::copy_file(PROGRAM, program);
    }
};

TEST(Session, WithoutTheEngineLibraryWritesOneErrorAndEndsWithMinusOne) {
    LoneProgram lone;
    SessionResult result = runSession(lone.program, {"uci", "isready"}, lone.folder.path);
    EXPECT_EQ(result.lines, Lines{"info string Error (Cannot find engine module): "});
    EXPECT_EQ(result.exitCode, 255);
}

TEST(Session, ALibraryWithoutTheEntryPointEndsWithMinusOne) {
    LoneProgram lone;
    // Any shared library without EngineInit will do: the maths library.
    void* library = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    Dl_info info = {};
    ASSERT_NE(dladdr(dlsym(library, "cos"), &info), 0);
    fs::copy_file(info.dli_fname, lone.folder.path + "/" + ENGINE_FILE);
    SessionResult result = runSession(lone.program, {"uci"}, lone.folder.path);
    EXPECT_EQ(result.lines, Lines{"info string Error (Engine entry point not found): "});
    EXPECT_EQ(result.exitCode, 255);
}

#ifdef VELDOR_ENGINE_LIBRARY

// The program with the engine library beside it, in a folder of its own that
// holds no book file.
struct BoundProgram : LoneProgram {
    BoundProgram() { fs::copy_file(VELDOR_ENGINE_LIBRARY, folder.path + "/" + ENGINE_FILE); }
    SessionResult run(const std::vector<std::string>& input) { return runSession(program, input, folder.path); }
};

Lines uciAnswer(int processors) {
    std::string count = std::to_string(processors);
    return {
        ID_NAME_LINE,
        "id author Arno Vex / Selo Markvin",
        "option name Hash type spin default 16 min 4 max 4095",
        "option name Ponder type check default false",
        "option name OwnBook type check default true",
        "option name Book_file type string default vd13.bin",
        "option name Book_selectivity type spin default 15 min 0 max 30",
        "option name Book_learning type check default true",
        "option name MultiPV type spin default 1 min 1 max 50",
        "option name Contempt type spin default 0 min -500 max 500",
        "option name Use_tablebases type check default true",
        "option name NalimovPath type string default C:\\TBs",
        "option name NalimovCache type spin default 32 min 1 max 256",
        "option name UCI_LimitStrength type check default false",
        "option name UCI_ELO type spin default 3000 min 1200 max 3000",
        "option name Clear_hash type check default false",
        "option name Threads type spin default " + count + " min 1 max " + count,
        "uciok",
    };
}

TEST(Session, UciListsIdentityAndOptions) {
    BoundProgram bound;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    SessionResult result = bound.run({"uci"});
    EXPECT_EQ(result.lines, uciAnswer(countMaskProcessors(&mask, MASK_BITS_COUNTED)));
    EXPECT_EQ(result.exitCode, 1);
}

TEST(Session, ThreadsCountsTheProcessorsTheProgramMayUse) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (!CPU_ISSET(0, &allowed) || !CPU_ISSET(1, &allowed) || !CPU_ISSET(3, &allowed))
        GTEST_SKIP() << "processors 0, 1 and 3 are not all available";
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (int cpu : {0, 1, 3}) CPU_SET(cpu, &mask);
    BoundProgram bound;
    ChildProcess child;
    ASSERT_TRUE(processStart(&child, bound.program, bound.folder.path, &mask));
    processWriteLine(&child, "uci");
    Lines lines = processReadUntil(&child, "uciok", 20000);
    EXPECT_EQ(lines, uciAnswer(3));
    EXPECT_EQ(processWait(&child, 20000), 1);
}

TEST(Session, ShortSessionsAndTheirExitCodes) {
    struct Case {
        Lines input;
        Lines output;
    };
    const Case cases[] = {
        {{}, {}},
        {{"quit", "uci"}, {}},
        {{"setoption name Hash", "uci"}, {}},
        {{"setoption name OwnBook value false", "isready"}, {"readyok"}},
        {{"isready"}, {"No such file or directory", "readyok"}},
        {{"setoption name OwnBook value false\r", "isready\r", "quit\r", "uci"}, {"readyok"}},
        {{"isready extra", "UCI", "debug a b c", "", "   ", "go\tinfinite", "setoption name"},
         {"info string Error (too many parameters): isready extra", "info string Error (Unknown command): UCI",
          "info string Error (Unknown command): go?infinite",
          "info string Error (too few parameters): setoption name"}},
        {{"is\rready", "\x1b[2J\x7f", "isready \x01"},
         {"info string Error (Unknown command): is?ready", "info string Error (Unknown command): ?[2J?",
          "info string Error (too many parameters): isready ?"}},
        {{"setoption name OwnBook value false", "isready" + std::string(2 * UCI_LINE_SIZE, ' ') + "bogus", "isready"},
         {"info string Error (line too long): isready" + std::string(LONG_LINE_SHOWN - 7, ' '), "readyok"}},
    };
    for (const Case& c : cases) {
        BoundProgram bound;
        SessionResult result = bound.run(c.input);
        EXPECT_EQ(result.lines, c.output) << (c.input.empty() ? "(no input)" : c.input[0]);
        EXPECT_EQ(result.exitCode, 1) << (c.input.empty() ? "(no input)" : c.input[0]);
    }
}

const Lines START_MOVES = {"a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3", "d2d4", "e2e3", "e2e4",
                           "f2f3", "f2f4", "g2g3", "g2g4", "h2h3", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"};

// The move of a bestmove line, which may carry a ponder move after it.
std::string bestMoveOf(const std::string& line) {
    std::string rest = line.substr(std::string("bestmove ").size());
    return rest.substr(0, rest.find(' '));
}

// The bound program started with its book off, so that every move is searched.
bool startWithoutBook(BoundProgram* bound, ChildProcess* child) {
    if (!processStart(child, bound->program, bound->folder.path)) return false;
    return processWriteLine(child, "setoption name OwnBook value false");
}

// The lines of a search from position up to its bestmove line; none, with a
// failure noted, when no bestmove line comes within timeoutMs.
Lines searchLines(ChildProcess* child, const std::string& position, const std::string& go, int timeoutMs = 60000) {
    processWriteLine(child, position);
    processWriteLine(child, go);
    Lines lines = processReadUntil(child, "bestmove", timeoutMs);
    if (lines.empty() || lines.back().rfind("bestmove ", 0) != 0) {
        ADD_FAILURE() << "no bestmove after " << position << " / " << go;
        return {};
    }
    return lines;
}

// The best move of a search from position; empty when there is none.
std::string searchedMove(ChildProcess* child, const std::string& position, const std::string& go) {
    Lines lines = searchLines(child, position, go);
    return lines.empty() ? "" : bestMoveOf(lines.back());
}

TEST(Session, SearchesTheStartPositionToALegalMove) {
    BoundProgram bound;
    ChildProcess child;
    ASSERT_TRUE(startWithoutBook(&bound, &child));
    std::string best = searchedMove(&child, "position startpos", "go depth 3");
    EXPECT_NE(std::find(START_MOVES.begin(), START_MOVES.end(), best), START_MOVES.end()) << best;
    processWriteLine(&child, "quit");
    EXPECT_EQ(processWait(&child, 20000), 1);
}

// A position no game reaches is refused whole: the error line, and the next
// search still runs from the start position, which the program set up first.
TEST(Session, ImpossiblePositionsAreRefusedAndTheRootStays) {
    BoundProgram bound;
    ChildProcess child;
    ASSERT_TRUE(startWithoutBook(&bound, &child));
    for (const char* fen : {"4k3/4R3/8/8/8/8/4r3/4K3 w - - 0 1", "4k3/4Q3/8/8/8/8/8/4K3 w - - 0 1",
                            "8/8/8/3kK3/8/8/8/8 w - - 0 1", "4k3/8/8/8/8/8/8/P3K3 w - - 0 1"}) {
        processWriteLine(&child, std::string("position fen ") + fen);
        processWriteLine(&child, "go depth 3");
        Lines lines = processReadUntil(&child, "bestmove", 60000);
        ASSERT_GE(lines.size(), 2u) << fen;
        EXPECT_EQ(lines.front(), "info string Illegal position") << fen;
        EXPECT_NE(std::find(START_MOVES.begin(), START_MOVES.end(), bestMoveOf(lines.back())), START_MOVES.end())
            << fen << ": " << lines.back();
    }
    processWriteLine(&child, "quit");
    EXPECT_EQ(processWait(&child, 20000), 1);
}

TEST(Session, IsreadyAnswersWhileAnInfiniteSearchRuns) {
    BoundProgram bound;
    ChildProcess child;
    ASSERT_TRUE(startWithoutBook(&bound, &child));
    processWriteLine(&child, "position startpos moves e2e4");
    processWriteLine(&child, "go infinite");
    processWriteLine(&child, "isready");
    Lines lines = processReadUntil(&child, "readyok", 20000);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "readyok");
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("bestmove", 0), std::string::npos) << line;
    processWriteLine(&child, "stop");
    lines = processReadUntil(&child, "bestmove", 20000);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("bestmove ", 0), 0u) << lines.back();
    processWriteLine(&child, "quit");
    EXPECT_EQ(processWait(&child, 20000), 1);
}

// The largest Hash passes what a 32-bit address space holds: the table is
// brought down to what can be had, and the program still answers and
// searches. Taking the queen is the middlegame's one good move, so a search
// that goes wrong shows.
TEST(Session, TheLargestHashStillAnswersAndAMiddlegameSearchTakesTheQueen) {
    const std::string reduced = "info string Error (Hash size was reduced): ";
    BoundProgram bound;
    ChildProcess child;
    ASSERT_TRUE(startWithoutBook(&bound, &child));
    processWriteLine(&child, "setoption name Hash value 4095");
    processWriteLine(&child, "isready");
    Lines lines = processReadUntil(&child, "readyok", 60000);
    // A 64-bit program on a machine with memory to spare gets the whole table.
    if (BUILT_32_BIT)
        EXPECT_EQ(lines, (Lines{reduced, "readyok"}));
    else if (availableMemoryBytes() >= u64{8} << 30)
        EXPECT_EQ(lines, Lines{"readyok"});
    else
        EXPECT_TRUE(lines == Lines{"readyok"} || lines == (Lines{reduced, "readyok"})) << lines.size();
    const std::string queenOnG5 = "r1b1kb1r/pppp1ppp/2n2n2/4p1q1/4P3/2N2N2/PPPP1PPP/R1BQKB1R w KQkq - 0 1";
    EXPECT_EQ(searchedMove(&child, "position fen " + queenOnG5, "go depth 5"), "f3g5");
    processWriteLine(&child, "quit");
    EXPECT_EQ(processWait(&child, 20000), 1);
}

// King and two knights against king and pawn, reached by a capture and a pawn
// move: with the pawn on the board the knights can mate, and one thread at
// depth 14 finds White clearly ahead. The deadline only tells a hang apart.
TEST(Session, TwoKnightsPlayForTheWinAgainstAPawnAfterACapture) {
    BoundProgram bound;
    ChildProcess child;
    ASSERT_TRUE(startWithoutBook(&bound, &child));
    processWriteLine(&child, "setoption name Threads value 1");
    const std::string position = "position fen 4k3/4p3/8/8/8/2b5/3P4/1NN1K3 b - - 0 1 moves c3d2 e1d2 e8d8 d2e3 e7e6";
    Lines lines = searchLines(&child, position, "go depth 14", 120000 * SANITIZER_SLOWDOWN);
    int score = 0, depth = 0;
    for (const std::string& line : lines) std::sscanf(line.c_str(), "info score cp %d depth %d", &score, &depth);
    EXPECT_EQ(depth, 14);
    EXPECT_GT(score, 100);
    processWriteLine(&child, "quit");
    EXPECT_EQ(processWait(&child, 20000), 1);
}

// The program's address space in bytes; 0 when it cannot be read. Unused
// where the address-space session is skipped.
[[maybe_unused]] u64 virtualSizeBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// What the program maps before its engine starts, under limits; 0 when that
// cannot be read.
[[maybe_unused]] u64 mappedBeforeTheEngineStarts(const BoundProgram& bound, const ChildLimits& limits) {
    ChildProcess first;
    if (!processStart(&first, bound.program, bound.folder.path, nullptr, "", &limits)) return 0;
    processWriteLine(&first, "uci");
    Lines lines = processReadUntil(&first, "uciok", 20000);
    const u64 mapped = !lines.empty() && lines.back() == "uciok" ? virtualSizeBytes(first.pid) : 0;
    processWriteLine(&first, "quit");
    EXPECT_EQ(processWait(&first, 20000), 1);
    return mapped;
}

// Under an address-space limit the table and the workers' stacks compete for
// room. This limit holds what the program maps before its engine starts, the
// host's own table, the table asked for and half the workers' stacks: the
// table gives way to the workers, the program says so once, and searches.
TEST(Session, UnderAnAddressSpaceLimitTheTableGivesWayToTheWorkers) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VELDOR_PROGRAM_LAUNCHER)
    GTEST_SKIP() << "the sanitizers' shadow memory and an emulator do not run under an address-space limit";
#else
    constexpr u64 MIB = 1 << 20;
    ChildLimits limits;
    limits.stackBytes = 8 * MIB;  // each worker's stack, and a page of guard beside it
    const u64 stacks = 2 * (u64)countProcessors() * (limits.stackBytes + 4096);

    BoundProgram bound;
    const u64 mapped = mappedBeforeTheEngineStarts(bound, limits);
    ASSERT_GT(mapped, 0u);

    // A table large enough that three quarters of it still leave room for all
    // the workers and for the threads that start after them.
    const u64 hashMib = 2 * stacks / MIB + 128;
    limits.addressSpaceBytes = mapped + MIB + hashMib * MIB + stacks / 2 + 4 * MIB;
    ChildProcess child;
    ASSERT_TRUE(processStart(&child, bound.program, bound.folder.path, nullptr, "", &limits));
    for (const std::string& line :
         {std::string("setoption name OwnBook value false"), std::string("setoption name Use_tablebases value false"),
          "setoption name Hash value " + std::to_string(hashMib), std::string("isready")})
        processWriteLine(&child, line);
    EXPECT_EQ(processReadUntil(&child, "readyok", 60000),
              (Lines{"info string Error (Hash size was reduced): ", "readyok"}));
    std::string best = searchedMove(&child, "position startpos", "go depth 5");
    EXPECT_NE(std::find(START_MOVES.begin(), START_MOVES.end(), best), START_MOVES.end()) << best;
    processWriteLine(&child, "quit");
    EXPECT_EQ(processWait(&child, 20000), 1);
#endif
}

// The bestmove lines and the lines that say why the engine cannot start.
// Unused where the address-space session is skipped.
[[maybe_unused]] Lines answersIn(const Lines& lines) {
    Lines answers;
    for (const std::string& line : lines)
        if (line.rfind("bestmove", 0) == 0 || line.rfind("info string Error (Engine initialization", 0) == 0)
            answers.push_back(line);
    return answers;
}

// While the engine's threads cannot be started (an address space with no
// room for their stacks) every go is answered with a legal move, after the
// lines that say why: at once, or for a ponder or infinite search at the
// stop or ponderhit that ends it, and only then. Once the limit is lifted,
// the next command that needs the engine starts them and the program
// searches; an answer held across the start still comes at its stop.
TEST(Session, EveryGoIsAnsweredWhileTheEngineCannotStart) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VELDOR_PROGRAM_LAUNCHER)
    GTEST_SKIP() << "the sanitizers' shadow memory and an emulator do not run under an address-space limit";
#else
    constexpr u64 MIB = 1 << 20;
    ChildLimits limits;
    limits.stackBytes = 8 * MIB;
    BoundProgram bound;
    const u64 mapped = mappedBeforeTheEngineStarts(bound, limits);
    ASSERT_GT(mapped, 0u);
    limits.addressSpaceBytes = mapped + 8 * MIB;
    ChildProcess child;
    ASSERT_TRUE(processStart(&child, bound.program, bound.folder.path, nullptr, "", &limits));
    processWriteLine(&child, "setoption name OwnBook value false\nsetoption name Use_tablebases value false\nisready");
    Lines lines = processReadUntil(&child, "readyok", 60000);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "readyok");
    EXPECT_EQ(lines[lines.size() - 2], "info string Error (Engine initialization failed): isready");
    EXPECT_EQ(lines[lines.size() - 3].rfind("info string Error (Engine threads cannot be started): ", 0), 0u)
        << lines[lines.size() - 3];

    const std::string failed = "info string Error (Engine initialization failed): ";
    struct Row {
        const char* go;
        const char* notEnding;  // a command that must leave the search running, or null
        const char* ending;     // the command that ends the search; null: the go is answered at once
    } rows[] = {
        {"go depth 5", nullptr, nullptr},
        {"go movetime 300", nullptr, nullptr},
        {"go wtime 100 btime 100", nullptr, nullptr},
        {"go infinite", "ponderhit", "stop"},
        {"go ponder wtime 60000 btime 60000", nullptr, "ponderhit"},
        {"go ponder wtime 60000 btime 60000", nullptr, "stop"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.go) + (row.ending ? std::string(", then ") + row.ending : ""));
        processWriteLine(&child, "position startpos moves e2e4");
        processWriteLine(&child, row.go);
        if (row.notEnding) processWriteLine(&child, row.notEnding);
        processWriteLine(&child, "isready");
        Lines answers = answersIn(processReadUntil(&child, "readyok", 30000));
        if (!row.ending) {
            EXPECT_EQ(answers, (Lines{failed + "position startpos moves e2e4", failed + row.go, "bestmove h7h5",
                                      failed + "isready"}));
            continue;
        }
        EXPECT_EQ(answers, (Lines{failed + "position startpos moves e2e4", failed + row.go, failed + "isready"}))
            << "nothing answers the search before its end";
        processWriteLine(&child, row.ending);
        processWriteLine(&child, "isready");
        answers = answersIn(processReadUntil(&child, "readyok", 30000));
        Lines ended = {"bestmove h7h5", failed + "isready"};
        if (std::string(row.ending) == "stop") ended.insert(ended.begin(), failed + "stop");
        EXPECT_EQ(answers, ended);
    }
    processWriteLine(&child, "position startpos moves e2e4\ngo infinite\nisready");
    EXPECT_EQ(answersIn(processReadUntil(&child, "readyok", 30000)),
              (Lines{failed + "position startpos moves e2e4", failed + "go infinite", failed + "isready"}));

    rlimit limit;
    ASSERT_EQ(prlimit(child.pid, RLIMIT_AS, nullptr, &limit), 0);
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(prlimit(child.pid, RLIMIT_AS, &limit, nullptr), 0);
    processWriteLine(&child, "isready");
    EXPECT_EQ(processReadUntil(&child, "readyok", 30000), Lines{"readyok"});
    processWriteLine(&child, "stop\nisready");
    EXPECT_EQ(processReadUntil(&child, "readyok", 30000), (Lines{"bestmove h7h5", "readyok"}));
    lines = searchLines(&child, "position startpos", "go depth 5");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(std::find(START_MOVES.begin(), START_MOVES.end(), bestMoveOf(lines.back())), START_MOVES.end())
        << lines.back();
    EXPECT_NE(lines[lines.size() - 2].find(" depth 5 "), std::string::npos) << lines[lines.size() - 2];
    processWriteLine(&child, "quit");
    EXPECT_EQ(processWait(&child, 20000), 1);
#endif
}

// The threads of a running program; 0 when they cannot be counted.
int threadCount(pid_t pid) {
    std::error_code error;
    int count = 0;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", error), end; !error && it != end;
         it.increment(error))
        count++;
    return error ? 0 : count;
}

// The timer thread starts with the engine, so that a search that arms its
// timers never finds that no thread can run them: a timed search starts no
// thread of its own.
TEST(Session, TheTimerThreadStartsWithTheEngine) {
    if (const char* unreadable = procUnreadable()) GTEST_SKIP() << unreadable;
    BoundProgram bound;
    ChildProcess child;
    ASSERT_TRUE(startWithoutBook(&bound, &child));
    processWriteLine(&child, "isready");
    Lines ready = processReadUntil(&child, "readyok", 60000);
    ASSERT_EQ(ready, Lines{"readyok"});
    const int started = threadCount(child.pid);
    ASSERT_GT(started, 0);
    std::string best = searchedMove(&child, "position startpos", "go movetime 200");
    EXPECT_NE(std::find(START_MOVES.begin(), START_MOVES.end(), best), START_MOVES.end()) << best;
    EXPECT_EQ(threadCount(child.pid), started);
    processWriteLine(&child, "quit");
    EXPECT_EQ(processWait(&child, 20000), 1);
}

#endif

}  // namespace
