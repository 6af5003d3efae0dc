// The ponder state, the ponderhit latch and the timing phase of a search,
// changed together under one small lock so that exactly one party arms the
// host's normal timer for a search, and never after that search has ended.
#pragma once

// The timing phase runs from the time allocation at a search's start to the
// search's closing timer cancel. Opening it first waits until no ponderhit is
// still arming or cancelling; it returns whether the driver arms the
// timer now (the search is not pondering). Both on the searching thread.
bool openTimingPhase();
// Closes the phase; the driver cancels the timers after it.
void closeTimingPhase();

// think's start: ponderState := 2 for a search that waits, unless a ponderhit
// has been latched since the last clearStop, else 1. The latch is used up.
void beginPonderState(int waitMode);
// think's end: back to idle (0).
void endPonderState();
// A ponder or infinite search that has finished waits here until a
// ponderhit or stop ends the pondering or stopFlag is raised.
void waitWhilePondering();

void clearPonderHitLatch();

// What a ponderhit did.
struct PonderHitStep {
    bool turnedTimed;  // it turned ponderState from 2 to 1
    bool arm;          // ... inside the timing phase: it arms the timer
};

// The ponderhit's decision: with no search running it latches the hit; a
// pondering search becomes timed. The caller arms outside the lock when told.
PonderHitStep takePonderHit();
// After the caller armed: false when the phase it armed in has ended
// meanwhile, so that the caller cancels again.
bool timingPhaseOpen();
// Ends the arm a ponderhit was told to make, its cancel included. Until then
// no new phase opens, so that the cancel cannot reach the next search's timer.
void ponderHitArmDone();

// stop's part: a pondering search becomes timed, and the wait ends.
void endPondering();
