// The pre-loop searches of a main node: the null child, when the null move,
// its verification, the singular test and the pre-search run (seen through
// the poll hook), the root hint, the optimistic beta, the first-move probe,
// the path mark and the stop after the pre-search.
#include "engine/search/preloop.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/control/driver.h"
#include "engine/control/hooks.h"
#include "engine/control/settings.h"
#include "engine/eval/prepared.h"
#include "engine/position/keys.h"
#include "engine/search/hashtable.h"
#include "engine/search/search.h"
#include "support/fixtures.h"
#include "support/searchfixtures.h"
#include "support/searchroot.h"

namespace {

// The pre-loop state of a node as search leaves it after its transposition step.
struct Frame {
    Move replies[2] = {NO_MOVE, NO_MOVE};
    Move pv[PV_BUFFER] = {NO_MOVE};
    MainNode main;

    Frame(Position& node, int depth, int beta, int alpha, const Move* excluded = nullptr)
        : main{&node, depth, beta, alpha, replies, pv, excluded, NodeEntry{}} {
        main.depthByte = nodeDepthByte(&node, depth);
        node.bestScore = alpha;
        node.bestMove = NO_MOVE;
        node.boundFlags = UPPER_BOUND;
    }
};

const char* const OPENING = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
const char* const PAWNS = "4k3/4p3/8/8/8/8/4P3/4K3 w - -";

// Every poll: the node, its depth and window, and whether it is the null
// child of the watched node or a copy of it.
struct PollCall {
    int depth, beta, alpha;
    bool nullChild;  // parent is the watched node and no move led to it
    bool copy;       // the watched node's key and parent
};
std::vector<PollCall> polls;
const Position* watched = nullptr;

// Records every poll and stops the search at the first one below the watched
// node, so that each test ends quickly after the sub-search it looks for.
void recordAndStopBelow(Position* node, int depth, int beta, int alpha) {
    bool nullChild = node->parent == watched && node->lastMove == NO_MOVE;
    bool copy = node != watched && node->hashKey == watched->hashKey && node->parent == watched->parent;
    polls.push_back({depth, beta, alpha, nullChild, copy});
    if (node != watched) stopFlag.store(1);
}

// Searches node with the recording hook and returns the poll after its own.
PollCall firstSubSearch(Position& node, int depth, int beta, int alpha, const Move* excluded = nullptr) {
    polls.clear();
    watched = &node;
    pollHook.store(recordAndStopBelow);
    Move replies[2] = {NO_MOVE, NO_MOVE}, pv[PV_BUFFER] = {NO_MOVE};
    node.search(depth, beta, alpha, replies, pv, excluded);
    pollHook.store(nullptr);
    stopFlag.store(0);
    watched = nullptr;
    return polls.size() >= 2 ? polls[1] : PollCall{0, 0, 0, false, false};
}

}  // namespace

// ---- Null child

