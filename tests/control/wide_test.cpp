// The 128-bit integer of the time budgets: carries between the words, signs
// of quotients and remainders, and products past 64 bits; checked against the
// compiler's own 128-bit type where there is one.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "engine/control/wide.h"

namespace {

constexpr i64 BIG = INT64_MAX, SMALL = INT64_MIN;

Wide wideOf(u64 hi, u64 lo) {
    Wide w;
    w.hi = hi;
    w.lo = lo;
    return w;
}

// Products and quotients whose 128-bit results are known by hand.
TEST(Wide, KnownResults) {
    struct Case {
        const char* name;
        Wide got;
        Wide expected;
    };
    const Case cases[] = {
        {"carry into the high word", Wide(-1) * Wide(-1) + wideOf(0, ~0ull), wideOf(1, 0)},
        {"2^32 squared", Wide(i64{1} << 32) * Wide(i64{1} << 32), wideOf(1, 0)},
        {"largest 64-bit square", Wide(BIG) * Wide(BIG), wideOf(0x3fffffffffffffffull, 1)},
        {"negative times positive", Wide(-3) * Wide(i64{1} << 62), wideOf(~0ull, 0x4000000000000000ull)},
        {"quotient past 64 bits", wideOf(1, 0) / Wide(2), wideOf(0, 0x8000000000000000ull)},
        {"quotient truncates toward zero", Wide(-7) / Wide(2), Wide(-3)},
        {"negative divisor", Wide(7) / Wide(-2), Wide(-3)},
        {"remainder takes the dividend's sign", Wide(-7) % Wide(2), Wide(-1)},
        {"positive remainder of a negative divisor", Wide(7) % Wide(-2), Wide(1)},
        {"smallest 64-bit value halved", Wide(SMALL) / Wide(2), Wide(SMALL / 2)},
        {"wide dividend by a wide divisor", (Wide(BIG) * Wide(1000) + Wide(5)) / Wide(BIG), Wide(1000)},
        {"subtraction borrows", wideOf(1, 0) - Wide(1), wideOf(0, ~0ull)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.hi, c.expected.hi) << c.name;
        EXPECT_EQ(c.got.lo, c.expected.lo) << c.name;
    }
}

TEST(Wide, OrdersBySign) {
    EXPECT_LT(Wide(-1), Wide(0));
    EXPECT_LT(Wide(SMALL) * Wide(4), Wide(SMALL));
    EXPECT_GT(Wide(BIG) * Wide(4), Wide(BIG));
    EXPECT_EQ((i32)std::clamp(Wide(BIG) * Wide(BIG), Wide(INT_MIN), Wide(INT_MAX)), INT_MAX);
    EXPECT_EQ((i32)std::clamp(Wide(SMALL) * Wide(3), Wide(INT_MIN), Wide(INT_MAX)), INT_MIN);
}

#ifdef __SIZEOF_INT128__
// Every operation on pairs of wide operands, against the built-in type.
TEST(Wide, AgreesWithTheBuiltInType) {
    using Native = __int128;
    const i64 factors[] = {0, 1, -1, 7, -13, 1000, INT_MAX, INT_MIN, BIG, SMALL, BIG / 3, -(BIG / 7)};
    auto same = [](Wide w, Native n) { return w.lo == (u64)n && w.hi == (u64)(n >> 64); };
    for (i64 a1 : factors)
        for (i64 a2 : factors)
            for (i64 b : factors) {
                // a1 * a2 passes 64 bits; b stays within them, so no result overflows.
                Wide wa = Wide(a1) * Wide(a2), wb = Wide(b);
                Native na = (Native)a1 * a2, nb = b;
                EXPECT_TRUE(same(wa, na)) << a1 << " * " << a2;
                EXPECT_TRUE(same(wa + wb, na + nb)) << a1 << " * " << a2 << " + " << b;
                EXPECT_TRUE(same(wa - wb, na - nb)) << a1 << " * " << a2 << " - " << b;
                EXPECT_EQ(wa < wb, na < nb) << a1 << " * " << a2 << " < " << b;
                if (b == 0) continue;
                EXPECT_TRUE(same(wa / wb, na / nb)) << a1 << " * " << a2 << " / " << b;
                EXPECT_TRUE(same(wa % wb, na % nb)) << a1 << " * " << a2 << " % " << b;
            }
}
#endif

}  // namespace
