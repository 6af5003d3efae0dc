// The threat probe: what the opponent would gain if the side to move passed.
// And the root alternative: the best other root move when the best one falls.
#include "engine/search/threat.h"

#include <algorithm>

#include "engine/eval/prepared.h"
#include "engine/position/keys.h"
#include "engine/search/quiesce.h"
#include "engine/search/shared.h"

void passTurn(const Position* node, Position* child) {
    Board* board = node->pg;
    child->sideToMove = node->otherSide;
    child->otherSide = node->sideToMove;
    child->ownOccupancy = node->enemyOccupancy;
    child->enemyOccupancy = node->ownOccupancy;
    child->ownPawns = node->enemyPawns;
    child->enemyPawns = node->ownPawns;
    child->eval = evalBase.load(std::memory_order_relaxed) - node->eval;
    child->moverPsq = 0;
    child->mateScore = node->mateScore + 1;
    child->captured = &board->header;
    child->hashKey = node->hashKey ^ sideKey;
    child->halfmoveClock = node->halfmoveClock + 1;
    child->reversalCount = 0;
    child->moveStage = 0;
    child->ownSide = board->sides[child->sideToMove + 1];
    child->pieceCursor = &child->ownSide->sentinel;
    child->lastMove = NO_MOVE;
    child->parent = const_cast<Position*>(node);
}

void threatenWithPending(const Position* node, Position* child) {
    if (moveTo(node->pendingThreat) == NO_SQUARE) return;
    const Board* board = node->pg;
    const Piece* attacker = board->squares[moveFrom(node->pendingThreat)];
    Piece* target = board->squares[realToSquare(moveTo(node->pendingThreat))];
    child->threatMove = node->pendingThreat;
    child->threatened = target;
    child->threatKind = attacker->typeCopy.valueClass >= target->typeCopy.valueClass ? 1 : 0;
    child->nodeFlags = THREAT;
}

void fillProbeChild(Position* node, Position* nullChild) {
    nullChild->pg = node->pg;
    nullChild->stateFlags = node->stateFlags | PROBE_BITS;
    passTurn(node, nullChild);
    nullChild->occupancy = node->occupancy;
    nullChild->cursor = nullChild->moveStack;
    nullChild->quietEnd = nullChild->moveStack;

    // The opponent may now carry out its own threat; and the node's pending
    // capture is the threat the opponent faces.
    nullChild->pendingThreat = node->isThreat() ? standingCapture(nullChild, node->threatMove) : NO_MOVE;
    nullChild->nodeFlags = 0;
    threatenWithPending(node, nullChild);
}

// A probe move that cannot be a threat: none, an under-promotion, or castling.
static bool isThreatMove(const Board* board, Move move) {
    int from = moveFrom(move);
    int to = moveTo(move);
    if (from == NO_SQUARE || to < 0) return false;
    bool castling = board->squares[from]->type->kind == KIND_KING && (to - from == 2 || to - from == -2);
    return !castling;
}

void Position::findThreat(int bound, int depth) {
    // 1. Nothing to probe at a finished leaf.
    if (isTerminal()) return;

    // 2. A child's key is otherwise derived only just before its own search.
    if (depth > 0 && parent != nullptr) updateHashKey();

    // 3. The null child.
    Position nullChild(pg);
    fillProbeChild(this, &nullChild);
    Move pair[2] = {NO_MOVE, NO_MOVE};
    Move pv[PV_MAX_MOVES + 1] = {NO_MOVE};

    // 4. The opponent's reply must gain more than 7 over its static score and
    // more than the caller's bound.
    int window = std::max(nullChild.eval + 7, bound);

    // 5. Probe.
    int result;
    if (depth > 1) {
        result = nullChild.search(depth, MAX_SCORE, window, pair, pv, nullptr);
    } else if (depth == 1) {
        nullChild.stateFlags &= nullChild.ownSide->gateMask;
        result = nullChild.searchFrontier(1, MAX_SCORE, window, pair, pv);
    } else {
        result = nullChild.quiesce(MAX_SCORE, window, pair, pv);
    }

    // 6. No threat.
    Move reply = pv[0];
    if (!isThreatMove(pg, reply)) {
        nodeFlags &= ~THREAT;
        return;
    }

    // 7. The threat; a mate threat stays marked until the next search pass.
    const Piece* attacker = pg->squares[moveFrom(reply)];
    threatMove = reply;
    threatened = pg->squares[moveTo(reply)];
    nodeFlags |= THREAT;
    threatKind = attacker->type->kind >= threatened->type->kind ? 1 : 0;
    if (result >= MATE_BOUND) nodeFlags |= MATE_THREAT;
}

void Position::findRootAlternative(int depth, int beta, int alpha, Move* replies) {
    // 1. A copy of the root on the same Board.
    Position copy(pg);
    copy.copyState(*this);
    copy.nodeFlags &= ~WORKER_NODE;  // at a split root's worker: a search of this thread's own

    // 2. The move that fell is excluded.
    Move excluded[2] = {NO_MOVE, loadMove(&replies[0])};
    Move pair[2] = {loadMove(&replies[1]), NO_MOVE};
    Move pv[PV_MAX_MOVES + 1] = {NO_MOVE};

    // 3. A reduced search of the other moves; only its best move is used.
    copy.search(depth - 3, beta, alpha, pair, pv, &excluded[1]);

    // 4. That move is taken next by the root's loop.
    if (moveFrom(pv[0]) != NO_SQUARE) addMove(pv[0]);
}
