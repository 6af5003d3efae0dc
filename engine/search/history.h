// The history table: per piece code and destination square, how often a quiet
// move caused a cut-off, read by the quiet-move ordering of the picker.
#pragma once

#include <atomic>

#include "types.h"

constexpr int HISTORY_LIMIT = 30000;  // a counter beyond +-limit halves the table
constexpr int HISTORY_SQUARES = 120;  // 0x88 squares a1..h8; off-board columns unused

// Counters shared by every searching thread without a lock: a lost or
// interleaved update only changes move order, so every access is relaxed.
struct HistoryTable {
    std::atomic<i32> counters[CODE_COUNT][HISTORY_SQUARES];  // by piece code, 0x88 destination
    std::atomic<i32> busy;  // 1 while one thread halves the table
};

extern HistoryTable historyTable;

// Clears every counter and the busy mark; the driver calls it before each search.
void clearHistory(HistoryTable* table);

// Adds depth^2 to the counter of a quiet move that caused a cut-off.
void creditHistory(HistoryTable* table, int code, int square, int depth);

// Subtracts depth^2 from the counter of a quiet move tried before the cut-off.
void debitHistory(HistoryTable* table, int code, int square, int depth);

// Halves the on-board counters toward zero, unless another thread is halving.
void ageHistory(HistoryTable* table);

// The counter of (piece code, real destination square).
inline int historyScore(const HistoryTable* table, int code, int square) {
    return table->counters[code][square].load(std::memory_order_relaxed);
}
