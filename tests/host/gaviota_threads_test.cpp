// Sessions of the program on Debian's Gaviota tables: the engine's searches
// probe them through the host and report the tables' mates and draws.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/control/settings.h"
#include "engine/search/hashtable.h"
#include "host/options.h"
#include "host/tablebase.h"
#include "support/bookfiles.h"
#include "support/command_thread.h"
#include "support/fake_engine.h"
#include "support/gaviota.h"
#include "support/hostlines.h"
#include "support/process.h"

namespace {

using Lines = std::vector<std::string>;

const char* const GTB4 = GAVIOTA_TABLES;
const int SEARCH_DEADLINE_MS = 120000;
const int QUIT_STATUS = 1;  // the program's exit status after quit or the end of its input

// The program, in a folder without a book, given the setup lines, then the
// position and "go depth 10": the lines up to bestmove; the program is made to
// quit and its exit status is in *exitCode. With afterSearch, "isready"
// follows bestmove and the lines up to readyok are stored there.
Lines searchSession(const Lines& setup, const std::string& fen, int* exitCode, Lines* afterSearch = nullptr) {
    TemporaryFolder folder;
    ChildProcess child;
    EXPECT_TRUE(processStart(&child, VELDOR_PROGRAM_PATH, folder.path));
    for (const std::string& line : setup) processWriteLine(&child, line);
    processWriteLine(&child, "position fen " + fen);
    processWriteLine(&child, "go depth 10");
    Lines lines = processReadUntil(&child, "bestmove", SEARCH_DEADLINE_MS);
    if (afterSearch) {
        processWriteLine(&child, "isready");
        *afterSearch = processReadUntil(&child, "readyok", SEARCH_DEADLINE_MS);
    }
    processWriteLine(&child, "quit");
    processCloseInput(&child);
    *exitCode = processWait(&child, SEARCH_DEADLINE_MS);
    return lines;
}

Lines withTables(const std::string& path) {
    return {"setoption name OwnBook value false", "setoption name NalimovPath value " + path};
}

// The tbhits field of an info line, -1 without one.
int tbhitsOf(const std::string& line) {
    size_t at = line.find(" tbhits ");
    return at == std::string::npos ? -1 : std::stoi(line.substr(at + 8));
}

// The last info line with a score before bestmove; empty when there is none.
std::string lastScoreLine(const Lines& lines) {
    std::string found;
    for (const std::string& line : lines)
        if (line.rfind("info ", 0) == 0 && line.find(" score ") != std::string::npos) found = line;
    return found;
}

// Whether the session ended on a bestmove legal in fen.
void expectLegalBestmove(const Lines& lines, const char* fen) {
    ASSERT_FALSE(lines.empty()) << fen;
    ASSERT_EQ(lines.back().rfind("bestmove ", 0), 0u) << fen << ": " << lines.back();
    std::string move = lines.back().substr(9, lines.back().find(' ', 9) - 9);
    HostStateGuard state;
    preparePlayTest();
    setHostPosition(fen);
    Lines legal = rootMoveTexts();
    EXPECT_NE(std::find(legal.begin(), legal.end(), move), legal.end()) << fen << ": " << move;
}

// The tables' distances reach the report: each position's mate (or draw) and
// the probes that found it.
TEST(GaviotaSessions, SearchesReportTheTablesMatesAndDraws) {
    REQUIRE_GAVIOTA();
    struct Row {
        const char* fen;
        const char* score;
    } rows[] = {
        {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "mate 8"},   {"4k3/8/8/8/8/8/8/3QK3 b - - 0 1", "mate -8"},
        {"k7/8/2K5/8/8/8/8/1R6 w - - 0 1", "mate 2"},   {"k7/8/1K6/8/8/8/8/R7 b - - 0 1", "mate -2"},
        {"k7/8/K7/8/8/8/8/7q w - - 0 1", "mate -6"},    {"8/8/8/8/8/2k5/8/K1q5 w - - 0 1", "mate -1"},
        {"4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", "mate 11"}, {"4k3/8/4K3/4P3/8/8/8/8 b - - 0 1", "mate -12"},
        {"8/3k4/8/3K4/3P4/8/8/8 w - - 0 1", "cp 0"},
    };
    for (const Row& row : rows) {
        int exitCode = -1;
        Lines lines = searchSession(withTables(GTB4), row.fen, &exitCode);
        std::string last = lastScoreLine(lines);
        EXPECT_NE(last.find(std::string(" score ") + row.score + " "), std::string::npos) << row.fen << ": " << last;
        EXPECT_GE(tbhitsOf(last), 1) << row.fen << ": " << last;
        expectLegalBestmove(lines, row.fen);
        EXPECT_EQ(exitCode, QUIT_STATUS) << row.fen;
    }
}

// A folder whose krk.gtb.cp4 is random bytes: the program names the file
// once and searches without it, and a sound table beside it still gives its
// mate; the program then quits as usual.
TEST(GaviotaSessions, ADamagedTableIsNamedAndLeftOut) {
    REQUIRE_GAVIOTA();
    struct Row {
        bool withKqk;
        const char* fen;
        const char* score;  // null: no probe hits
    } rows[] = {
        {false, "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", nullptr},
        {true, "4k3/8/8/8/8/8/8/3QK3 w - - 0 1", "mate 8"},
    };
    for (const Row& row : rows) {
        TemporaryFolder tables;
        writeBytes(tables.path + "/krk.gtb.cp4", randomBytes(3000, 11));
        if (row.withKqk) std::filesystem::copy_file(std::string(GTB4) + "/kqk.gtb.cp4", tables.path + "/kqk.gtb.cp4");
        int exitCode = -1;
        Lines lines = searchSession(withTables(tables.path), row.fen, &exitCode);
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "info string Damaged tablebase file left out: " + tables.path + "/krk.gtb.cp4"),
                  1)
            << row.fen;
        std::string last = lastScoreLine(lines);
        if (row.score) {
            EXPECT_NE(last.find(std::string(" score ") + row.score + " "), std::string::npos)
                << row.fen << ": " << last;
            EXPECT_GE(tbhitsOf(last), 1) << row.fen << ": " << last;
        } else {
            EXPECT_LE(tbhitsOf(last), 0) << row.fen << ": " << last;
        }
        expectLegalBestmove(lines, row.fen);
        EXPECT_EQ(exitCode, QUIT_STATUS) << row.fen;
    }
}

