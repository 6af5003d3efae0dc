// The worker pool and split points: the pool start, the worker's loop with its
// merge into the owner's node, the split decision and hand-over of one move,
// and the end of a split.
//
// Shared between an owner and its workers: the bounds and reply pair (through
// engine/search/shared.h), the split node's movesSearched and bestScore and the
// owner's child record. Workers merge into the last three under the owner's
// SplitChildren mutex, and the owner copies its node under the same mutex.
// The split's principal variation and root reports go under its line mutex.
#include "engine/control/workers.h"

#include <algorithm>
#include <cstdint>

#include "engine/control/settings.h"
#include "engine/position/position.h"
#include "engine/search/shared.h"

WorkerSlot workerSlots[MAX_SLOTS];
int poolStarted = 0;

static bool processorsCounted = false;
static int runningWorkers = 0;  // slots 1..runningWorkers have their thread

constexpr int MIN_SPLIT_DEPTH = 8;

// An exclusion list holding only its terminator: the workers of a split root
// search the first principal-variation line, whose root list is empty.
static const Move EMPTY_EXCLUSION = NO_MOVE;

static int isBehind(const Board* board) {
    return board->epoch.load(std::memory_order_relaxed) < board->master->epoch.load(std::memory_order_relaxed);
}

static WorkerSlot* slotOf(const Board* board) { return &workerSlots[board->threadId - 1]; }

static void lockChildren(SplitChildren* sc) { checkThreadCall(pthread_mutex_lock(&sc->mutex)); }
static void unlockChildren(SplitChildren* sc) { checkThreadCall(pthread_mutex_unlock(&sc->mutex)); }

// ---- Pool start

static void* threadStart(void* argument) {
    threadMain((int)(std::intptr_t)argument);
    return nullptr;
}

// Slot k's node and board, and its thread: created once, never ended. False
// when the system gives no thread (address space or thread limits); the node
// stays for the next try.
static bool startWorker(int k) {
    WorkerSlot* slot = &workerSlots[k];
    initBoard(&slot->board);
    slot->board.threadId = k + 1;
    if (slot->ownNode == nullptr) slot->ownNode = new Position(&slot->board);
    slot->jobNode = slot->ownNode;
    return pthread_create(&slot->thread, nullptr, threadStart, (void*)(std::intptr_t)k) == 0;
}

// Workers start in slot order, so that those running are always slots 1 to
// runningWorkers; a slot whose thread could not start is tried again next time.
bool startWorkers() {
    if (!processorsCounted) {
        cpuCount = countProcessors();
        processorsCounted = true;
    }
    while (runningWorkers < 2 * cpuCount && startWorker(runningWorkers + 1)) runningWorkers++;
    bool whole = runningWorkers == 2 * cpuCount;
    threadCeiling = whole ? MAX_THREAD_COUNT : std::max(1, runningWorkers / 2);
    return whole;
}

void startThreadPool(int threads) {
    startWorkers();
    if (poolStarted) {
        setThreadCount(threads);
        return;
    }
    poolStarted = 1;
    threadCount = std::min(threads > 0 && threads <= cpuCount ? threads : cpuCount, threadCeiling);
    slotLimit = 2 * threadCount + 1;
    resetTokens();
    splitOwners.capacity = threadCount > 8 ? 3 : 2;
}

// ---- The worker's loop

// Step 5 of a job: the worker's results flow back into the owner's node.
static void mergeJob(WorkerSlot* slot, const Position* child, const Move* seenReplies, int before) {
    Position* node = slot->jobNode;
    Position* split = slot->splitNode;
    Move* ownerReplies = slot->ownerChild->replyMoves;
    SplitChildren* owner = slot->job.owner;
    lockChildren(owner);
    if (node->movesSearched > before) addShared(&split->movesSearched, 1);
    if (loadMove(&ownerReplies[0]) == seenReplies[0] && loadMove(&ownerReplies[1]) == seenReplies[1]) {
        storeMove(&ownerReplies[0], child->replyMoves[0]);
        storeMove(&ownerReplies[1], child->replyMoves[1]);
    }
    raiseShared(&split->bestScore, node->bestScore);
    unlockChildren(owner);
    u64 nodes = node->pg->nodeCount.exchange(0, std::memory_order_relaxed);
    mainBoard.nodeCount.fetch_add(nodes, std::memory_order_relaxed);
}

// Steps 2 to 5: search the job's move, again while another worker of the same
// owner has moved the shared bound under it.
static void runJob(WorkerSlot* slot, int iThread) {
    Position* node = slot->jobNode;
    Board* pg = node->pg;
    ENGINE_ASSERT(pg->threadId == iThread + 1, "veldr");

    Position child(pg);
    lockChildren(slot->job.owner);
    child.copyState(*slot->ownerChild);
    unlockChildren(slot->job.owner);
    child.pg = pg;
    const Move seenReplies[2] = {child.replyMoves[0], child.replyMoves[1]};
    const int before = node->movesSearched;
    node->nodeFlags |= WORKER_NODE;
    const Move* excluded = node->parent == nullptr ? &EMPTY_EXCLUSION : nullptr;

    do {
        node->movesSearched = before;
        pg->epoch.store(pg->master->epoch.load(std::memory_order_relaxed), std::memory_order_relaxed);
        if (loadShared(slot->alpha) < loadShared(slot->beta))
            node->searchMove(slot->depth, slot->beta, slot->alpha, slot->replies, slot->pvOut, slot->move, &child,
                             excluded);
    } while (isBehind(pg) && stopFlag.load(std::memory_order_relaxed) == 0);

    mergeJob(slot, &child, seenReplies, before);
}

