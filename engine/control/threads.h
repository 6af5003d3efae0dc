// Thread primitives shared by the worker pool: semaphores, job records, the
// idle queue, the split-owner table and the engine mutex, all built on POSIX
// mutexes and condition variables. Every check here ends the process.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <source_location>

constexpr int MAX_SLOTS = 81;         // worker slots: slot 0 the main thread, 1..80 workers
constexpr int MAX_THREAD_COUNT = 40;  // most threads allowed to search at once

// How long Semaphore::wait polls for a token before it sleeps on the condition:
// a token posted within this time costs no futex call on either side.
constexpr std::chrono::microseconds SPIN_LIMIT{50};

// Applies the threading failure rule to a call's result: -1 first writes the
// system's text for errno to stderr; any non-zero result fails "ret == 0".
void checkThreadCall(int ret, std::source_location where = std::source_location::current());

// Counting semaphore that never holds more than the tokens it was created
// with. The mutex and condition exist from load; init only sets the counts, so
// re-sizing one between searches never re-creates a mutex in use.
struct Semaphore {
    std::atomic<int> count_ = 0;  // tokens available; written under the mutex, polled without it by wait
    int max_count_ = 0;           // tokens it was created with
    int waiters = 0;              // threads asleep inside wait
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t condition = PTHREAD_COND_INITIALIZER;

    // Each returns 0 or the failing threading call's result; tryWait also
    // returns 1 when no token was there. wait polls for a token for up to
    // SPIN_LIMIT before it sleeps.
    static int init(Semaphore* s, int n);
    static int post(Semaphore* s);
    static int wait(Semaphore* s);
    static int tryWait(Semaphore* s);
};

// cpuTokens: threads allowed to search at once (the searching main thread holds
// one). ownerTokens: one per registered split owner. Both sized by setThreadCount.
extern Semaphore cpuTokens;
extern Semaphore ownerTokens;

// States of a WorkerJob.
enum JobStatus : int { idle = 0, assigned = 1, workInProgress = 2 };

// A split owner's count of workers still busy on its split point.
struct SplitChildren {
    int children = 0;
    int waiters = 0;  // 1 while the owner waits for them
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
    // Held by a worker while it writes the split's shared line and, at a split
    // root, while the host takes its report: a mutex, since that may block.
    pthread_mutex_t lineMutex = PTHREAD_MUTEX_INITIALIZER;
};

// The job part of a worker slot, through which an owner hands over one move.
struct WorkerJob {
    int status = idle;  // finishJob writes idle without the mutex (see finishJob)
    int waiters = 0;    // 1 while the worker waits for a job
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
    SplitChildren* owner = nullptr;  // notified when the job is done
};

// Owner side: marks the job assigned and counts one more child of the owner.
// Lock order: the job's mutex, then the owner's.
void assignJob(WorkerJob* job, SplitChildren* owner);
// Worker side: blocks until a job is assigned, then marks it in progress.
void waitForJob(WorkerJob* job);
// Worker side: marks the job idle and releases one child of its owner.
void finishJob(WorkerJob* job);
void releaseChild(SplitChildren* sc);
// Owner side: blocks until no child of its split is busy.
void waitForChildren(SplitChildren* sc);

// FIFO ring of idle worker-slot indices; head == tail means empty, so it holds
// at most MAX_SLOTS - 1 indices, one per worker.
struct IdleQueue {
    int ring[MAX_SLOTS] = {};
    int head = 0;     // oldest entry
    int tail = 0;     // next free entry
    int waiters = 0;  // threads inside takeIdleWorker
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t condition = PTHREAD_COND_INITIALIZER;

    static void push(IdleQueue* queue, int index);
};

extern IdleQueue idleQueue;

// Takes the oldest queued index below limit out of the queue, blocking while
// there is none; indices at or above it stay queued in their order, so that a
// later, higher limit hands those workers out again.
int takeIdleWorker(IdleQueue* queue, int limit);

// The threads that own a split point at the moment.
struct SplitOwners {
    int capacity = 2;                     // 3 when the pool started with more than 8 threads
    std::atomic<int> ids[3] = {0, 0, 0};  // threadId of each owner, 0 free; scanned without the mutex
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;

    // 1 when threadId is, or has just become, an owner. Becoming one takes an
    // ownerTokens token and gives the thread's cpuTokens token back.
    static int tryAdd(SplitOwners* owners, int threadId);
    static void remove(SplitOwners* owners, int threadId);
};

extern SplitOwners splitOwners;

// Locks held around each tablebase probe and nowhere else.
void lockEngine();
void unlockEngine();

// Re-sizes how many threads may search at once: n outside 1..MAX_THREAD_COUNT
// means all processors; never more than threadCeiling. Resets both token
// counts; only while no search runs.
void setThreadCount(int threads);

// Gives cpuTokens and ownerTokens threadCount tokens each, and takes one
// cpuTokens token at once for the searching main thread.
void resetTokens();

// Processors of the system, at least 1 and at most MAX_THREAD_COUNT so that
// two workers per processor fit the slots.
int countProcessors();

// Written only while no search runs (pool start, setThreadCount).
extern int cpuCount;     // processors of the system; counted at load and again when the first workers start
extern int threadCount;  // threads allowed to search at once; 1 until first set
extern int slotLimit;    // 2 * threadCount + 1: first slot index takeIdleWorker no longer hands out
// Most threads allowed to search: MAX_THREAD_COUNT, or, while some workers
// could not start, half of those running and at least 1, so that an owner
// waiting for an idle worker always has one to come (startWorkers writes it).
extern int threadCeiling;
