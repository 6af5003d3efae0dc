// Pawn files for the middlegame preparation: the per-file pawn extents, the
// passed-pawn spans written along files into the sides' passer tables, and the
// per-file pawn penalties that make reads.
#pragma once

#include "types.h"

struct Board;
struct PreparedEval;

// Every file's extents, the guard files -1 and 8 included, at their values
// for a file without pawns.
void resetPawnExtents(PreparedEval* prep);

// Takes one pawn of colour at rank and file into the extents.
void addPawnToExtents(PreparedEval* prep, int colour, int rank, int file);

// Writes value along a file of side's passer table (side > 0 White's, else
// Black's): White's from rank 1 up to rank - 1, Black's from rank + 1 up to
// rank 6. A positive value adds at the square's entry, any other adds its
// magnitude at the entry 8 further on; both wrap at 16 bits. Files outside
// 0..7 are ignored.
void addAlongFile(Board* board, int side, int rank, int file, int value);

// Passed-pawn spans: for each file's most advanced pawn of each side, the
// enemy's passer table gains along the file where exactly one of the three
// files ahead is blocked. The value is the passed-pawn table's entry times
// amount / 64; White's pawns go first unless blackFirst.
void writePassedSpans(Board* board, int amount = 49, bool blackFirst = false);

// The per-file penalties at their base values, raised on files an enemy rook
// can use: no enemy pawn on the file and at least one enemy rook.
void setFilePenalties(Board* board);

// The same with the given base values; an open file raises the backward and
// isolated-pawn penalties by rookWeight and the isolated-file one by twice that.
void setFilePenaltiesWith(Board* board, int backward, int isolated, int isolatedDoubled, int rookWeight);
