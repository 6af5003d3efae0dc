// The transposition table shared by every searching thread, and the game
// history of position keys since the last irreversible move.
#pragma once

#include <atomic>

#include "types.h"
#include "engine/control/memory.h"

// Bits of the flags half of an entry's word.
constexpr u32 HASH_OWNER = 0x00FF;   // threadId of the holder; 0 = free
constexpr u32 SEEN_THRICE = 0x0800;  // game mark: three or more occurrences
constexpr u32 SEEN_TWICE = 0x1000;   // game mark: two or more occurrences
constexpr u32 ON_PATH = 0x2000;      // the position lies on the current line
constexpr u32 UPPER_BOUND = 0x4000;
constexpr u32 LOWER_BOUND = 0x8000;
constexpr u32 EXACT_BOUND = 0xC000;

constexpr int GAME_MARK_DEPTH = 255;  // depth byte of a game mark
constexpr u32 GAME_MARK_ONCE = 0x2001;
constexpr u32 GAME_MARK_TWICE = 0x3001;
constexpr u32 GAME_MARK_THRICE = 0x3801;

// One stored search result, 16 bytes. The flags and the score share one 32-bit
// word so that a claim is a single compare-and-swap of both; every other field
// is read and written whole with relaxed order, and no byte is ever reached
// through two different widths.
struct HashEntry {
    std::atomic<u64> key;         // 0 when emptied
    std::atomic<u32> flagsScore;  // flags (low 16 bits, owner in the low byte) | score << 16
    std::atomic<Move> move;       // NO_MOVE when none
    std::atomic<u8> depth;        // 2 * depth + THREAT; 0 = no result; GAME_MARK_DEPTH
    std::atomic<i8> generation;   // table generation of the last claim, 0..15
};
static_assert(sizeof(HashEntry) == 16, "entries are packed 16-byte records");
static_assert(std::atomic<u64>::is_always_lock_free && std::atomic<u32>::is_always_lock_free &&
                  std::atomic<Move>::is_always_lock_free && std::atomic<u8>::is_always_lock_free &&
                  std::atomic<i8>::is_always_lock_free,
              "the table is shared without locks");

constexpr u32 hashWord(u32 flags, int score) { return (flags & 0xFFFF) | ((u32)(u16)score << 16); }
constexpr u32 wordFlags(u32 word) { return word & 0xFFFF; }
constexpr int wordScore(u32 word) { return (i16)(word >> 16); }
constexpr u32 wordOwner(u32 word) { return word & HASH_OWNER; }

// The table: an array addressed by key in windows of four entries.
struct HashTable {
    HashEntry* entries = nullptr;  // null before allocate, after release or a failed allocate
    i8 generation = 0;             // search generation 0..15; written while no search runs
    const TableAllocator* source = nullptr;  // where entries came from

    // Takes bytes / 16 entries (at least 4), retrying at 3/4 of the size while
    // the failed size was above 4 MiB; returns the bytes in use, 0 for none.
    u64 allocate(i64 bytes, const TableAllocator* from = &defaultTableAllocator);
    void release();
    void clear();
    // First entry of the key's window holding the key, whatever its owner.
    HashEntry* probe(const u64* key);
    // Claims the key's entry for owner. Null: nothing in the window can be
    // taken, wordOut untouched. An entry whose owner byte in wordOut is
    // another's: it holds the key and may be read but not written. Otherwise
    // the entry is the caller's: the owner byte in wordOut is 0 (claimed now)
    // or the caller's own (held already). wordOut is the flags-and-score word
    // as it was before the claim; the holder releases the entry by storing a
    // whole word whose owner byte is that one. A newly taken entry has depth
    // byte 0 and NO_MOVE but keeps its previous flags and score.
    HashEntry* claimEntry(const u64* key, int newDepthByte, int owner, u32* wordOut);
    // Lays the game marks; next != 0 also starts a new generation.
    void newSearch(int next);
    // Removes the game marks.
    void endSearch();
    i64 permilleFull();
};

extern HashTable hashTable;  // the engine's one table

// The bytes allocate would get for a request of bytes, found by taking the
// memory and giving it straight back untouched.
u64 tableBytesAvailable(i64 bytes, const TableAllocator* from = &defaultTableAllocator);

// Written while no search runs; the window start divides by entryCount - 3.
extern u64 entryCount;
// Claims of new or older-generation entries since the search began, counted
// apart for each owner value on a cache line of its own: one counter that
// every thread wrote would move between the cores on each claim. Relaxed.
struct alignas(64) WrittenCount {
    std::atomic<u64> value;
};
constexpr int WRITTEN_COUNT_SLOTS = 256;  // one per owner byte
extern WrittenCount writtenCounts[WRITTEN_COUNT_SLOTS];
// The sum over the owners, and the reset of every counter.
u64 writtenTotal();
void clearWrittenCounts();

// Keys of the game's positions since the last capture or pawn move, by
// halfmove clock; written while no search runs.
constexpr int GAME_KEY_CAPACITY = 101;
extern u64 gameKeys[GAME_KEY_CAPACITY];
extern int gameKeyCount;  // newest index + 1, capped at the capacity by addGameKey
