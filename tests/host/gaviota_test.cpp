// The Gaviota tablebase layer on Debian's 3-man tables: which folders yield
// tables, and the values the probe callback gets from them.
#include "support/gaviota.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/tablebase.h"
#include "support/hoststate.h"
#include "support/process.h"

namespace {

const char* const GTB4 = GAVIOTA_TABLES;

// The board of a FEN's placement as piece codes a1..h8, the side to move in *side.
void fenBoard(const char* fen, signed char board[64], int* side) {
    static const char LETTERS[] = "kqrbnp";  // BLACK_KING .. BLACK_PAWN
    std::memset(board, EMPTY_CODE, 64);
    int rank = 7, file = 0;
    const char* c = fen;
    for (; *c != ' '; c++) {
        if (*c == '/') {
            rank--;
            file = 0;
        } else if (std::isdigit((unsigned char)*c)) {
            file += *c - '0';
        } else {
            int kind = (int)(std::strchr(LETTERS, std::tolower((unsigned char)*c)) - LETTERS);
            board[rank * 8 + file++] = (signed char)(std::isupper((unsigned char)*c) ? WHITE_KING - kind : kind);
        }
    }
    *side = c[1] == 'w' ? WHITE : BLACK;
}

const int KQK[TB_MATERIAL_COUNTS] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
const int KRK[TB_MATERIAL_COUNTS] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0};

