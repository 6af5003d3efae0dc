// The transposition table: sizing, the lock-free claim of an entry, the game
// marks laid before a search and removed after it, and the game history.
#include "engine/search/hashtable.h"

#include <algorithm>

#include "engine/control/settings.h"

HashTable hashTable;
u64 entryCount = 0;
WrittenCount writtenCounts[WRITTEN_COUNT_SLOTS];

u64 gameKeys[GAME_KEY_CAPACITY];
int gameKeyCount = 0;

constexpr i64 RETRY_FLOOR = 4 << 20;  // a failure at or below 4 MiB is final
constexpr int WINDOW = 4;

static constexpr auto relaxed = std::memory_order_relaxed;

u64 writtenTotal() {
    u64 total = 0;
    for (const WrittenCount& count : writtenCounts) total += count.value.load(relaxed);
    return total;
}

void clearWrittenCounts() {
    for (WrittenCount& count : writtenCounts) count.value.store(0, relaxed);
}

// Game keys the readers may use: the count follows the halfmove clock, which
// can pass the array's capacity.
static int storedGameKeys() { return std::clamp(gameKeyCount, 0, GAME_KEY_CAPACITY); }

static HashEntry* windowOf(HashEntry* entries, u64 key) { return entries + key % (entryCount - 3); }

// The retry ladder: takes bytes / 16 entries, retrying at 3/4 of the size
// while the failed size was above 4 MiB. Returns the memory, null for none,
// with its entry count in *count.
static void* takeEntries(i64 bytes, const TableAllocator* from, u64* count) {
    for (;;) {
        // There is no working-set limit to raise on this platform.
        *count = bytes > 0 ? (u64)bytes / sizeof(HashEntry) : 0;
        if (*count < WINDOW) break;  // no whole window: refused, not retried
        void* memory = from->take(*count * sizeof(HashEntry));
        if (memory) return memory;
        if (bytes <= RETRY_FLOOR) break;
        bytes = bytes / 4 * 3;
    }
    *count = 0;
    return nullptr;
}

// The taken pages are zero-filled, which is every entry empty: nothing is
// written here, so a table costs nothing until the search first uses a page.
u64 HashTable::allocate(i64 bytes, const TableAllocator* from) {
    release();
    u64 count;
    void* memory = takeEntries(bytes, from, &count);
    generation = 0;
    entryCount = count;
    if (!memory) return 0;
    source = from;
    entries = static_cast<HashEntry*>(memory);
    lockTableMemory(entries, entryCount * sizeof(HashEntry));
    return entryCount * sizeof(HashEntry);
}

u64 tableBytesAvailable(i64 bytes, const TableAllocator* from) {
    u64 count;
    void* memory = takeEntries(bytes, from, &count);
    if (memory) from->give(memory, count * sizeof(HashEntry));
    return count * sizeof(HashEntry);
}

// entryCount keeps its value; every operation tests entries first.
void HashTable::release() {
    if (!entries) return;
    u64 bytes = entryCount * sizeof(HashEntry);
    unlockTableMemory(entries, bytes);
    source->give(entries, bytes);
    entries = nullptr;
    source = nullptr;
}

void HashTable::clear() {
    if (!entries) return;
    for (u64 i = 0; i < entryCount; i++) {
        HashEntry* entry = &entries[i];
        entry->key.store(0, relaxed);
        entry->flagsScore.store(0, relaxed);
        entry->move.store(0, relaxed);
        entry->depth.store(0, relaxed);
        entry->generation.store(0, relaxed);
    }
}

HashEntry* HashTable::probe(const u64* key) {
    if (!entries) return nullptr;
    u64 k = *key;
    HashEntry* window = windowOf(entries, k);
    for (int i = 0; i < WINDOW; i++)
        if (window[i].key.load(relaxed) == k) return &window[i];
    return nullptr;
}

