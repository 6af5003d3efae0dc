// Attack tables: the constant square maps, magic data and 0x88 difference tables, and the
// construction of the bitboard tables. The multipliers are printed by tools/find_magics.cpp.
#include "engine/position/bitboard.h"

#include <bit>
#include <cstddef>

#include "engine/position/check.h"

// From bitboard index 8 * rank + file (a1 = 0) to 0x88 square 16 * rank + file; example 9 (b2)
// becomes 17.
const i8 square88[64] = {
    0, 1, 2, 3, 4, 5, 6, 7,
    16, 17, 18, 19, 20, 21, 22, 23,
    32, 33, 34, 35, 36, 37, 38, 39,
    48, 49, 50, 51, 52, 53, 54, 55,
    64, 65, 66, 67, 68, 69, 70, 71,
    80, 81, 82, 83, 84, 85, 86, 87,
    96, 97, 98, 99, 100, 101, 102, 103,
    112, 113, 114, 115, 116, 117, 118, 119,
};

// The inverse of square88, indexed by 0x88 square; the eight columns past file h of each rank hold
// -1, and the last rank stops at 119 (h8), the highest square.
const i8 square64[120] = {
    0, 1, 2, 3, 4, 5, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1,
    8, 9, 10, 11, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1,
    16, 17, 18, 19, 20, 21, 22, 23, -1, -1, -1, -1, -1, -1, -1, -1,
    24, 25, 26, 27, 28, 29, 30, 31, -1, -1, -1, -1, -1, -1, -1, -1,
    32, 33, 34, 35, 36, 37, 38, 39, -1, -1, -1, -1, -1, -1, -1, -1,
    40, 41, 42, 43, 44, 45, 46, 47, -1, -1, -1, -1, -1, -1, -1, -1,
    48, 49, 50, 51, 52, 53, 54, 55, -1, -1, -1, -1, -1, -1, -1, -1,
    56, 57, 58, 59, 60, 61, 62, 63,
};

// Indexed by 0x88 square; initAttackTables leaves 0 (and ~0 in notBit88) on every off-board index.
u64 bit88[120];
u64 notBit88[120];
u64 rays[8][64];
u64 kingAtts[64];
u64 knightAtts[64];
u64 rookMask[64];
u64 bishopMask[64];
i32 rookOffset[64];
i32 bishopOffset[64];
// Packed slices, one per square, of 1 << rookBits[n] entries starting at rookOffset[n]; bishopAtts
// is laid out the same way.
u64 rookAtts[ROOK_TABLE_SIZE];
u64 bishopAtts[BISHOP_TABLE_SIZE];

// Number of relevant occupancy squares of a rook on each square; initSliderAttacks asserts that
// its own count of them agrees.
const i32 rookBits[64] = {
    12, 11, 11, 11, 11, 11, 11, 12,
    11, 10, 10, 10, 10, 10, 10, 11,
    11, 10, 10, 10, 10, 10, 10, 11,
    11, 10, 10, 10, 10, 10, 10, 11,
    11, 10, 10, 10, 10, 10, 10, 11,
    11, 10, 10, 10, 10, 10, 10, 11,
    11, 10, 10, 10, 10, 10, 10, 11,
    12, 11, 11, 11, 11, 11, 11, 12,
};

const i32 bishopBits[64] = {
    6, 5, 5, 5, 5, 5, 5, 6,
    5, 5, 5, 5, 5, 5, 5, 5,
    5, 5, 7, 7, 7, 7, 5, 5,
    5, 5, 7, 9, 9, 7, 5, 5,
    5, 5, 7, 9, 9, 7, 5, 5,
    5, 5, 7, 7, 7, 7, 5, 5,
    5, 5, 5, 5, 5, 5, 5, 5,
    6, 5, 5, 5, 5, 5, 5, 6,
};