// Folder lists, initialised in turn: the men each reports, and whether KRK
// is then found. "one" holds only kqk.gtb.cp4; "mixed" holds it and a
// krk.gtb.cp1, which the cp4 scheme leaves out; gtb1 is all cp1; "misnamed"
// holds kqk.gtb.cp4 as kkq.gtb.cp4, a name the library never opens.
TEST(GaviotaLayer, InitReportsTheMostMenOfTheTablesFound) {
    REQUIRE_GAVIOTA();
    ASSERT_EQ(tablebaseCode, &ownTablebaseCode);
    TemporaryFolder empty, one, mixed, misnamed;
    const std::string gtb4 = GTB4, gtb1 = std::filesystem::path(GTB4).parent_path().string() + "/gtb1";
    std::filesystem::copy_file(gtb4 + "/kqk.gtb.cp4", one.path + "/kqk.gtb.cp4");
    std::filesystem::copy_file(gtb4 + "/kqk.gtb.cp4", mixed.path + "/kqk.gtb.cp4");
    std::filesystem::copy_file(gtb1 + "/krk.gtb.cp1", mixed.path + "/krk.gtb.cp1");
    std::filesystem::copy_file(gtb4 + "/kqk.gtb.cp4", misnamed.path + "/kkq.gtb.cp4");
    struct Row {
        std::string folders;
        int men;
        bool krk;
    } rows[] = {
        {"", 0, false},
        {"/no/such/folder", 0, false},
        {empty.path, 0, false},
        {gtb4, 3, true},
        {"/no/such/folder;" + gtb4, 3, true},
        {"C:\\TBs", 0, false},
        {"/no/such/folder:" + gtb4, 3, true},
        {one.path, 3, false},
        {mixed.path, 3, false},
        {misnamed.path, 0, false},
        {gtb1, 3, true},
        {gtb4, 3, true},
        {"/no/such/folder", 0, false},
        {gtb4, 3, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(tbInit(row.folders.c_str()), row.men) << '"' << row.folders << '"';
        EXPECT_EQ(tbFindTable(KQK) != 0, row.men > 0) << row.folders;
        EXPECT_EQ(tbFindTable(KRK) != 0, row.krk) << row.folders;
    }
    EXPECT_EQ(tbInit(""), 0);
}

// What the real layer stored, recorded on its way to the callback.
int lastStored = 0;
int recordProbe(int id, int sideIndex, u64 index) {
    lastStored = ownTablebaseCode.probeEntry(id, sideIndex, index);
    return lastStored;
}
const TablebaseCode RECORDING_CODE = {ownTablebaseCode.findTable, ownTablebaseCode.isRegistered,
                                      ownTablebaseCode.tableDescriptor, recordProbe};

struct GaviotaValues : testing::Test {
    HostStateGuard hostState;
    void SetUp() override {
        REQUIRE_GAVIOTA();
        ASSERT_EQ(tbInit(GTB4), 3);
        tablebaseCode = &RECORDING_CODE;
    }
    void TearDown() override {
        tablebaseCode = &ownTablebaseCode;
        tbInit("");
    }
};

// The library's distance in plies as the stored value and the callback's
// distance in moves; a miss leaves *result as it was.
TEST_F(GaviotaValues, TheLibrarysPliesBecomeStoredValuesAndDistances) {
    const int MISS = 99;
    struct Row {
        const char* fen;
        int stored;
        int result;  // MISS: the probe misses
    } rows[] = {
        {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", 32759, 8},
        {"4k3/8/8/8/8/8/8/3QK3 b - - 0 1", -32758, -10},
        {"k7/8/2K5/8/8/8/8/1R6 w - - 0 1", 32765, 2},
        {"k7/8/1K6/8/8/8/8/R7 b - - 0 1", -32764, -4},
        {"k7/8/K7/8/8/8/8/7q w - - 0 1", -32760, -8},  // stored with the colours exchanged
        {"8/8/8/8/8/2k5/8/K1q5 w - - 0 1", -32765, -3},
        {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", -32766, -2},  // checkmated
        {"4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", 32756, 11},
        {"4k3/8/4K3/4P3/8/8/8/8 b - - 0 1", -32754, -14},
        {"8/3k4/8/3K4/3P4/8/8/8 w - - 0 1", 0, 0},
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 0, 0},               // stalemate
        {"k7/1Q6/1K6/8/8/8/8/8 w - - 0 1", TB_NO_VALUE, MISS},  // the side not to move is in check
    };
    for (const Row& row : rows) {
        signed char board[64];
        int side = 0;
        fenBoard(row.fen, board, &side);
        tbhits = 0;
        lastStored = 12345;
        int result = MISS;
        int hit = probeTablebase(board, side, 0, &result);
        EXPECT_EQ(lastStored, row.stored) << row.fen;
        EXPECT_EQ(hit, row.result == MISS ? 0 : 1) << row.fen;
        EXPECT_EQ(result, row.result) << row.fen;
        EXPECT_EQ(tbhits.load(), hit) << row.fen;
    }
}

// Bare kings have no table, though the library answers them; nor has material
// beyond the tables found.
TEST_F(GaviotaValues, MaterialWithoutATableIsNotFound) {
    const int none[TB_MATERIAL_COUNTS] = {};
    const int kqkr[TB_MATERIAL_COUNTS] = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    EXPECT_EQ(tbFindTable(none), 0);
    EXPECT_EQ(tbFindTable(kqkr), 0);
    EXPECT_GT(tbFindTable(KQK), 0);
    const int kkq[TB_MATERIAL_COUNTS] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(tbFindTable(kkq), -tbFindTable(KQK));
}

// What a probe of a table's position gives: no table for it, a miss, or the hit.
enum class Probe { ABSENT, MISS, HIT };

// The probe of fen, its distance expected on a hit.
void expectProbe(const char* fen, Probe expected, int distance, const char* what) {
    signed char board[64];
    int side = 0;
    fenBoard(fen, board, &side);
    int counts[TB_MATERIAL_COUNTS] = {};
    for (int square = 0; square < 64; square++)
        if (board[square] != EMPTY_CODE && board[square] != WHITE_KING && board[square] != BLACK_KING)
            counts[board[square] > EMPTY_CODE ? board[square] - EMPTY_CODE - 1 : EMPTY_CODE - board[square] + 4]++;
    EXPECT_EQ(tbFindTable(counts) != 0, expected != Probe::ABSENT) << what << ": " << fen;
    tbhits = 0;
    int result = 999;
    EXPECT_EQ(probeTablebase(board, side, 0, &result), expected == Probe::HIT ? 1 : 0) << what << ": " << fen;
    EXPECT_EQ(result, expected == Probe::HIT ? distance : 999) << what << ": " << fen;
}

const char* const LEFT_OUT = "info string Damaged tablebase file left out: ";

// The lines of text that begin with prefix.
std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, prefix.size(), prefix) == 0) found.push_back(text.substr(at, end - at));
    }
    return found;
}