void threadMain(int iThread) {
    WorkerSlot* slot = &workerSlots[iThread];
    for (;;) {
        IdleQueue::push(&idleQueue, iThread);
        waitForJob(&slot->job);
        runJob(slot, iThread);
        // The token goes back before the owner hears of the job's end, so every
        // token is home once an owner's waitForChildren returns; a token posted
        // later could race a re-sizing of cpuTokens after the search.
        checkThreadCall(Semaphore::post(&cpuTokens));
        finishJob(&slot->job);
    }
}

// ---- Split decision, hand-over and end

// The split rules for a node that owns no split yet; registering as an owner
// (tryAdd) comes last because it gives the thread's search token back.
static int mayOpenSplit(Position* node, int depth, const Move* excludedMoves) {
    Board* pg = node->pg;
    if (depth < MIN_SPLIT_DEPTH || loadShared(&node->movesSearched) <= 0) return 0;
    if (pg->splitPoint != &noSplitPosition && pg->splitPoint != nullptr) return 0;
    if (node->isRecaptureOnly()) return 0;
    if (excludedMoves != nullptr && moveFrom(*excludedMoves) != NO_SQUARE) return 0;
    if (stopFlag.load(std::memory_order_relaxed) != 0 || isBehind(pg) || pg->stopExemptions != 0) return 0;
    if (threadCount == 1 || !poolStarted) return 0;
    return SplitOwners::tryAdd(&splitOwners, pg->threadId);
}

// Takes a search token and an idle worker, and gives it the move with a copy
// of the owner's node and board.
static void handOver(Position* node, int depth, int* beta, int* alpha, Move* replies, Move* pv, Move move,
                     Position* child) {
    Board* pg = node->pg;
    SplitChildren* owner = &slotOf(pg)->children;
    checkThreadCall(Semaphore::wait(&cpuTokens));
    int k = takeIdleWorker(&idleQueue, slotLimit);
    WorkerSlot* slot = &workerSlots[k];

    Position* own = slot->ownNode;
    own->pg = &slot->board;
    lockChildren(owner);
    own->copyWithBoard(*node);
    unlockChildren(owner);
    slot->board.threadId = k + 1;
    slot->board.epoch.store(searchEpoch.load(std::memory_order_relaxed), std::memory_order_relaxed);
    slot->board.master = pg;
    slot->board.splitPoint = &noSplitPosition;

    slot->splitNode = node;
    slot->jobNode = own;
    slot->depth = depth;
    slot->beta = beta;
    slot->alpha = alpha;
    slot->replies = replies;
    slot->pvOut = pv;
    slot->move = move;
    slot->ownerChild = child;
    assignJob(&slot->job, owner);
}

int trySplit(Position* node, int depth, int* beta, int* alpha, Move* replies, Move* pv, Move move, Position* child,
             const Move* excludedMoves) {
    Board* pg = node->pg;
    if (pg->splitPoint == node) {
        // An open split hands over every move: the owner searching one itself
        // would write the child record its workers copy. A stopped search drops it.
        if (stopFlag.load(std::memory_order_relaxed) != 0) return 1;
        if (isBehind(pg)) raiseEpoch(&pg->epoch, searchEpoch.load(std::memory_order_relaxed));
    } else {
        if (!mayOpenSplit(node, depth, excludedMoves)) return 0;
        pg->splitPoint = node;
        // A beta the node had lowered toward its estimate goes back up: its
        // workers' fail-highs must hold against the beta the node was given.
        storeShared(beta, node->presearchBeta);
    }
    handOver(node, depth, beta, alpha, replies, pv, move, child);
    ENGINE_ASSERT(pg->splitPoint == node, "search");
    return 1;
}

void endSplit(Position* position) {
    ENGINE_ASSERT(position->pg->splitPoint != &noSplitPosition, "veldr");
    Board* pg = position->pg;
    SplitOwners::remove(&splitOwners, pg->threadId);
    pg->splitPoint = nullptr;
    waitForChildren(&slotOf(pg)->children);
    checkThreadCall(Semaphore::post(&ownerTokens));
    checkThreadCall(Semaphore::wait(&cpuTokens));
    pg->epoch.store(searchEpoch.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void lockSplitLine(const Board* worker) {
    checkThreadCall(pthread_mutex_lock(&slotOf(worker->master)->children.lineMutex));
}

void unlockSplitLine(const Board* worker) {
    checkThreadCall(pthread_mutex_unlock(&slotOf(worker->master)->children.lineMutex));
}
