// What crosses the boundary between the host program and the engine library.
#pragma once

#include "types.h"

// The engine's tunable parameters: 26 consecutive 32-bit values, exchanged by value.
struct EngineSettings {
    i32 reserved0;
    i32 randomOpening;        // non-zero: a random score offset in the opening
    i32 drawRecognition;      // cannot-win marks and the bishop-colour test
    i32 threads;              // threads searching at once, 0 for all processors
    i32 contempt;             // added to the prepared root score for the engine's side
    i32 scoreFloor;           // alpha of every root search
    i32 clearHash;            // non-zero: clear the table before each search
    i32 reserved7;
    i32 reserved8;
    i32 rootThreatProbe;      // probe the opponent's threat before deep iterations
    i32 reserved10;
    i32 reserved11;
    i32 materialDrawScaling;  // 0: no drawish material scaling
    i32 weightPercent[12];    // percentages scaling the evaluation constants
    i32 maxDepth;             // deepest iteration; also the strength level
};
static_assert(sizeof(EngineSettings) == 26 * sizeof(i32), "EngineSettings crosses the library boundary by value");

// The host's callbacks: eight pointer-sized slots, filled by the host before
// EngineInit and kept for the whole run. The engine calls slots 2 to 6 only,
// and never a null one.
struct HostRecord {
    void* reserved0;
    void* reserved1;
    // ms > 0 arms the normal one-shot timer, ms < 0 the extra-time timer for -ms, 0 cancels both.
    void (*timerSet)(int ms);
    // pv holds at most PV_MAX_MOVES moves, ending earlier at a from-square NO_SQUARE;
    // flag 1 when the score reached the root's beta.
    void (*pvReport)(int multiPvLine, int depth, int score, int elapsedMs, int hashfullPermille, const Move* pv,
                     int flag);
    // NO_MOVE with flags 0 announces a new depth; flags 0x80 a move searched again,
    // bits 8..15 the piece letter of a castling, en passant or promotion.
    void (*currentMoveReport)(int depth, Move move, int flags);
    void (*nodesReport)(u64 nodes);
    // 1 with the distance in *result on a hit, else 0; board by square a1..h8 in piece codes.
    int (*probeTablebase)(const signed char board[64], int side, int epSquare, int* result);
    void* reserved7;
};

// The engine's operations, fifteen slots in host-owned storage; EngineInit
// fills all but slot 8.
//
// What the engine guarantees the host:
// - A ponderHit after clearStop and before think starts applies to the search
//   that think then runs.
// - Every search ends with timerSet(0) on the thread that called think. After
//   it the engine arms nothing until the next search allocates its time, except
//   that a ponderHit racing that end may arm, and then cancels before it returns.
// - The only arm from the timer thread is the extra time (timerExpired's
//   timerSet(-extra)), made inside an expiry of the normal timer, which the
//   host's ordered cancel covers. The engine never cancels from inside an expiry.
// - stop, at any moment after clearStop, ends think, its wait included, once
//   the search has unwound.
// - A root without a legal move reports no principal variation (with multiPv 1,
//   only the node count), so the host must call stop itself.
// - With threads > 1, workers at a split root report from their own threads.
struct EngineOps {
    void (*applySettings)(const EngineSettings* s);
    void (*getDefaultSettings)(EngineSettings* out);
    void (*newGame)();
    u32 (*setHashSize)(u32 bytes, int tablebaseMen);
    void (*freeHash)();
    int (*setPosition)(const char* fen);
    int (*playMove)(Move move, int promotionLetter);
    void (*setLimits)(int limitType, int limitTime, int limitMoves, int limitIncrement, int limitPeriodMoves);
    void* unused8;
    void (*setMoveNumber)(int n);
    void (*clearStop)();
    void (*think)(int multiPv, int waitMode);
    void (*ponderHit)();
    int (*stop)();
    void (*timerExpired)();
};
static_assert(sizeof(HostRecord) == 8 * sizeof(void*) && sizeof(EngineOps) == 15 * sizeof(void*),
              "the slot order is the binding between host and engine");

// The engine library's one exported entry point, looked up by this name.
extern "C" void EngineInit(HostRecord* host, EngineOps* ops);
