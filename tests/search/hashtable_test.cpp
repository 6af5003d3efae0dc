// The transposition table: sizing and its retries, the claim contract, the
// replacement order within a window, game marks and the fill figure.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <vector>

#include "engine/control/settings.h"
#include "engine/search/hashtable.h"

namespace {

// One mebibyte, 1,048,576 bytes; 64 * MIB is 67,108,864, the first request in the all-failing
// retry list below.
constexpr u64 MIB = 1 << 20;

// What an allocator was asked for, in order.
std::vector<u64> requests;
// limitedTake passes a request to the real allocator only when it is at most this many bytes; each
// case of RetriesAtThreeQuarters sets it before allocating.
u64 refuseAbove = 0;

// Records the size and refuses every request, so the whole sequence of sizes that allocate tries
// ends up in requests.
void* failingTake(u64 bytes) {
    requests.push_back(bytes);
    return nullptr;
}
// Records every request, refused or not, so a test sees both the failed sizes and the one that
// succeeded.
void* limitedTake(u64 bytes) {
    requests.push_back(bytes);
    return bytes > refuseAbove ? nullptr : takeTableMemory(bytes);
}
const TableAllocator failingAllocator = {failingTake, giveTableMemory};
const TableAllocator limitedAllocator = {limitedTake, giveTableMemory};

// A view of an entry's fields, for comparing before and after.
struct EntryView {
    u64 key;
    u32 word;
    Move move;
    int depth;
    int generation;
    // The defaulted equality compares all five fields, so one EXPECT_EQ catches a change to any
    // part of an entry.
    bool operator==(const EntryView&) const = default;
};

// Loads each atomic field once, giving a snapshot that later loads can be compared against.
EntryView viewOf(const HashEntry* e) {
    return {e->key.load(), e->flagsScore.load(), e->move.load(), e->depth.load(), e->generation.load()};
}

// Writes an entry directly, without claimEntry. The owner is ORed into the flags, so a nonzero
// owner lays an entry already held by that owner. Depth and generation are cast to u8 and i8 as
// the fields store them.
void layEntry(HashEntry* e, u64 key, int depth, int generation, u32 owner, u32 flags = 0, int score = 0,
              Move move = NO_MOVE) {
    e->key.store(key);
    e->flagsScore.store(hashWord(flags | owner, score));
    e->move.store(move);
    e->depth.store((u8)depth);
    e->generation.store((i8)generation);
}

// A table of 64 entries: windows start at key mod 61.
class HashTableTest : public testing::Test {
protected:
    // With a modulus of 61, window starts run from 0 to 60, and the window starting at 60 covers
    // entries 60 to 63, the last four in the table. For example, keyAt(20, 3) is 20 + 183 = 203,
    // and 203 mod 61 is 20.
    static constexpr u64 ENTRIES = 64;
    static constexpr u64 MODULUS = ENTRIES - 3;