// NalimovPath names the sound tables, then a folder of damaged copies with
// the same names; a second set-up of the library follows. Every search
// still gets the sound tables' mate, the program answers isready after it
// and quits as usual, and its folder of links for the library is gone.
TEST(GaviotaSessions, ALaterSetUpNeverReadsTheDamagedCopies) {
    REQUIRE_GAVIOTA();
    TemporaryFolder temporary, damaged;
    TmpdirSetting tmpdir(temporary.path);
    writeDamagedTables(damaged.path, 40);
    const std::string bothFolders = std::string(GTB4) + ";" + damaged.path;
    const char* const KRK = "4k3/8/8/8/8/8/8/R3K3 w - - 0 1";
    const std::string secondSetUps[] = {
        "",
        "setoption name NalimovCache value 16",
        "setoption name Use_tablebases value true",
        "setoption name NalimovPath value " + bothFolders,
    };
    for (const std::string& second : secondSetUps) {
        Lines setup = {"isready", "setoption name OwnBook value false",
                       "setoption name NalimovPath value " + bothFolders};
        if (!second.empty()) setup.push_back(second);
        setup.push_back("isready");
        int exitCode = -1;
        Lines after;
        Lines lines = searchSession(setup, KRK, &exitCode, &after);
        std::string what = second.empty() ? "no second set-up" : second;
        std::string last = lastScoreLine(lines);
        EXPECT_NE(last.find(" score mate "), std::string::npos) << what << ": " << last;
        EXPECT_GE(tbhitsOf(last), 1) << what << ": " << last;
        expectLegalBestmove(lines, KRK);
        EXPECT_EQ(after, Lines{"readyok"}) << what;
        EXPECT_EQ(exitCode, QUIT_STATUS) << what;
        EXPECT_EQ(viewFolders(temporary.path), Lines{}) << what;
    }
}

