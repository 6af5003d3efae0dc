// Search tests' set-up: the driver's root preparation without its time,
// report and iteration steps.
#include "support/searchroot.h"

#include <gtest/gtest.h>

#include <atomic>

#include "engine/control/driver.h"
#include "engine/control/hooks.h"
#include "engine/control/settings.h"
#include "engine/position/gamerecord.h"
#include "engine/search/hashtable.h"
#include "engine/search/history.h"
#include "support/fixtures.h"

Position& prepareSearchRoot(const char* fen, int depth, std::initializer_list<const char*> gameMoves) {
    ensureEngineReady();
    if (hashTable.entries == nullptr) hashTable.allocate(1 << 20);
    hashTable.clear();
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
    root.pendingThreat = (Move)((root.pendingThreat & 0xFF) | (NO_SQUARE << 8));
    root.parent = nullptr;
    root.mateScore = -MATE_SCORE;
    for (SideRecord* side : {&mainBoard.white, &mainBoard.black})
        for (Move& move : side->threatReplies) move = NO_MOVE;
    root.stateFlags = (root.stateFlags & ~HALFMOVE_DAMPING) | WHITE_GATE | BLACK_GATE;
    root.resetMoveLoop();
    clearHistory(&historyTable);
    engineSide = root.sideToMove;
    root.prepare(1);
    hashTable.newSearch(1);
    rootDepth.store(depth);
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
    pv[0] = NO_MOVE;
    return rootNode.search(depth, MAX_SCORE, settings.scoreFloor, replies, pv, &excluded[0]);
}

int searchRootWithTable(int depth, Move* pv) {
    Move replies[2] = {NO_MOVE, NO_MOVE};
    pv[0] = NO_MOVE;
    return rootNode.search(depth, MAX_SCORE, settings.scoreFloor, replies, pv, nullptr);
}