TEST(PreloopNullChild, PassesTheMoveAndTakesThePendingCapture) {
    Position& root = prepareSearchRoot("4k3/8/3p4/8/4N3/8/8/4K3 b - -", 3);
    Child child(root, "e8d8");
    Position& node = child.node;
    node.pendingThreat = moveOf(0x34, 0x53);  // Ne4xd6
    Position nullChild(&mainBoard);
    fillNullChild(&node, &nullChild);

    EXPECT_EQ(nullChild.sideToMove, node.otherSide);
    EXPECT_EQ(nullChild.otherSide, node.sideToMove);
    EXPECT_EQ(nullChild.ownOccupancy, node.enemyOccupancy);
    EXPECT_EQ(nullChild.enemyOccupancy, node.ownOccupancy);
    EXPECT_EQ(nullChild.occupancy, node.occupancy);
    EXPECT_EQ(nullChild.ownPawns, node.enemyPawns);
    EXPECT_EQ(nullChild.eval, evalBase.load() - node.eval);
    EXPECT_EQ(nullChild.mateScore, node.mateScore + 1);
    EXPECT_EQ(nullChild.hashKey, node.hashKey ^ sideKey);
    EXPECT_EQ(nullChild.halfmoveClock, node.halfmoveClock + 1);
    EXPECT_EQ(nullChild.captured, &mainBoard.header);
    EXPECT_EQ(nullChild.lastMove, NO_MOVE);
    EXPECT_EQ(moveTo(nullChild.pendingThreat), NO_SQUARE);
    EXPECT_EQ(nullChild.parent, &node);
    EXPECT_EQ(nullChild.ownSide, mainBoard.sides[node.otherSide + 1]);
    EXPECT_EQ(nullChild.cursor, nullChild.moveStack);

    EXPECT_EQ(nullChild.nodeFlags, THREAT) << "the pending capture threatens the null child";
    EXPECT_EQ(nullChild.threatMove, node.pendingThreat);
    EXPECT_EQ(nullChild.threatened, mainBoard.squares[0x53]);
    EXPECT_EQ(nullChild.threatKind, 1) << "a knight against a pawn is no lower-valued attacker";
}

// ---- Which sub-searches run (seen through the poll hook)

namespace {

// A node at ply 1 searched at depth 9 whose first sub-search either is the
// null child (depth 5, window below beta) or, without a null move, the
// internal pre-search (depth 6, the node's window).
struct NullCase {
    const char* name;
    const char* fen;  // the root; the node is its child after move
    const char* move;
    int beta, alpha;
    u32 nodeFlags;
    bool excluded;  // the node has an empty exclusion list
    bool nullMove;
};

const NullCase NULL_CASES[] = {
    {"plain node", OPENING, "e2e4", 30, -30, 0, false, true},
    {"beta just below the mate bound", OPENING, "e2e4", MATE_BOUND - 1, -30, 0, false, true},
    {"beta at the mate bound", OPENING, "e2e4", MATE_BOUND, -30, 0, false, false},
    {"threat against the node", OPENING, "e2e4", 30, -30, THREAT, false, false},
    {"pawns only", PAWNS, "e2e4", 30, -30, 0, false, false},
    {"recapture-only node", OPENING, "e2e4", 30, -30, RECAPTURE_ONLY, false, true},
    {"node with an exclusion list", OPENING, "e2e4", 30, -30, 0, true, true},
};

}  // namespace

TEST(PreloopSubSearches, NullMoveConditions) {
    for (const NullCase& c : NULL_CASES) {
        SCOPED_TRACE(c.name);
        Position& root = prepareSearchRoot(c.fen, 10);
        Child child(root, c.move);
        Position& node = child.node;
        node.nodeFlags |= c.nodeFlags;
        if (c.nodeFlags & THREAT) {
            node.threatMove = moveOf(0x05, 0x63);
            node.threatened = mainBoard.squares[0x63];
        }
        const Move empty[1] = {NO_MOVE};
        PollCall call = firstSubSearch(node, 9, c.beta, c.alpha, c.excluded ? &empty[0] : nullptr);
        if (c.nullMove) {
            EXPECT_TRUE(call.nullChild);
            EXPECT_EQ(call.depth, 5);
            EXPECT_EQ(call.beta, 1 - c.beta);
            EXPECT_EQ(call.alpha, -c.beta);
        } else {
            EXPECT_FALSE(call.nullChild);
            EXPECT_TRUE(call.copy) << "the pre-search comes first";
            EXPECT_EQ(call.depth, 6);
            EXPECT_EQ(call.beta, c.beta);
            EXPECT_EQ(call.alpha, c.alpha);
        }
    }
}

TEST(PreloopSubSearches, NeverANullMoveAtTheRoot) {
    Position& root = prepareSearchRoot(OPENING, 9);
    PollCall call = firstSubSearch(root, 9, 30, -30);
    EXPECT_FALSE(call.nullChild);
    EXPECT_TRUE(call.copy);
    EXPECT_EQ(call.depth, 6);
}