// Tablebases off, or a folder that holds none: no probe ever hits.
TEST(GaviotaSessions, WithoutTablesNoSearchCountsAHit) {
    REQUIRE_GAVIOTA();
    const char* const KQK = "4k3/8/8/8/8/8/8/3QK3 w - - 0 1";
    const Lines setups[] = {
        {"setoption name OwnBook value false", std::string("setoption name NalimovPath value ") + GTB4,
         "setoption name Use_tablebases value false"},
        withTables("/no/such/folder"),
    };
    for (const Lines& setup : setups) {
        int exitCode = -1;
        Lines lines = searchSession(setup, KQK, &exitCode);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("bestmove ", 0), 0u) << setup.back();
        for (const std::string& line : lines)
            if (line.rfind("info ", 0) == 0) {
                EXPECT_LE(tbhitsOf(line), 0) << setup.back() << ": " << line;
            }
        EXPECT_EQ(exitCode, QUIT_STATUS);
    }
}

// What the engine was last told by setHashSize.
std::atomic<u32> engineBytes{0};
std::atomic<int> engineMen{-1};
u32 recordSetHashSize(u32 bytes, int men) {
    engineBytes = bytes;
    engineMen = men;
    return bytes;
}

// Tables found where there were none change the men only: both builds learn
// the count, neither hash table is allocated again or cleared, and no "Hash
// size was reduced" is written.
TEST(GaviotaOptions, AChangeOfMenOnlyLeavesBothHashTablesAlone) {
    REQUIRE_GAVIOTA();
    HostStateGuard state;
    ASSERT_TRUE(ensureCommandThread());
    optionsReset();
    executeLine("setoption name NalimovPath value /no/such/folder");
    engineOps.setHashSize = recordSetHashSize;
    engineBytes = 0;
    engineMen = -1;
    ASSERT_EQ(tablebaseMaxMen.load(), 0);
    HashEntry* entries = hashTable.entries;
    ASSERT_NE(entries, nullptr);
    unsigned char mark[sizeof(HashEntry)];
    std::memset(mark, 0x5a, sizeof mark);
    std::memcpy((void*)entries, mark, sizeof mark);

    EXPECT_EQ(executeLine(std::string("setoption name NalimovPath value ") + GTB4), "");
    EXPECT_EQ(tablebaseMaxMen.load(), 3);
    EXPECT_EQ(engineMen.load(), 3);
    EXPECT_EQ(engineBytes.load(), 0u) << "the engine's table was sized again";
    EXPECT_EQ(hashTable.entries, entries);
    EXPECT_EQ(std::memcmp((const void*)hashTable.entries, mark, sizeof mark), 0) << "the host's table was cleared";

    executeLine("setoption name NalimovPath value /no/such/folder");
    EXPECT_EQ(tablebaseMaxMen.load(), 0);
}

