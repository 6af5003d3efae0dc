// Thread primitives: the counting semaphore, the job and children records, the
// idle queue, the split-owner table, the engine mutex and the thread count.
// Each record's operations run under the record's own mutex.
#include "engine/control/threads.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/position/check.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

Semaphore cpuTokens;
Semaphore ownerTokens;
IdleQueue idleQueue;
SplitOwners splitOwners;

int countProcessors() {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online < 1) return 1;
    return online > MAX_THREAD_COUNT ? MAX_THREAD_COUNT : (int)online;
}

// Counted at load so that setThreadCount can fall back on it before the pool starts.
int cpuCount = countProcessors();
int threadCount = 1;
int slotLimit = 3;
int threadCeiling = MAX_THREAD_COUNT;

// Created at load rather than at pool start, so that a probe made before the
// pool runs still finds a valid mutex.
static pthread_mutex_t engineMutex = PTHREAD_MUTEX_INITIALIZER;

void checkThreadCall(int ret, std::source_location where) {
    if (ret == -1) std::fprintf(stderr, "%s\n", std::strerror(errno));
    if (ret != 0) engineAssertFailed("ret == 0", "veldr", (int)where.line());
}

static void lockMutex(pthread_mutex_t* mutex, std::source_location where = std::source_location::current()) {
    checkThreadCall(pthread_mutex_lock(mutex), where);
}
static void unlockMutex(pthread_mutex_t* mutex, std::source_location where = std::source_location::current()) {
    checkThreadCall(pthread_mutex_unlock(mutex), where);
}

// ---- Bounded spin

// Polls between two looks at the clock.
constexpr int POLLS_PER_CLOCK = 64;

// Gives way to the other hardware thread of the core while polling. The spin
// does not yield to the scheduler: a spinner sent to the back of a busy run
// queue misses the token posted meanwhile, with no wake-up to bring it back.
static void pauseProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Polls ready() until it holds or SPIN_LIMIT has passed. The caller then takes
// its mutex and tests again, so a spin that ends empty only costs a sleep.
template <class Ready>
static void spinUntil(Ready ready) {
    auto deadline = std::chrono::steady_clock::now() + SPIN_LIMIT;
    for (int poll = 1; !ready(); poll++) {
        pauseProcessor();
        if (poll % POLLS_PER_CLOCK == 0 && std::chrono::steady_clock::now() >= deadline) return;
    }
}

// ---- Semaphore

int Semaphore::init(Semaphore* s, int n) {
    int ret = pthread_mutex_lock(&s->mutex);
    if (ret != 0) return ret;
    s->count_ = s->max_count_ = n;
    s->waiters = 0;
    return pthread_mutex_unlock(&s->mutex);
}

// The signal goes after the unlock, so that the woken waiter does not find the
// mutex still held and sleep again on it at once.
int Semaphore::post(Semaphore* s) {
    int ret = pthread_mutex_lock(&s->mutex);
    if (ret != 0) return ret;
    ENGINE_ASSERT(s->count_ < s->max_count_, "veldr");
    s->count_ += 1;
    bool wake = s->waiters > 0;
    ret = pthread_mutex_unlock(&s->mutex);
    if (ret == 0 && wake) ret = pthread_cond_signal(&s->condition);
    return ret;
}

// Only a waiter that found no token while spinning counts in waiters, so a post
// within the spin signals nobody.
int Semaphore::wait(Semaphore* s) {
    spinUntil([s] { return s->count_.load(std::memory_order_relaxed) > 0; });
    int ret = pthread_mutex_lock(&s->mutex);
    if (ret != 0) return ret;
    s->waiters += 1;
    while (s->count_ == 0 && ret == 0) ret = pthread_cond_wait(&s->condition, &s->mutex);
    s->waiters -= 1;
    if (ret == 0) s->count_ -= 1;
    int unlocked = pthread_mutex_unlock(&s->mutex);
    return ret != 0 ? ret : unlocked;
}

int Semaphore::tryWait(Semaphore* s) {
    int ret = pthread_mutex_lock(&s->mutex);
    if (ret != 0) return ret;
    int result = 1;
    if (s->count_ > 0) {
        s->count_ -= 1;
        result = 0;
    }
    ret = pthread_mutex_unlock(&s->mutex);
    return ret != 0 ? ret : result;
}

// ---- Jobs and split children

void assignJob(WorkerJob* job, SplitChildren* owner) {
    lockMutex(&job->mutex);
    int status = job->status;
    ENGINE_ASSERT(status == idle, "veldr");
    job->status = assigned;
    job->owner = owner;
    lockMutex(&owner->mutex);
    owner->children += 1;
    unlockMutex(&owner->mutex);
    // After the unlock, so that the woken worker does not find the mutex still
    // held and sleep again on it at once.
    bool wake = job->waiters != 0;
    unlockMutex(&job->mutex);
    if (wake) checkThreadCall(pthread_cond_signal(&job->condition));
}

