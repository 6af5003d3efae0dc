// Many threads claiming and restoring nested preparations at once: no slot is
// ever held twice, and each thread gets back exactly what it saved.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/eval/saved.h"
#include "engine/position/board.h"

namespace {

// Runs THREADS threads, each on its own board, against the shared pool. In each round a thread
// claims DEPTH nested slots, stamping a distinct value before each claim. It then restores the
// slots innermost first and checks that each restore brings back its own stamp. holders counts the
// current holders of each slot. sharedSlots, noSlot and wrongRestores count double holding, failed
// claims and wrong restores. With 8 threads of 12 slots each, at most 96 slots are held at once.
constexpr int THREADS = 8;
constexpr int ROUNDS = 400;
constexpr int DEPTH = 12;  // slots one thread holds at once, as nested re-preparations would

std::atomic<int> holders[MAX_SP];
std::atomic<int> sharedSlots{0};
std::atomic<int> noSlot{0};
std::atomic<int> wrongRestores{0};

// A distinct value for every thread, round and depth: 8 × 400 × 12 gives 38400 values, from 0 to
// 38399.
int mark(int thread, int round, int depth) { return (thread * ROUNDS + round) * DEPTH + depth; }

void stampBoard(Board* board, int value) {
    board->prepared.psqTables[0][0] = (i16)value;
    board->prepared.openFileCount = value;
    board->types[WHITE_QUEEN].psqBase = value % 30000;
    board->pieces[WHITE_KING_RECORD].psq = value % 30000;
    board->halfmoveDamping = value;
}

bool boardCarries(const Board* board, int value) {
    return board->prepared.psqTables[0][0] == (i16)value && board->prepared.openFileCount == value &&
           board->types[WHITE_QUEEN].psqBase == value % 30000 &&
           board->pieces[WHITE_KING_RECORD].psq == value % 30000 && board->halfmoveDamping == value;
}

void claimAndRestore(Board* board, int thread) {
    SavedPreparation* held[DEPTH];
    for (int round = 0; round < ROUNDS; round++) {
        for (int depth = 0; depth < DEPTH; depth++) {
            stampBoard(board, mark(thread, round, depth));
            held[depth] = savePrepared(board);
            // A failed claim ends this thread with its slots still held, and the test then fails
            // on noSlot.
            if (held[depth] == nullptr) {
                noSlot.fetch_add(1);
                return;
            }
            int index = (int)(held[depth] - savedPreparations);
            // A nonzero result from fetch_add means another holder is already counted on this
            // slot. The owner must also be this board.
            if (holders[index].fetch_add(1) != 0 || held[depth]->owner.load() != board)
                sharedSlots.fetch_add(1);
        }
        // Stamped with -1, so a restore that copies nothing back fails the check.
        stampBoard(board, -1);
        for (int depth = DEPTH - 1; depth >= 0; depth--) {
            int index = (int)(held[depth] - savedPreparations);
            // The holder count drops before restorePrepared frees the slot, so a thread that
            // claims the slot right afterwards never finds this thread still counted.
            holders[index].fetch_sub(1);
            restorePrepared(board, held[depth]);
            if (!boardCarries(board, mark(thread, round, depth))) wrongRestores.fetch_add(1);
        }
    }
}

TEST(SavedPoolThreads, ConcurrentClaimsShareNoSlot) {
    // The pool is global, so claims left by other tests are cleared first.
    releaseAllPrepared();
    std::vector<std::unique_ptr<Board>> boards;
    for (int i = 0; i < THREADS; i++) {
        boards.push_back(std::make_unique<Board>());
        initBoard(boards.back().get());
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; i++) threads.emplace_back(claimAndRestore, boards[i].get(), i);
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(sharedSlots.load(), 0);
    EXPECT_EQ(noSlot.load(), 0);
    EXPECT_EQ(wrongRestores.load(), 0);
    for (const SavedPreparation& slot : savedPreparations) EXPECT_EQ(slot.owner.load(), nullptr);
}

}  // namespace
