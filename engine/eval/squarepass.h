// The square pass of the middlegame preparation: every square's king, pawn,
// passer, minor-piece and rook terms in one walk, and the kings next to pawns
// that read the finished tables.
#pragma once

#include "types.h"

struct Board;
struct MiddlegameContext;

// The pawn terms of each side's only bishop on square s (files b to g): its
// own pawns are worth less on the bishop's colour, the enemy's more.
void addLoneBishopPawnTerms(Board* board, const MiddlegameContext* ctx, int s);

// Visits the 64 squares a1, b1, ..., h8 and adds each one's terms, the
// king-home terms last; sets PASSER_SQUARE in the sides' flags.
void passOverSquares(Board* board, const MiddlegameContext* ctx, int stateFlags);

// The value of a king standing next to pawns, from the tables the pass left.
void addKingsNextToPawns(Board* board);
