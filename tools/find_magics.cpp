// Finds the slider multipliers of the bitboard attack tables and prints them as C++ tables.
// Build and run from the repository root (not part of the engine build):
//   g++ -std=c++20 -O2 -Wall -Wextra -Wshadow -o /tmp/find_magics tools/find_magics.cpp
//   /tmp/find_magics [seed]
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using u64 = std::uint64_t;

// A seed given on the command line replaces this one; strtoull with base 0 accepts decimal, hex or
// octal text.
constexpr u64 DEFAULT_SEED = 0x56454C444F52ULL;
constexpr int SQUARE_COUNT = 64;
// Each row is one step of {rank, file}; a square's index is rank * 8 + file.
constexpr int ROOK_DELTAS[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};  // {rank, file}
constexpr int BISHOP_DELTAS[4][2] = {{-1, -1}, {1, 1}, {-1, 1}, {1, -1}};

// Multipliers fixed by the design; the search leaves these squares alone.
struct FixedMagic {
    int square;
    u64 rook;
    u64 bishop;
};
// These squares are checked against their masks before the search starts, and one that fails stops
// the program with status 1.
constexpr FixedMagic FIXED_MAGICS[] = {
    {0, 0x0080004000976080ULL, 0x001024B002420160ULL},
    {1, 0x1040400010002000ULL, 0x1008080140420021ULL},
    {63, 0x1001040311802142ULL, 0x0010140848044010ULL},
};

// Every occupancy subset of one square's relevant mask with the slider's attack set.
struct SliderSquare {
    u64 mask;
    int bits;
    std::vector<u64> occupancies;
    std::vector<u64> attacks;
};

u64 rngState = DEFAULT_SEED;