// For each square, (occupancy * rookMagic) >> (64 - rookBits) gives the entry of that square's
// slice.
const u64 rookMagic[64] = {
    0x0080004000976080, 0x1040400010002000, 0x4200102200400880, 0x410005000A201000,
    0x4100100300040800, 0x1A00141041180200, 0x010035A100040A00, 0x0100008020420100,
    0x8408800080400022, 0x0704401002200048, 0x0521004011002002, 0x0200801000800800,
    0x4000800400080080, 0x2002001008040200, 0x0514808002002100, 0x0002000100720084,
    0x0040028008884420, 0x0690044000200049, 0x0800808020001004, 0x0800090020100104,
    0x0000818024000800, 0x0001010004000208, 0x1035810100020004, 0x8600020000408104,
    0x6251004500208002, 0x4840008080200040, 0x0042004200102080, 0x4800100100090022,
    0x0809080080040180, 0x8002020080040080, 0x0048884400121031, 0x4800004200240081,
    0x0080002000404000, 0x0020004000808020, 0x00010090C3002002, 0x0218001000808008,
    0x0608008008800400, 0x0400800200800401, 0x0010800100800200, 0x0000004402002081,
    0x1000400080208000, 0x801000402000C001, 0x1700100020008080, 0x0808120008220040,
    0x41020020108A0004, 0x0210020004008080, 0x8C40012230040008, 0x9020084089020004,
    0x0008800040042880, 0x0000804000200080, 0x0882100084200880, 0x4000100080180180,
    0x8480080004008080, 0x8240020080040080, 0x0444024801900400, 0x89C1000082006100,
    0x403EB820C1008001, 0x6084288012004102, 0x98880A0080104022, 0x0008050010000821,
    0x4C02002010040802, 0x0089002A04000805, 0x0800904108020094, 0x1001040311802142,
};

const u64 bishopMagic[64] = {
    0x001024B002420160, 0x1008080140420021, 0x0010010049001201, 0x1002408100320022,
    0x4004042022100040, 0x0021042044400000, 0x0068880410040000, 0x0021040882084200,
    0x842029100F820404, 0x028110100901022A, 0x6020910842084000, 0x0080044100220000,
    0x0008060211404110, 0x0A00A49004600220, 0x8000008201202200, 0x0812090088010800,
    0x4120040A60010208, 0xAD3000440430A400, 0x8028000404202600, 0x6204058804210800,
    0x0002800400A04400, 0x040A000041100150, 0x2100680101082002, 0x0050200082011000,
    0x0424500861021000, 0xA010101844210221, 0x12A22800100080A4, 0x0083040000C40080,
    0x0011001011004000, 0x0020420041008242, 0x00880220408A2100, 0x1201044801040094,
    0x0008203000580280, 0x0020821082203488, 0x1154002400020410, 0x1000400820020201,
    0x101C040400A21100, 0x06020C9200240A00, 0x0408084100088080, 0x094144090000A504,
    0xA8048A2010082200, 0x0000480484001020, 0x2008084402001000, 0x2440104200820801,
    0x8060200140400400, 0x0140082381624500, 0x080248020400A880, 0x00010A4405028040,
    0x4881009004201302, 0x1000A40158181000, 0x0001004A00904600, 0x2073000020881080,
    0x8000010803040003, 0x2000C96008188000, 0x30052002020A0010, 0x0404084805182040,
    0x0002104402203000, 0x408000411D882080, 0x0001130084008800, 0x80000890020A0200,
    0x0402000004A08204, 0x4040102044100090, 0x4420410421020201, 0x0010140848044010,
};

