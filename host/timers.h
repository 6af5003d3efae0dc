// The search timers: the engine's normal and extra-time alarms, kept on a
// timer thread of the host's own (POSIX threads), and their expiry callback.
#pragma once

#include <atomic>

#include "types.h"

// Slots of the timer thread; each holds at most one pending expiry.
constexpr int TIMER_SLOTS = 2;
constexpr int NORMAL_TIMER_SLOT = 0;
constexpr int EXTRA_TIMER_SLOT = 1;

// One one-shot timer of the timer thread.
struct OneShotTimer {
    bool armed = false;  // an expiry is pending
    i64 dueNs = 0;       // monotonic due time in nanoseconds
    void (*expire)() = nullptr;
};

// The engine's two alarms: the handle of each is its slot while armed since
// the last cancel, null otherwise. Written by the engine-command, UCI and
// timer threads without a lock: atomics.
struct SearchTimers {
    std::atomic<OneShotTimer*> extraTimer{nullptr};
    std::atomic<OneShotTimer*> normalTimer{nullptr};
};

extern SearchTimers searchTimers;

// HostRecord::timerSet: ms > 0 arms the normal timer, ms < 0 the extra timer
// for -ms, 0 cancels both (the normal one first). Arming a slot again replaces
// its pending expiry.
void timerSet(int ms);

// The expiry of both timers: EngineOps::timerExpired.
void timerFired();

// Platform layer. Arms slot to call expire on the timer thread after ms
// milliseconds, starting the thread at the first arm; the slot's previous
// pending expiry is dropped. Returns the slot, or null when the timer thread
// cannot be started.
OneShotTimer* timerArm(int slot, int ms, void (*expire)());

// Starts the timer thread when it does not run; 0, or the error that kept it
// from starting.
int timerQueueStart();

// Drops the slot's pending expiry and, unless called on the timer thread
// itself, waits until an expiry of that slot that is already running has
// returned.
void timerCancel(int slot);

// Cancels every slot, waits for a running expiry and ends and joins the timer
// thread; the next arm starts a new one.
void timerQueueStop();
