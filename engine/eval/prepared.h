// The prepared evaluation: per-square piece tables and summary values that a
// preparation leaves in each Board for make, unmake, ordering and the search.
#pragma once

#include <atomic>

#include "types.h"

// Pawn extent of one file, as the preparation's pawn scan leaves it.
struct PawnExtent {
    i32 rear;        // White: lowest rank; Black: highest rank
    i32 front;       // White: highest rank; Black: lowest rank
    i32 passedFrom;  // first rank from which a pawn of the file is passed
    i32 scanMark;    // kept by the scan, read by nothing
};

constexpr int PSQ_ROWS = 12;    // K Q R B N P k q r b n p
constexpr int PSQ_SQUARES = 120;

// Row of each piece code's table in PreparedEval::psqTables; -1 for the empty
// code, whose table is emptyPsq.
constexpr int PSQ_ROW_OF_CODE[13] = {6, 7, 8, 9, 10, 11, -1, 5, 4, 3, 2, 1, 0};

// The whole prepared area; every field is zero at the start of a preparation.
struct PreparedEval {
    i16 psqTables[PSQ_ROWS][PSQ_SQUARES];  // by 0x88 square, rows K Q R B N P k q r b n p
    u64 occupancy;                 // occupied squares of the prepared node
    u64 unattackedPawns[2];        // [0] white, [1] black: pawns no enemy pawn attacks
    u64 pawnAttacks[2];            // squares the side's pawns attack
    u64 pieceSets[2];              // men other than pawns and the king
    u64 sliderBlockers[2];         // middlegame only
    u64 pawnsAndAttacks[2];        // pawns together with pawnAttacks
    u64 pawnAdvanceAttacks[2];     // attacked now or after one or two pushes
    u64 pawnShadow[2];             // [0] BLACK, [1] white
    u64 allMen;
    u64 lineMen;                   // kings, queens, rooks and bishops of both sides
    u64 centreMask;
    i32 rookOpenFileBonus;         // added to a rook's value while its file has no pawn
    i16 targetValues[128];         // [sq] for white's pieces, [sq + 8] for black's
    i16 pawnTargetValues[128];     // [sq]: white attacking a black pawn; [sq + 8] the reverse
    i32 kingZoneSquare[2];         // white, black; NO_SQUARE when none
    i32 queensOnBoard;
    i32 fullMiddlegame;
    i32 oppositeBishops;
    i32 manyMen;
    i32 drawClass;                 // 0 normal, 1 drawish, 2 very drawish
    i16 backwardPawnPenalty[3][8];  // row colour + 1, column file
    i16 isolatedPawnPenalty[3][8];
    i16 isolatedFilePenalty[3][8];
    PawnExtent pawnExtentLow[10];  // by file + 1; White's pawns
    PawnExtent pawnExtentHigh[10]; // by file + 1; Black's pawns
    i32 whiteTopRank;
    i32 blackBottomRank;
    i32 pawnFileSpan;              // -9 without pawns
    i32 openFileCount;
    const int* passedPawnTable;    // passed-pawn values by rank used by this preparation
};

// x += v on a 16-bit table entry, wrapping at 16 bits.
inline void addWrap16(i16* entry, int v) { *entry = (i16)(u16)((u16)*entry + (u16)v); }

// x scaled by f / 64, rounded: an arithmetic shift, so a negative x rounds
// toward minus infinity from the half.
constexpr int scale64(int x, int f) { return (x * f + 32) >> 6; }

// The empty type's piece-square table: 120 zeros, shared by every Board.
extern i16 emptyPsq[PSQ_SQUARES];

// Written by every preparation (any searching thread), read by make: relaxed.
extern std::atomic<int> evalBase;    // randomOffset + 1
extern std::atomic<int> marginBase;  // evalBase - randomOffset - 10, always -9