namespace {

// Steps come in pairs with the opposite step at index i ^ 1, and in the same order as RAY_STEPS,
// so an index found here selects the matching bitboard ray.
constexpr int LINE_STEPS[8] = {1, -1, 16, -16, 17, -17, 15, -15};
// 0x88 knight jumps: 18 and 14 are one rank and two files, 33 and 31 are two ranks and one file.
constexpr int KNIGHT_JUMPS[8] = {18, -18, 14, -14, 33, -33, 31, -31};

// Rank and file offsets of a difference d = 16 * rank + file, file in -7..8.
struct Difference {
    int rank;
    int file;
};

// Adding 128 keeps the dividend positive, so the division floors. Example d = -17: 118 / 16 - 8 =
// -1, file -17 + 16 = -1. File 8 (d = 8) marks a difference no two board squares have.
constexpr Difference splitDifference(int d) {
    int rank = (d + 7 + 128) / 16 - 8;
    return {rank, d - 16 * rank};
}

constexpr int sign(int x) { return (x > 0) - (x < 0); }
constexpr int magnitude(int x) { return x < 0 ? -x : x; }

constexpr int indexIn(const int (&steps)[8], int step) {
    for (int i = 0; i < 8; i++) {
        if (steps[i] == step) return i;
    }
    return -1;
}

// The unit 0x88 step from a square toward another d away on a common line; 0 off any line.
constexpr int lineStep(int d) {
    Difference diff = splitDifference(d);
    // A file offset of 8 cannot occur between two board squares, so it is on no line.
    if (d == 0 || diff.file == 8) return 0;
    // Neither rank, file nor diagonal.
    if (diff.rank != 0 && diff.file != 0 && magnitude(diff.rank) != magnitude(diff.file)) return 0;
    return 16 * sign(diff.rank) + sign(diff.file);
}

// Distant orthogonal squares get 6 and distant diagonal ones 10; each adjacent entry keeps the
// bits of the distant entry on its line and adds more (7 = 6 | 1, 43 = 10 | 33, 75 = 10 | 65), and
// the sign of d tells the two adjacent diagonal entries apart.
constexpr int attackBitsAt(int d) {
    int step = lineStep(d);
    if (step == 1 || step == -1 || step == 16 || step == -16) return d == step ? 7 : 6;
    if (step != 0) return d != step ? 10 : d > 0 ? 43 : 75;
    return indexIn(KNIGHT_JUMPS, d) >= 0 ? 16 : 0;
}

// The unit step along the common line, the jump itself for a knight difference, 0 otherwise.
constexpr int stepAt(int d) {
    int step = lineStep(d);
    if (step != 0) return step;
    return indexIn(KNIGHT_JUMPS, d) >= 0 ? d : 0;
}

// The larger of the rank and file distances; example d = 33: rank 2, file 1 gives 2.
constexpr int distanceAt(int d) {
    Difference diff = splitDifference(d);
    int rank = magnitude(diff.rank), file = magnitude(diff.file);
    return rank > file ? rank : file;
}

// Lines give 0..7 in LINE_STEPS order, knight jumps 8..15, anything else -1.
constexpr int directionAt(int d) {
    int step = lineStep(d);
    if (step != 0) return indexIn(LINE_STEPS, step);
    int jump = indexIn(KNIGHT_JUMPS, d);
    return jump >= 0 ? 8 + jump : -1;
}

// Index d + DIFFERENCE_LIMIT; every value produced (at most 75) fits in an i8.
constexpr std::array<i8, DIFFERENCE_COUNT> tabulate(int (*valueAt)(int)) {
    std::array<i8, DIFFERENCE_COUNT> table{};
    for (int d = -DIFFERENCE_LIMIT; d <= DIFFERENCE_LIMIT; d++) {
        table[d + DIFFERENCE_LIMIT] = (i8)valueAt(d);
    }
    return table;
}

}  // namespace

// constinit makes these tables compile-time data, ready before any initialiser runs.
constinit const std::array<i8, DIFFERENCE_COUNT> attackVectorData = tabulate(attackBitsAt);
constinit const std::array<i8, DIFFERENCE_COUNT> stepTableData = tabulate(stepAt);
constinit const std::array<i8, DIFFERENCE_COUNT> distanceTableData = tabulate(distanceAt);
constinit const std::array<i8, DIFFERENCE_COUNT> directionTableData = tabulate(directionAt);