// The null child is stopped at once, so its search fails high by the null
// window; whether the node then cuts off shows in the pre-search that follows
// only when it did not. From depth 14 the fail-high is verified at depth
// - 12, here at depth 2 with a beta far above the position's worth.
TEST(PreloopSubSearches, NullMoveVerifiedFromDepthFourteen) {
    for (int depth : {13, 14}) {
        SCOPED_TRACE(depth);
        Position& root = prepareSearchRoot(OPENING, depth + 1);
        Child child(root, "e2e4");
        firstSubSearch(child.node, depth, 500, 400);
        bool presearch = false;
        for (const PollCall& call : polls)
            if (call.copy && call.depth == depth - 3) presearch = true;
        EXPECT_EQ(presearch, depth >= 14);
    }
}

TEST(PreloopSubSearches, SingularTestSearchesHalfDepthBelowTheHashScore) {
    struct SingularCase {
        const char* name;
        u32 flags;
        int score;
        bool runs;
    };
    const SingularCase cases[] = {
        {"lower bound", LOWER_BOUND, 40, true},
        {"exact", EXACT_BOUND, 40, true},
        {"upper bound", UPPER_BOUND, 40, false},
        {"mated score", LOWER_BOUND, -MATE_BOUND, false},
    };
    for (const SingularCase& c : cases) {
        SCOPED_TRACE(c.name);
        Position& root = prepareSearchRoot(PAWNS, 11);
        Child child(root, "e2e4");
        Position& node = child.node;
        u32 before = 0;
        HashEntry* entry = hashTable.claimEntry(&node.hashKey, 18, 9, &before);
        ASSERT_NE(entry, nullptr);
        entry->move.store(moveFromText(node, "e8d8"));
        entry->depth.store(18);
        entry->flagsScore.store(hashWord(c.flags, c.score));
        firstSubSearch(node, 10, 100, -100);
        const PollCall* singular = nullptr;
        for (const PollCall& call : polls)
            if (call.copy && call.depth == 5) singular = &call;
        ASSERT_EQ(singular != nullptr, c.runs);
        if (c.runs) {
            EXPECT_EQ(singular->beta, c.score - 17);
            EXPECT_EQ(singular->alpha, c.score - 18);
        }
    }
}

// ---- The pre-loop phase on its own

TEST(PreloopPhase, RootAtItsDepthTakesTheHintWithoutTests) {
    Position& root = prepareSearchRoot("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", 5);
    Frame frame(root, 5, MAX_SCORE, -MAX_SCORE);
    frame.replies[0] = moveFromText(root, "e1g1");
    frame.replies[1] = moveFromText(root, "a1a8");
    previousRootScore = 30;
    EXPECT_EQ(runPreloop(&frame.main), PRELOOP_GO_ON);
    EXPECT_EQ(root.bestMove, frame.replies[0]) << "castling is no candidate, but the hint needs no test";
    ASSERT_GT(root.cursor, root.moveStack);
    EXPECT_EQ(root.moveStack[0], frame.replies[1]);
    EXPECT_EQ(root.scoreEstimate, 30 + 42);
    EXPECT_EQ(frame.main.beta, 72) << "the optimistic beta";
    EXPECT_EQ(root.presearchBeta, MAX_SCORE);
    EXPECT_TRUE(root.nodeFlags & ALL_QUIET);
    previousRootScore = -MAX_SCORE;
}

namespace {

// The optimistic beta of a node whose table gave an upper-bound estimate of 30.
struct BetaCase {
    const char* name;
    int ply;  // 1 or 3
    int beta, alpha;
    int estimate;  // scoreEstimate from the table
    int expectedBeta;
    int expectedEstimate;
};

const BetaCase BETA_CASES[] = {
    {"ply 1", 1, 500, 0, 30, 72, 72},
    {"ply 1, alpha above the estimate", 1, 500, 100, 30, 101, 72},
    {"ply 1, beta below the estimate", 1, 50, 0, 30, 50, 72},
    {"ply 1, alpha at the mate bound", 1, MAX_SCORE, MATE_BOUND, 30, MAX_SCORE, MAX_SCORE},
    {"ply 1, no estimate", 1, 500, 0, -MAX_SCORE, 500, MAX_SCORE},
    {"ply 3", 3, 500, 0, 30, 500, MAX_SCORE},
    {"ply 3 with an open beta", 3, MAX_SCORE, 0, 30, 72, 72},
};

}  // namespace

