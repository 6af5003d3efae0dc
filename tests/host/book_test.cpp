// Opening book and learning: book files written byte by byte in a temporary
// folder, probes with a chosen random state, the learning file's round trip,
// the end-of-game rule, and damaged or unusual files.
#include "host/book.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/ucitodll.h"
#include "tests/support/bookfiles.h"
#include "tests/support/fixtures.h"
#include "tests/support/hoststate.h"
#include "tests/support/process.h"

namespace {

constexpr u64 START_KEY = 0x8A728BF864136298ull;
constexpr u64 E4_KEY = 0xFF696497ECA23587ull;  // after 1.e4, Black to move
constexpr Move E2E4 = moveOf(0x14, 0x34);
constexpr Move D2D4 = moveOf(0x13, 0x33);
constexpr Move C2C4 = moveOf(0x12, 0x32);
constexpr Move G1F3 = moveOf(0x06, 0x25);
constexpr Move E7E5 = moveOf(0x64, 0x44);
constexpr Move C7C5 = moveOf(0x62, 0x42);
constexpr Move E7E6 = moveOf(0x64, 0x54);

// Book entries written in the order the file needs: by their key bytes,
// lowest byte first. Entries of one key keep their given order.
std::vector<u8> sortedBook(std::vector<BookEntry> entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const BookEntry& a, const BookEntry& b) {
        return compareBookKey(keyBytes(a.key).data(), keyBytes(b.key).data()) < 0;
    });
    std::vector<u8> bytes;
    for (const BookEntry& e : entries) {
        std::vector<u8> record = bookRecord(e.key, e.move, e.weight);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
}

// A random state whose next draw modulo total is wanted (total at most 32768).
u32 stateDrawing(int total, int wanted) {
    for (u32 state = 0;; state++) {
        RandomState r = {state};
        if (nextRandom(&r) % total == wanted) return state;
    }
}

struct BookTest : testing::Test {
    TemporaryFolder folder;
    std::string bookPath;
    std::string learnPath;
    Position whiteNode{nullptr};
    Position blackNode{nullptr};

    void SetUp() override {
        ASSERT_FALSE(folder.path.empty());
        bookPath = folder.path + "/book.bin";
        learnPath = bookPath + ".lrn";
        whiteNode.hashKey = START_KEY;
        whiteNode.sideToMove = WHITE;
        blackNode.hashKey = E4_KEY;
        blackNode.sideToMove = BLACK;
        learningClosed = false;
        learningList.reset();
        learningList.searchesSinceBook = 0;
    }
    void TearDown() override {
        book.open(nullptr, false);
        book.learningEnabled = 0;
        learningClosed = false;
        learningList.reset();
    }

    void openBook(const std::vector<u8>& bytes, bool learning = false) {
        writeFile(bookPath, bytes);
        book.open(bookPath.c_str(), learning);
        ASSERT_NE(book.file, nullptr);
    }
    // The probe's answer when its weighted choice draws r out of total.
    Move probeDrawing(const Position& node, int total, int r, int selectivity = 0) {
        book.bookRandom.state = stateDrawing(total, r);
        return book.probe(&node, selectivity);
    }
    std::set<Move> movesChosen(const Position& node, int probes, int selectivity = 0) {
        std::set<Move> chosen;
        book.bookRandom.state = 12345;
        for (int i = 0; i < probes; i++) chosen.insert(book.probe(&node, selectivity));
        return chosen;
    }
};

