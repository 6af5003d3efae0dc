// The middlegame preparation: its body and its steps, among them the set-up
// and closing steps that the endgame body runs too. Each step is a function
// over the Board and the record of terms.h.
#pragma once

#include "types.h"
#include "engine/eval/terms.h"

struct Board;
struct Piece;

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
