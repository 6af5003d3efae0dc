// Zobrist keys. The tables are a fixed function of the generator seeded with 0:
// opening-book and learning files are keyed by them, so they never change.
#pragma once

#include "types.h"

extern u64 pieceKeys[CODE_COUNT][128];  // by piece code and 0x88 square
extern u64 sideKey;                     // in the key when Black is to move
extern u64 epKeys[128];                 // by en-passant 0x88 square

struct Board;

// Whether a pawn of side stands beside the en-passant square ep, ready to take
// there: only then does the square enter the key.
bool pawnReadyOn(const Board* board, int side, int ep);

// Five draws of the calling thread's key generator, 15 bits each.
u64 random64();

// Draws every key table in the fixed order and points the piece templates at them.
void drawKeys();