namespace {

// Bitboard bit n is square 8 * rank + file, a1 being bit 0.
constexpr u64 FILE_A = 0x0101010101010101ULL;
constexpr u64 FILE_B = FILE_A << 1;
constexpr u64 FILE_G = FILE_A << 6;
constexpr u64 FILE_H = FILE_A << 7;
constexpr u64 RANK_1 = 0xFFULL;
constexpr u64 RANK_2 = RANK_1 << 8;
constexpr u64 RANK_7 = RANK_1 << 48;
constexpr u64 RANK_8 = RANK_1 << 56;

// By bitboard step -17..17 (offset 17): the squares from which that step leaves the board.
constexpr std::array<u64, 35> EDGE_MASKS = [] {
    std::array<u64, 35> masks{};
    masks[17 + 1] = FILE_H;
    masks[17 - 1] = FILE_A;
    masks[17 + 6] = RANK_8 | FILE_A | FILE_B;
    masks[17 - 6] = RANK_1 | FILE_G | FILE_H;
    masks[17 + 7] = RANK_8 | FILE_A;
    masks[17 - 7] = RANK_1 | FILE_H;
    masks[17 + 8] = RANK_8;
    masks[17 - 8] = RANK_1;
    masks[17 + 9] = RANK_8 | FILE_H;
    masks[17 - 9] = RANK_1 | FILE_A;
    masks[17 + 10] = RANK_8 | FILE_G | FILE_H;
    masks[17 - 10] = RANK_1 | FILE_A | FILE_B;
    masks[17 + 15] = RANK_7 | RANK_8 | FILE_A;
    masks[17 - 15] = RANK_1 | RANK_2 | FILE_H;
    masks[17 + 17] = RANK_7 | RANK_8 | FILE_H;
    masks[17 - 17] = RANK_1 | RANK_2 | FILE_A;
    return masks;
}();

// True when a step from bitboard square sq leaves the board.
constexpr bool atEdge(int sq, int step) { return (EDGE_MASKS[17 + step] >> sq) & 1; }

// Bitboard steps, in the order the tables are built.
constexpr int RAY_STEPS[8] = {1, -1, 8, -8, 9, -9, 7, -7};
// The order of the lines only sets the order of bits in a subset number j; the slice entry comes
// from the magic product.
constexpr int ROOK_STEPS[4] = {-8, 8, -1, 1};
constexpr int BISHOP_STEPS[4] = {-9, 9, -7, 7};
constexpr int KNIGHT_STEPS[8] = {6, -6, 10, -10, 15, -15, 17, -17};
constexpr int KING_STEPS[8] = {1, -1, 7, -7, 8, -8, 9, -9};
// Bounds the relevant squares of any slider and sizes both stack arrays; the occupancy array takes
// 4096 words.
constexpr int MAX_SLIDER_BITS = 12;

// Adds each square of one line from sq, the edge square included, to the attack sets of the
// subsets in which none of the line's relevant squares nearer than it is occupied.
void fillSliderAttacks(int sq, int step, int lineFirst, const u64* occupancy, int bits, u64 magic,
                       u64* slice) {
    // One subset of the relevant squares per value of j.
    int n = 1 << bits;
    int passed = 0;
    // The first square reached is attacked in every subset; each later square only in subsets
    // leaving all of the line's nearer relevant squares empty. This relies on the line's relevant
    // squares holding bits lineFirst upward in walk order, as initSliderAttacks collects them.
    for (int t = sq; !atEdge(t, step); passed++) {
        t += step;
        int nearer = ((1 << passed) - 1) << lineFirst;
        for (int j = 0; j < n; j++) {
            if (j & nearer) continue;
            // Subsets that land on the same entry have their attack sets combined by OR.
            i64 index = (i64)((occupancy[j] * magic) >> (64 - bits));
            ENGINE_ASSERT(index >= 0 && index < n, "bitboard");
            slice[index] |= 1ULL << t;
        }
    }
}

// Clears the slice of square sq, collects its relevant squares line by line (every square
// whose next step stays on the board), stores their union in mask and fills the slice.
void initSliderAttacks(int sq, const int (&steps)[4], int bits, u64 magic, u64* mask, u64* slice) {
    // The slice must start clear because fillSliderAttacks only ORs into it.
    for (int j = 0; j < (1 << bits); j++) slice[j] = 0;
    u64 relevant[MAX_SLIDER_BITS];
    int lineFirst[4];
    int nAttacks = 0;
    *mask = 0;
    for (int line = 0; line < 4; line++) {
        int step = steps[line];
        lineFirst[line] = nAttacks;
        // A square counts as relevant only if one more step stays on the board, so the edge square
        // is left out. Example a1 (0): a2..a7 on +8 and b1..g1 on +1 give 12, the value of
        // rookBits[0].
        for (int t = sq; !atEdge(t, step) && !atEdge(t + step, step); t += step) {
            relevant[nAttacks++] = 1ULL << (t + step);
            *mask |= 1ULL << (t + step);
        }
    }
    ENGINE_ASSERT(bits == nAttacks, "bitboard");
    u64 occupancy[1 << MAX_SLIDER_BITS];
    occupancy[0] = 0;
    // Each subset j is built from j without its lowest bit plus the relevant square of that bit,
    // so bit i of j stands for relevant[i].
    for (int j = 1; j < (1 << bits); j++) {
        occupancy[j] = occupancy[j & (j - 1)] | relevant[std::countr_zero((unsigned)j)];
    }
    for (int line = 0; line < 4; line++) {
        fillSliderAttacks(sq, steps[line], lineFirst[line], occupancy, bits, magic, slice);
    }
}

// Adds each step target that does not leave the board, using the same edge masks.
u64 stepAttacks(int sq, const int (&steps)[8]) {
    u64 attacks = 0;
    for (int step : steps) {
        if (!atEdge(sq, step)) attacks |= 1ULL << (sq + step);
    }
    return attacks;
}

// Each ray leaves out sq itself and runs up to and including the edge square.
void initRays(int sq) {
    for (int d = 0; d < 8; d++) {
        u64 ray = 0;
        for (int t = sq; !atEdge(t, RAY_STEPS[d]);) {
            t += RAY_STEPS[d];
            ray |= 1ULL << t;
        }
        rays[d][sq] = ray;
    }
}

}  // namespace

