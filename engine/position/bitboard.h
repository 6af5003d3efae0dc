// Attack tables: bitboard tables over squares 0..63 (magic slider lookups, king, knight and
// ray sets) built by initAttackTables, and constant 0x88 tables indexed by to - from.
#pragma once

#include <array>

#include "types.h"

constexpr int ROOK_TABLE_SIZE = 102400;
constexpr int BISHOP_TABLE_SIZE = 5248;
constexpr int DIFFERENCE_LIMIT = 119;  // differences of two 0x88 squares lie in -119..119
constexpr int DIFFERENCE_COUNT = 2 * DIFFERENCE_LIMIT + 1;

// Square maps (constant).
extern const i8 square88[64];   // 0x88 square of bitboard square n
extern const i8 square64[120];  // bitboard square of a 0x88 square; -1 off the board

// Bitboard tables: written only by initAttackTables, during start-up before any search
// thread runs; read by all threads without locks afterwards.
extern u64 bit88[120];          // bit of a 0x88 square; 0 off the board (NO_SQUARE included)
extern u64 notBit88[120];       // ~bit88: all ones off the board
// [direction][square]: the squares to the edge, the square excluded. Directions in bitboard
// steps +1, -1, +8, -8, +9, -9, +7, -7 (0x88 steps +1, -1, +16, -16, +17, -17, +15, -15),
// so that d ^ 1 is the opposite of d.
extern u64 rays[8][64];
extern u64 kingAtts[64];
extern u64 knightAtts[64];
extern u64 rookMask[64];        // relevant occupancy: the rook lines without edge squares
extern u64 bishopMask[64];      // the same for the bishop lines
extern i32 rookOffset[64];      // first entry of the square's slice in rookAtts
extern i32 bishopOffset[64];    // first entry of the square's slice in bishopAtts
extern u64 rookAtts[ROOK_TABLE_SIZE];
extern u64 bishopAtts[BISHOP_TABLE_SIZE];

// Magic data (constant): a slice holds 2^bits attack sets, indexed by
// ((occ & mask) * magic) >> (64 - bits).
extern const i32 rookBits[64];
extern const i32 bishopBits[64];
extern const u64 rookMagic[64];
extern const u64 bishopMagic[64];

// Difference tables (constant), indexed by to - from of two 0x88 squares. Each name is a
// pointer to the middle entry of its array, so attackVector[-17] reads directly.
extern const std::array<i8, DIFFERENCE_COUNT> attackVectorData;
extern const std::array<i8, DIFFERENCE_COUNT> stepTableData;
extern const std::array<i8, DIFFERENCE_COUNT> distanceTableData;
extern const std::array<i8, DIFFERENCE_COUNT> directionTableData;

// Attack bits of the kinds that attack along the difference on an empty board: king 1,
// queen 2, rook 4, bishop 8, knight 16, white pawn 32, black pawn 64.
inline constexpr const i8* attackVector = attackVectorData.data() + DIFFERENCE_LIMIT;
// Unit step along the line (the jump itself for a knight difference); 0 otherwise.
inline constexpr const i8* stepTable = stepTableData.data() + DIFFERENCE_LIMIT;
// King distance max(|dr|, |df|) with d = 16 * dr + df, df in -7..8; defined everywhere.
inline constexpr const i8* distanceTable = distanceTableData.data() + DIFFERENCE_LIMIT;
// Line: the rays direction 0..7 of the unit step. Knight: 8..15 for +18, -18, +14, -14,
// +33, -33, +31, -31. Otherwise -1.
inline constexpr const i8* directionTable = directionTableData.data() + DIFFERENCE_LIMIT;

// Builds every bitboard table; called once by engine initialisation.
void initAttackTables();

// The squares strictly between two 0x88 squares on one line; the engine stops when the
// squares share no line.
u64 squaresBetween(int a, int b);

// Slider attacks from bitboard square sq: each line up to and including its first
// occupied square.
inline u64 rookAttacks(int sq, u64 occ) {
    return rookAtts[rookOffset[sq] +
                    (((occ & rookMask[sq]) * rookMagic[sq]) >> (64 - rookBits[sq]))];
}

inline u64 bishopAttacks(int sq, u64 occ) {
    return bishopAtts[bishopOffset[sq] +
                      (((occ & bishopMask[sq]) * bishopMagic[sq]) >> (64 - bishopBits[sq]))];
}

inline u64 queenAttacks(int sq, u64 occ) { return rookAttacks(sq, occ) | bishopAttacks(sq, occ); }
