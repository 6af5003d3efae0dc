// Thread primitives shared by the worker pool: semaphores, job records, the
// idle queue, the split-owner table and the engine mutex.
#pragma once

// Locks held around each tablebase probe and nowhere else.
void lockEngine();
void unlockEngine();

// Re-sizes how many threads may search at once (0: all processors).
void setThreadCount(int threads);

extern int cpuCount;     // processors of the system, counted when the pool starts
extern int threadCount;  // threads allowed to search at once
