// The key tables are an external contract: fixed values, identical on every draw.
#include <gtest/gtest.h>

#include "engine/position/keys.h"
#include "engine/position/random.h"

// nextRandom from a zero state yields a fixed sequence, and every drawn key depends on it.
TEST(Random, FirstValuesFromZero) {
    RandomState r{0};
    const int expected[] = {38, 7719, 21238, 2437, 8855};
    for (int value : expected) EXPECT_EQ(nextRandom(&r), value);
}

TEST(Keys, FixedValuesAndRedraw) {
    drawKeys();
    EXPECT_EQ(pieceKeys[BLACK_KING][0x00], 0x63C4F4BD84C2A297ull);
    EXPECT_EQ(pieceKeys[WHITE_KING][0x04], 0x87F8F49E028DCBBAull);
    EXPECT_EQ(sideKey, 0xA28C2B2A85A2A4BDull);
    EXPECT_EQ(epKeys[0x00], 0x66AD60F41FF9DD87ull);
    EXPECT_EQ(epKeys[0x77], 0xDD7A0F80322A765Eull);
    // In the 16-per-rank layout, index 0x08 lies off the board, and such entries must stay zero.
    EXPECT_EQ(pieceKeys[WHITE_PAWN][0x08], 0u) << "off-board entries stay clear";
    u64 first[CODE_COUNT][128];
    std::copy(&pieceKeys[0][0], &pieceKeys[0][0] + CODE_COUNT * 128, &first[0][0]);
    // A second drawKeys must reproduce the tables exactly, so each draw restarts from a fixed
    // state.
    drawKeys();
    EXPECT_TRUE(std::equal(&first[0][0], &first[0][0] + CODE_COUNT * 128, &pieceKeys[0][0]));
}
