// What every step of the two preparation bodies shares: the record of values
// one step leaves for later ones, piece codes and counts, the king-centre
// closeness table, and small reads and writes of the Board's tables.
#pragma once

#include <array>

#include "types.h"

struct Board;

// Values that one step of a preparation leaves for later ones. Pairs are
// [0] White, [1] Black.
struct MiddlegameContext {
    int bishopColour[2];    // square colour of a side's only bishop; -1 without exactly one
    int balance;            // knights, bishops, rooks, queens: White minus Black at White's bases
    int minorExchange;      // 2 * knight base - rook base
    int lowestPawnFile;     // over both sides' pawns; 8 without pawns
    int highestPawnFile;    // -1 without pawns
    int totalBalance;       // balance with the pawns at each side's own pawn base
    int bishopMinusKnight;  // White's bishop base minus its knight base
    int kingFactor;
    int kingCentreBase[2];  // the square the king-centre closeness is measured from
    int castlingLoss;
    int kingSideLimit[2];   // back-rank rook spans; the king's start square when empty
    int queenSideLimit[2];
    int baseScore;          // running score of the terms not held in tables, White's view
};

// [0] for White, [1] for Black.
constexpr int sideIndex(int colour) { return colour == WHITE ? 0 : 1; }

// The piece code of a colour and kind.
constexpr int typeCode(int colour, int kind) { return EMPTY_CODE + colour * (kind - KIND_EMPTY); }

// Men of a colour and kind on the board, the same for both colours together,
// and a side's knights, bishops, rooks and queens.
int countOf(const Board* board, int colour, int kind);
int countOfBoth(const Board* board, int kind);
int piecesOf(const Board* board, int colour);

// Closeness of two squares d = to - from apart to a 2 x 2 centre: 7 on
// d = 0, -1, -16, -17, falling by one a step outward. Index d directly.
constexpr int CLOSENESS_LIMIT = 119;
extern const std::array<i32, 2 * CLOSENESS_LIMIT + 1> centreClosenessData;
inline constexpr const i32* centreCloseness = centreClosenessData.data() + CLOSENESS_LIMIT;

// X[square] += v on the table of a piece code, wrapping at 16 bits; a square
// off the board takes nothing.
void addAt(Board* board, int code, int square, int v);

// Whether square lies on the board and in set.
bool inSet(u64 set, int square);

// Whether a man of the piece code stands on square; false off the board.
bool holds(const Board* board, int square, int code);

// A queen of either side on the board and rich material.
bool queensHeavy(const Board* board);

// Whether a side (WHITE or BLACK) may still castle on either wing.
bool hasCastlingRight(int stateFlags, int colour);
