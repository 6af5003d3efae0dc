// Attack tables checked against slow walks over rank and file coordinates, plus the
// difference tables' values at the differences that matter.
#include "engine/position/bitboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <random>
#include <vector>

namespace {

// The four orthogonal steps as {rank, file}; walk with slide true over these gives the reference
// rook attacks, with slide false one orthogonal step.
constexpr int ROOK_DELTAS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};  // {rank, file}
constexpr int BISHOP_DELTAS[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
constexpr int KING_DELTAS[8][2] = {{1, 0}, {-1, 0}, {0, 1},  {0, -1},
                                   {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
constexpr int KNIGHT_DELTAS[8][2] = {{1, 2}, {1, -2}, {-1, 2}, {-1, -2},
                                     {2, 1}, {2, -1}, {-2, 1}, {-2, -1}};
// The rays directions, in order, as rank and file steps.
constexpr int RAY_DELTAS[8][2] = {{0, 1}, {0, -1},  {1, 0},  {-1, 0},
                                  {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};

constexpr int sq(const char* name) { return squareAt(name[1] - '1', name[0] - 'a'); }

// Bit number is rank * 8 + file, so e4 (rank 3, file 4) is bit 28; this is the bitboard numbering
// walk's s / 8 and s % 8 undo.
u64 bitOf(int rank, int file) { return 1ULL << (rank * 8 + file); }

// Names are ORed in, so a repeated name adds nothing and an empty list gives 0.
u64 squares(std::initializer_list<const char*> names) {
    u64 set = 0;
    for (const char* name : names) set |= bitOf(name[1] - '1', name[0] - 'a');
    return set;
}

bool inside(int rank, int file) { return rank >= 0 && rank < 8 && file >= 0 && file < 8; }

// Squares reached from bitboard square s along each delta, up to the first occupied square;
// with slide false, one step only.
template <size_t N>
u64 walk(int s, const int (&deltas)[N][2], u64 occ, bool slide) {
    u64 set = 0;
    for (const auto& delta : deltas) {
        // The walk starts one step from s, so the origin square is never in the result even when
        // it is occupied.
        int rank = s / 8 + delta[0], file = s % 8 + delta[1];
        for (; inside(rank, file); rank += delta[0], file += delta[1]) {
            set |= bitOf(rank, file);
            // The occupied square is set before the break, so a blocker counts as attacked and
            // squares beyond it do not; with slide false every direction stops after its first
            // step whatever the occupancy.
            if (!slide || (occ & bitOf(rank, file))) break;
        }
    }
    return set;
}

// Wraps one RAY_DELTAS row in a one-row array so the walk template applies; with occupancy 0 the
// ray runs to the board edge, e.g. direction 0 ({0, 1}) from a1 gives b1 through h1.
u64 rayWalk(int s, int direction) {
    const int delta[1][2] = {{RAY_DELTAS[direction][0], RAY_DELTAS[direction][1]}};
    return walk(s, delta, 0, true);
}

// Every subset of both relevant masks (so each multiplier is checked in full) and random
// whole-board occupancies of three densities.
TEST(Bitboard, SliderLookupsMatchRayWalk) {
    // The lookups read the tables that this call builds, so each test calls it before any lookup.
    initAttackTables();
    // A fixed seed gives the same random occupancies on every run, so a failure repeats.
    std::mt19937_64 rng(20240611);
    for (int s = 0; s < 64; s++) {
        std::vector<u64> occupancies;
        // Both masks are enumerated for every square, so the rook lookup also sees bishop-relevant
        // occupancies and the other way round.
        for (u64 mask : {rookMask[s], bishopMask[s]}) {
            u64 subset = 0;
            do {
                occupancies.push_back(subset);
                // Steps through every subset of mask, starting and ending at 0. For mask 1010b the
                // values are 0, 0010b, 1000b and 1010b; the next step gives 0 and ends the loop,
                // so there are exactly 2^popcount entries.
                subset = (subset - mask) & mask;
            } while (subset != 0);
        }
        for (int i = 0; i < 300; i++) {
            u64 r = rng(), t = rng();
            // AND of two draws sets about a quarter of the bits, one draw about half, and OR about
            // three quarters. These occupancies also hold bits outside the masks, which the
            // lookups must ignore.
            occupancies.push_back(i % 3 == 0 ? (r & t) : i % 3 == 1 ? r : (r | t));
        }
        for (u64 occ : occupancies) {
            u64 rook = walk(s, ROOK_DELTAS, occ, true);
            u64 bishop = walk(s, BISHOP_DELTAS, occ, true);
            ASSERT_EQ(rookAttacks(s, occ), rook) << "square " << s << " occupancy " << occ;
            ASSERT_EQ(bishopAttacks(s, occ), bishop) << "square " << s << " occupancy " << occ;
            // Queen attacks must be exactly the union of the two reference walks for the same
            // occupancy.
            ASSERT_EQ(queenAttacks(s, occ), rook | bishop) << "square " << s;
        }
    }
}

TEST(Bitboard, StepTablesRaysAndSquareMapsMatchBoardGeometry) {
    initAttackTables();
    for (int s = 0; s < 64; s++) {
        // King and knight tables do not depend on occupancy, so the reference is a single step
        // over an empty board.
        EXPECT_EQ(kingAtts[s], walk(s, KING_DELTAS, 0, false)) << "square " << s;
        EXPECT_EQ(knightAtts[s], walk(s, KNIGHT_DELTAS, 0, false)) << "square " << s;
        for (int d = 0; d < 8; d++) {
            // rays[d] must follow RAY_DELTAS row d, so directionTable values 0 to 7 and ray
            // indices mean the same direction.
            EXPECT_EQ(rays[d][s], rayWalk(s, d)) << "square " << s << " direction " << d;
        }
    }
    // Indices 0 to 119 reach h8 (rank 7, file 7 in this spacing). Every index with onBoard false
    // must give an empty bit88, an all-ones notBit88 and -1 in square64.
    for (int index = 0; index < 120; index++) {
        u64 expected = onBoard(index) ? bitOf(rankOf(index), fileOf(index)) : 0;
        EXPECT_EQ(bit88[index], expected) << "index " << index;
        EXPECT_EQ(notBit88[index], ~expected) << "index " << index;
        if (onBoard(index)) {
            // ASSERT rather than EXPECT: a wrong square64 value would index square88 out of its
            // range on the next line, so the test stops first.
            ASSERT_EQ(square64[index], rankOf(index) * 8 + fileOf(index)) << "index " << index;
            EXPECT_EQ(square88[square64[index]], index);
        } else {
            EXPECT_EQ(square64[index], -1) << "index " << index;
        }
    }
}

TEST(Bitboard, SlicesTileTheAttackArrays) {
    // Fixed totals of 102400 rook and 5248 bishop entries; the tiling test below needs the slices
    // to use up exactly these counts.
    static_assert(sizeof rookAtts / sizeof rookAtts[0] == 102400);
    static_assert(sizeof bishopAtts / sizeof bishopAtts[0] == 5248);
    initAttackTables();
    i32 rookEnd = 0, bishopEnd = 0;
    for (int s = 0; s < 64; s++) {
        // Each square's slice must start where the previous one ended, with length 2^bits.
        // Together with the final totals, the slices are then contiguous, do not overlap and fill
        // the whole array.
        EXPECT_EQ(rookOffset[s], rookEnd) << "square " << s;
        EXPECT_EQ(bishopOffset[s], bishopEnd) << "square " << s;
        rookEnd = rookOffset[s] + (1 << rookBits[s]);
        bishopEnd = bishopOffset[s] + (1 << bishopBits[s]);
    }
    EXPECT_EQ(rookEnd, 102400);
    EXPECT_EQ(bishopEnd, 5248);
}

TEST(Bitboard, RebuildOverStaleTablesGivesIdenticalTables) {
    // Names a table for the failure message together with its raw address and byte size, so every
    // table can be snapshotted and compared the same way.
    struct BuiltTable {
        const char* name;
        void* data;
        size_t bytes;
    };
    const BuiltTable tables[] = {
        {"bit88", bit88, sizeof bit88},
        {"notBit88", notBit88, sizeof notBit88},
        {"rays", rays, sizeof rays},
        {"kingAtts", kingAtts, sizeof kingAtts},
        {"knightAtts", knightAtts, sizeof knightAtts},
        {"rookMask", rookMask, sizeof rookMask},
        {"bishopMask", bishopMask, sizeof bishopMask},
        {"rookOffset", rookOffset, sizeof rookOffset},
        {"bishopOffset", bishopOffset, sizeof bishopOffset},
        {"rookAtts", rookAtts, sizeof rookAtts},
        {"bishopAtts", bishopAtts, sizeof bishopAtts},
    };
    // After the first build each table is copied and then filled with 0x5A bytes. The second build
    // must write every byte again, because any byte it skipped keeps the fill and fails the
    // memcmp.
    initAttackTables();
    std::vector<std::vector<unsigned char>> first;
    for (const BuiltTable& table : tables) {
        const auto* bytes = static_cast<const unsigned char*>(table.data);
        first.emplace_back(bytes, bytes + table.bytes);
        std::memset(table.data, 0x5A, table.bytes);
    }
    initAttackTables();
    for (size_t i = 0; i < std::size(tables); i++) {
        EXPECT_EQ(std::memcmp(tables[i].data, first[i].data(), tables[i].bytes), 0)
            << tables[i].name;
    }
}

// Every pair of squares: the difference tables and squaresBetween agree with the line (or
// knight jump) the coordinates give.
TEST(Bitboard, DifferenceTablesAgreeWithEverySquarePair) {
    initAttackTables();
    for (int a = 0; a < 120; a++) {
        for (int b = 0; b < 120; b++) {
            // Skips off-board indices and equal squares. The same d serves every pair with one
            // offset, so the test needs each difference to fix dr and df across all pairs.
            if (!onBoard(a) || !onBoard(b) || a == b) continue;
            int d = b - a, dr = rankOf(b) - rankOf(a), df = fileOf(b) - fileOf(a);
            SCOPED_TRACE(testing::Message() << "from " << a << " to " << b);
            // Expects the larger of the rank and file gaps (king distance), e.g. a1 to c2 gives 2.
            EXPECT_EQ(distanceTable[d], std::max(std::abs(dr), std::abs(df)));
            bool straight = dr == 0 || df == 0, diagonal = std::abs(dr) == std::abs(df);
            // The product is 2 only for gaps of 1 and 2 in either order, i.e. a knight jump.
            bool knight = std::abs(dr * df) == 2;
            if (straight || diagonal) {
                // One index step toward b: 16 per rank plus 1 per file, each signed. For a1 to h8
                // (dr = 7, df = 7) the step is 17, and the loop below visits b2 through g7.
                int step = 16 * ((dr > 0) - (dr < 0)) + ((df > 0) - (df < 0));
                u64 between = 0;
                // Both ends are excluded, so adjacent squares give an empty set.
                for (int t = a + step; t != b; t += step) between |= bitOf(rankOf(t), fileOf(t));
                EXPECT_EQ(stepTable[d], step);
                // Bit 4 of attackVector marks rank and file lines and bit 8 marks diagonals; other
                // bits are not checked here.
                EXPECT_EQ((attackVector[d] & 4) != 0, straight);
                EXPECT_EQ((attackVector[d] & 8) != 0, diagonal);
                EXPECT_EQ(squaresBetween(a, b), between);
            } else if (knight) {
                // A knight jump is its own single step. Its attackVector is exactly 16 and its
                // direction comes after the eight ray directions.
                EXPECT_EQ(stepTable[d], d);
                EXPECT_EQ(attackVector[d], 16);
                EXPECT_GE(directionTable[d], 8);
            } else {
                // Offsets that are neither a line nor a knight jump must have step 0, no attack
                // bits and direction -1.
                EXPECT_EQ(stepTable[d], 0);
                EXPECT_EQ(attackVector[d], 0);
                EXPECT_EQ(directionTable[d], -1);
            }
        }
    }
}

// These adapters share the signature u64(int, int) so one LookupCase table can drive them all;
// table readers ignore the second argument.
u64 betweenOf(int a, int b) { return squaresBetween(a, b); }
// The from square goes through square64 into bitboard numbering and the blocker becomes a single
// bit. NO_SQUARE gives bit88 0 (checked below), which means an empty board.
u64 rookWithBlocker(int from, int blocker) { return rookAttacks(square64[from], bit88[blocker]); }
// Signed table entries are sign-extended through i64 so that a negative entry such as -17 equals
// value(-17).
u64 attackVectorAt(int d, int) { return (u64)(i64)attackVector[d]; }
u64 stepAt(int d, int) { return (u64)(i64)stepTable[d]; }
u64 distanceAt(int d, int) { return (u64)(i64)distanceTable[d]; }
u64 directionAt(int d, int) { return (u64)(i64)directionTable[d]; }
u64 bitAt(int index, int) { return bit88[index]; }
u64 notBitAt(int index, int) { return notBit88[index]; }

// Widens an expected signed number the same way the adapters widen table entries.
constexpr u64 value(int v) { return (u64)(i64)v; }

// One lookup of a table entry or function result; signed entries compare as 64-bit values.
struct LookupCase {
    const char* what;
    u64 (*lookup)(int, int);
    int a;
    int b;
    u64 expected;
};

TEST(Bitboard, LookupCases) {
    initAttackTables();
    // Shared by both directions of the a1 to h8 case, so squaresBetween must not depend on
    // argument order.
    const u64 innerA1H8 = squares({"b2", "c3", "d4", "e5", "f6", "g7"});
    const u64 rank1PastA1 = squares({"b1", "c1", "d1", "e1", "f1", "g1", "h1"});
    // A blocker on the rook's own square leaves its attacks unchanged. One rank up and seven files
    // left (+9) is no line: step 0 and distance 7. Directions 0 to 7 follow RAY_DELTAS and knight
    // offsets take 8 to 15; e.g. +105 is seven steps of +15, i.e. rank +1 and file -1, row 6.
    // Adjacent steps carry extra bits besides 4 or 8, and +15/+17 differ there from -15/-17.
    const LookupCase cases[] = {
        {"between a1 h8", betweenOf, sq("a1"), sq("h8"), innerA1H8},
        {"between h8 a1", betweenOf, sq("h8"), sq("a1"), innerA1H8},
        {"between h1 a8", betweenOf, sq("h1"), sq("a8"),
         squares({"g2", "f3", "e4", "d5", "c6", "b7"})},
        {"between e1 e2", betweenOf, sq("e1"), sq("e2"), 0},
        {"between e2 e1", betweenOf, sq("e2"), sq("e1"), 0},
        {"between a4 h4", betweenOf, sq("a4"), sq("h4"),
         squares({"b4", "c4", "d4", "e4", "f4", "g4"})},
        {"rook a1 empty board", rookWithBlocker, sq("a1"), NO_SQUARE,
         squares({"a2", "a3", "a4", "a5", "a6", "a7", "a8"}) | rank1PastA1},
        {"rook a1 blocker a4", rookWithBlocker, sq("a1"), sq("a4"),
         squares({"a2", "a3", "a4"}) | rank1PastA1},
        {"rook d4 blocker on d4 itself", rookWithBlocker, sq("d4"), sq("d4"),
         squares({"d1", "d2", "d3", "d5", "d6", "d7", "d8", "a4", "b4", "c4", "e4", "f4", "g4",
                  "h4"})},
        {"bit88 NO_SQUARE", bitAt, NO_SQUARE, 0, 0},
        {"notBit88 NO_SQUARE", notBitAt, NO_SQUARE, 0, ~0ULL},
        {"bit88 e4", bitAt, sq("e4"), 0, squares({"e4"})},
        {"attackVector +1", attackVectorAt, 1, 0, 7},
        {"attackVector -16", attackVectorAt, -16, 0, 7},
        {"attackVector +2", attackVectorAt, 2, 0, 6},
        {"attackVector -112", attackVectorAt, -112, 0, 6},
        {"attackVector +15", attackVectorAt, 15, 0, 43},
        {"attackVector +17", attackVectorAt, 17, 0, 43},
        {"attackVector -15", attackVectorAt, -15, 0, 75},
        {"attackVector -17", attackVectorAt, -17, 0, 75},
        {"attackVector +34", attackVectorAt, 34, 0, 10},
        {"attackVector -119", attackVectorAt, -119, 0, 10},
        {"attackVector +14", attackVectorAt, 14, 0, 16},
        {"attackVector -33", attackVectorAt, -33, 0, 16},
        {"attackVector 0", attackVectorAt, 0, 0, 0},
        {"attackVector 8", attackVectorAt, 8, 0, 0},
        {"attackVector -8", attackVectorAt, -8, 0, 0},
        {"stepTable -119", stepAt, -119, 0, value(-17)},
        {"stepTable +105", stepAt, 105, 0, 15},
        {"stepTable -48", stepAt, -48, 0, value(-16)},
        {"stepTable +7", stepAt, 7, 0, 1},
        {"stepTable -31", stepAt, -31, 0, value(-31)},
        {"stepTable 0", stepAt, 0, 0, 0},
        {"stepTable 9", stepAt, 9, 0, 0},
        {"distanceTable 9", distanceAt, 9, 0, 7},
        {"distanceTable 12", distanceAt, 12, 0, 4},
        {"distanceTable 8", distanceAt, 8, 0, 8},
        {"distanceTable -8", distanceAt, -8, 0, 8},
        {"distanceTable -119", distanceAt, -119, 0, 7},
        {"distanceTable 0", distanceAt, 0, 0, 0},
        {"directionTable +1", directionAt, 1, 0, 0},
        {"directionTable -1", directionAt, -1, 0, 1},
        {"directionTable +16", directionAt, 16, 0, 2},
        {"directionTable -32", directionAt, -32, 0, 3},
        {"directionTable +17", directionAt, 17, 0, 4},
        {"directionTable -119", directionAt, -119, 0, 5},
        {"directionTable +105", directionAt, 105, 0, 6},
        {"directionTable -15", directionAt, -15, 0, 7},
        {"directionTable +18", directionAt, 18, 0, 8},
        {"directionTable -18", directionAt, -18, 0, 9},
        {"directionTable +14", directionAt, 14, 0, 10},
        {"directionTable -14", directionAt, -14, 0, 11},
        {"directionTable +33", directionAt, 33, 0, 12},
        {"directionTable -33", directionAt, -33, 0, 13},
        {"directionTable +31", directionAt, 31, 0, 14},
        {"directionTable -31", directionAt, -31, 0, 15},
        {"directionTable 0", directionAt, 0, 0, value(-1)},
        {"directionTable 8", directionAt, 8, 0, value(-1)},
        {"directionTable -8", directionAt, -8, 0, value(-1)},
        {"directionTable +35", directionAt, 35, 0, value(-1)},
    };
    // Every case runs even after a failure, and the label shows which one failed.
    for (const LookupCase& c : cases) EXPECT_EQ(c.lookup(c.a, c.b), c.expected) << c.what;
}

TEST(BitboardDeathTest, SquaresBetweenStopsOffAnyLine) {
    initAttackTables();
    // a1 to b4 and a1 to c2 share no line, and e4 to itself has difference 0 with direction -1.
    // Each must stop the program on the range check of the direction.
    const int pairs[][2] = {{sq("a1"), sq("b4")}, {sq("a1"), sq("c2")}, {sq("e4"), sq("e4")}};
    for (const auto& pair : pairs) {
        // The message is a regular expression, so the parenthesis is escaped.
        EXPECT_DEATH(squaresBetween(pair[0], pair[1]), "dir >= 0 && dir < 8 \\(bitboard")
            << "from " << pair[0] << " to " << pair[1];
    }
}

}  // namespace
