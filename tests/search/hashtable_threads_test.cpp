// Concurrent claims: threads with distinct owner bytes claim and release a few
// keys that share windows, while reading them; no entry is ever held by two
// threads at once, and every owner byte is free at the end.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/search/hashtable.h"

namespace {

constexpr int THREADS = 4;
constexpr int ROUNDS = 20000;
constexpr u64 ENTRIES = 16;

// Holders of each entry as the threads themselves count them.
std::atomic<int> holders[ENTRIES];
std::atomic<int> doubleHolds{0};
std::atomic<bool> go{false};

// While holding an entry, it stays ours and no one else counts as its holder.
void checkHeld(const HashEntry* e, int index, int owner) {
    for (int i = 0; i < 8; i++) {
        if (wordOwner(e->flagsScore.load()) != (u32)owner || holders[index].load() != 1) {
            doubleHolds.fetch_add(1);
            return;
        }
    }
}

void claimLoop(int owner, const std::vector<u64>& keys) {
    while (!go.load()) std::this_thread::yield();
    for (int round = 0; round < ROUNDS; round++) {
        const u64& key = keys[(round * 3 + owner) % keys.size()];
        if (const HashEntry* seen = hashTable.probe(&key)) (void)seen->move.load(std::memory_order_relaxed);
        u32 word;
        HashEntry* e = hashTable.claimEntry(&key, 2 + round % 40, owner, &word);
        if (!e || wordOwner(word) != 0) continue;
        int index = (int)(e - hashTable.entries);
        holders[index].fetch_add(1);
        checkHeld(e, index, owner);
        if (round % 3 == 0) {
            e->depth.store((u8)(2 + round % 40), std::memory_order_relaxed);
            e->move.store(moveOf(owner, round & 0x77), std::memory_order_relaxed);
            word = hashWord(LOWER_BOUND, owner * 100 + round % 100);
        }
        holders[index].fetch_sub(1);
        e->flagsScore.store(word);
    }
}

// The engine's table of the same size (emptied) and the game keys' count,
// put back as the test found them.
struct TableGuard {
    u64 bytes = hashTable.entries ? entryCount * 16 : 0;
    int keys = gameKeyCount;
    ~TableGuard() {
        hashTable.release();
        if (bytes) hashTable.allocate((i64)bytes);
        gameKeyCount = keys;
    }
};

TEST(HashTableThreads, ClaimsNeverOverlap) {
    TableGuard kept;
    ASSERT_EQ(hashTable.allocate(ENTRIES * 16), ENTRIES * 16);
    gameKeyCount = 0;  // no game marks: every entry starts free
    hashTable.newSearch(1);
    std::vector<u64> keys;
    for (u64 j = 1; j <= 6; j++) keys.push_back(2 + (ENTRIES - 3) * j);  // one window
    keys.push_back(4 + (ENTRIES - 3));                                    // an overlapping one
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++) threads.emplace_back(claimLoop, t + 2, std::cref(keys));
    go = true;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(doubleHolds.load(), 0);
    for (u64 i = 0; i < ENTRIES; i++) EXPECT_EQ(wordOwner(hashTable.entries[i].flagsScore.load()), 0u) << i;
}

}  // namespace
