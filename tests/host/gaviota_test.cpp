// The Gaviota tablebase layer on Debian's 3-man tables: which folders yield
// tables, and the values the probe callback gets from them.
#include "host/tablebase.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/gaviota.h"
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
// krk.gtb.cp1, which the cp4 scheme leaves out; gtb1 is all cp1.
TEST(GaviotaLayer, InitReportsTheMostMenOfTheTablesFound) {
    REQUIRE_GAVIOTA();
    ASSERT_EQ(tablebaseCode, &ownTablebaseCode);
    TemporaryFolder empty, one, mixed;
    const std::string gtb4 = GTB4, gtb1 = std::filesystem::path(GTB4).parent_path().string() + "/gtb1";
    std::filesystem::copy_file(gtb4 + "/kqk.gtb.cp4", one.path + "/kqk.gtb.cp4");
    std::filesystem::copy_file(gtb4 + "/kqk.gtb.cp4", mixed.path + "/kqk.gtb.cp4");
    std::filesystem::copy_file(gtb1 + "/krk.gtb.cp1", mixed.path + "/krk.gtb.cp1");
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
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 0, 0},                // stalemate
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

}  // namespace