// Folders with damaged table files, initialised in turn: each file that fails
// its check is named in one line and left out, the men and the tables found
// cover the sound files only, and a sound table beside a damaged one answers.
// A file whose blocks alone are damaged passes the check: its probes miss.
// The folder made for the library's view goes at once when no file is kept.
TEST(GaviotaLayer, DamagedFilesAreLeftOutWithALineNamingThem) {
    HostStateGuard hostState;
    REQUIRE_GAVIOTA();
    const std::string gtb4 = GTB4;
    const std::vector<u8> krk = fileBytes(gtb4 + "/krk.gtb.cp4");
    ASSERT_GT(krk.size(), 5000u);
    auto writeKrk = [&](const std::string& folder, std::vector<u8> bytes) {
        writeBytes(folder + "/krk.gtb.cp4", bytes);
        return folder;
    };
    auto cut = [&](size_t size) { return std::vector<u8>(krk.begin(), krk.begin() + (long)size); };
    // Each row fills a fresh folder and gives the folder list to read.
    using Make = std::function<std::string(const std::string& folder)>;
    struct Row {
        const char* what;
        Make make;
        int men;
        const char* leftOut;  // the damaged file's path in the folder, or null
        Probe kqk, krk;
    } rows[] = {
        {"random bytes", [&](const std::string& f) { return writeKrk(f, randomBytes(3000, 7)); }, 0, "/krk.gtb.cp4",
         Probe::ABSENT, Probe::ABSENT},
        {"cut to 100 bytes", [&](const std::string& f) { return writeKrk(f, cut(100)); }, 0, "/krk.gtb.cp4",
         Probe::ABSENT, Probe::ABSENT},
        {"cut inside a block", [&](const std::string& f) { return writeKrk(f, cut(krk.size() - 100)); }, 0,
         "/krk.gtb.cp4", Probe::ABSENT, Probe::ABSENT},
        {"zero length", [&](const std::string& f) { return writeKrk(f, {}); }, 0, "/krk.gtb.cp4", Probe::ABSENT,
         Probe::ABSENT},
        {"a directory named like a table",
         [&](const std::string& f) {
             std::filesystem::create_directory(f + "/krk.gtb.cp4");
             return f;
         },
         0, "/krk.gtb.cp4", Probe::ABSENT, Probe::ABSENT},
        {"a pipe named like a table",
         [&](const std::string& f) {
             mkfifo((f + "/krk.gtb.cp4").c_str(), 0600);
             return f;
         },
         0, "/krk.gtb.cp4", Probe::ABSENT, Probe::ABSENT},
        {"a sound table beside a damaged one",
         [&](const std::string& f) {
             std::filesystem::copy_file(gtb4 + "/kqk.gtb.cp4", f + "/kqk.gtb.cp4");
             return writeKrk(f, randomBytes(3000, 8));
         },
         3, "/krk.gtb.cp4", Probe::HIT, Probe::ABSENT},
        {"a damaged copy in a folder before a sound one",
         [&](const std::string& f) {
             std::filesystem::create_directory(f + "/a");
             std::filesystem::create_directory(f + "/b");
             writeKrk(f + "/a", cut(100));
             std::filesystem::copy_file(gtb4 + "/krk.gtb.cp4", f + "/b/krk.gtb.cp4");
             return f + "/a;" + f + "/b";
         },
         3, "/a/krk.gtb.cp4", Probe::ABSENT, Probe::HIT},
        {"damaged blocks under a sound index",
         [&](const std::string& f) {
             std::vector<u8> bytes = krk;
             std::fill(bytes.begin() + wordAt(bytes, 32), bytes.end(), 0xff);
             return writeKrk(f, bytes);
         },
         3, nullptr, Probe::ABSENT, Probe::MISS},
    };
    for (const Row& row : rows) {
        TemporaryFolder folder, temporary;
        TmpdirSetting tmpdir(temporary.path);
        std::string folders = row.make(folder.path);
        outputCaptureBegin();
        int men = tbInit(folders.c_str());
        std::vector<std::string> lines = linesStarting(outputCaptureEnd(), "info string");
        EXPECT_EQ(men, row.men) << row.what;
        EXPECT_EQ(viewFolders(temporary.path).size(), row.men > 0 ? 1u : 0u) << row.what;
        if (row.leftOut)
            EXPECT_EQ(lines, std::vector<std::string>{LEFT_OUT + folder.path + row.leftOut}) << row.what;
        else
            EXPECT_TRUE(lines.empty()) << row.what << ": " << lines.front();
        expectProbe("4k3/8/8/8/8/8/8/3QK3 w - - 0 1", row.kqk, 8, row.what);
        expectProbe("k7/8/2K5/8/8/8/8/1R6 w - - 0 1", row.krk, 2, row.what);
        tbInit("");
    }
}

