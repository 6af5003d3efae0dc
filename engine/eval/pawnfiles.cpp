// Per-file pawn extents, passed-pawn spans and per-file pawn penalties of the
// middlegame preparation.
#include "engine/eval/pawnfiles.h"

#include <algorithm>

#include "engine/eval/terms.h"
#include "engine/eval/weights.h"
#include "engine/position/board.h"

// Entries 0 and 9 are the guard files; each field starts at 7 where addPawnToExtents keeps a
// minimum and at 0 where it keeps a maximum, so the first pawn on a file sets it.
void resetPawnExtents(PreparedEval* prep) {
    for (int i = 0; i < 10; i++) {
        prep->pawnExtentLow[i] = {7, 0, 0, 0};
        prep->pawnExtentHigh[i] = {0, 7, 7, 0};
    }
}

void addPawnToExtents(PreparedEval* prep, int colour, int rank, int file) {
    PawnExtent* low = &prep->pawnExtentLow[file + 1];
    PawnExtent* high = &prep->pawnExtentHigh[file + 1];
    if (colour == WHITE) {
        low->rear = std::min(low->rear, rank);
        low->front = std::max(low->front, rank);
        low->passedFrom = std::max(low->passedFrom, rank);
        high->passedFrom = std::min(high->passedFrom, rank);
        // A White pawn on e4 (rank 3) lowers high[5].passedFrom to at most 3 and the d- and f-file
        // entries to at most 4, the rank it attacks; an a- or h-pawn writes into a guard entry.
        for (PawnExtent* beside : {high - 1, high + 1}) beside->passedFrom = std::min(beside->passedFrom, rank + 1);
    } else {
        high->rear = std::max(high->rear, rank);
        high->front = std::min(high->front, rank);
        high->passedFrom = std::min(high->passedFrom, rank);
        low->passedFrom = std::max(low->passedFrom, rank);
        // Black mirrors this, the neighbours rising to at least rank - 1.
        for (PawnExtent* beside : {low - 1, low + 1}) beside->passedFrom = std::max(beside->passedFrom, rank - 1);
    }
}

void addAlongFile(Board* board, int side, int rank, int file, int value) {
    if (file < 0 || file > 7) return;
    SideRecord* record = side > 0 ? &board->white : &board->black;
    int first = side > 0 ? 1 : rank + 1;
    int last = side > 0 ? rank - 1 : 6;
    // A negative value goes 8 further on, into the off-board half of the 0x88 rank, keeping gains
    // and losses apart in one table.
    int offset = value > 0 ? 0 : 8;
    int amount = value > 0 ? value : -value;
    // Example: White, rank 4, file c writes c2, c3 and c4.
    for (int r = first; r <= last; r++) addWrap16(&record->passerSquares[squareAt(r, file) + offset], amount);
}

namespace {

// The three cases of one pawn's span: the enemy pawn that blocks is on the
// left file, the right file or the pawn's own file. enemySide and the rank of
// each case come from the caller.
void writeSpan(Board* board, int enemySide, bool clearLeft, bool clearOwn, bool clearRight, int leftRank,
               int rank, int file, int v) {
    // Only one blocked file of the three picks a case; none or several blocked write nothing.
    if (!clearLeft && clearOwn && clearRight) addAlongFile(board, enemySide, leftRank, file - 1, v);
    else if (clearLeft && clearOwn && !clearRight) addAlongFile(board, enemySide, rank, file + 1, v);
    else if (clearLeft && !clearOwn && clearRight) addAlongFile(board, enemySide, rank, file, -v);
}

// Rounded to the nearest 64th: entry 100 and amount 49 give (4900 + 32) >> 6 = 77.
int spanValue(const int* table, int rank, int amount) { return (table[rank] * amount + 32) >> 6; }

void writeWhiteSpans(Board* board, int amount) {
    const PreparedEval* prep = &board->prepared;
    const PawnExtent* low = prep->pawnExtentLow + 1;
    const PawnExtent* high = prep->pawnExtentHigh + 1;
    for (int f = 0; f < 8; f++) {
        int front = low[f].front;
        // front stays 0 without a White pawn on the file, since no pawn stands on rank 0.
        if (front > 0) {
            // A file is clear when Black's rearmost pawn there is not above front; a file without
            // Black pawns keeps rear 0 and is clear.
            auto clear = [&](int x) { return front >= high[x].rear; };
            writeSpan(board, -1, clear(f - 1), clear(f), clear(f + 1), front + 1, front, f,
                      spanValue(prep->passedPawnTable, front, amount));
        }
    }
}

void writeBlackSpans(Board* board, int amount) {
    const PreparedEval* prep = &board->prepared;
    const PawnExtent* low = prep->pawnExtentLow + 1;
    const PawnExtent* high = prep->pawnExtentHigh + 1;
    for (int f = 0; f < 8; f++) {
        int front = high[f].front;
        // Black mirrors: front 7 means no Black pawn, and the table is read at 7 - front, the
        // ranks advanced.
        if (front < 7) {
            auto clear = [&](int x) { return front <= low[x].rear; };
            writeSpan(board, +1, clear(f - 1), clear(f), clear(f + 1), front, front, f,
                      spanValue(prep->passedPawnTable, 7 - front, amount));
        }
    }
}

}  // namespace

// White's left-file case starts one rank higher than its right-file case;
// Black's left-file case keeps the same rank as its right-file case.
void writePassedSpans(Board* board, int amount, bool blackFirst) {
    if (blackFirst) writeBlackSpans(board, amount);
    writeWhiteSpans(board, amount);
    if (!blackFirst) writeBlackSpans(board, amount);
}

void setFilePenalties(Board* board) {
    // lightMaterial, set in setKingFactorAndDamping, doubles the open-file raise.
    int light = board->lightMaterial ? 2 : 1;
    setFilePenaltiesWith(board, backwardPawnWeight, isolatedPawnWeight, isolatedDoubledWeight,
                         light * pawnFileRookWeight);
}

void setFilePenaltiesWith(Board* board, int backward, int isolated, int isolatedDoubled, int rookWeight) {
    PreparedEval* prep = &board->prepared;
    int k1 = rookWeight, k2 = 2 * rookWeight;
    for (int f = 0; f < 8; f++) {
        for (int colour : {WHITE, BLACK}) {
            int row = colour + 1;
            prep->backwardPawnPenalty[row][f] = (i16)backward;
            prep->isolatedPawnPenalty[row][f] = (i16)isolated;
            prep->isolatedFilePenalty[row][f] = (i16)isolatedDoubled;
            SideRecord* enemy = board->sides[-colour + 1];
            // The enemy is -colour; rows 2 and 0 hold White and Black, and row 1 is not written.
            if (enemy->pawnsOnFile[f + 1] != 0 || countOf(board, -colour, KIND_ROOK) == 0) continue;
            prep->backwardPawnPenalty[row][f] += (i16)k1;
            prep->isolatedPawnPenalty[row][f] += (i16)k1;
            prep->isolatedFilePenalty[row][f] += (i16)k2;
        }
    }
}
