// Engine initialisation: keys, tables and the main board exist whatever the
// table size, and a resize leaves the main board as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/control/init.h"
#include "engine/eval/prepared.h"
#include "engine/position/bitboard.h"
#include "engine/position/board.h"
#include "engine/position/keys.h"
#include "engine/position/position.h"
#include "engine/search/hashtable.h"

namespace {

constexpr u64 MIB = 1 << 20;

TEST(InitEngine, NoTableStillBuildsTheEngine) {
    EXPECT_EQ(initEngine(0), 0u);
    EXPECT_EQ(hashSizeKb, 0);
    EXPECT_EQ(hashTable.entries, nullptr);
    EXPECT_EQ(pieceKeys[BLACK_KING][0x00], 0x63C4F4BD84C2A297ull);
    EXPECT_EQ(sideKey, 0xA28C2B2A85A2A4BDull);
    EXPECT_EQ(mainBoard.types[WHITE_KING].keys, pieceKeys[WHITE_KING]);
    EXPECT_EQ(rootNode.pg, &mainBoard);
    EXPECT_EQ(knightAtts[0], (u64{1} << 10) | (u64{1} << 17)) << "attack tables built";
    EXPECT_EQ(initEngine(60), 0u) << "fewer than four entries";
    EXPECT_EQ(hashSizeKb, 0);
}

TEST(InitEngine, SizesAndRedraws) {
    EXPECT_EQ(initEngine(16 * MIB), 16 * MIB);
    EXPECT_EQ(hashSizeKb, 16384);
    EXPECT_EQ(entryCount, MIB);
    u64 first[CODE_COUNT][128];
    std::copy(&pieceKeys[0][0], &pieceKeys[0][0] + CODE_COUNT * 128, &first[0][0]);
    const u64 firstEp = epKeys[0x77];
    emptyPsq[5] = 9;
    EXPECT_EQ(initEngine(1'000'008), 1'000'000u);
    EXPECT_EQ(hashSizeKb, 976);
    EXPECT_TRUE(std::equal(&first[0][0], &first[0][0] + CODE_COUNT * 128, &pieceKeys[0][0]));
    EXPECT_EQ(epKeys[0x77], firstEp);
    EXPECT_EQ(emptyPsq[5], 0);
    freeHashTable();
    EXPECT_EQ(hashTable.entries, nullptr);
    freeHashTable();
}

// Re-wiring mainBoard at a resize would reset its type counts under the men
// still standing; the next search must see the same board.
TEST(InitEngine, ResizeLeavesTheMainBoard) {
    initEngine(MIB);
    const int savedCount = mainBoard.types[WHITE_PAWN].count;
    const int savedMen = mainBoard.menCount;
    mainBoard.types[WHITE_PAWN].count = 8;
    mainBoard.menCount = 20;
    Board* root = rootNode.pg;
    EXPECT_EQ(initEngine(2 * MIB), 2 * MIB);
    EXPECT_EQ(mainBoard.types[WHITE_PAWN].count, 8);
    EXPECT_EQ(mainBoard.menCount, 20);
    EXPECT_EQ(rootNode.pg, root);
    EXPECT_EQ(initEngine(0), 0u);
    EXPECT_EQ(mainBoard.types[WHITE_PAWN].count, 8);
    mainBoard.types[WHITE_PAWN].count = savedCount;
    mainBoard.menCount = savedMen;
    freeHashTable();
}

}  // namespace