// A SplitMix64 step: the state advances by a fixed odd constant, and the result is mixed by
// xor-shifts and multiplies, so a given seed always yields the same tables.
u64 nextRandom() {
    u64 z = (rngState += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

bool inside(int rank, int file) { return rank >= 0 && rank < 8 && file >= 0 && file < 8; }

// The relevant mask (edge squares dropped) or, with occupancy, the attack set of one slider.
u64 walkLines(int square, const int (*deltas)[2], u64 occupancy, bool maskOnly) {
    u64 result = 0;
    for (int line = 0; line < 4; line++) {
        int rank = square / 8 + deltas[line][0];
        int file = square % 8 + deltas[line][1];
        for (; inside(rank, file); rank += deltas[line][0], file += deltas[line][1]) {
            u64 bit = 1ULL << (rank * 8 + file);
            // In mask mode the last square before the board's edge is dropped, because a blocker
            // there changes no attack. For a rook on square 0, six squares up the file and six
            // along the rank give 12, which matches rookBitsOf(0).
            if (maskOnly && !inside(rank + deltas[line][0], file + deltas[line][1])) break;
            result |= bit;
            // In attack mode the first occupied square is included as a capture, and the ray stops
            // there.
            if (occupancy & bit) break;
        }
    }
    return result;
}

SliderSquare buildSquare(int square, const int (*deltas)[2]) {
    SliderSquare s;
    s.mask = walkLines(square, deltas, 0, true);
    s.bits = std::popcount(s.mask);
    u64 subset = 0;
    do {
        s.occupancies.push_back(subset);
        s.attacks.push_back(walkLines(square, deltas, subset, false));
        // The subsets are enumerated by the carry-rippler step. For a mask 0b1010 the sequence is
        // 0, 0b0010, 0b1000, 0b1010, then back to 0, which ends the loop after all 2^bits subsets.
        subset = (subset - s.mask) & s.mask;
    } while (subset != 0);
    return s;
}

// True when subsets that share an index also share their attack set.
bool isValid(const SliderSquare& s, int bits, u64 magic) {
    // Zero marks an empty slot. This works because a slider on any square attacks at least one
    // square, so no attack set is 0.
    std::vector<u64> slots((size_t)1 << bits, 0);
    for (size_t i = 0; i < s.occupancies.size(); i++) {
        // The top bits of the product give an index in [0, 2^bits).
        u64 index = (s.occupancies[i] * magic) >> (64 - bits);
        if (slots[index] == 0) {
            slots[index] = s.attacks[i];
        } else if (slots[index] != s.attacks[i]) {
            return false;
        }
    }
    return true;
}

u64 findMagic(const SliderSquare& s, int bits) {
    for (;;) {
        // ANDing three random words leaves about one bit in eight set; such sparse candidates
        // succeed more often.
        u64 magic = nextRandom() & nextRandom() & nextRandom();
        // A cheap rejection: a candidate that spreads the mask into fewer than six bits of the
        // product's top byte is skipped without the full check.
        if (std::popcount((s.mask * magic) >> 56) < 6) continue;
        if (isValid(s, bits, magic)) return magic;
    }
}

int rookBitsOf(int square) {
    bool edgeRank = square / 8 == 0 || square / 8 == 7;
    bool edgeFile = square % 8 == 0 || square % 8 == 7;
    // Ten bits inside the board, plus one for an edge rank and one for an edge file. Square 0 gets
    // 12, and square 9 (b2) gets 10.
    return 10 + edgeRank + edgeFile;
}

void printTable(const char* declaration, const u64* values, bool hex) {
    std::printf("%s = {\n", declaration);
    for (int square = 0; square < SQUARE_COUNT; square++) {
        // Hex values are printed four to a row and decimal values eight to a row; the last value
        // of a row ends the line.
        if (square % (hex ? 4 : 8) == 0) std::printf("    ");
        if (hex) {
            std::printf("0x%016llX,", (unsigned long long)values[square]);
        } else {
            std::printf("%llu,", (unsigned long long)values[square]);
        }
        std::printf(square % (hex ? 4 : 8) == (hex ? 3 : 7) ? "\n" : " ");
    }
    std::printf("};\n\n");
}

int main(int argc, char** argv) {
    if (argc > 1) rngState = std::strtoull(argv[1], nullptr, 0);
    // The bit counts are kept as u64 so that printTable can take every table through one pointer
    // type.
    u64 rookBits[SQUARE_COUNT], bishopBits[SQUARE_COUNT];
    // A zero multiplier means not yet chosen. The fixed squares are filled in first, and the
    // search below fills only the entries still at zero.
    u64 rookMagic[SQUARE_COUNT] = {}, bishopMagic[SQUARE_COUNT] = {};
    SliderSquare rooks[SQUARE_COUNT], bishops[SQUARE_COUNT];
    for (int square = 0; square < SQUARE_COUNT; square++) {
        rooks[square] = buildSquare(square, ROOK_DELTAS);
        bishops[square] = buildSquare(square, BISHOP_DELTAS);
        rookBits[square] = (u64)rookBitsOf(square);
        // Bishops use their mask's own size. Rooks use rookBitsOf, and the check below stops the
        // program if the two ever disagree.
        bishopBits[square] = (u64)bishops[square].bits;
        if (rooks[square].bits != rookBitsOf(square)) {
            std::fprintf(stderr, "rook mask of square %d has %d squares\n", square,
                         rooks[square].bits);
            return 1;
        }
    }
    for (const FixedMagic& fixed : FIXED_MAGICS) {
        int square = fixed.square;
        if (!isValid(rooks[square], (int)rookBits[square], fixed.rook) ||
            !isValid(bishops[square], (int)bishopBits[square], fixed.bishop)) {
            std::fprintf(stderr, "fixed multiplier of square %d is not valid\n", square);
            return 1;
        }
        rookMagic[square] = fixed.rook;
        bishopMagic[square] = fixed.bishop;
    }
    for (int square = 0; square < SQUARE_COUNT; square++) {
        if (rookMagic[square] == 0) {
            rookMagic[square] = findMagic(rooks[square], (int)rookBits[square]);
        }
        if (bishopMagic[square] == 0) {
            bishopMagic[square] = findMagic(bishops[square], (int)bishopBits[square]);
        }
    }
    printTable("const i32 rookBits[64]", rookBits, false);
    printTable("const i32 bishopBits[64]", bishopBits, false);
    printTable("const u64 rookMagic[64]", rookMagic, true);
    printTable("const u64 bishopMagic[64]", bishopMagic, true);
    return 0;
}
