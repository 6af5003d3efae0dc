// The history table: credit and debit, the halving at the limit, rounding
// toward zero and the busy mark that keeps two threads from halving at once.
#include <gtest/gtest.h>

#include "engine/search/history.h"

namespace {

int counterAt(int code, int square) { return historyScore(&historyTable, code, square); }

void setCounter(int code, int square, int value) {
    historyTable.counters[code][square].store(value, std::memory_order_relaxed);
}

struct HistoryFixture : ::testing::Test {
    void SetUp() override { clearHistory(&historyTable); }
    void TearDown() override { clearHistory(&historyTable); }
};

}  // namespace

TEST_F(HistoryFixture, CreditAndDebitAddTheSquareOfTheDepth) {
    creditHistory(&historyTable, WHITE_KNIGHT, 0x25, 3);
    creditHistory(&historyTable, WHITE_KNIGHT, 0x25, 2);
    debitHistory(&historyTable, BLACK_PAWN, 0x44, 4);
    EXPECT_EQ(counterAt(WHITE_KNIGHT, 0x25), 13);
    EXPECT_EQ(counterAt(BLACK_PAWN, 0x44), -16);
    EXPECT_EQ(counterAt(BLACK_KNIGHT, 0x25), 0) << "the colour's code keeps its own row";
}

// Each row: the counter before, the depth, credit or debit, what the moved
// counter and a bystander (7, -3, 1 or -1 before) hold afterwards.
TEST_F(HistoryFixture, HalvingAtTheLimitRoundsTowardZero) {
    struct Case {
        int before;
        int depth;
        bool credit;
        int after;
        int bystanderBefore;
        int bystanderAfter;
    };
    const Case cases[] = {
        {29999, 1, true, 30000, 7, 7},       // exactly the limit: no halving
        {30000, 1, true, 15000, 7, 3},       // 30001 halves, that counter included
        {29990, 4, true, 15003, -3, -1},     // 30006 -> 15003
        {-29999, 1, false, -30000, -3, -3},  // exactly the negative limit: no halving
        {-30000, 1, false, -15000, -3, -1},  // -30001 -> -15000
        {-30000, 1, false, -15000, -1, 0},   // -1 -> 0
        {-30000, 1, false, -15000, 1, 0},    // 1 -> 0
    };
    for (const Case& c : cases) {
        clearHistory(&historyTable);
        setCounter(WHITE_QUEEN, 0x33, c.before);
        setCounter(BLACK_ROOK, 0x70, c.bystanderBefore);
        if (c.credit)
            creditHistory(&historyTable, WHITE_QUEEN, 0x33, c.depth);
        else
            debitHistory(&historyTable, WHITE_QUEEN, 0x33, c.depth);
        EXPECT_EQ(counterAt(WHITE_QUEEN, 0x33), c.after) << "before " << c.before;
        EXPECT_EQ(counterAt(BLACK_ROOK, 0x70), c.bystanderAfter) << "before " << c.before;
    }
}

TEST_F(HistoryFixture, HalvingLeavesOffBoardColumnsAlone) {
    setCounter(WHITE_PAWN, 0x08, 9);
    setCounter(WHITE_PAWN, 0x27, 9);
    ageHistory(&historyTable);
    EXPECT_EQ(counterAt(WHITE_PAWN, 0x08), 9);
    EXPECT_EQ(counterAt(WHITE_PAWN, 0x27), 4);
}

// Another thread holding the mark: the overflowing counter stays beyond the
// limit and nothing else is halved.
TEST_F(HistoryFixture, BusyTableIsNotHalvedAgain) {
    setCounter(WHITE_KING, 0x06, 30000);
    setCounter(WHITE_PAWN, 0x34, 100);
    historyTable.busy.store(1);
    creditHistory(&historyTable, WHITE_KING, 0x06, 2);
    debitHistory(&historyTable, WHITE_PAWN, 0x34, 200);
    EXPECT_EQ(counterAt(WHITE_KING, 0x06), 30004);
    EXPECT_EQ(counterAt(WHITE_PAWN, 0x34), 100 - 40000);
    EXPECT_EQ(historyTable.busy.load(), 1);
    clearHistory(&historyTable);
    EXPECT_EQ(historyTable.busy.load(), 0) << "clearing also releases the mark";
    EXPECT_EQ(counterAt(WHITE_KING, 0x06), 0);
}
