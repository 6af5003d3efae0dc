// Test support: the host's engine-command thread, started once per process
// (it never ends, and its signals cannot be made twice under it).
#pragma once

// Starts the engine-command thread through engineStart on the first call,
// with OwnBook and Use_tablebases off and a 4 MiB table. On every call it
// fills any empty engineOps slot that set-up, setoption or a stop calls with
// one that does nothing and sets engineStarted. Returns whether the thread
// runs. Options are reset after the start.
bool ensureCommandThread();

// Waits until the engine-command thread is idle, at most ms milliseconds;
// true at once when it was never started, false when it stayed busy.
bool commandIdleWait(int ms);

// Waits until the engine-command thread is idle and keeps it marked busy
// (idleMutex lowered), as a running command would; commandIdleRelease ends it.
void commandIdleHold();
void commandIdleRelease();