// The files this process holds open under folder: the library holds each
// table it found open, so they show which copies it read.
std::vector<std::string> openFilesUnder(const std::string& folder) {
    std::vector<std::string> found;
    std::string prefix = std::filesystem::canonical(folder).string() + "/";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind(prefix, 0) == 0) found.push_back(target);
    }
    return found;
}

// The library reads a private folder of links to the kept files: a link
// reads the file that was checked even when another is put in its place.
// The folder goes at the next initialisation with the files held for it,
// and at tbClose; a view that an ended run left behind goes when a new one
// is made, while one in use stays.
TEST(GaviotaLayer, TheLibrarysViewHoldsTheKeptFilesOnly) {
    REQUIRE_GAVIOTA();
    if (const char* unreadable = procUnreadable()) GTEST_SKIP() << unreadable;
    TemporaryFolder temporary, tables;
    TmpdirSetting tmpdir(temporary.path);
    const std::string ended = temporary.path + "/veldor-tables-ended", held = temporary.path + "/veldor-tables-held";
    std::filesystem::create_directory(ended);
    std::filesystem::create_symlink(std::string(GTB4) + "/kqk.gtb.cp4", ended + "/kqk.gtb.cp4");
    std::filesystem::create_directory(held);
    int heldFd = open(held.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(heldFd, 0);
    ASSERT_EQ(flock(heldFd, LOCK_EX), 0);

    const std::vector<u8> kqk = fileBytes(std::string(GTB4) + "/kqk.gtb.cp4");
    writeBytes(tables.path + "/kqk.gtb.cp4", kqk);
    writeBytes(tables.path + "/krk.gtb.cp4", randomBytes(3000, 9));
    outputCaptureBegin();
    EXPECT_EQ(tbInit(tables.path.c_str()), 3);
    outputCaptureEnd();
    std::vector<std::string> views = viewFolders(temporary.path);
    ASSERT_EQ(views.size(), 2u);
    std::string view = views[0] == held ? views[1] : views[0];
    EXPECT_NE(view, ended);
    std::vector<std::string> links;
    for (const auto& entry : std::filesystem::directory_iterator(view)) {
        links.push_back(entry.path().filename().string());
        EXPECT_TRUE(std::filesystem::equivalent(entry.path(), tables.path + "/kqk.gtb.cp4"));
    }
    EXPECT_EQ(links, std::vector<std::string>{"kqk.gtb.cp4"});
    writeBytes(tables.path + "/swapped", randomBytes(3000, 10));
    std::filesystem::rename(tables.path + "/swapped", tables.path + "/kqk.gtb.cp4");
    EXPECT_TRUE(fileBytes(view + "/kqk.gtb.cp4") == kqk) << "the link reads the file put in the checked one's place";

    EXPECT_EQ(tbInit(GTB4), 3);
    views = viewFolders(temporary.path);
    EXPECT_EQ(views.size(), 2u);
    EXPECT_EQ(std::count(views.begin(), views.end(), held), 1);
    EXPECT_EQ(std::count(views.begin(), views.end(), view), 0);
    EXPECT_EQ(openFilesUnder(tables.path), std::vector<std::string>{});
    tbClose();
    EXPECT_EQ(viewFolders(temporary.path), std::vector<std::string>{held});
    tbInit("");
    EXPECT_EQ(openFilesUnder(GTB4), std::vector<std::string>{});
    close(heldFd);
}

// Folder lists set up in turn, as the options set the library up again: each
// set-up names the damaged copies it checks, the library holds no file of a
// damaged folder open, and the sound tables answer, whichever copy comes
// first and however many set-ups follow.
TEST(GaviotaLayer, NoSetUpOrderLetsTheLibraryReadADamagedCopy) {
    HostStateGuard hostState;
    REQUIRE_GAVIOTA();
    if (const char* unreadable = procUnreadable()) GTEST_SKIP() << unreadable;
    TemporaryFolder sound, damaged, damaged2;
    for (const char* stem : {"kbk", "knk", "kpk", "kqk", "krk"})
        std::filesystem::copy_file(std::string(GTB4) + "/" + stem + ".gtb.cp4", sound.path + "/" + stem + ".gtb.cp4");
    writeDamagedTables(damaged.path, 20);
    writeDamagedTables(damaged2.path, 30);
    const std::string gtb4 = GTB4, soundThenDamaged = gtb4 + ";" + damaged.path,
                      damagedThenSound = damaged.path + ";" + gtb4;
    struct Row {
        const char* what;
        std::vector<std::string> setUps;
    } rows[] = {
        {"the same list again", {soundThenDamaged, soundThenDamaged}},
        {"sound alone, then the pair", {gtb4, soundThenDamaged}},
        {"damaged first", {damagedThenSound, damagedThenSound}},
        {"one order, then the other", {soundThenDamaged, damagedThenSound, soundThenDamaged}},
        {"two sound copies before the damaged",
         std::vector<std::string>(4, gtb4 + ";" + sound.path + ";" + damaged.path)},
        {"a sound folder between damaged ones",
         std::vector<std::string>(4, damaged.path + ";" + sound.path + ";" + damaged2.path)},
    };
    for (const Row& row : rows) {
        for (size_t i = 0; i < row.setUps.size(); i++) {
            const std::string& folders = row.setUps[i];
            outputCaptureBegin();
            int men = tbInit(folders.c_str());
            std::vector<std::string> lines = linesStarting(outputCaptureEnd(), LEFT_OUT);
            std::string what = std::string(row.what) + ", set-up " + std::to_string(i + 1);
            EXPECT_EQ(lines.size(), folders.rfind(damaged.path, 0) == 0 ? 5u : 0u) << what;
            ASSERT_EQ(openFilesUnder(damaged.path), std::vector<std::string>{}) << what;
            ASSERT_EQ(openFilesUnder(damaged2.path), std::vector<std::string>{}) << what;
            EXPECT_EQ(men, 3) << what;
            expectProbe("4k3/8/8/8/8/8/8/3QK3 w - - 0 1", Probe::HIT, 8, what.c_str());
            expectProbe("k7/8/2K5/8/8/8/8/1R6 w - - 0 1", Probe::HIT, 2, what.c_str());
        }
        tbInit("");
    }
}

// The library's buffer holds a path of 4,096 bytes, its ending zero counted:
// a temporary folder whose view would give a longer path for the longest
// name the library tries is refused with a line, and no view is made there.
TEST(GaviotaLayer, ATemporaryFolderTooLongForTheLibraryIsRefused) {
    REQUIRE_GAVIOTA();
    TemporaryFolder temporary;
    const size_t VIEW_NAME = sizeof "/veldor-tables-XXXXXX" - 1, LONGEST_NAME = sizeof "/kqqqk.gtb.cp4" - 1;
    struct Row {
        size_t pathBytes;  // of the longest name in the view, its ending zero counted
        int men;
        std::vector<std::string> lines;
    } rows[] = {
        {4096, 3, {}},
        {4097, 0, {"info string Tablebases left out: the path of the temporary folder is too long"}},
    };
    for (const Row& row : rows) {
        // Slashes in front leave the folder as it is and lengthen its path.
        std::string padded = std::string(row.pathBytes - 1 - LONGEST_NAME - VIEW_NAME - temporary.path.size(), '/');
        TmpdirSetting tmpdir(padded + temporary.path);
        outputCaptureBegin();
        int men = tbInit(GTB4);
        std::vector<std::string> lines = linesStarting(outputCaptureEnd(), "info string");
        EXPECT_EQ(men, row.men) << row.pathBytes;
        EXPECT_EQ(lines, row.lines) << row.pathBytes;
        EXPECT_EQ(viewFolders(temporary.path).size(), row.men > 0 ? 1u : 0u) << row.pathBytes;
        tbInit("");
    }
}

// Tables that cannot be read are named with the cause, never as damaged:
// a folder read under an open-file limit that leaves no descriptor free, and
// links named like tables that lead nowhere. A folder made for a view that
// is left empty goes at once.
TEST(GaviotaLayer, TablesThatCannotBeReadAreNamedWithTheCause) {
    REQUIRE_GAVIOTA();
    const std::string gtb4 = GTB4;
    // Each row fills a fresh folder and gives the folder list to read.
    using Make = std::function<std::string(const std::string& folder)>;
    auto linkedKrk = [&](const std::string& folder, const std::string& target) {
        std::filesystem::copy_file(gtb4 + "/kqk.gtb.cp4", folder + "/kqk.gtb.cp4");
        std::filesystem::create_symlink(target, folder + "/krk.gtb.cp4");
        return folder;
    };
    struct Row {
        const char* what;
        Make make;
        bool noDescriptorFree;
        int men;
        std::string line;  // "F" stands for the folder
    } rows[] = {
        {"no descriptor free", [&](const std::string&) { return gtb4; }, true, 0,
         "info string Tablebase folder left out: " + gtb4 + " (cannot be read: " + std::strerror(EMFILE) + ")"},
        {"a link to no file", [&](const std::string& f) { return linkedKrk(f, f + "/none"); }, false, 3,
         "info string Tablebase file left out: F/krk.gtb.cp4 (cannot be opened: " + std::string(std::strerror(ENOENT)) +
             ")"},
        {"a link to itself", [&](const std::string& f) { return linkedKrk(f, "krk.gtb.cp4"); }, false, 3,
         "info string Tablebase file left out: F/krk.gtb.cp4 (cannot be opened: " + std::string(std::strerror(ELOOP)) +
             ")"},
    };
    for (const Row& row : rows) {
        TemporaryFolder temporary, folder;
        TmpdirSetting tmpdir(temporary.path);
        std::string folders = row.make(folder.path);
        outputCaptureBegin();
        rlimit saved;
        getrlimit(RLIMIT_NOFILE, &saved);
        if (row.noDescriptorFree) {
            int lowest = dup(0);  // every descriptor below the lowest free one is open
            close(lowest);
            rlimit none = {(rlim_t)lowest, saved.rlim_max};
            setrlimit(RLIMIT_NOFILE, &none);
        }
        int men = tbInit(folders.c_str());
        setrlimit(RLIMIT_NOFILE, &saved);
        std::vector<std::string> lines = linesStarting(outputCaptureEnd(), "info string");
        std::string line = row.line;
        if (line.find("F/") != std::string::npos) line.replace(line.find("F/"), 1, folder.path);
        EXPECT_EQ(men, row.men) << row.what;
        EXPECT_EQ(lines, std::vector<std::string>{line}) << row.what;
        EXPECT_EQ(viewFolders(temporary.path).size(), row.men > 0 ? 1u : 0u) << row.what;
        tbInit("");
    }
}

// From here on, this process's opens of a folder that follow no link and do
// not wait fail with EACCES: of the layer's opens, that of the folder it
// made for the view alone. For a child process: a filter cannot be taken back.
bool failFolderOpens() {
#if defined(__x86_64__)
    constexpr u32 ARCH = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
    constexpr u32 ARCH = AUDIT_ARCH_I386;
#else
    return false;
#endif
    constexpr u32 FLAGS = O_DIRECTORY | O_NOFOLLOW, MASK = FLAGS | O_NONBLOCK;
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),  // the flags' low word
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, MASK),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, FLAGS, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter = {(unsigned short)(sizeof program / sizeof program[0]), program};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// A folder made for the view that then cannot be opened and locked is named
// with the cause and removed, and no table is used. The set-up runs in a
// child process, which alone has its opens fail; its lines reach our capture.
TEST(GaviotaLayer, AViewFolderThatCannotBeOpenedIsNamedAndRemoved) {
    REQUIRE_GAVIOTA();
    constexpr int NO_FILTER_STATUS = 100;
    TemporaryFolder temporary;
    TmpdirSetting tmpdir(temporary.path);
    outputCaptureBegin();
    pid_t pid = fork();
    if (pid == 0) _exit(failFolderOpens() ? tbInit(GTB4) : NO_FILTER_STATUS);
    int status = 0;
    bool waited = pid > 0 && waitpid(pid, &status, 0) == pid;
    std::string text = outputCaptureEnd();
    ASSERT_TRUE(waited);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == NO_FILTER_STATUS) GTEST_SKIP() << "no system call filter can be set here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the men of the tables used";
    EXPECT_EQ(linesStarting(text, "info string"),
              std::vector<std::string>{"info string Tablebases left out: the folder made in " + temporary.path +
                                       " cannot be opened (" + std::strerror(EACCES) + ")"});
    EXPECT_EQ(viewFolders(temporary.path), std::vector<std::string>{});
}

