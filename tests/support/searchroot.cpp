// Search tests' set-up: the driver's root preparation without its time,
// report and iteration steps, and the lighter roots built without it.
#include "support/searchroot.h"

#include <gtest/gtest.h>

#include <atomic>

#include "engine/control/driver.h"
#include "engine/control/hooks.h"
#include "engine/control/settings.h"
#include "engine/eval/prepared.h"
#include "engine/position/gamerecord.h"
#include "engine/search/hashtable.h"
#include "engine/search/history.h"
#include "support/fixtures.h"

Position& prepareSearchRoot(const char* fen, int depth, std::initializer_list<const char*> gameMoves) {
    ensureEngineReady();
    // The table is allocated only once and later calls reuse it; clearing it on every call keeps
    // entries from an earlier test out of this search.
    if (hashTable.entries == nullptr) hashTable.allocate(1 << 20);
    hashTable.clear();
    // Only the failure is recorded; set-up goes on, so the test still gets a root to work with.
    if (parseFen(fen) != 0 || rootNode.setup(&gameRecord) != 0) ADD_FAILURE() << "set-up rejected: " << fen;
    for (const char* text : gameMoves) playGameMove(moveFromText(rootNode, text));
    stopFlag.store(0);
    pollHook.store(nullptr);
    searchEpoch.store(1);
    mainBoard.epoch.store(1);
    mainBoard.master = &mainBoard;
    mainBoard.splitPoint = &noSplitPosition;

    Position& root = rootNode;
    root.replyMoves[0] = NO_MOVE;
    // Keeps the low byte of pendingThreat and puts NO_SQUARE in the byte above it.
    root.pendingThreat = (Move)((root.pendingThreat & 0xFF) | (NO_SQUARE << 8));
    root.parent = nullptr;
    root.mateScore = -MATE_SCORE;
    for (SideRecord* side : {&mainBoard.white, &mainBoard.black})
        for (Move& move : side->threatReplies) move = NO_MOVE;
    // Clears HALFMOVE_DAMPING and sets both gates, leaving every other state flag as it was.
    root.stateFlags = (root.stateFlags & ~HALFMOVE_DAMPING) | WHITE_GATE | BLACK_GATE;
    root.resetMoveLoop();
    clearHistory(&historyTable);
    engineSide = root.sideToMove;
    root.prepare(1);
    hashTable.newSearch(1);
    rootDepth.store(depth);
    // The threat kind and both threat flags are cleared before findThreat, so the probe starts
    // from a root with no threat on record.
    root.threatKind = 0;
    root.nodeFlags &= ~(THREAT | MATE_THREAT);
    root.findThreat(-MAX_SCORE, 0);
    root.margin = -MAX_SCORE;
    previousRootScore = -MAX_SCORE;
    return root;
}

int searchRoot(int depth, Move* pv) {
    Move replies[2] = {NO_MOVE, NO_MOVE};
    const Move excluded[1] = {NO_MOVE};
    // The variation's head is reset so that no move from an earlier call stays at the start of pv.
    pv[0] = NO_MOVE;
    return rootNode.search(depth, MAX_SCORE, settings.scoreFloor, replies, pv, &excluded[0]);
}

int searchRootWithTable(int depth, Move* pv) {
    Move replies[2] = {NO_MOVE, NO_MOVE};
    pv[0] = NO_MOVE;
    return rootNode.search(depth, MAX_SCORE, settings.scoreFloor, replies, pv, nullptr);
}

Position& setupSearchRoot(const char* fen) {
    ensureEngineReady();
    if (hashTable.entries == nullptr) hashTable.allocate(1 << 20);
    // EXPECT rather than ASSERT: a bad FEN fails the test, but set-up goes on and still returns
    // rootNode.
    EXPECT_EQ(parseFen(fen), 0) << fen;
    EXPECT_EQ(rootNode.setup(&gameRecord), 0) << fen;
    // Here the preparation runs before the parent, mate score and threat fields are set. In
    // prepareSearchRoot it runs after the driver's root fields.
    rootNode.prepare(1);
    rootNode.parent = nullptr;
    rootNode.mateScore = -MATE_SCORE;
    rootNode.threatKind = 0;
    rootNode.threatMove = NO_MOVE;
    return rootNode;
}

Position& setupClearedSearchRoot(const char* fen) {
    Position& root = setupSearchRoot(fen);
    root.bestMove = NO_MOVE;
    root.bestScore = -MAX_SCORE;
    root.movesSearched = 0;
    root.inCheck = 0;
    root.unansweredThreat = NO_MOVE;
    root.margin = -MAX_SCORE;
    return root;
}

Position& setupMoveLoopRoot(const char* fen) {
    Position& root = setupClearedSearchRoot(fen);
    root.threatened = &root.pg->header;
    root.presearchBeta = MAX_SCORE;
    // quietEnd at the start of moveStack leaves the quiet-move range empty.
    root.quietEnd = root.moveStack;
    mainBoard.master = &mainBoard;
    return root;
}

Position& setupGatedRoot(const char* fen, int gates) {
    Position& root = setupFen(fen);
    marginBase.store(-9, std::memory_order_relaxed);
    // The gates are ORed in, so flags already set by setupFen stay set.
    root.stateFlags |= gates;
    root.resetMoveLoop();
    root.replyMoves[0] = root.replyMoves[1] = NO_MOVE;
    root.mateScore = -MATE_SCORE;
    // The root's own board sides are cleared here. prepareSearchRoot clears mainBoard's sides
    // instead.
    for (SideRecord* side : {&root.pg->white, &root.pg->black}) {
        side->cannotWinMark = 0;
        for (Move& reply : side->threatReplies) reply = NO_MOVE;
    }
    return root;
}
