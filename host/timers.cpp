// The search timers and the timer thread behind them. One joinable thread of
// the host's own runs every expiry in turn, so a cancel made on that thread
// (from inside an expiry) never has to wait, and a cancel from any other
// thread waits only for an expiry of its own slot.
#include "host/timers.h"

#include <pthread.h>
#include <time.h>

#include <climits>

#include "host/output.h"
#include "host/ucitodll.h"

SearchTimers searchTimers;

// The timer thread and its slots; every field is guarded by lock.
struct TimerQueue {
    pthread_mutex_t lock;
    pthread_cond_t wake;        // a slot changed or the thread is to end; waits on the monotonic clock
    pthread_cond_t expiryDone;  // broadcast when an expiry has returned
    pthread_t thread;
    bool threadRunning;
    bool stopping;
    int runningSlot;  // slot whose expiry runs now, -1 for none
    OneShotTimer slots[TIMER_SLOTS];
};

static TimerQueue queue = {PTHREAD_MUTEX_INITIALIZER, {}, {}, {}, false, false, -1, {}};
static pthread_once_t conditionsOnce = PTHREAD_ONCE_INIT;

static void createConditions() {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&queue.wake, &attributes);
    pthread_condattr_destroy(&attributes);
    pthread_cond_init(&queue.expiryDone, nullptr);
}

static i64 monotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (i64)now.tv_sec * 1000000000 + now.tv_nsec;
}

// The armed slot due first, or -1.
static int nextDueSlot() {
    int next = -1;
    for (int i = 0; i < TIMER_SLOTS; i++)
        if (queue.slots[i].armed && (next < 0 || queue.slots[i].dueNs < queue.slots[next].dueNs)) next = i;
    return next;
}

// Runs one expiry with the lock released; the slot is disarmed first, so the
// expiry may arm it again.
static void runExpiry(int slot) {
    OneShotTimer& timer = queue.slots[slot];
    timer.armed = false;
    void (*expire)() = timer.expire;
    queue.runningSlot = slot;
    pthread_mutex_unlock(&queue.lock);
    expire();
    pthread_mutex_lock(&queue.lock);
    queue.runningSlot = -1;
    pthread_cond_broadcast(&queue.expiryDone);
}

static void* timerThread(void*) {
    pthread_mutex_lock(&queue.lock);
    while (!queue.stopping) {
        int slot = nextDueSlot();
        if (slot < 0) {
            pthread_cond_wait(&queue.wake, &queue.lock);
            continue;
        }
        i64 due = queue.slots[slot].dueNs;
        if (monotonicNs() < due) {
            timespec until = {(time_t)(due / 1000000000), (long)(due % 1000000000)};
            pthread_cond_timedwait(&queue.wake, &queue.lock, &until);
            continue;
        }
        runExpiry(slot);
    }
    pthread_mutex_unlock(&queue.lock);
    return nullptr;
}

static bool onTimerThread() { return queue.threadRunning && pthread_equal(pthread_self(), queue.thread); }

// Called with the lock held.
static int timerThreadStartLocked() {
    if (queue.threadRunning) return 0;
    int error = pthread_create(&queue.thread, nullptr, timerThread, nullptr);
    if (error == 0) queue.threadRunning = true;
    return error;
}

int timerQueueStart() {
    pthread_once(&conditionsOnce, createConditions);
    pthread_mutex_lock(&queue.lock);
    int error = timerThreadStartLocked();
    pthread_mutex_unlock(&queue.lock);
    return error;
}

OneShotTimer* timerArm(int slot, int ms, void (*expire)()) {
    pthread_once(&conditionsOnce, createConditions);
    pthread_mutex_lock(&queue.lock);
    if (timerThreadStartLocked() != 0) {
        pthread_mutex_unlock(&queue.lock);
        return nullptr;
    }
    OneShotTimer& timer = queue.slots[slot];
    timer.armed = true;
    timer.dueNs = monotonicNs() + (i64)(ms < 0 ? 0 : ms) * 1000000;
    timer.expire = expire;
    pthread_cond_signal(&queue.wake);
    pthread_mutex_unlock(&queue.lock);
    return &timer;
}

// The wait comes before the slot is disarmed, so that an expiry which arms
// its own slot again is cancelled too.
void timerCancel(int slot) {
    pthread_once(&conditionsOnce, createConditions);
    pthread_mutex_lock(&queue.lock);
    if (!onTimerThread())
        while (queue.runningSlot == slot) pthread_cond_wait(&queue.expiryDone, &queue.lock);
    queue.slots[slot].armed = false;
    pthread_mutex_unlock(&queue.lock);
}

void timerQueueStop() {
    pthread_once(&conditionsOnce, createConditions);
    pthread_mutex_lock(&queue.lock);
    for (OneShotTimer& timer : queue.slots) timer.armed = false;
    if (!queue.threadRunning) {
        pthread_mutex_unlock(&queue.lock);
        return;
    }
    queue.stopping = true;
    pthread_cond_signal(&queue.wake);
    pthread_t thread = queue.thread;
    pthread_mutex_unlock(&queue.lock);
    pthread_join(thread, nullptr);
    pthread_mutex_lock(&queue.lock);
    queue.threadRunning = false;
    queue.stopping = false;
    pthread_mutex_unlock(&queue.lock);
    searchTimers.normalTimer.store(nullptr);
    searchTimers.extraTimer.store(nullptr);
}

// Both slots are cancelled whatever the handles say: an expiry that has just
// fired leaves its handle set, and the handles of the three calling threads
// may cross. The normal timer goes first, since its expiry may arm the extra.
void timerSet(int ms) {
    if (ms == 0) {
        timerCancel(NORMAL_TIMER_SLOT);
        searchTimers.normalTimer.store(nullptr);
        timerCancel(EXTRA_TIMER_SLOT);
        searchTimers.extraTimer.store(nullptr);
        return;
    }
    int slot = ms > 0 ? NORMAL_TIMER_SLOT : EXTRA_TIMER_SLOT;
    int delay = ms > 0 ? ms : ms == INT_MIN ? INT_MAX : -ms;
    OneShotTimer* timer = timerArm(slot, delay, timerFired);
    if (timer == nullptr) {
        uciError("CreateTimerQueueTime", "");
        return;
    }
    (slot == NORMAL_TIMER_SLOT ? searchTimers.normalTimer : searchTimers.extraTimer).store(timer);
}

void timerFired() { engineOps.timerExpired(); }
