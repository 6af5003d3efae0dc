// The ponder state, the ponderhit latch and the timing phase under one lock.
// No host callback is ever made while the lock is held: the host's cancel may
// wait for a running expiry, and that expiry calls back into the engine.
#include "engine/control/ponder.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/control/settings.h"

static constexpr auto relaxed = std::memory_order_relaxed;

// Everything below is guarded by ponderLock. ponderState itself is an atomic
// that the driver reads without the lock; it is written only under it.
static std::mutex ponderLock;
static std::condition_variable ponderChanged;  // an arm ended, or the pondering did
static bool hitLatched = false;                // a ponderhit came while no search ran
static bool phaseOpen = false;
static int armsInFlight = 0;  // ponderhits between their arm decision and ponderHitArmDone

bool openTimingPhase() {
    std::unique_lock<std::mutex> hold(ponderLock);
    ponderChanged.wait(hold, [] { return armsInFlight == 0; });
    phaseOpen = true;
    return ponderState.load(relaxed) != 2;
}

void closeTimingPhase() {
    std::lock_guard<std::mutex> hold(ponderLock);
    phaseOpen = false;
}

void beginPonderState(int waitMode) {
    std::lock_guard<std::mutex> hold(ponderLock);
    ponderState.store(waitMode && !hitLatched ? 2 : 1, relaxed);
    hitLatched = false;
}

void endPonderState() {
    std::lock_guard<std::mutex> hold(ponderLock);
    ponderState.store(0, relaxed);
}

// The predicate is read again every 100 ms: stopFlag has other writers than
// stop, which do not notify.
void waitWhilePondering() {
    std::unique_lock<std::mutex> hold(ponderLock);
    while (ponderState.load(relaxed) == 2 && stopFlag.load(relaxed) == 0)
        ponderChanged.wait_for(hold, std::chrono::milliseconds(100));
}

void clearPonderHitLatch() {
    std::lock_guard<std::mutex> hold(ponderLock);
    hitLatched = false;
}

PonderHitStep takePonderHit() {
    std::lock_guard<std::mutex> hold(ponderLock);
    PonderHitStep step = {false, false};
    int state = ponderState.load(relaxed);
    if (state == 0) hitLatched = true;
    if (state != 2) return step;
    ponderState.store(1, relaxed);
    ponderChanged.notify_all();
    step.turnedTimed = true;
    step.arm = phaseOpen;
    if (step.arm) armsInFlight++;
    return step;
}

bool timingPhaseOpen() {
    std::lock_guard<std::mutex> hold(ponderLock);
    return phaseOpen;
}

void ponderHitArmDone() {
    std::lock_guard<std::mutex> hold(ponderLock);
    armsInFlight--;
    ponderChanged.notify_all();
}

void endPondering() {
    std::lock_guard<std::mutex> hold(ponderLock);
    if (ponderState.load(relaxed) == 2) ponderState.store(1, relaxed);
    ponderChanged.notify_all();
}