    void SetUp() override {
        // Sixteen bytes per entry, so 1024 bytes gives exactly 64 entries. A zero game key count
        // means newSearch lays no game marks, and the written counts start from zero for each
        // test.
        ASSERT_EQ(hashTable.allocate(ENTRIES * 16), ENTRIES * 16);
        gameKeyCount = 0;
        clearWrittenCounts();
    }
    // Settings are restored because some tests switch clearHash on.
    void TearDown() override {
        hashTable.release();
        gameKeyCount = 0;
        settings = defaultSettings;
    }
    // The j-th key (j >= 1, never 0) whose window starts at entry start.
    static u64 keyAt(u64 start, u64 j) { return start + MODULUS * j; }
};

// The 1,000,008 bytes requested would hold 62,500.5 entries; the table keeps only whole entries,
// 62,500 of them, which is 1,000,000 bytes.
TEST(HashTableSizing, DefaultAllocator) {
    EXPECT_EQ(hashTable.allocate(1'000'008), 1'000'000u);
    EXPECT_EQ(entryCount, 62'500u);
    EXPECT_EQ(hashTable.allocate(16 * MIB), 16 * MIB) << "a second allocate replaces the first table";
    EXPECT_EQ(entryCount, 1'048'576u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(hashTable.entries) % 64, 0u);
    EXPECT_EQ(hashTable.allocate(64), 64u) << "four entries are the smallest table";
    hashTable.release();
    EXPECT_EQ(hashTable.entries, nullptr);
}

// Memory that ends the process when it is read or written: a table taken from
// it shows that neither allocate nor the size probe touches an entry.
void* untouchableTake(u64 bytes) {
    // PROT_NONE makes any read or write fault, so the test ends the process if allocate or the
    // size probe touches the table.
    void* memory = mmap(nullptr, (size_t)bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}
void untouchableGive(void* memory, u64 bytes) { munmap(memory, (size_t)bytes); }
const TableAllocator untouchableAllocator = {untouchableTake, untouchableGive};

// A table is empty from its zero-filled pages, with no entry written: even a
// table taken where an older table was written is empty.
TEST(HashTableSizing, AllocatingWritesNoEntry) {
    // The probe takes the full size and hands it back without touching it. A request for 63 bytes,
    // below four entries, reports 0.
    EXPECT_EQ(tableBytesAvailable(64 * MIB, &untouchableAllocator), 64 * MIB);
    EXPECT_EQ(hashTable.allocate(64 * MIB, &untouchableAllocator), 64 * MIB);
    hashTable.release();
    EXPECT_EQ(tableBytesAvailable(63, &untouchableAllocator), 0u);

    // The first round writes every entry and the second checks that a fresh table starts all zero
    // even so.
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(hashTable.allocate(64 * 16), 64u * 16);
        for (u64 i = 0; i < entryCount; i++) {
            EXPECT_EQ(viewOf(&hashTable.entries[i]), (EntryView{0, 0, 0, 0, 0})) << "round " << round << " entry " << i;
            layEntry(&hashTable.entries[i], 0x1234 + i, 9, 3, 0, EXACT_BOUND, 55, 0x0C14);
        }
        hashTable.release();
    }
}

TEST(HashTableSizing, BelowFourEntriesIsRefused) {
    // Every size below 64 bytes, including a negative one, is refused before the allocator is
    // asked: requests stays empty.
    for (i64 bytes : {-16, 0, 15, 63}) {
        requests.clear();
        EXPECT_EQ(hashTable.allocate(bytes, &limitedAllocator), 0u) << bytes;
        EXPECT_EQ(hashTable.entries, nullptr) << bytes;
        EXPECT_TRUE(requests.empty()) << bytes;
    }
}

// Each failed size is retried at three quarters, rounded down to whole entries. For 4 MiB + 16,
// 4,194,320 * 3 / 4 is 3,145,740, which becomes 3,145,728. Only a failed size above 4 MiB earns
// another try: 5,038,848 leads to 3,779,136, the last in allFail, and exactly 4 MiB gets none.
// With refuseAbove set to 30 MiB, 28,311,552 is the first accepted size.
TEST(HashTableSizing, RetriesAtThreeQuarters) {
    struct Case {
        i64 bytes;
        u64 refuseAbove;
        std::vector<u64> tries;
        u64 result;
    };
    const std::vector<u64> allFail = {67'108'864, 50'331'648, 37'748'736, 28'311'552, 21'233'664, 15'925'248,
                                      11'943'936, 8'957'952,  6'718'464,  5'038'848,  3'779'136};
    const Case cases[] = {
        {64 * MIB, 0, allFail, 0},
        {64 * MIB, 30 * MIB, {67'108'864, 50'331'648, 37'748'736, 28'311'552}, 28'311'552},
        {4 * MIB, 0, {4'194'304}, 0},
        {4 * MIB + 16, 0, {4'194'320, 3'145'728}, 0},
    };
    for (const Case& c : cases) {
        requests.clear();
        refuseAbove = c.refuseAbove;
        // Allocation resets the generation to 0 whether or not it succeeds; starting from 7 shows
        // the reset.
        hashTable.generation = 7;
        EXPECT_EQ(hashTable.allocate(c.bytes, c.refuseAbove ? &limitedAllocator : &failingAllocator), c.result)
            << c.bytes;
        EXPECT_EQ(requests, c.tries) << c.bytes;
        EXPECT_EQ(hashTable.generation, 0);
        EXPECT_EQ(hashTable.entries != nullptr, c.result != 0);
        hashTable.release();
    }
}

// The host's largest request, 4095 MiB + 1 MiB, is 2^32 bytes: asked for whole.
TEST(HashTableSizing, SizesAreSixtyFourBit) {
    requests.clear();
    // 2^32 is built in i64. A 32-bit size would lose it, so both the first request and its
    // three-quarter retry of 3,221,225,472 show 64-bit sizes.
    EXPECT_EQ(hashTable.allocate((i64)1 << 32, &failingAllocator), 0u);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front(), 4'294'967'296u);
    EXPECT_EQ(requests[1], 3'221'225'472u);
}

TEST(HashTableSizing, NoTableFindsNothing) {
    hashTable.release();
    // The failed allocate leaves no table. Every call below must then return nothing or do
    // nothing, leaving the word untouched and permille at 0, even with game keys and a written
    // count set.
    EXPECT_EQ(hashTable.allocate(64 * MIB, &failingAllocator), 0u);
    u64 key = 12345;
    u32 word = 0xDEADBEEF;
    EXPECT_EQ(hashTable.probe(&key), nullptr);
    EXPECT_EQ(hashTable.claimEntry(&key, 10, 1, &word), nullptr);
    EXPECT_EQ(word, 0xDEADBEEFu);
    gameKeys[0] = key;
    gameKeyCount = 1;
    writtenCounts[1].value = 5;
    hashTable.clear();
    hashTable.newSearch(1);
    hashTable.endSearch();
    EXPECT_EQ(hashTable.permilleFull(), 0);
    hashTable.release();
    gameKeyCount = 0;
}

TEST_F(HashTableTest, ClaimStoreProbeRoundTrip) {
    const u64 key = keyAt(20, 3);
    u32 word = 0;
    // A fresh claim reports owner 0 in the word it returns, while the entry itself now carries
    // owner 2 together with the key, depth 0 and no move.
    HashEntry* e = hashTable.claimEntry(&key, 15, 2, &word);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(wordOwner(word), 0u) << "claimed now";
    EXPECT_EQ(wordOwner(e->flagsScore.load()), 2u);
    EXPECT_EQ(e->key.load(), key);
    EXPECT_EQ(e->depth.load(), 0);
    EXPECT_EQ(e->move.load(), NO_MOVE);

    const Move best = moveOf(0x14, 0x34);
    e->depth.store(15);
    e->move.store(best);
    // Storing the flags with the owner bits taken from the claim word, which are 0, releases the
    // entry.
    e->flagsScore.store(hashWord(LOWER_BOUND | wordOwner(word), -9990));

    EXPECT_EQ(hashTable.probe(&key), e);
    EXPECT_EQ(wordFlags(e->flagsScore.load()), LOWER_BOUND);
    EXPECT_EQ(wordScore(e->flagsScore.load()), -9990);

    u32 again = 0;
    // The word reports the previous flags and score with owner 0, showing that owner 3 claimed the
    // entry afresh. Depth and move stay as they were.
    ASSERT_EQ(hashTable.claimEntry(&key, 40, 3, &again), e) << "the key's own entry, whatever its depth";
    EXPECT_EQ(again, hashWord(LOWER_BOUND, -9990));
    EXPECT_EQ(e->depth.load(), 15);
    EXPECT_EQ(e->move.load(), best);
}

TEST_F(HashTableTest, EntryHeldByAnotherIsReturnedUnclaimed) {
    const u64 key = keyAt(5, 2);
    HashEntry* e = &hashTable.entries[5];
    // The entry is laid already held by owner 3, so a claim by owner 2 only reads it.
    layEntry(e, key, 20, 0, 3, UPPER_BOUND | ON_PATH, 77, moveOf(0x01, 0x22));
    const EntryView before = viewOf(e);
    u32 word = 0;
    // Claiming an entry held by another owner returns it unchanged: the word shows the holder, 3,
    // and nothing is counted as written.
    EXPECT_EQ(hashTable.claimEntry(&key, 30, 2, &word), e);
    EXPECT_EQ(wordOwner(word), 3u);
    EXPECT_EQ(word, before.word);
    EXPECT_EQ(viewOf(e), before);
    EXPECT_EQ(writtenTotal(), 0u);

    EXPECT_EQ(hashTable.claimEntry(&key, 30, 3, &word), e) << "its holder finds it held already";
    EXPECT_EQ(wordOwner(word), 3u);
    EXPECT_EQ(viewOf(e).word, before.word);
}

TEST_F(HashTableTest, WindowAtTheEndOfTheTable) {
    const u64 lastStart = ENTRIES - 4;
    for (u64 j = 1; j <= 4; j++) {
        const u64 key = keyAt(lastStart, j);
        u32 word;
        // Owners 2 to 5 never release, so each later key skips the held entries and takes the next
        // one, from 60 up to 63.
        HashEntry* e = hashTable.claimEntry(&key, 10, (int)j + 1, &word);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e, &hashTable.entries[lastStart + j - 1]);
        EXPECT_EQ(hashTable.probe(&key), e);
    }
    const u64 fifth = keyAt(lastStart, 5);
    u32 word = 0xABCD;
    // With all four entries held, the claim fails and the word keeps its sentinel.
    EXPECT_EQ(hashTable.claimEntry(&fifth, 10, 9, &word), nullptr) << "all four are held";
    EXPECT_EQ(word, 0xABCDu);
}

// One window of four entries laid out, one claim, and the entry it takes.
struct Slot {
    // A nonzero owner lays the entry held by another thread. holdsKey lays the claimed key itself
    // instead of a neighbour key.
    int depth;
    int generation;
    u32 owner;
    bool holdsKey;
};
struct ReplacementCase {
    const char* name;
    int tableGeneration;
    int newDepthByte;
    Slot slots[4];
    int taken;  // index in the window, -1 for none
};

TEST_F(HashTableTest, ReplacementOrder) {
    // Taken together, the cases show the order: an empty entry ends the scan, even before one
    // holding the key; the key's own entry wins next; held entries, including ones at depth 0, are
    // never taken. Among the rest, an older generation always qualifies, while a current one
    // qualifies only below the new depth. Greater age beats smaller depth, and ties go to the
    // earlier entry. Age wraps mod 16, so generation 15 under 0 is one search old.
    const ReplacementCase cases[] = {
        {"an empty entry ends the scan before the key", 0, 10, {{0, 0, 0, false}, {5, 0, 0, false}, {9, 0, 0, true}, {5, 0, 0, false}}, 0},
        {"the key beats a better victim", 0, 10, {{20, 13, 0, false}, {30, 0, 0, true}, {0, 0, 0, false}, {1, 0, 0, false}}, 1},
        {"current generation: the shallowest below the new depth", 5, 25, {{40, 5, 0, false}, {12, 5, 0, false}, {20, 5, 0, false}, {30, 5, 0, false}}, 1},
        {"current generation: none below the new depth", 5, 25, {{40, 5, 0, false}, {25, 5, 0, false}, {30, 5, 0, false}, {26, 5, 0, false}}, -1},
        {"an older generation always qualifies", 5, 10, {{2, 5, 0, false}, {250, 4, 0, false}, {2, 5, 0, false}, {2, 5, 0, false}}, 1},
        {"age weighs more than depth", 5, 10, {{2, 4, 0, false}, {250, 3, 0, false}, {1, 4, 0, false}, {2, 5, 0, false}}, 1},
        {"generation 15 under generation 0 is one search old", 0, 5, {{10, 0, 0, false}, {100, 15, 0, false}, {10, 0, 0, false}, {10, 0, 0, false}}, 1},
        {"equal values: the earlier", 3, 10, {{8, 2, 0, false}, {8, 2, 0, false}, {9, 2, 0, false}, {8, 2, 0, false}}, 0},
        {"equal values after a worse first", 3, 10, {{9, 2, 0, false}, {8, 2, 0, false}, {8, 2, 0, false}, {9, 2, 0, false}}, 1},
        {"held entries are skipped", 3, 10, {{1, 0, 4, false}, {50, 2, 0, false}, {60, 2, 0, false}, {4, 3, 6, false}}, 1},
        {"held with depth 0 is not empty", 3, 10, {{0, 3, 4, false}, {0, 3, 5, false}, {20, 3, 0, false}, {0, 2, 7, false}}, -1},
        {"all four held by others", 3, 200, {{1, 0, 2, false}, {2, 1, 3, false}, {3, 2, 4, false}, {4, 3, 5, false}}, -1},
        {"sixteen searches ago is age 0: same depth", 4, 30, {{30, 4, 0, false}, {40, 4, 0, false}, {31, 4, 0, false}, {50, 4, 0, false}}, -1},
        {"sixteen searches ago is age 0: deeper claim", 4, 31, {{30, 4, 0, false}, {40, 4, 0, false}, {31, 4, 0, false}, {50, 4, 0, false}}, 0},
    };
    const u64 start = 30;
    // keyAt(30, 9) is 30 + 549 = 579, and 579 mod 61 is 30. The other entries take j from 1 to 4,
    // so only a slot marked holdsKey matches.
    const u64 key = keyAt(start, 9);
    HashEntry* window = &hashTable.entries[start];
    for (const ReplacementCase& c : cases) {
        hashTable.clear();
        hashTable.generation = (i8)c.tableGeneration;
        for (int i = 0; i < 4; i++) {
            const Slot& s = c.slots[i];
            layEntry(&window[i], s.holdsKey ? key : keyAt(start, i + 1), s.depth, s.generation, s.owner,
                     LOWER_BOUND, 100 + i, moveOf(i, 0x20 + i));
        }
        EntryView before[4];
        for (int i = 0; i < 4; i++) before[i] = viewOf(&window[i]);
        // The sentinel shows that a failed claim writes nothing to the word.
        u32 word = 0x5A5A5A5A;
        HashEntry* e = hashTable.claimEntry(&key, c.newDepthByte, 9, &word);
        if (c.taken < 0) {
            EXPECT_EQ(e, nullptr) << c.name;
            EXPECT_EQ(word, 0x5A5A5A5Au) << c.name;
            continue;
        }
        ASSERT_EQ(e, &window[c.taken]) << c.name;
        const Slot& s = c.slots[c.taken];
        EXPECT_EQ(word, before[c.taken].word) << c.name;
        // A successful claim ORs owner 9 into the entry's previous word and stamps the table's
        // generation. Depth and move reset to 0 and NO_MOVE unless the entry already held the key.
        EXPECT_EQ(e->flagsScore.load(), before[c.taken].word | 9) << c.name << ": flags and score stay";
        EXPECT_EQ(e->generation.load(), c.tableGeneration) << c.name;
        EXPECT_EQ(e->key.load(), key) << c.name;
        EXPECT_EQ(e->depth.load(), s.holdsKey ? s.depth : 0) << c.name;
        EXPECT_EQ(e->move.load(), s.holdsKey ? before[c.taken].move : NO_MOVE) << c.name;
        for (int i = 0; i < 4; i++) {
            if (i == c.taken) continue;
            EXPECT_EQ(viewOf(&window[i]), before[i]) << c.name << ": entry " << i;
        }
    }
}

TEST_F(HashTableTest, ProbeAfterClaimFindsTheFirstEntry) {
    const u64 start = 40;
    const u64 key = keyAt(start, 5);
    // The window's first entry is empty, so the claim stops there rather than at the older copy of
    // the key in start + 2, and probe then finds the newer entry first.
    layEntry(&hashTable.entries[start + 1], keyAt(start, 1), 8, 0, 0);
    layEntry(&hashTable.entries[start + 2], key, 12, 0, 0);
    u32 word;
    HashEntry* e = hashTable.claimEntry(&key, 10, 2, &word);
    EXPECT_EQ(e, &hashTable.entries[start]);
    EXPECT_EQ(hashTable.probe(&key), e);
}

TEST_F(HashTableTest, WrittenCountAndPermille) {
    hashTable.newSearch(1);
    EXPECT_EQ(hashTable.permilleFull(), 0);
    const u64 key = keyAt(3, 1);
    u32 word;
    HashEntry* e = hashTable.claimEntry(&key, 10, 2, &word);
    // One written entry out of 64 gives 1000 / 64, which is 15 in integer division.
    EXPECT_EQ(hashTable.permilleFull(), 1000 / 64);
    e->flagsScore.store(word);
    ASSERT_EQ(hashTable.claimEntry(&key, 10, 255, &word), e);
    EXPECT_EQ(writtenTotal(), 2u) << "claimed twice without a result, by two owners: counted twice";
    e->depth.store(10);
    e->flagsScore.store(word);
    hashTable.claimEntry(&key, 10, 2, &word);
    e->flagsScore.store(word);
    EXPECT_EQ(writtenTotal(), 2u) << "a result of this generation is not new";
    hashTable.newSearch(1);
    EXPECT_EQ(writtenTotal(), 0u) << "every owner's count cleared";
    hashTable.claimEntry(&key, 10, 2, &word);
    e->flagsScore.store(word);
    EXPECT_EQ(writtenTotal(), 1u) << "a result of an older generation counts";
    e->depth.store(0);
    // With depth 0 stored, each claim counts again, making 100 written entries: 100 * 1000 / 64 is
    // 1562.
    for (int i = 0; i < 99; i++) {
        hashTable.claimEntry(&key, 10, 2, &word);
        e->flagsScore.store(word);
    }
    EXPECT_EQ(hashTable.permilleFull(), 100 * 1000 / 64) << "not capped at 1000";
}

TEST_F(HashTableTest, GameMarksLaidAndRemoved) {
    // The keys are 63, 124, 185 and 111. The history lists four four times, twice twice, and once
    // and stored one time each.
    const u64 once = keyAt(2, 1), twice = keyAt(2, 2), four = keyAt(2, 3), stored = keyAt(50, 1);
    const Move storedMove = moveOf(0x06, 0x25);
    u32 word;
    HashEntry* s = hashTable.claimEntry(&stored, 20, 2, &word);
    s->depth.store(20);
    s->move.store(storedMove);
    s->flagsScore.store(hashWord(EXACT_BOUND, 55));

    const u64 history[] = {four, twice, four, once, four, stored, twice, four};
    std::copy(std::begin(history), std::end(history), gameKeys);
    gameKeyCount = 8;
    hashTable.generation = 6;
    // newSearch(0) may add the marks to this count, so the next check is a lower bound.
    writtenCounts[1].value = 40;
    settings.clearHash = 1;
    // With 0, newSearch only lays marks: the generation, the counts and the table survive even
    // with clearHash set.
    hashTable.newSearch(0);
    EXPECT_EQ(hashTable.generation, 6) << "no new generation";
    EXPECT_GE(writtenTotal(), 40u) << "not reset";
    EXPECT_EQ(hashTable.probe(&stored), s) << "nothing cleared";

    const struct {
        u64 key;
        u32 mark;
        Move move;
    } marks[] = {{once, GAME_MARK_ONCE, NO_MOVE}, {twice, GAME_MARK_TWICE, NO_MOVE},
                 {four, GAME_MARK_THRICE, NO_MOVE}, {stored, GAME_MARK_ONCE, storedMove}};
    for (const auto& m : marks) {
        HashEntry* e = hashTable.probe(&m.key);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->flagsScore.load(), hashWord(m.mark, 0)) << std::hex << m.key;
        EXPECT_EQ(e->depth.load(), GAME_MARK_DEPTH);
        EXPECT_EQ(e->move.load(), m.move);
    }

    HashEntry* mark = hashTable.probe(&four);
    EXPECT_EQ(hashTable.claimEntry(&four, 10, 1, &word), mark) << "the main thread holds game marks";
    EXPECT_EQ(wordOwner(word), 1u);
    EXPECT_EQ(hashTable.claimEntry(&four, 10, 2, &word), mark);
    // Owner 2 gets the mark back reporting owner 1, and the mark's word is left as it was.
    EXPECT_EQ(wordOwner(word), 1u) << "returned unclaimed to a worker";
    EXPECT_EQ(mark->flagsScore.load(), hashWord(GAME_MARK_THRICE, 0));

    hashTable.endSearch();
    for (const auto& m : marks) {
        EXPECT_EQ(hashTable.probe(&m.key), nullptr);
    }
    // Entries 2, 3 and 4, which hold the marks of the window at 2, and the stored entry are all
    // zeroed, not just unmarked.
    for (HashEntry* e : {&hashTable.entries[2], &hashTable.entries[3], &hashTable.entries[4], s}) {
        EXPECT_EQ(viewOf(e).key, 0u);
        EXPECT_EQ(viewOf(e).word, 0u);
        EXPECT_EQ(viewOf(e).depth, 0);
        EXPECT_EQ(viewOf(e).move, NO_MOVE);
    }
}

TEST_F(HashTableTest, NewSearchAdvancesAndClears) {
    const u64 key = keyAt(8, 1);
    u32 word;
    hashTable.claimEntry(&key, 10, 2, &word)->depth.store(10);
    // The generation counts mod 16: 15 wraps to 0. Without clearHash the entry survives; with it,
    // the next search starts empty at generation 1.
    hashTable.generation = 15;
    hashTable.newSearch(1);
    EXPECT_EQ(hashTable.generation, 0) << "wraps after 16 searches";
    EXPECT_NE(hashTable.probe(&key), nullptr);
    settings.clearHash = 1;
    hashTable.newSearch(1);
    EXPECT_EQ(hashTable.generation, 1);
    EXPECT_EQ(hashTable.probe(&key), nullptr);
}

TEST_F(HashTableTest, EndSearchLeavesSearchResults) {
    const u64 key = keyAt(9, 1);
    u32 word;
    HashEntry* e = hashTable.claimEntry(&key, 10, 2, &word);
    e->depth.store(20);
    // Only game marks are removed: this entry holds a search result, so endSearch leaves it
    // untouched even though its key is a game key.
    e->flagsScore.store(hashWord(ON_PATH, 3));
    const EntryView before = viewOf(e);
    gameKeys[0] = key;
    gameKeyCount = 1;
    hashTable.endSearch();
    EXPECT_EQ(viewOf(e), before);
}

// The halfmove clock passes 100 in real games; only the 101 stored keys are read.
TEST(HashTableHistory, CountPastTheCapacity) {
    ASSERT_EQ(hashTable.allocate(4096 * 16), 4096u * 16);
    // The multiples of 7919 keep the keys distinct, so each becomes one written entry. A
    // 4096-entry table leaves room for every mark.
    for (int i = 0; i < GAME_KEY_CAPACITY; i++) gameKeys[i] = 1000 + (u64)i * 7919;
    gameKeyCount = 150;
    hashTable.newSearch(1);
    // A count of 150 is past the capacity, yet only the stored keys are marked, each counted once.
    EXPECT_EQ(writtenTotal(), (u64)GAME_KEY_CAPACITY);
    for (int i = 0; i < GAME_KEY_CAPACITY; i++) {
        HashEntry* e = hashTable.probe(&gameKeys[i]);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->depth.load(), GAME_MARK_DEPTH);
    }
    hashTable.endSearch();
    for (int i = 0; i < GAME_KEY_CAPACITY; i++) EXPECT_EQ(hashTable.probe(&gameKeys[i]), nullptr) << i;
    hashTable.release();
    gameKeyCount = 0;
}

}  // namespace