// The program under an open-file limit with Debian's tables and a book that
// answers the start position with e2e3: a book game whose learning record
// is written, then the tables set up again and a KRK search. Each row's
// tables are read, the record is written, no table is left out, and no view
// folder is left after quit. The lowest limit leaves room for the standard
// descriptors, the book, the view's lock, the four table files the library
// keeps open and the learning write.
TEST(GaviotaSessions, UnderAnOpenFileLimitTheTablesAreReadAndTheLearningRecordWritten) {
    REQUIRE_GAVIOTA();
    const u64 START_KEY = 0x8A728BF864136298ull;
    const Move E2E3 = moveOf(0x14, 0x24);
    const char* const KRK = "8/8/8/4k3/8/8/8/R3K3 w - - 0 1";
    for (rlim_t openFiles : {9, 10, 12}) {
        SCOPED_TRACE("open-file limit " + std::to_string(openFiles));
        TemporaryFolder folder, temporary;
        TmpdirSetting tmpdir(temporary.path);
        writeFile(folder.path + "/book.bin", bookRecord(START_KEY, E2E3, 1000));
        ChildLimits limits;
        limits.openFiles = openFiles;
        ChildProcess child;
        ASSERT_TRUE(processStart(&child, VELDOR_PROGRAM_PATH, folder.path, nullptr, "", &limits));
        processWriteLine(&child,
                         "setoption name Book_file value book.bin\nsetoption name Threads value 1\n"
                         "setoption name NalimovPath value " +
                             std::string(GTB4) + "\nisready\nposition startpos\ngo depth 3");
        Lines lines = processReadUntil(&child, "bestmove", SEARCH_DEADLINE_MS);
        processWriteLine(&child, "position startpos moves e2e3 e7e5 d1h5 d8g5\ngo depth 6");
        Lines game = processReadUntil(&child, "bestmove", SEARCH_DEADLINE_MS);
        processWriteLine(&child,
                         "setoption name NalimovCache value 16\nposition fen " + std::string(KRK) + "\ngo depth 10");
        Lines ending = processReadUntil(&child, "bestmove", SEARCH_DEADLINE_MS);
        processWriteLine(&child, "quit");
        EXPECT_EQ(processWait(&child, SEARCH_DEADLINE_MS), QUIT_STATUS);
        lines.insert(lines.end(), game.begin(), game.end());
        lines.insert(lines.end(), ending.begin(), ending.end());
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.rfind("info string", 0) == 0; }),
                  0);
        EXPECT_GE(tbhitsOf(lastScoreLine(ending)), 1) << lastScoreLine(ending);
        expectLegalBestmove(ending, KRK);
        EXPECT_EQ(readFile(folder.path + "/book.bin.lrn"), learningRecord(START_KEY, E2E3, 1));
        EXPECT_EQ(viewFolders(temporary.path), Lines{});
    }
}

// A temporary folder with room for the view folder and a few links (a small
// tmpfs seen by the program alone; how many links it holds beside what the
// build itself keeps there is the build's): each table without a link is
// named with the cause and left out, an inode more holds one link more, and
// with no link at all no probe hits.
TEST(GaviotaSessions, TablesWithoutRoomForTheirLinksAreNamedAndLeftOut) {
    REQUIRE_GAVIOTA();
    const char* const KRK = "8/8/8/4k3/8/8/8/R3K3 w - - 0 1";
    const std::string NO_LINK = " (no link can be made: " + std::string(std::strerror(ENOSPC)) + ")";
    std::vector<int> named;
    for (int inodes : {3, 4}) {
        SCOPED_TRACE(std::to_string(inodes) + " inodes");
        TemporaryFolder folder, temporary;
        TmpdirSetting tmpdir(temporary.path);
        ChildLimits limits;
        limits.smallFolder = temporary.path;
        limits.smallFolderInodes = inodes;
        ChildProcess child;
        ASSERT_TRUE(processStart(&child, VELDOR_PROGRAM_PATH, folder.path, nullptr, "", &limits));
        processWriteLine(&child, "setoption name OwnBook value false\nsetoption name NalimovPath value " +
                                     std::string(GTB4) + "\nposition fen " + KRK + "\ngo depth 10");
        Lines lines = processReadUntil(&child, "bestmove", SEARCH_DEADLINE_MS);
        processWriteLine(&child, "quit");
        int status = processWait(&child, SEARCH_DEADLINE_MS);
        if (status == NO_NAMESPACE_STATUS && lines.empty())
            GTEST_SKIP() << "the program cannot be given a user namespace here";
        EXPECT_EQ(status, QUIT_STATUS);
        named.push_back(0);
        for (const std::string& line : lines)
            if (line.rfind("info string", 0) == 0) {
                bool noLink = line.rfind("info string Tablebase file left out: " + std::string(GTB4) + "/", 0) == 0 &&
                              line.size() > NO_LINK.size() &&
                              line.compare(line.size() - NO_LINK.size(), NO_LINK.size(), NO_LINK) == 0;
                EXPECT_TRUE(noLink) << line;
                named.back()++;
            }
        EXPECT_GE(named.back(), 3);
        EXPECT_LE(named.back(), 5);
        if (named.back() == 5) {
            EXPECT_LE(tbhitsOf(lastScoreLine(lines)), 0) << lastScoreLine(lines);
        }
        expectLegalBestmove(lines, KRK);
    }
    EXPECT_EQ(named[0], named[1] + 1);
}

