// Values that the threads of one split point share: the node's bounds, its
// reply pair and move counters. Every access goes through these helpers, whole
// and atomic (relaxed: a stale value only costs search effort).
#pragma once

#include <atomic>

#include "engine/control/settings.h"
#include "engine/position/board.h"
#include "types.h"

inline int loadShared(const int* value) {
    return std::atomic_ref<int>(*const_cast<int*>(value)).load(std::memory_order_relaxed);
}
inline void storeShared(int* value, int newValue) {
    std::atomic_ref<int>(*value).store(newValue, std::memory_order_relaxed);
}
// Raises *value to newValue unless it is already at least that; returns 1 when
// this call raised it.
inline int raiseShared(int* value, int newValue) {
    std::atomic_ref<int> ref(*value);
    int seen = ref.load(std::memory_order_relaxed);
    while (seen < newValue)
        if (ref.compare_exchange_weak(seen, newValue, std::memory_order_relaxed)) return 1;
    return 0;
}
// Raises an epoch to value unless it already stands at least that high. Where
// several threads write one epoch, a late write of an older value must not
// take it back.
inline void raiseEpoch(std::atomic<i32>* epoch, i32 value) {
    i32 seen = epoch->load(std::memory_order_relaxed);
    while (seen < value && !epoch->compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}
inline void addShared(int* value, int amount) {
    std::atomic_ref<int>(*value).fetch_add(amount, std::memory_order_relaxed);
}

inline Move loadMove(const Move* move) {
    return std::atomic_ref<Move>(*const_cast<Move*>(move)).load(std::memory_order_relaxed);
}
inline void storeMove(Move* move, Move value) { std::atomic_ref<Move>(*move).store(value, std::memory_order_relaxed); }

// Whether a stop ends the search of board's thread where it stands: stopFlag
// raised and no exempt search on that thread's stack.
inline int stopApplies(const Board* board) {
    return stopFlag.load(std::memory_order_relaxed) != 0 && board->stopExemptions == 0;
}