TEST(BookKeys, HostBuildKeysTheBookPositions) {
    ensureEngineReady();
    EXPECT_EQ(setupFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1").hashKey, START_KEY);
    EXPECT_EQ(setupFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1").hashKey, E4_KEY);
}

TEST(BookKeys, ComparesKeyBytesLowestFirst) {
    std::vector<u8> a = keyBytes(0x0100000000000000ull), b = keyBytes(0x00000000000000FFull);
    EXPECT_LT(compareBookKey(a.data(), b.data()), 0);  // numerically larger, yet first in the file
    EXPECT_GT(compareBookKey(b.data(), a.data()), 0);
    EXPECT_EQ(compareBookKey(a.data(), a.data()), 0);
}

TEST_F(BookTest, ReadsOneHandWrittenRecord) {
    // Key, move e2e4 and weight 1000, each little-endian.
    openBook({0x98, 0x62, 0x13, 0x64, 0xF8, 0x8B, 0x72, 0x8A, 0x14, 0x34, 0xE8, 0x03});
    EXPECT_EQ(book.entryCount, 1);
    EXPECT_EQ(book.probe(&whiteNode, 15), E2E4);
    EXPECT_EQ(book.probe(&blackNode, 15), NO_MOVE);
}

TEST_F(BookTest, FindsEveryKeyOfABookSortedByKeyBytes) {
    std::vector<BookEntry> entries;
    RandomState r = {777};
    for (int i = 0; i < 300; i++) {
        u64 key = ((u64)nextRandom(&r) << 49) ^ ((u64)nextRandom(&r) << 30) ^ ((u64)nextRandom(&r) << 12) ^ (u64)i;
        entries.push_back({key, (Move)(0x100 + i), 10});
    }
    openBook(sortedBook(entries));
    for (const BookEntry& e : entries) {
        Position node(nullptr);
        node.hashKey = e.key;
        ASSERT_EQ(book.probe(&node, 0), e.move) << std::hex << e.key;
    }
    Position missing(nullptr);
    missing.hashKey = 0x0123456789ABCDEFull;
    EXPECT_EQ(book.probe(&missing, 0), NO_MOVE);
}

// The records of a key are found wherever they stand: first in the file,
// last, or around the record the halving lands on.
TEST_F(BookTest, CandidatesAreAllRecordsOfTheKey) {
    struct Case {
        std::vector<BookEntry> entries;
        std::set<Move> expected;
    };
    u64 low = 0x0000000000000001ull, high = 0xFFFFFFFFFFFFFFFFull;
    std::vector<Case> cases = {
        {{{START_KEY, E2E4, 500}}, {E2E4}},
        {{{START_KEY, E2E4, 500}, {START_KEY, D2D4, 500}, {START_KEY, C2C4, 500}, {high, G1F3, 5}}, {E2E4, D2D4, C2C4}},
        {{{low, G1F3, 5}, {START_KEY, E2E4, 500}, {START_KEY, D2D4, 500}, {START_KEY, C2C4, 500}}, {E2E4, D2D4, C2C4}},
        {{{low, G1F3, 5},
          {START_KEY, E2E4, 500},
          {START_KEY, D2D4, 500},
          {START_KEY, C2C4, 500},
          {START_KEY, G1F3, 50},
          {high, E7E5, 5}},
         {E2E4, D2D4, C2C4, G1F3}},
    };
    for (const Case& c : cases) {
        openBook(sortedBook(c.entries));
        EXPECT_EQ(movesChosen(whiteNode, 2000), c.expected);
    }
}

// Records 1..3 of one key: the halving finds record 2, so the candidates run
// 2, 1, 3. Weights 600 (record 1), 300 (record 2), 100 (record 3) with
// selectivity 30: threshold 300, the 100 dropped, the choice out of 900.
TEST_F(BookTest, WeightedChoiceFollowsCandidateOrderAndSelectivity) {
    openBook(sortedBook({{START_KEY, D2D4, 600}, {START_KEY, E2E4, 300}, {START_KEY, C2C4, 100}}));
    struct Case {
        int total, r, selectivity;
        Move expected;
    };
    const Case cases[] = {
        {900, 0, 30, E2E4},   {900, 299, 30, E2E4}, {900, 300, 30, D2D4},  {900, 899, 30, D2D4},
        {1000, 899, 0, D2D4}, {1000, 900, 0, C2C4}, {1000, 999, 10, C2C4},  // threshold 100 keeps the 100
    };
    for (const Case& c : cases)
        EXPECT_EQ(probeDrawing(whiteNode, c.total, c.r, c.selectivity), c.expected) << c.total << " " << c.r;

    std::set<Move> chosen = movesChosen(whiteNode, 3000, 30);
    EXPECT_EQ(chosen, (std::set<Move>{E2E4, D2D4}));
    EXPECT_EQ(movesChosen(whiteNode, 3000, 1000), (std::set<Move>{D2D4}));  // threshold capped at the largest weight
}

TEST_F(BookTest, WeightsAreClampedAndZeroTotalGivesNoMove) {
    openBook(sortedBook({{START_KEY, D2D4, 5000},
                         {START_KEY, E2E4, -20},
                         {START_KEY, C2C4, 1000},
                         {E4_KEY, E7E5, 0},
                         {E4_KEY, C7C5, -300}}));
    // Candidates D2D4 (5000 counts 1000), E2E4 (-20 counts 0), C2C4 (1000): out of 2000.
    EXPECT_EQ(probeDrawing(whiteNode, 2000, 999, 0), D2D4);
    EXPECT_EQ(probeDrawing(whiteNode, 2000, 1000, 0), C2C4);
    EXPECT_EQ(movesChosen(whiteNode, 2000), (std::set<Move>{D2D4, C2C4}));
    EXPECT_EQ(movesChosen(blackNode, 50), (std::set<Move>{NO_MOVE}));
}

TEST_F(BookTest, EveryCandidateOfAFullTableCanBeChosen) {
    std::vector<BookEntry> entries;
    for (int i = 0; i < 150; i++) entries.push_back({START_KEY, (Move)(0x200 + i), 1000});
    openBook(sortedBook(entries));
    std::set<Move> chosen = movesChosen(whiteNode, 3000);
    EXPECT_EQ(chosen.size(), (size_t)MAX_BOOK_CANDIDATES);
    for (Move m : chosen) EXPECT_TRUE(m >= 0x200 && m < 0x200 + 150);
}

TEST_F(BookTest, OpenSeedsTheChoiceAndNamesTheLearningFile) {
    u64 before = timeNow();
    openBook(sortedBook({{START_KEY, E2E4, 10}}), true);
    u64 after = timeNow();
    EXPECT_EQ(book.learningEnabled, 1);
    EXPECT_STREQ(book.learningFileName, learnPath.c_str());
    bool seededByTime = false;  // with the calendar time, then one value drawn
    for (u64 t = before; t <= after; t++) {
        RandomState r = {(u32)t};
        nextRandom(&r);
        seededByTime = seededByTime || r.state == book.bookRandom.state;
    }
    EXPECT_TRUE(seededByTime);

    std::string longName = folder.path + "/" + std::string(240 - folder.path.size(), 'b');
    writeFile(longName, bookRecord(START_KEY, E2E4, 10));
    book.open(longName.c_str(), true);
    ASSERT_NE(book.file, nullptr);
    EXPECT_EQ(std::string(book.learningFileName), longName + ".lrn");
}

TEST_F(BookTest, MissingOrUnusableFilesGiveNoBook) {
    openBook(sortedBook({{START_KEY, E2E4, 10}}));
    book.open((folder.path + "/absent.bin").c_str(), false);
    EXPECT_EQ(book.file, nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(book.probe(&whiteNode, 0), NO_MOVE);

    book.open(folder.path.c_str(), false);
    EXPECT_EQ(book.file, nullptr);
    EXPECT_EQ(errno, EISDIR);

    std::string pipe = folder.path + "/pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    book.open(pipe.c_str(), false);  // returns at once instead of waiting for a writer
    EXPECT_EQ(book.file, nullptr);
}

TEST_F(BookTest, ShortAndTruncatedFilesAreReadSafely) {
    openBook({});
    EXPECT_EQ(book.entryCount, 0);
    EXPECT_EQ(book.probe(&whiteNode, 0), NO_MOVE);

    std::vector<u8> bytes = sortedBook({{START_KEY, E2E4, 10}, {E4_KEY, E7E5, 10}});
    std::vector<u8> partial = bytes;
    partial.resize(bytes.size() + 7, 0xFF);
    openBook(partial);
    EXPECT_EQ(book.entryCount, 2);
    EXPECT_EQ(book.probe(&whiteNode, 0), E2E4);
    EXPECT_EQ(book.probe(&blackNode, 0), E7E5);

    openBook(bytes);
    ASSERT_EQ(truncate(bookPath.c_str(), 5), 0);  // shrinks under the open book
    EXPECT_EQ(book.probe(&whiteNode, 0), NO_MOVE);
    EXPECT_EQ(book.probe(&blackNode, 0), NO_MOVE);
}

// A sparse file of zero keys with one real record at its end, past 4 GiB:
// record offsets and the halving must not overflow.
TEST_F(BookTest, HugeBookFindsItsLastRecord) {
    const i64 records = 500000000;
    writeFile(bookPath, {});
    if (truncate(bookPath.c_str(), (off_t)records * BOOK_ENTRY_BYTES) != 0) GTEST_SKIP() << "no sparse file here";
    FILE* file = fopen(bookPath.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::vector<u8> last = bookRecord(START_KEY, E2E4, 10);
    ASSERT_EQ(fseeko(file, (off_t)(records - 1) * BOOK_ENTRY_BYTES, SEEK_SET), 0);
    fwrite(last.data(), 1, last.size(), file);
    fclose(file);
    book.open(bookPath.c_str(), false);
    ASSERT_NE(book.file, nullptr);
    EXPECT_EQ(book.entryCount, records);
    EXPECT_EQ(book.probe(&whiteNode, 0), E2E4);
    EXPECT_EQ(book.probe(&blackNode, 0), NO_MOVE);

    // More whole records than the count can hold: the count stops at its largest value.
    if (truncate(bookPath.c_str(), ((off_t)INT32_MAX + 10) * BOOK_ENTRY_BYTES) != 0) return;
    book.open(bookPath.c_str(), false);
    ASSERT_NE(book.file, nullptr);
    EXPECT_EQ(book.entryCount, INT32_MAX);
    EXPECT_EQ(book.probe(&whiteNode, 0), NO_MOVE);
}

// Three candidates 400 (record 2), 300 (record 1), 300 (record 3), in that
// order; the learning records shift them, and the choice shows by where
// the draw falls.
struct LearningCase {
    const char* name;
    bool blackToMove;
    Move move;  // of the learning record
    int result;
    int total;  // after the adjustment
    int r;
    Move expected;
};

TEST_F(BookTest, LearningShiftsTheWeights) {
    const LearningCase cases[] = {
        // Black, lost with D2D4: delta -150 scaled to -60: 340, 330, 330.
        {"loss black", true, D2D4, -1, 1000, 339, D2D4},
        {"loss black", true, D2D4, -1, 1000, 340, E2E4},
        {"loss black", true, D2D4, -1, 1000, 669, E2E4},
        {"loss black", true, D2D4, -1, 1000, 670, C2C4},
        // White, lost with D2D4: delta -250 scaled to -100: 300, 350, 350.
        {"loss white", false, D2D4, -1, 1000, 299, D2D4},
        {"loss white", false, D2D4, -1, 1000, 300, E2E4},
        {"loss white", false, D2D4, -1, 1000, 649, E2E4},
        {"loss white", false, D2D4, -1, 1000, 650, C2C4},
        // Black, drawn with E2E4 (300): delta +50 scaled to 35: 383, 335, 283.
        {"draw black", true, E2E4, 0, 1001, 382, D2D4},
        {"draw black", true, E2E4, 0, 1001, 383, E2E4},
        {"draw black", true, E2E4, 0, 1001, 717, E2E4},
        {"draw black", true, E2E4, 0, 1001, 718, C2C4},
        // White, drawn with a move the book does not hold: delta -50 unscaled,
        // each candidate gains 25: 425, 325, 325.
        {"draw white elsewhere", false, G1F3, 0, 1075, 424, D2D4},
        {"draw white elsewhere", false, G1F3, 0, 1075, 425, E2E4},
        // A result other than -1, 0 or +1 comes from a damaged file: no shift,
        // and no won move played again.
        {"damaged loss black", true, D2D4, -25619, 1000, 350, D2D4},
        {"damaged win white", false, C2C4, 25619, 1000, 350, D2D4},
        {"damaged two black", true, C2C4, 2, 1000, 699, E2E4},
    };
    for (const LearningCase& c : cases) {
        const Position& node = c.blackToMove ? blackNode : whiteNode;
        openBook(sortedBook({{node.hashKey, E2E4, 300}, {node.hashKey, D2D4, 400}, {node.hashKey, C2C4, 300}}), true);
        std::vector<u8> learning = learningRecord(0x1111111111111111ull, D2D4, 1);         // another key: ignored
        std::vector<u8> own = learningRecord(node.hashKey, c.move, c.result, 0xDEADBEEF);  // reserved bytes ignored
        learning.insert(learning.end(), own.begin(), own.end());
        learning.resize(learning.size() + 9, 0xAB);  // a partial record: ignored
        writeFile(learnPath, learning);
        EXPECT_EQ(probeDrawing(node, c.total, c.r), c.expected) << c.name << " r=" << c.r;
    }
}

TEST_F(BookTest, WonMoveIsPlayedAgainWhenItWasTheLastRecord) {
    openBook(sortedBook({{START_KEY, E2E4, 1000}, {START_KEY, D2D4, 1000}, {START_KEY, C2C4, 0}}), true);
    std::vector<u8> bytes = learningRecord(START_KEY, C2C4, 1);
    writeFile(learnPath, bytes);
    EXPECT_EQ(movesChosen(whiteNode, 200), (std::set<Move>{C2C4}));

    std::vector<u8> later = learningRecord(START_KEY, E2E4, -1);
    bytes.insert(bytes.end(), later.begin(), later.end());
    writeFile(learnPath, bytes);
    // C2C4 won (0 -> 150, the others 925), then E2E4 lost (925 -> 694, D2D4 1040, C2C4 265).
    EXPECT_EQ(movesChosen(whiteNode, 500), (std::set<Move>{E2E4, D2D4, C2C4}));

    writeFile(learnPath, learningRecord(START_KEY, C2C4, 0x4000));  // a damaged result is not taken
    EXPECT_EQ(movesChosen(whiteNode, 500), (std::set<Move>{E2E4, D2D4}));

    book.open(bookPath.c_str(), false);  // learning off: the file is not read
    writeFile(learnPath, learningRecord(START_KEY, C2C4, 1));
    EXPECT_EQ(movesChosen(whiteNode, 500), (std::set<Move>{E2E4, D2D4}));
}

TEST_F(BookTest, LearningFileRoundTrip) {
    openBook(sortedBook({{START_KEY, E2E4, 500}, {START_KEY, D2D4, 500}, {E4_KEY, E7E5, 500}}), true);
    learningAddBookMove(WHITE, START_KEY, D2D4);
    learningAddBookMove(WHITE, E4_KEY, E7E5);
    learningAfterSearch(251);
    EXPECT_EQ(learningList.count, 0);

    std::vector<u8> expected = learningRecord(START_KEY, D2D4, 1);
    std::vector<u8> second = learningRecord(E4_KEY, E7E5, 1);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(readFile(learnPath), expected);
    EXPECT_EQ(movesChosen(whiteNode, 200), (std::set<Move>{D2D4}));

    learningAddBookMove(WHITE, START_KEY, E2E4);
    learningAfterSearch(-251);
    std::vector<u8> lost = learningRecord(START_KEY, E2E4, -1);
    expected.insert(expected.end(), lost.begin(), lost.end());
    EXPECT_EQ(readFile(learnPath), expected);

    learningAddBookMove(WHITE, START_KEY, E2E4);
    learningAfterSearch(250);
    learningAfterSearch(-250);
    EXPECT_EQ(learningList.count, 1);
    EXPECT_EQ(learningList.searchesSinceBook, 2);
    EXPECT_EQ(readFile(learnPath), expected);
}

// A list of two won records written in a child process whose files may not
// grow past limit bytes (SIGXFSZ ignored, so the write fails instead); returns
// the child's exit status.
int writeUnderSizeLimit(rlim_t limit) {
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit size = {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(2);
        learningAddBookMove(WHITE, START_KEY, D2D4);
        learningAddBookMove(WHITE, E4_KEY, E7E5);
        learningAfterSearch(900);
        _exit(0);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A write that fails part-way leaves the file as long as it was; a file
// whose length is not whole records is cut back to them before the append.
TEST_F(BookTest, LearningFileKeepsWholeRecords) {
    openBook(sortedBook({{START_KEY, E2E4, 500}, {START_KEY, D2D4, 500}, {START_KEY, C2C4, 0}}), true);
    std::vector<u8> one = learningRecord(START_KEY, E2E4, -1);
    writeFile(learnPath, one);
    ASSERT_EQ(writeUnderSizeLimit(40), 0);
    EXPECT_EQ(readFile(learnPath), one) << "the two records stopped at 40 bytes are taken back";

    std::vector<u8> damaged = learningRecord(E4_KEY, E7E5, 0);
    std::vector<u8> second = learningRecord(START_KEY, E2E4, -1);
    damaged.insert(damaged.end(), second.begin(), second.end());
    damaged.resize(40, 0x11);  // eight bytes of a record that was never finished
    writeFile(learnPath, damaged);
    learningAddBookMove(WHITE, START_KEY, C2C4);
    learningAfterSearch(900);
    std::vector<u8> expected(damaged.begin(), damaged.begin() + 32);
    std::vector<u8> won = learningRecord(START_KEY, C2C4, 1);
    expected.insert(expected.end(), won.begin(), won.end());
    EXPECT_EQ(readFile(learnPath), expected);
    EXPECT_EQ(movesChosen(whiteNode, 100), (std::set<Move>{C2C4})) << "the new won record is read in step";
}

// Books whose full paths differ only after 200 characters learn apart.
TEST_F(BookTest, BooksInALongFolderKeepTheirOwnLearning) {
    std::string longFolder = folder.path + "/" + std::string(210, 'f');
    ASSERT_EQ(mkdir(longFolder.c_str(), 0700), 0);
    std::string first = longFolder + "/first.bin", second = longFolder + "/second.bin";
    writeFile(first, sortedBook({{START_KEY, E2E4, 500}, {START_KEY, D2D4, 500}}));
    writeFile(second, sortedBook({{START_KEY, E2E4, 500}, {START_KEY, D2D4, 500}}));

    book.open(first.c_str(), true);
    ASSERT_NE(book.file, nullptr);
    EXPECT_EQ(std::string(book.learningFileName), first + ".lrn");
    learningAddBookMove(WHITE, START_KEY, D2D4);
    learningAfterSearch(900);
    EXPECT_EQ(readFile(first + ".lrn"), learningRecord(START_KEY, D2D4, 1));
    EXPECT_EQ(movesChosen(whiteNode, 100), (std::set<Move>{D2D4}));

    book.open(second.c_str(), true);
    ASSERT_NE(book.file, nullptr);
    EXPECT_EQ(std::string(book.learningFileName), second + ".lrn");
    EXPECT_EQ(movesChosen(whiteNode, 500), (std::set<Move>{E2E4, D2D4})) << "the first book's win is not read";
    EXPECT_TRUE(readFile(second + ".lrn").empty());
}

TEST_F(BookTest, ListKeepsOneSideAndAtMostAHundredMoves) {
    openBook(sortedBook({{START_KEY, E2E4, 500}}), true);
    learningAddBookMove(WHITE, START_KEY, E2E4);
    learningAddBookMove(WHITE, START_KEY, D2D4);
    learningAddBookMove(BLACK, E4_KEY, E7E5);  // the engine now plays Black: White's moves are dropped
    EXPECT_EQ(learningList.side, BLACK);
    EXPECT_EQ(learningList.count, 1);
    EXPECT_EQ(learningList.moves[0], E7E5);
    EXPECT_TRUE(readFile(learnPath).empty());

    for (int i = 0; i < 150; i++) learningAddBookMove(BLACK, (u64)i, E7E6);
    EXPECT_EQ(learningList.count, LEARNING_LIST_SIZE);
    learningAfterSearch(1000);
    EXPECT_EQ(readFile(learnPath).size(), (size_t)LEARNING_LIST_SIZE * LEARNING_RECORD_BYTES);
}

int newGames = 0;
void countNewGame() { newGames++; }

// The end of a game writes the list as draws after 40 searches, drops it after 39.
TEST_F(BookTest, GameEndWritesDrawsAfterEnoughSearches) {
    HostStateGuard state;
    engineOps.newGame = countNewGame;
    engineStarted = false;
    openBook(sortedBook({{START_KEY, E2E4, 500}}), true);
    char line[] = "ucinewgame";
    char* tokens[] = {line};
    struct Case {
        bool quit;
        int searches;
        size_t records;
    };
    const Case cases[] = {{false, 39, 0}, {false, 40, 2}, {true, 39, 0}, {true, 41, 2}};
    for (const Case& c : cases) {
        learningClosed = false;
        std::remove(learnPath.c_str());
        learningAddBookMove(BLACK, E4_KEY, E7E5);
        learningAddBookMove(BLACK, E4_KEY ^ 1, C7C5);
        for (int i = 0; i < c.searches; i++) learningAfterSearch(0);
        int before = newGames;
        EXPECT_EQ(c.quit ? cmdQuit(line, tokens, 1) : cmdUcinewgame(line, tokens, 1), c.quit ? 0 : 1);
        EXPECT_EQ(newGames - before, c.quit ? 0 : 1);
        EXPECT_EQ(learningList.count, 0);
        std::vector<u8> written = readFile(learnPath);
        ASSERT_EQ(written.size(), c.records * LEARNING_RECORD_BYTES) << c.searches;
        for (size_t i = 0; i < c.records; i++)
            EXPECT_EQ(std::vector<u8>(written.begin() + i * 16 + 10, written.begin() + i * 16 + 16),
                      std::vector<u8>(6, 0));
    }
}

TEST_F(BookTest, NothingIsLearntAfterQuit) {
    openBook(sortedBook({{START_KEY, E2E4, 500}}), true);
    char line[] = "quit";
    char* tokens[] = {line};
    EXPECT_EQ(cmdQuit(line, tokens, 1), 0);
    learningAddBookMove(WHITE, START_KEY, E2E4);  // a search that ends after quit
    learningAfterSearch(900);
    EXPECT_EQ(learningList.count, 0);
    EXPECT_TRUE(readFile(learnPath).empty());
}

TEST_F(BookTest, WritesNothingWithoutLearningOrWritableFile) {
    openBook(sortedBook({{START_KEY, E2E4, 500}}), false);
    learningAddBookMove(WHITE, START_KEY, E2E4);
    learningAfterSearch(900);
    EXPECT_TRUE(readFile(learnPath).empty());
    EXPECT_EQ(learningList.count, 0);

    openBook(sortedBook({{START_KEY, E2E4, 500}}), true);
    ASSERT_EQ(mkdir(learnPath.c_str(), 0700), 0);  // the learning file's name taken by a folder
    learningAddBookMove(WHITE, START_KEY, E2E4);
    learningAfterSearch(900);
    EXPECT_EQ(learningList.count, 0);
    EXPECT_EQ(book.probe(&whiteNode, 0), E2E4);
}

}  // namespace
