// The worker pool and the split protocol of the main search: worker slots,
// the pool start, the worker's loop, the split decision and the end of a split.
#pragma once

#include <pthread.h>

#include "engine/control/threads.h"
#include "engine/position/board.h"
#include "types.h"

struct Position;

// One thread that can search. Slot 0 is the search's main thread (its board is
// mainBoard, not the slot's); slots 1..2 * cpuCount are the workers. A thread's
// slot is workerSlots[threadId - 1]. The owner fills the job fields before
// assignJob; the worker reads them after waitForJob.
struct WorkerSlot {
    WorkerJob job;
    SplitChildren children;  // this thread's own split point; its mutex also guards the merges into it
    Board board;             // refilled from the owner's board at every job; threadId = slot + 1
    pthread_t thread{};
    Position* splitNode = nullptr;   // the owner's node being split
    Position* jobNode = nullptr;     // the node this worker searches from: its ownNode
    Position* ownerChild = nullptr;  // the owner's child record of splitNode
    int depth = 0;                   // of splitNode
    int* beta = nullptr;             // the owner's shared beta of splitNode
    int* alpha = nullptr;            // the owner's shared alpha, raised by compare-and-swap
    Move* replies = nullptr;         // the owner's shared reply pair of splitNode
    Move* pvOut = nullptr;           // the owner's shared principal-variation buffer
    Move move = NO_MOVE;             // the one move of the job
    Position* ownNode = nullptr;     // the worker's node on board, made when the pool starts
};

extern WorkerSlot workerSlots[MAX_SLOTS];
extern int poolStarted;  // 1 once the first startThreadPool has run

// Starts the worker threads not running yet (all 2 * cpuCount at the first
// call); true when all of them run. While some cannot start, threadCeiling
// holds the thread count to half of those running.
bool startWorkers();

// Starts the workers still missing, then sets the thread count: from threads
// and the processor count at the first call, through setThreadCount later.
void startThreadPool(int threads);

// The worker's start routine: waits for a job, runs it, merges, for ever.
void threadMain(int iThread);

// Called by the main search for each move after its own tests: when the split
// rules allow, hands the move to an idle worker and returns 1; otherwise 0, and
// the node searches the move itself. beta and alpha are the node's shared bounds.
// While the node's split is open every further move is handed over (a stopped
// search drops it), so the owner never writes the shared child record itself.
// Workers use beta, alpha, replies, pv and child until endSplit on the node
// returns: all of them must live in frames that outlast that call.
int trySplit(Position* node, int depth, int* beta, int* alpha, Move* replies, Move* pv, Move move, Position* child,
             const Move* excludedMoves);

// Called when the node's move loop ends while its Board's splitPoint is the
// node: waits until every worker of the split has merged its result.
void endSplit(Position* node);

// The line lock of the split that a worker's board searches for: its master's
// split. Guards the split's shared principal variation and root report.
void lockSplitLine(const Board* worker);
void unlockSplitLine(const Board* worker);
