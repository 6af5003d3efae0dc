// The recording stand-in host and the engine-state guard.
#include "support/hostrecorder.h"

#include <cstring>

#include "engine/control/ponder.h"
#include "engine/control/settings.h"

HostRecorder hostRecorder;

// Clears every list and sets the probe answer and result to 0 under the lock, so a report from
// another thread cannot land halfway through the clearing.
void resetHostRecorder() {
    std::lock_guard<std::mutex> hold(hostRecorder.lock);
    hostRecorder.order.clear();
    hostRecorder.nodes.clear();
    hostRecorder.pvs.clear();
    hostRecorder.currentMoves.clear();
    hostRecorder.timers.clear();
    hostRecorder.probes.clear();
    hostRecorder.probeAnswer = 0;
    hostRecorder.probeResult = 0;
}

// Each record function appends one letter to order (T, P, C, N or B) beside its own list, so order
// keeps the interleaving of all report kinds while each list keeps the details.
static void recordTimer(int ms) {
    std::lock_guard<std::mutex> hold(hostRecorder.lock);
    hostRecorder.order.push_back('T');
    hostRecorder.timers.push_back(ms);
}

static void recordPv(int line, int depth, int score, int elapsedMs, int hashfull, const Move* pv, int flag) {
    PvReportRecord record{line, depth, score, elapsedMs, hashfull, {}, flag};
    // The moves are copied before the lock is taken; the copy stops at PV_MAX_MOVES or at the
    // first move whose from-square is NO_SQUARE.
    for (int i = 0; i < PV_MAX_MOVES && moveFrom(pv[i]) != NO_SQUARE; i++) record.pv.push_back(pv[i]);
    std::lock_guard<std::mutex> hold(hostRecorder.lock);
    hostRecorder.order.push_back('P');
    hostRecorder.pvs.push_back(record);
}

static void recordCurrentMove(int depth, Move move, int flags) {
    std::lock_guard<std::mutex> hold(hostRecorder.lock);
    hostRecorder.order.push_back('C');
    hostRecorder.currentMoves.push_back({depth, move, flags});
}

static void recordNodes(u64 nodes) {
    std::lock_guard<std::mutex> hold(hostRecorder.lock);
    hostRecorder.order.push_back('N');
    hostRecorder.nodes.push_back(nodes);
}

// The 64 board entries are copied; result is written only when probeAnswer is nonzero, and
// probeAnswer is what the call returns, so the reset value 0 leaves result untouched.
static int recordProbe(const signed char board[64], int side, int epSquare, int* result) {
    std::lock_guard<std::mutex> hold(hostRecorder.lock);
    TablebaseProbeRecord record;
    std::memcpy(record.board, board, sizeof record.board);
    record.side = side;
    record.epSquare = epSquare;
    hostRecorder.order.push_back('B');
    hostRecorder.probes.push_back(record);
    if (hostRecorder.probeAnswer) *result = hostRecorder.probeResult;
    return hostRecorder.probeAnswer;
}

HostRecord recordingHost() {
    // Value-initialised, so every slot not set here stays null.
    HostRecord host = {};
    host.timerSet = recordTimer;
    host.pvReport = recordPv;
    host.currentMoveReport = recordCurrentMove;
    host.nodesReport = recordNodes;
    host.probeTablebase = recordProbe;
    return host;
}

static constexpr auto relaxed = std::memory_order_relaxed;

// Every value is read once at construction; the limits and flags arrays keep the order in which
// the destructor writes them back.
EngineStateGuard::EngineStateGuard()
    : pv(pvHook.load()),
      currentMove(currentMoveHook.load()),
      timer(timerHook.load()),
      tablebase(tablebaseHook.load()),
      poll(pollHook.load()),
      savedSettings(settings),
      limits{limitType, limitTime, limitMoves, limitIncrement, limitPeriodMoves},
      flags{stopFlag.load(), timeUpFlag.load(), rootStable.load(), ponderState.load()},
      savedMoveNumber(moveNumber),
      savedTablebaseMaxMen(tablebaseMaxMen.load()),
      savedExtraTimeMs(extraTimeMs.load()),
      savedClock(clockNow) {}

// Puts back each saved value with relaxed stores and plain assignments; the ponder-hit latch is
// not saved but always cleared at the end.
EngineStateGuard::~EngineStateGuard() {
    pvHook.store(pv, relaxed);
    currentMoveHook.store(currentMove, relaxed);
    timerHook.store(timer, relaxed);
    tablebaseHook.store(tablebase, relaxed);
    pollHook.store(poll, relaxed);
    settings = savedSettings;
    limitType = limits[0];
    limitTime = limits[1];
    limitMoves = limits[2];
    limitIncrement = limits[3];
    limitPeriodMoves = limits[4];
    stopFlag.store(flags[0], relaxed);
    timeUpFlag.store(flags[1], relaxed);
    rootStable.store(flags[2], relaxed);
    ponderState.store(flags[3], relaxed);
    moveNumber = savedMoveNumber;
    tablebaseMaxMen.store(savedTablebaseMaxMen, relaxed);
    extraTimeMs.store(savedExtraTimeMs, relaxed);
    clockNow = savedClock;
    clearPonderHitLatch();
}
