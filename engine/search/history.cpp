// The history table and its credit, debit and halving.
#include "engine/search/history.h"

HistoryTable historyTable;

void clearHistory(HistoryTable* table) {
    for (auto& row : table->counters)
        for (std::atomic<i32>& counter : row) counter.store(0, std::memory_order_relaxed);
    table->busy.store(0, std::memory_order_relaxed);
}

// Claimed with one exchange so that two threads never halve at once; a thread
// that finds the mark set leaves its counter beyond the limit for a later halving.
void ageHistory(HistoryTable* table) {
    if (table->busy.exchange(1, std::memory_order_acquire) != 0) return;
    for (int square = 0; square < HISTORY_SQUARES; square++) {
        if (!onBoard(square)) continue;
        for (auto& row : table->counters) {
            std::atomic<i32>& counter = row[square];
            counter.store(counter.load(std::memory_order_relaxed) / 2, std::memory_order_relaxed);
        }
    }
    table->busy.store(0, std::memory_order_release);
}

void creditHistory(HistoryTable* table, int code, int square, int depth) {
    int step = depth * depth;
    int counter = table->counters[code][square].fetch_add(step, std::memory_order_relaxed) + step;
    if (counter > HISTORY_LIMIT) ageHistory(table);
}

void debitHistory(HistoryTable* table, int code, int square, int depth) {
    int step = depth * depth;
    int counter = table->counters[code][square].fetch_sub(step, std::memory_order_relaxed) - step;
    if (counter < -HISTORY_LIMIT) ageHistory(table);
}