TEST(PreloopPhase, OptimisticBetaNearTheRoot) {
    for (const BetaCase& c : BETA_CASES) {
        SCOPED_TRACE(c.name);
        Position& root = prepareSearchRoot(PAWNS, 4);
        Child first(root, "e2e3");
        Child second(first.node, "e7e6");
        Child third(second.node, "e3e4");
        Position& node = c.ply == 1 ? first.node : third.node;
        Frame frame(node, 3, c.beta, c.alpha);
        frame.main.hashMoveTaken = 1;
        node.scoreEstimate = c.estimate;
        EXPECT_EQ(runPreloop(&frame.main), PRELOOP_GO_ON);
        EXPECT_EQ(frame.main.beta, c.expectedBeta);
        EXPECT_EQ(node.scoreEstimate, c.expectedEstimate);
        EXPECT_EQ(node.presearchBeta, c.beta);
    }
}

TEST(PreloopPhase, ProbeAboveTheMateBoundQueuesItsMoveButLeavesNoBestMove) {
    // Black has just left its king to the rook on e1.
    Position& root = prepareSearchRoot("4k3/p7/8/8/8/8/8/4RK2 b - -", 4);
    Child child(root, "a7a6");
    Position& node = child.node;
    Frame frame(node, 3, 9800, 0);
    EXPECT_EQ(runPreloop(&frame.main), PRELOOP_GO_ON);
    EXPECT_GT(node.bestScore, MATE_BOUND);
    EXPECT_EQ(node.bestMove, NO_MOVE);
    ASSERT_GT(node.cursor, node.moveStack);
    EXPECT_EQ(moveText(node.cursor[-1]), "e1e8");
}

TEST(PreloopPhase, HeldEntryIsMarkedOnThePath) {
    Position& root = prepareSearchRoot(PAWNS, 4);
    Child child(root, "e2e4");
    Position& node = child.node;
    Frame frame(node, 3, 500, 0);
    NodeEntry& hash = frame.main.hash;
    u32 before = 0;
    hash.entry = hashTable.claimEntry(&node.hashKey, frame.main.depthByte, mainBoard.threadId, &before);
    ASSERT_NE(hash.entry, nullptr);
    hash.held = 1;
    EXPECT_EQ(runPreloop(&frame.main), PRELOOP_GO_ON);
    u32 flags = wordFlags(hash.entry->flagsScore.load());
    EXPECT_TRUE(flags & ON_PATH);
    EXPECT_EQ(wordOwner(flags), (u32)mainBoard.threadId);
    EXPECT_TRUE(node.nodeFlags & ALL_QUIET);
}

TEST(PreloopPhase, StopAfterThePreSearchReturnsAlphaWithoutAStore) {
    Position& root = prepareSearchRoot(PAWNS, 9);
    Child child(root, "e2e4");
    Position& node = child.node;
    stopFlag.store(1);
    Move replies[2] = {NO_MOVE, NO_MOVE}, pv[PV_BUFFER] = {NO_MOVE};
    EXPECT_EQ(node.search(8, 300, -25, replies, pv, nullptr), -25);
    stopFlag.store(0);
    HashEntry* entry = hashTable.probe(&node.hashKey);
    ASSERT_NE(entry, nullptr);
    u32 flags = wordFlags(entry->flagsScore.load());
    EXPECT_EQ(wordOwner(flags), 0u) << "released";
    EXPECT_EQ(flags & ON_PATH, 0u);
}
