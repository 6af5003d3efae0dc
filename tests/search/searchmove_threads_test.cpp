// Searching moves of one split from several threads: the shared alpha, beta,
// reply pair and principal variation stay whole, and tablebase probes run
// under the engine lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/control/hooks.h"
#include "engine/control/settings.h"
#include "engine/control/threads.h"
#include "engine/search/searchmove.h"
#include "support/fixtures.h"
#include "support/hostrecorder.h"
#include "support/searchroot.h"

namespace {

constexpr int WORKERS = 4;

// One worker thread's board with its job node (a copy of the split node) and child.
struct Worker {
    Board board;
    Position node{&board};
    Position child{&board};
};

// rootNode on fen, prepared, as the driver leaves a search root, in search epoch 1.
Position& setupSplitRoot(const char* fen) {
    Position& root = setupMoveLoopRoot(fen);
    searchEpoch.store(1);
    mainBoard.epoch.store(1);
    return root;
}

std::unique_ptr<Worker> makeWorker(Position& splitNode, int slot) {
    auto worker = std::make_unique<Worker>();
    initBoard(&worker->board);
    worker->node.copyWithBoard(splitNode);
    worker->board.threadId = slot + 1;
    worker->board.epoch.store(searchEpoch.load());
    worker->board.master = splitNode.pg;
    worker->board.splitPoint = &noSplitPosition;
    worker->node.nodeFlags |= WORKER_NODE;
    return worker;
}

// The fake probe scores each worker's move by its board: distance -(k + 1)
// for worker k, so later workers' moves score lower for the node.
Board* probeBoards[WORKERS];
int boardDistance(const Board* board) {
    for (int k = 0; k < WORKERS; k++)
        if (probeBoards[k] == board) return -(k + 1);
    return 0;
}

std::atomic<int> probesInside{0};
std::atomic<int> overlappingProbes{0};

int countingTablebase(Board* board, int, int, int* result) {
    if (probesInside.fetch_add(1) != 0) overlappingProbes.fetch_add(1);
    *result = boardDistance(board);
    probesInside.fetch_sub(1);
    return 1;
}

bool isOneOf(Move move, const Move* moves, int count) {
    for (int i = 0; i < count; i++)
        if (moves[i] == move) return true;
    return false;
}

// Workers score their moves through the tablebase hook and race to raise the
// shared alpha: it ends at the best score, every raise moves the epoch, the
// line is the best worker's whatever the order of the raises, the reply pair
// holds whole moves of the split, and no two probes overlap.
TEST(SearchMoveThreads, WorkersShareTheSplitBounds) {
    EngineStateGuard engineState;
    Position& root = setupSplitRoot("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    tablebaseMaxMen.store(5);
    tablebaseHook.store(countingTablebase);
    overlappingProbes = 0;
    const Move moves[WORKERS] = {moveFromText(root, "a1a2"), moveFromText(root, "a1a3"), moveFromText(root, "a1a4"),
                                 moveFromText(root, "a1a5")};
    std::vector<std::unique_ptr<Worker>> workers;
    for (int k = 0; k < WORKERS; k++) {
        workers.push_back(makeWorker(root, k + 1));
        probeBoards[k] = &workers[k]->board;
    }

    for (int round = 0; round < 800; round++) {
        int alpha = -MAX_SCORE;
        int beta = MAX_SCORE;
        Move replies[2] = {NO_MOVE, NO_MOVE};
        Move pv[PV_MAX_MOVES + 1] = {NO_MOVE};
        int epochBefore = searchEpoch.load();
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int k = 0; k < WORKERS; k++) {
            threads.emplace_back([&, k] {
                while (!go.load()) std::this_thread::yield();
                Worker* worker = workers[k].get();
                worker->node.movesSearched = 0;
                worker->node.searchMove(9, &beta, &alpha, replies, pv, moves[k], &worker->child, nullptr);
            });
        }
        go.store(true);
        for (std::thread& thread : threads) thread.join();

        ASSERT_EQ(alpha, MATE_SCORE) << "the best worker's score";
        EXPECT_GT(searchEpoch.load(), epochBefore);
        EXPECT_LE(searchEpoch.load() - epochBefore, WORKERS);
        ASSERT_EQ(pv[0], moves[0]) << "round " << round << ": the line of a worker that was overtaken";
        EXPECT_EQ(pv[1], NO_MOVE);
        EXPECT_TRUE(isOneOf(replies[0], moves, WORKERS));
    }
    EXPECT_EQ(overlappingProbes.load(), 0);
    for (auto& worker : workers) EXPECT_EQ(checkNodeAgainstBoard(worker->node), "");
}

// Real child searches on the workers' boards against one shared window: each
// board ends as it started and the shared line is one worker's whole line.
TEST(SearchMoveThreads, WorkersSearchChildrenAgainstOneWindow) {
    Position& root = setupSplitRoot("r3k3/pp3ppp/8/8/8/8/PP3PPP/R3K3 w - - 0 1");
    const Move moves[WORKERS] = {moveFromText(root, "a2a3"), moveFromText(root, "b2b4"), moveFromText(root, "f2f3"),
                                 moveFromText(root, "h2h4")};
    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<BoardSnapshot> before;
    for (int k = 0; k < WORKERS; k++) {
        workers.push_back(makeWorker(root, k + 1));
        before.push_back(snapshotBoard(&workers[k]->board));
    }
    int alpha = -MAX_SCORE;
    int beta = MAX_SCORE;
    Move replies[2] = {NO_MOVE, NO_MOVE};
    Move pv[PV_MAX_MOVES + 1] = {NO_MOVE};
    std::vector<std::thread> threads;
    for (int k = 0; k < WORKERS; k++) {
        threads.emplace_back([&, k] {
            Worker* worker = workers[k].get();
            do {
                worker->board.epoch.store(root.pg->epoch.load());
                worker->node.searchMove(4, &beta, &alpha, replies, pv, moves[k], &worker->child, nullptr);
            } while (worker->board.epoch.load() < root.pg->epoch.load());
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_GT(alpha, -MAX_SCORE);
    EXPECT_TRUE(isOneOf(pv[0], moves, WORKERS));
    for (int i = 1; i < PV_MAX_MOVES && moveFrom(pv[i]) != NO_SQUARE; i++)
        EXPECT_TRUE(onBoard(moveFrom(pv[i]))) << "move " << i << " of the line";
    for (int k = 0; k < WORKERS; k++) EXPECT_EQ(diffSnapshots(before[k], snapshotBoard(&workers[k]->board)), "");
}

// The probe runs under the engine lock: another thread asking for the lock
// meanwhile waits until the probe is over. Each probe starts a contender.
std::atomic<int> contenderHasLock{0};
std::atomic<int> lockFreeDuringProbe{0};
std::atomic<int> contendersStarted{0};
std::atomic<int> contendersEnded{0};

int contendedTablebase(Board*, int, int, int* result) {
    contendersStarted.fetch_add(1);
    std::thread contender([] {
        lockEngine();
        contenderHasLock.store(1);
        unlockEngine();
        contendersEnded.fetch_add(1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (contenderHasLock.load() != 0) lockFreeDuringProbe.store(1);
    contender.detach();
    *result = 0;
    return 1;
}

TEST(SearchMoveThreads, TablebaseProbeHoldsTheEngineLock) {
    EngineStateGuard engineState;
    contenderHasLock = 0;
    lockFreeDuringProbe = 0;
    contendersStarted = 0;
    contendersEnded = 0;
    Position& root = setupSplitRoot("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    tablebaseMaxMen.store(5);
    tablebaseHook.store(contendedTablebase);
    int alpha = -100;
    int beta = 100;
    Move replies[2] = {NO_MOVE, NO_MOVE};
    Move pv[PV_MAX_MOVES + 1] = {NO_MOVE};
    Position child(root.pg);
    root.searchMove(9, &beta, &alpha, replies, pv, moveFromText(root, "a1a2"), &child, nullptr);
    EXPECT_EQ(alpha, 0);
    EXPECT_EQ(lockFreeDuringProbe.load(), 0) << "another thread took the engine lock during the probe";
    EXPECT_GT(contendersStarted.load(), 0) << "the search never probed";
    while (contendersEnded.load() < contendersStarted.load()) std::this_thread::yield();
}

}  // namespace
