// The engine library's entry point: EngineInit, the fourteen operations it
// publishes to the host, and the hooks through which the engine calls back.
#include "engine/control/veldr.h"

#include <algorithm>
#include <climits>

#include "engine/control/clock.h"
#include "engine/control/driver.h"
#include "engine/control/hooks.h"
#include "engine/control/init.h"
#include "engine/control/memory.h"
#include "engine/control/ponder.h"
#include "engine/control/settings.h"
#include "engine/control/threads.h"
#include "engine/control/workers.h"
#include "engine/position/gamerecord.h"
#include "engine/position/position.h"
#include "engine/search/hashtable.h"

static constexpr auto relaxed = std::memory_order_relaxed;

// The host's callbacks, copied by EngineInit before any other operation and
// only read afterwards, from any thread.
static HostRecord host = {};

// Operations that set positions or search need the keys, tables and main
// board of the first non-zero setHashSize, and a search needs a root that a
// set-up has built. Without them they refuse instead of reading an unwired
// board. Both are written only while no search runs.
static bool engineReady = false;  // a non-zero setHashSize has initialised the engine
static bool rootReady = false;    // setPosition has set rootNode up at least once

// Hooks.

void engineReportPv(int depth, int score, const Move* pv, int flag) {
    if (!host.pvReport) return;
    if (host.nodesReport) host.nodesReport(mainBoard.nodeCount.load(relaxed));
    if (moveFrom(pv[0]) == NO_SQUARE) return;
    host.pvReport(multiPvLine.load(relaxed), depth, score, searchClock.elapsed(), (int)hashTable.permilleFull(), pv,
                  flag);
}

void engineReportCurrentMove(int depth, Position* node, int flag) {
    if (!host.currentMoveReport) return;
    if (node == nullptr) {
        host.currentMoveReport(depth, NO_MOVE, 0);
        return;
    }
    Move move = node->lastMove;
    int flags = flag ? 0x80 : 0;
    if (node->isSpecialMove()) {
        int destination = realToSquare(moveTo(move));
        flags |= node->pg->squares[destination]->type->letter << 8;
    }
    host.currentMoveReport(depth, move, flags);
}

void engineArmTimer(int targetMs, int maxMs) {
    if (!host.timerSet) return;
    extraTimeMs.store(maxMs - targetMs, relaxed);
    host.timerSet(targetMs);
}

// Entry i is a1, b1, .., h8 (i = rank * 8 + file); the en-passant square goes
// over to the same numbering, so that 0 keeps meaning none.
int engineProbeTablebase(Board* board, int side, int epSquare, int* result) {
    if (!host.probeTablebase) return 0;
    signed char men[64];
    int i = 0;
    for (int square = 0; square < 128; square++)
        if (onBoard(square)) men[i++] = (signed char)board->squares[square]->type->code;
    int ep = (epSquare >> 4) * 8 + (epSquare & 7);
    return host.probeTablebase(men, side, ep, result);
}

// Operations.

static void applySettings(const EngineSettings* s) {
    if (s == nullptr) return;
    int before = settings.threads;
    settings = *s;
    settings.contempt = std::clamp(settings.contempt, -CONTEMPT_LIMIT, CONTEMPT_LIMIT);
    if (settings.threads != before) setThreadCount(settings.threads);
}

static void getDefaultSettings(EngineSettings* out) {
    if (out) *out = defaultSettings;
}

static void newGame() { hashTable.clear(); }

// Room kept for the threads that start after the table is sized: the host's
// engine-command thread and its timer thread, with stacks of 8 MiB.
constexpr u64 LATER_THREADS_ROOM = 32ull << 20;

static u32 setHashSize(u32 bytes, int tablebaseMen) {
    tablebaseMaxMen.store(tablebaseMen, relaxed);
    if (bytes == 0) return 0;
    // The table, the workers' stacks and the stacks of the threads still to
    // come share one address space: the room for the latter is held while the
    // other two take theirs. A worker that cannot start is a table that does
    // not fit: the table gives way and is taken again a rung further down its
    // ladder; workers that still cannot start are done without.
    void* room = holdAddressSpace(LATER_THREADS_ROOM);
    u64 obtained = initEngine(bytes);
    engineReady = true;
    if (!startWorkers() && obtained > 0) {
        hashTable.release();
        startWorkers();
        obtained = hashTable.allocate((i64)(obtained / 4 * 3));
    }
    startThreadPool(settings.threads);
    releaseAddressSpace(room, LATER_THREADS_ROOM);
    return (u32)std::min<u64>(obtained, UINT_MAX);
}

static void freeHash() { freeHashTable(); }