// The entry a claim should take: an empty one or one holding the key ends the
// scan; otherwise the free entry of the highest age * 256 - depth above
// -newDepthByte, the earlier one on a tie. The age is taken modulo 16, so an
// entry of generation 15 under table generation 0 is one search old.
static HashEntry* pickCandidate(HashEntry* window, u64 key, int newDepthByte, int generation) {
    int best = -newDepthByte;
    HashEntry* candidate = nullptr;
    for (int i = 0; i < WINDOW; i++) {
        HashEntry* entry = &window[i];
        u32 owner = wordOwner(entry->flagsScore.load(relaxed));
        int depth = entry->depth.load(relaxed);
        if (depth == 0 && owner == 0) return entry;
        if (entry->key.load(relaxed) == key) return entry;
        int age = (generation - entry->generation.load(relaxed)) & 15;
        int value = age * 256 - depth;
        if (value > best && owner == 0) {
            candidate = entry;
            best = value;
        }
    }
    return candidate;
}

// The owner byte is taken by one compare-and-swap of the whole flags-and-score
// word; a failed swap means someone else moved first, so the scan starts over.
HashEntry* HashTable::claimEntry(const u64* key, int newDepthByte, int owner, u32* wordOut) {
    if (!entries) return nullptr;
    for (;;) {
        u64 k = *key;
        HashEntry* entry = pickCandidate(windowOf(entries, k), k, newDepthByte, generation);
        if (!entry) return nullptr;
        u32 word = entry->flagsScore.load();
        u32 held = wordOwner(word);
        if (held == 0) {
            u32 expected = word;
            if (!entry->flagsScore.compare_exchange_strong(expected, word | (u32)owner)) continue;
        } else if (held != (u32)owner) {
            if (entry->key.load(relaxed) != k) continue;
            *wordOut = word;
            return entry;
        }
        *wordOut = word;
        if (entry->depth.load(relaxed) == 0 || entry->generation.load(relaxed) != generation)
            writtenCounts[(u8)owner].value.fetch_add(1, relaxed);
        entry->generation.store(generation, relaxed);
        if (entry->key.load(relaxed) != k) {
            entry->depth.store(0, relaxed);
            entry->key.store(k, relaxed);
            entry->move.store(NO_MOVE, relaxed);
        }
        return entry;
    }
}

// A position that occurs k times among the game keys ends as 0x2001, 0x3001 or
// 0x3801: each later occurrence finds the mark already held by owner 1.
void HashTable::newSearch(int next) {
    if (!entries) return;
    if (next) {
        generation = (i8)((generation + 1) & 15);
        if (settings.clearHash) clear();
        clearWrittenCounts();
    }
    for (int i = storedGameKeys() - 1; i >= 0; i--) {
        u32 before;
        HashEntry* entry = claimEntry(&gameKeys[i], GAME_MARK_DEPTH, 1, &before);
        if (!entry || wordOwner(before) > 1) continue;  // held by a search: not ours to mark
        u32 flags = wordFlags(entry->flagsScore.load(relaxed));
        u32 mark = !(flags & ON_PATH)      ? GAME_MARK_ONCE
                   : (flags & SEEN_TWICE) ? GAME_MARK_THRICE
                                          : GAME_MARK_TWICE;
        entry->depth.store(GAME_MARK_DEPTH, relaxed);
        entry->flagsScore.store(hashWord(mark, 0), relaxed);
    }
}

// A removed game mark: no key, no flags or score, no move, no result.
static void emptyEntry(HashEntry* entry) {
    entry->key.store(0, relaxed);
    entry->flagsScore.store(0, relaxed);
    entry->move.store(NO_MOVE, relaxed);
    entry->depth.store(0, relaxed);
}

// Only the first entry holding a game key is looked at: a search result there
// (depth byte not 255) is left alone.
void HashTable::endSearch() {
    if (!entries) return;
    for (int i = storedGameKeys() - 1; i >= 0; i--) {
        u64 k = gameKeys[i];
        HashEntry* window = windowOf(entries, k);
        for (int j = 0; j < WINDOW; j++) {
            if (window[j].key.load(relaxed) != k) continue;
            if (window[j].depth.load(relaxed) == GAME_MARK_DEPTH) emptyEntry(&window[j]);
            break;
        }
    }
}

// Not capped at 1000: an entry claimed twice while still without a result counts twice.
i64 HashTable::permilleFull() {
    if (!entries || entryCount == 0) return 0;
    return (i64)(writtenTotal() * 1000 / entryCount);
}