// All 120 entries are reset first, so only the 64 board squares get a bit; the offsets grow by
// each slice size, and the final asserts check that the slices exactly fill both tables.
void initAttackTables() {
    for (int sq = 0; sq < 120; sq++) {
        bit88[sq] = 0;
        notBit88[sq] = ~0ULL;
    }
    size_t rookIndex = 0, bishopIndex = 0;
    for (int n = 0; n < 64; n++) {
        u64 bit = 1ULL << n;
        rookOffset[n] = (i32)rookIndex;
        bit88[square88[n]] = bit;
        notBit88[square88[n]] = ~bit;
        initSliderAttacks(n, ROOK_STEPS, rookBits[n], rookMagic[n], &rookMask[n],
                          rookAtts + rookIndex);
        rookIndex += (size_t)1 << rookBits[n];
        bishopOffset[n] = (i32)bishopIndex;
        initSliderAttacks(n, BISHOP_STEPS, bishopBits[n], bishopMagic[n], &bishopMask[n],
                          bishopAtts + bishopIndex);
        bishopIndex += (size_t)1 << bishopBits[n];
        knightAtts[n] = stepAttacks(n, KNIGHT_STEPS);
        kingAtts[n] = stepAttacks(n, KING_STEPS);
        initRays(n);
    }
    ENGINE_ASSERT(rookIndex == sizeof rookAtts / sizeof rookAtts[0], "bitboard");
    ENGINE_ASSERT(bishopIndex == sizeof bishopAtts / sizeof bishopAtts[0], "bitboard");
}

// a and b are 0x88 squares on a common line. The ray from a toward b meets the ray from b back
// toward a (dir ^ 1) only strictly between them. Example a1 (0) to d1 (3): {b1..h1} and {c1, b1,
// a1} meet in b1 and c1; neighbouring squares give 0.
u64 squaresBetween(int a, int b) {
    int dir = directionTable[b - a];
    ENGINE_ASSERT(dir >= 0 && dir < 8, "bitboard");
    return rays[dir][square64[a]] & rays[dir ^ 1][square64[b]];
}
