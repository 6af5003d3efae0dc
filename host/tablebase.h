// The tablebase probe the engine calls back (HostRecord::probeTablebase), the
// hit counter, and the tablebase code's operations as the probe uses them.
// The layer under the probe is the build's: host/gaviota.cpp when the Gaviota
// library was found, host/tablebase_none.cpp (no tables) otherwise.
#pragma once

#include <atomic>

#include "types.h"

constexpr int PROBE_NO_EP = 127;     // the index functions' "no en-passant square"
constexpr int TB_NO_VALUE = 0x7fff;  // an entry without a result
constexpr int TB_MATERIAL_COUNTS = 10;
constexpr int TB_SQUARE_LIST = 16;  // three places per kind pawn..queen, the king at 15
constexpr int TB_KING_PLACE = 15;
constexpr int TB_KIND_PLACES = 3;

// Successful probes since the last reset; incremented inside the probe, zeroed
// between searches, read by the search reports on any thread.
extern std::atomic<int> tbhits;

using TbIndexFunction = u64 (*)(const int* firstList, const int* secondList, int epSquare, int invert);

// A table as the tablebase code describes it: one index function per side index.
struct TableDescriptor {
    TbIndexFunction indexFunction[2];
};

// The operations the probe calls, as one table; tablebaseCode points at the
// real layer and tests point it at one that answers as they choose.
struct TablebaseCode {
    int (*findTable)(const int counts[TB_MATERIAL_COUNTS]);
    bool (*isRegistered)(int id, int sideIndex);
    const TableDescriptor* (*tableDescriptor)(int id);  // null when there is no such table
    int (*probeEntry)(int id, int sideIndex, u64 index);
};

extern const TablebaseCode* tablebaseCode;
extern const TablebaseCode ownTablebaseCode;  // the build's layer

// Whether the build reads Gaviota tables.
#ifdef VELDOR_GAVIOTA
constexpr bool TABLEBASE_LIBRARY = true;
#else
constexpr bool TABLEBASE_LIBRARY = false;
#endif

// The largest number of men among the tables found in the folder list (0:
// none). A table file the layer cannot use safely is left out, with an info
// string line naming it.
int tbInit(const char* folders);
// At the program's end: what tbInit made for the tablebase code on disk goes,
// and the files it holds open are let go.
void tbClose();
// The buffer (from malloc, or null) is handed over with the cache size; a
// previous one is freed.
void tbSetCache(void* buffer, u32 bytes);
// The layers' keeping of that buffer: it frees the one kept before.
void keepCacheBuffer(void* buffer);
// 0: no table; > 0 the table's id; < 0 the negated id of the table stored with the colours exchanged.
int tbFindTable(const int counts[TB_MATERIAL_COUNTS]);
bool tbIsRegistered(int id, int sideIndex);
const TableDescriptor* tableDescriptor(int id);
// The stored value: 0 draw, > 0 win, < 0 loss for the side to move, TB_NO_VALUE unreadable.
int tbProbeEntry(int id, int sideIndex, u64 index);

// HostRecord::probeTablebase. board: piece codes by square a1..h8; side +1
// White, -1 Black to move; epSquare 0..63 or 0 for none. Returns 1 with the
// distance in *result on a hit, else 0 with *result untouched. The engine
// calls it under its engine mutex only.
int probeTablebase(const signed char board[64], int side, int epSquare, int* result);