// Descriptors this process has open.
int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) count++;
    return count - 1;  // the listing's own
}

// The view's link to one table and the descriptors the set-up keeps: a hard
// link beside the temporary folder; on another filesystem a link through
// the descriptor of the check, held, where the open-file limit leaves room,
// else a link to the path, which reads a file put in the checked one's
// place. The library holds its own open of the file, and the view its lock
// on the folder, whatever the limit.
TEST(GaviotaLayer, TheViewHoldsDescriptorsOnlyWhereTheLimitLeavesRoom) {
    REQUIRE_GAVIOTA();
    if (const char* unreadable = procUnreadable()) GTEST_SKIP() << unreadable;
    TemporaryFolder temporary, beside;
    struct stat tmp, shmStatus;
    if (stat(temporary.path.c_str(), &tmp) != 0 || stat("/dev/shm", &shmStatus) != 0 || tmp.st_dev == shmStatus.st_dev)
        GTEST_SKIP() << "/dev/shm is not a filesystem of its own";
    TmpdirSetting tmpdir(temporary.path);
    struct ShmFolder {
        std::string path = "/dev/shm/veldor-XXXXXX";
        ~ShmFolder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } shm;
    ASSERT_NE(mkdtemp(shm.path.data()), nullptr);
    const std::string other = shm.path;
    struct Row {
        const char* what;
        std::string tables;
        bool tight;
        bool readsChecked;
        int held;  // descriptors open after the set-up that were not before
    } rows[] = {
        {"beside the temporary folder", beside.path, false, true, 2},
        {"on another filesystem", other, false, true, 3},
        {"on another filesystem under a tight limit", other, true, false, 2},
    };
    const std::vector<u8> kqk = fileBytes(std::string(GTB4) + "/kqk.gtb.cp4");
    for (const Row& row : rows) {
        writeBytes(row.tables + "/kqk.gtb.cp4", kqk);
        rlimit saved;
        getrlimit(RLIMIT_NOFILE, &saved);
        int before = openDescriptors();
        rlimit tight = {(rlim_t)before + 20, saved.rlim_max};
        if (row.tight) setrlimit(RLIMIT_NOFILE, &tight);
        EXPECT_EQ(tbInit(row.tables.c_str()), 3) << row.what;
        setrlimit(RLIMIT_NOFILE, &saved);
        EXPECT_EQ(openDescriptors() - before, row.held) << row.what;
        std::vector<std::string> views = viewFolders(temporary.path);
        ASSERT_EQ(views.size(), 1u) << row.what;
        writeBytes(row.tables + "/swapped", randomBytes(3000, 12));
        std::filesystem::rename(row.tables + "/swapped", row.tables + "/kqk.gtb.cp4");
        EXPECT_EQ(fileBytes(views[0] + "/kqk.gtb.cp4") == kqk, row.readsChecked) << row.what;
        tbInit("");
        EXPECT_EQ(openDescriptors(), before) << row.what;
    }
}

}  // namespace
