// The middlegame preparation: the record of values its steps pass on, the
// king-centre closeness table, and the set-up steps that the pawn, material
// and line terms build on. Each step is a function over the Board and the record.
#pragma once

#include <array>

#include "types.h"

struct Board;
struct Piece;

// Values that one step of the preparation leaves for later ones. Pairs are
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

// The middlegame body that Position::prepare calls: all its steps in order on
// a Board the entry has made ready, returning the score from White's view.
int prepareMiddlegame(Board* board, int* stateFlags, int halfmoveClock);

// The steps, in the order the preparation runs them.
void countOpenFiles(Board* board);                                  // 1
void setMaterialFlagsAndBases(Board* board);                        // 2
void findLoneBishopColours(Board* board, MiddlegameContext* ctx);   // 3
void formBalance(Board* board, MiddlegameContext* ctx);             // 4
void resetPawnRecords(Board* board, MiddlegameContext* ctx);        // 5
void scanPieces(Board* board, MiddlegameContext* ctx, bool pawnsInAllMen = false);  // 6
void formPawnAttacks(Board* board, MiddlegameContext* ctx);         // 7
void setRookOpenFileBonus(Board* board, int bonus = 4);             // 9
void formSliderBlockers(Board* board, MiddlegameContext* ctx);      // 11, with formTotalBalance
void setKingFactorAndDamping(Board* board, MiddlegameContext* ctx, int* stateFlags, int halfmoveClock);  // 12
void formKingZones(Board* board, MiddlegameContext* ctx);                                           // 15
void applyDrawScalingSetting(Board* board);                                                         // 19
void runSquarePass(Board* board, MiddlegameContext* ctx, int stateFlags);                           // 20
void formPawnChainsAndKingPawns(Board* board, MiddlegameContext* ctx);                              // 21
void chargeKingShield(Board* board, MiddlegameContext* ctx, int stateFlags);                        // 23
void setEvalBase();                                                                                 // 24
void scaleOrAddOpenFileTerm(Board* board, MiddlegameContext* ctx, int stateFlags, int halfmoveClock);  // 25
int finalSum(Board* board, const MiddlegameContext* ctx);                                           // 26

// Every psq base from the white types' values: both kings at the white
// king's middlegame value, every other type at the middlegame value when
// middlegameValues, else at the endgame value.
void setPsqBasesFromValues(Board* board, bool middlegameValues);

// totalBalance (balance with each side's pawns at its own pawn base) and the
// bishop base minus the knight base, White's types.
void formTotalBalance(Board* board, MiddlegameContext* ctx);

// The isolation loss the final sum counts for a pawn under the current pawn
// counts: with no own pawn on either neighbouring file, the isolated-pawn
// penalty when alone on its file, else half the isolated-file penalty.
int isolationLoss(const Board* board, const Piece* pawn);

// The scaling of step 25 by factor f / 64: the running base score, the
// isolated-pawn and isolated-file penalties (not the backward ones), every
// base but the kings' and every table entry of every type on every square.
// The empty type's shared table is never written.
void scalePreparation(Board* board, MiddlegameContext* ctx, int f);