// The program started in folder, under limits when given, with its book off,
// one thread and Debian's tables: false unless the set-up answers readyok alone.
bool startWithTables(ChildProcess* child, const std::string& folder, const ChildLimits* limits = nullptr) {
    if (!processStart(child, VELDOR_PROGRAM_PATH, folder, nullptr, "", limits)) return false;
    processWriteLine(child,
                     "setoption name OwnBook value false\nsetoption name Threads value 1\n"
                     "setoption name NalimovPath value " +
                         std::string(GTB4) + "\nisready");
    return processReadUntil(child, "readyok", SEARCH_DEADLINE_MS) == Lines{"readyok"};
}

// An interface that dies during a search closes the program's output, then
// its input: the program is not ended by the write that fails, ends as quit
// does and leaves no view folder behind.
TEST(GaviotaSessions, AnInterfaceThatDiesDuringASearchLeavesNoView) {
    REQUIRE_GAVIOTA();
    TemporaryFolder folder, temporary;
    TmpdirSetting tmpdir(temporary.path);
    ChildProcess child;
    ASSERT_TRUE(startWithTables(&child, folder.path));
    ASSERT_EQ(viewFolders(temporary.path).size(), 1u);
    processWriteLine(&child, "position startpos\ngo infinite");
    Lines lines = processReadUntil(&child, "info", SEARCH_DEADLINE_MS);
    ASSERT_FALSE(lines.empty()) << "the search never reported";
    close(child.outputFd);
    child.outputFd = -1;
    EXPECT_EQ(processWait(&child, SEARCH_DEADLINE_MS), QUIT_STATUS);
    EXPECT_EQ(viewFolders(temporary.path), Lines{});
}

// Two runs in one temporary folder: the view of one under a tight open-file
// limit is locked as any other, so the other's set-up, which removes the
// views of ended runs, leaves it, and its searches still probe the tables.
TEST(GaviotaSessions, AViewUnderATightLimitOutlivesAnotherRunsSetUp) {
    REQUIRE_GAVIOTA();
    const char* const KQK = "4k3/8/8/8/8/8/8/3QK3 w - - 0 1";
    TemporaryFolder folder, temporary;
    TmpdirSetting tmpdir(temporary.path);
    ChildLimits limits;
    limits.openFiles = 20;
    ChildProcess tight;
    ASSERT_TRUE(startWithTables(&tight, folder.path, &limits));
    const Lines views = viewFolders(temporary.path);
    ASSERT_EQ(views.size(), 1u);

    Lines otherInput = withTables(GTB4);
    otherInput.push_back("isready");
    SessionResult other = runSession(VELDOR_PROGRAM_PATH, otherInput, folder.path, SEARCH_DEADLINE_MS);
    EXPECT_EQ(other.lines, Lines{"readyok"});
    EXPECT_EQ(other.exitCode, QUIT_STATUS);
    EXPECT_EQ(viewFolders(temporary.path), views);

    processWriteLine(&tight, "position fen " + std::string(KQK) + "\ngo depth 10");
    Lines lines = processReadUntil(&tight, "bestmove", SEARCH_DEADLINE_MS);
    std::string last = lastScoreLine(lines);
    EXPECT_NE(last.find(" score mate 8 "), std::string::npos) << last;
    EXPECT_GE(tbhitsOf(last), 1) << last;
    expectLegalBestmove(lines, KQK);
    processWriteLine(&tight, "quit");
    EXPECT_EQ(processWait(&tight, SEARCH_DEADLINE_MS), QUIT_STATUS);
    EXPECT_EQ(viewFolders(temporary.path), Lines{});
}

}  // namespace