static int setPosition(const char* fen) {
    if (!engineReady) return -1;
    if (!isReachableFen(fen)) return -1;
    if (parseFen(fen) != 0) return -1;
    if (rootNode.setup(&gameRecord) != 0) return -1;
    rootReady = true;
    return 0;
}

// An under-promotion moves the to-square byte off the board: up from rank 8,
// down from rank 1. A to-square already off the board is left alone.
static Move foldPromotionLetter(Move move, int letter) {
    if (rootNode.pg->squares[moveFrom(move)]->type->kind != KIND_PAWN) return move;
    int offset = letter == 'R'   ? UNDERPROMOTE_ROOK
                 : letter == 'B' ? UNDERPROMOTE_BISHOP
                 : letter == 'N' ? UNDERPROMOTE_KNIGHT
                                 : 0;
    int to = move >> 8;
    if (to >= 0x70 && to <= 0x77) return (Move)(move + (offset << 8));
    if (to <= 0x07) return (Move)(move - (offset << 8));
    return move;
}

static int playMove(Move move, int promotionLetter) {
    if (!rootReady) return -1;
    return playGameMove(foldPromotionLetter(move, promotionLetter));
}

static void setLimits(int type, int time, int moves, int increment, int periodMoves) {
    limitType = type;
    limitTime = time;
    limitMoves = moves;
    limitIncrement = increment;
    limitPeriodMoves = periodMoves;
}

static void setMoveNumber(int n) { moveNumber = n; }

static void clearStop() {
    stopFlag.store(0, relaxed);
    timeUpFlag.store(0, relaxed);
    rootStable.store(0, relaxed);
    clearPonderHitLatch();
}

// A ponder or infinite search (waitMode non-zero) that ends early still
// returns only once stop or ponderHit has ended the waiting.
static void think(int multiPv, int waitMode) {
    if (!rootReady) return;
    engineSide = rootNode.sideToMove;
    beginPonderState(waitMode);
    Position::iterate(&rootNode, multiPv);
    waitWhilePondering();
    endPonderState();
}

// The timer is armed here only when this hit ends the pondering of a search
// whose timing phase is open; when that phase closed while the arm was on its
// way, the hit cancels again, so no timer outlives its search.
static void ponderHit() {
    PonderHitStep step = takePonderHit();
    if (!step.turnedTimed) return;
    if (rootStable.load(relaxed) && timeUpFlag.load(relaxed)) stopFlag.store(1, relaxed);
    if (!step.arm) return;
    int target = targetTimeMs.load(relaxed);
    TimerHook timer = timerHook.load(relaxed);
    if (target > 0 && timer) timer(target, maxTimeMs.load(relaxed));
    if (!timingPhaseOpen() && target > 0 && timer) timer(0, 0);
    ponderHitArmDone();
}

static int stop() {
    stopFlag.store(1, relaxed);
    endPondering();
    return 1;
}

// The extra time is granted once. Without a timer callback to bring the
// extra expiry back, or with no positive extra time, the search stops now.
static void timerExpired() {
    int extra = extraTimeMs.exchange(0, relaxed);
    if (rootStable.load(relaxed) || extra <= 0 || !host.timerSet) {
        stopFlag.store(1, relaxed);
        return;
    }
    host.timerSet(-extra);
}

extern "C" __attribute__((visibility("default"))) void EngineInit(HostRecord* hostRecord, EngineOps* ops) {
    // 1. Resignation bound.
    resignThreshold = -9999;

    // 2. The operations; slot 8 stays as the host left it.
    if (ops) {
        ops->applySettings = applySettings;
        ops->getDefaultSettings = getDefaultSettings;
        ops->newGame = newGame;
        ops->setHashSize = setHashSize;
        ops->freeHash = freeHash;
        ops->setPosition = setPosition;
        ops->playMove = playMove;
        ops->setLimits = setLimits;
        ops->setMoveNumber = setMoveNumber;
        ops->clearStop = clearStop;
        ops->think = think;
        ops->ponderHit = ponderHit;
        ops->stop = stop;
        ops->timerExpired = timerExpired;
    }

    // 3. No poll hook; the host's callbacks.
    pollHook.store(nullptr, relaxed);
    host = hostRecord ? *hostRecord : HostRecord{};

    // 4. Current settings.
    settings = defaultSettings;

    // 5. The engine's hooks.
    pvHook.store(engineReportPv, relaxed);
    currentMoveHook.store(engineReportCurrentMove, relaxed);
    timerHook.store(engineArmTimer, relaxed);
    tablebaseHook.store(engineProbeTablebase, relaxed);
}
