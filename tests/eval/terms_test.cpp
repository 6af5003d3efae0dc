// The king-centre closeness table that the preparation steps share.
#include <gtest/gtest.h>

#include "engine/eval/terms.h"

namespace {

constexpr int D4 = 0x33, E4 = 0x34, D5 = 0x43, E5 = 0x44;

TEST(CentreCloseness, PeaksOnTheCentreAndFallsOutward) {
    struct Case {
        int d;
        int expected;
    };
    const Case cases[] = {
        {0, 7}, {-1, 7}, {-16, 7}, {-17, 7},        // the 2 x 2 peak
        {D4 - E5, 7}, {E4 - E5, 7}, {D5 - E5, 7},   // read with e5 as the base
        {1, 6}, {16, 6}, {-2, 6}, {-34, 5}, {-33, 6},
        {16 * 3 + 3, 2}, {16 * -4 - 4, 2}, {16 * 3 - 4, 2}, {16 * -4 + 3, 2},  // 1 by the formula
        {16 * 3 + 2, 2}, {16 * 2 + 3, 2}, {16 * 3 + 4, 0}, {16 * 4 + 3, 0},
        {7, 0}, {16 * 7, 0}, {-119, 0}, {119, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(centreCloseness[c.d], c.expected) << "d " << c.d;
    // Symmetric about the centre of the peak.
    for (int dr = -7; dr <= 6; dr++)
        for (int df = -7; df <= 6; df++)
            EXPECT_EQ(centreCloseness[16 * dr + df], centreCloseness[16 * (-1 - dr) + (-1 - df)]) << dr << " " << df;
}

}  // namespace