// No spin here: the idle queue hands out the worker idle longest, which has
// nearly always waited longer than a spin would last.
void waitForJob(WorkerJob* job) {
    lockMutex(&job->mutex);
    job->waiters += 1;
    int status = job->status;
    ENGINE_ASSERT(status != workInProgress, "veldr");
    while (job->status != assigned) checkThreadCall(pthread_cond_wait(&job->condition, &job->mutex));
    job->status = workInProgress;
    job->waiters -= 1;
    unlockMutex(&job->mutex);
}

// No other thread touches the job until its worker has queued itself as idle
// again, and the idle queue's mutex orders that hand-back, so the status is
// written without the job's mutex.
void finishJob(WorkerJob* job) {
    int status = job->status;
    ENGINE_ASSERT(status == workInProgress, "veldr");
    job->status = idle;
    if (job->owner) releaseChild(job->owner);
}

void releaseChild(SplitChildren* sc) {
    lockMutex(&sc->mutex);
    int children = sc->children;
    ENGINE_ASSERT(children > 0, "veldr");
    sc->children -= 1;
    if (sc->children == 0 && sc->waiters != 0) checkThreadCall(pthread_cond_signal(&sc->condition));
    unlockMutex(&sc->mutex);
}

void waitForChildren(SplitChildren* sc) {
    lockMutex(&sc->mutex);
    sc->waiters += 1;
    while (sc->children > 0) checkThreadCall(pthread_cond_wait(&sc->condition, &sc->mutex));
    sc->waiters -= 1;
    unlockMutex(&sc->mutex);
}

// ---- Idle queue

void IdleQueue::push(IdleQueue* queue, int index) {
    lockMutex(&queue->mutex);
    int next = (queue->tail + 1) % MAX_SLOTS;
    ENGINE_ASSERT(next != queue->head, "veldr");
    if (queue->waiters > 0) checkThreadCall(pthread_cond_signal(&queue->condition));
    queue->ring[queue->tail] = index;
    queue->tail = next;
    unlockMutex(&queue->mutex);
}

// Position of the oldest index below limit between head and tail, or -1.
static int oldestBelow(const IdleQueue* queue, int limit) {
    for (int at = queue->head; at != queue->tail; at = (at + 1) % MAX_SLOTS)
        if (queue->ring[at] < limit) return at;
    return -1;
}

static int ringBefore(int at) { return (at + MAX_SLOTS - 1) % MAX_SLOTS; }

// The entries older than the one taken shift one place into its gap, so the
// queue keeps its order. Every caller during a search passes slotLimit: an
// index the woken waiter cannot use, no other waiter could either, so the one
// signal of a push is enough.
int takeIdleWorker(IdleQueue* queue, int limit) {
    lockMutex(&queue->mutex);
    queue->waiters += 1;
    int at;
    while ((at = oldestBelow(queue, limit)) < 0) checkThreadCall(pthread_cond_wait(&queue->condition, &queue->mutex));
    int index = queue->ring[at];
    for (; at != queue->head; at = ringBefore(at)) queue->ring[at] = queue->ring[ringBefore(at)];
    queue->head = (queue->head + 1) % MAX_SLOTS;
    queue->waiters -= 1;
    unlockMutex(&queue->mutex);
    return index;
}

// ---- Split owners

// Entry of threadId among the first capacity entries (0 finds a free one), or -1.
static int findOwner(const SplitOwners* owners, int threadId) {
    for (int i = 0; i < owners->capacity; i++)
        if (owners->ids[i].load(std::memory_order_relaxed) == threadId) return i;
    return -1;
}

int SplitOwners::tryAdd(SplitOwners* owners, int threadId) {
    if (findOwner(owners, threadId) >= 0) return 1;
    if (findOwner(owners, 0) < 0) return 0;
    lockMutex(&owners->mutex);
    int free = findOwner(owners, 0);
    if (findOwner(owners, threadId) < 0 && free >= 0 && Semaphore::tryWait(&ownerTokens) == 0) {
        owners->ids[free].store(threadId, std::memory_order_relaxed);
        checkThreadCall(Semaphore::post(&cpuTokens));
    }
    unlockMutex(&owners->mutex);
    return findOwner(owners, threadId) >= 0 ? 1 : 0;
}

void SplitOwners::remove(SplitOwners* owners, int threadId) {
    lockMutex(&owners->mutex);
    int entry = findOwner(owners, threadId);
    if (entry >= 0) owners->ids[entry].store(0, std::memory_order_relaxed);
    unlockMutex(&owners->mutex);
}

// ---- Engine mutex and thread count

void lockEngine() { lockMutex(&engineMutex); }
void unlockEngine() { unlockMutex(&engineMutex); }

void setThreadCount(int threads) {
    threadCount = std::min(threads >= 1 && threads <= MAX_THREAD_COUNT ? threads : cpuCount, threadCeiling);
    slotLimit = 2 * threadCount + 1;
    resetTokens();
}

void resetTokens() {
    checkThreadCall(Semaphore::init(&cpuTokens, threadCount));
    checkThreadCall(Semaphore::wait(&cpuTokens));
    checkThreadCall(Semaphore::init(&ownerTokens, threadCount));
}
