// Searching one move of a main node: make it, rule out excluded, illegal and
// tablebase moves, prepare and search the child (again when a reduced or
// optimistic search fails high), and fold its score into the node.
#include "engine/search/searchmove.h"

#include <algorithm>

#include "engine/control/driver.h"
#include "engine/control/hooks.h"
#include "engine/control/settings.h"
#include "engine/control/threads.h"
#include "engine/control/workers.h"
#include "engine/eval/prepared.h"
#include "engine/position/exchange.h"
#include "engine/position/keys.h"
#include "engine/search/extend.h"
#include "engine/search/hashtable.h"
#include "engine/search/history.h"
#include "engine/search/shared.h"

std::atomic<int> rootMoveIsBest{0};

void publishPv(Move* pv, const Move* line) {
    for (int i = 0; i < PV_MAX_MOVES; i++) {
        storeMove(&pv[i], line[i]);
        if (moveFrom(line[i]) == NO_SQUARE) break;
    }
}

// [first, then rest up to its end mark, at most PV_MAX_MOVES - 1 moves]; rest
// null: [first, NO_MOVE].
static void composeLine(Move* line, Move first, const Move* rest) {
    line[0] = first;
    line[1] = NO_MOVE;
    if (rest == nullptr) return;
    for (int i = 0; i < PV_MAX_MOVES - 1; i++) {
        line[i + 1] = rest[i];
        if (moveFrom(rest[i]) == NO_SQUARE) break;
    }
}

// One move while it is searched, beyond what the child's preparation reads.
struct MoveTask {
    MoveSearch search;
    int* beta;  // the node's bounds, shared with the workers of a split
    int* alpha;
    Move* replies;  // the node's reply pair, shared likewise
    Move* pv;       // the node's principal variation, shared likewise
    const Move* excluded;
    u32 keptFlags;    // the child's nodeFlags as the move set them
    Move* triedEnd;   // the node's cursor when the move was taken
    int quietCutoff;  // 1: a quiet cut-off, credited once the move is unmade
    Move childPv[PV_MAX_MOVES + 1];
};

// How one pass over the move ended: with the child's score, with a reason to
// search the move again, or with the move done.
enum PassResult { PASS_SCORED, PASS_AGAIN, PASS_FINISH };

static PassResult scored(int* score, int value) {
    *score = value;
    return PASS_SCORED;
}

static bool isCapture(const Position* child) { return child->captured != &child->pg->header; }

static bool isExcluded(const Move* last, Move move) {
    if (last == nullptr) return false;
    for (const Move* entry = last; moveFrom(*entry) != NO_SQUARE; entry--)
        if (sameMove(entry, &move)) return true;
    return false;
}

static bool isEmptyList(const Move* last) { return last != nullptr && moveFrom(*last) == NO_SQUARE; }

static bool isRootOfIteration(const Position* node, int depth) {
    return node->parent == nullptr && depth == rootDepth.load(std::memory_order_relaxed);
}

// 2.2. At the root of an iteration from depth 10: the legality test, the
// current-move report of the first line, and whether the move is the best so
// far. Returns true for an illegal move.
static bool rootMoveIsIllegal(Position* node, MoveTask* task) {
    const MoveSearch* search = &task->search;
    int depth = search->depth;
    CurrentMoveHook hook = currentMoveHook.load(std::memory_order_relaxed);
    if (!isRootOfIteration(node, depth) || hook == nullptr || depth < 10 || task->excluded == nullptr) return false;
    if (!isLegalAfterMake(*node, *search->child)) return true;
    if (isEmptyList(task->excluded)) hook(depth, search->child, search->research);
    rootMoveIsBest.store(search->move == node->bestMove ? 1 : 0, std::memory_order_relaxed);
    return false;
}

// 2.4.2. The child's en-passant square when a pawn of its side to move stands
// ready to take there, else 0.
static int tablebaseEpSquare(const Position* child) {
    if (!(child->nodeFlags & EP_POSSIBLE)) return 0;
    return pawnReadyOn(child->pg, child->sideToMove, child->epSquare) ? child->epSquare : 0;
}

// 2.4.2. A tablebase hit scores the child by the distance to mate (m > 0: the
// child's side wins in m, m < 0: it loses). Returns true on a hit.
static bool probeTablebase(Position* node, const Position* child, int* score) {
    TablebaseHook hook = tablebaseHook.load(std::memory_order_relaxed);
    if (hook == nullptr || node->pg->menCount > tablebaseMaxMen.load(std::memory_order_relaxed)) return false;
    int epSquare = tablebaseEpSquare(child);
    int distance = 0;
    lockEngine();
    int hit = hook(node->pg, child->sideToMove, epSquare, &distance);
    unlockEngine();
    if (hit != 1) return false;
    if (distance == 0)
        *score = 0;
    else if (distance > 0)
        *score = 1 - node->mateScore - 2 * distance;
    else
        *score = node->mateScore - 2 * distance - 2;
    return true;
}

// 2.6. The child's alpha (its beta is -alpha). A back-and-forth move, or a
// side that cannot win, bounds the node's score by 0. Returns true when the
// move scores 0 without a search.
static bool setChildWindow(const Position* node, MoveTask* task, int alpha, int beta, int* childAlpha) {
    MoveSearch* search = &task->search;
    Position* child = search->child;
    *childAlpha = -beta;
    if (beta > 0) {
        if (child->reversalCount > 0) {
            if (alpha >= 0) return true;
            if (search->research)
                search->childDepth += 1;
            else
                child->nodeFlags |= REDUCED;
            *childAlpha = 0;
        } else if (child->stateFlags & node->ownSide->cannotWinMark) {
            if (alpha >= 0) return true;
            *childAlpha = 0;
        }
    }
    if (child->isReduced()) *childAlpha = -alpha - 1;
    return false;
}

// 2.7.1 and 2.7.2. Quiescence, frontier or main search of the child.
static int searchChild(Position* node, MoveTask* task, int childBeta, int childAlpha) {
    Position* child = task->search.child;
    int n = task->search.childDepth;
    if (n <= 0 && !(child->isThreat() && child->threatKind <= 2))
        return child->quiesce(childBeta, childAlpha, node->replyMoves, task->childPv);
    if (child->isPawnEnding()) {
        if (node->pg->nonPawnMaterial != 0)
            n -= 2;
        else if (isCapture(child) && child->captured->type->kind == KIND_QUEEN)
            n += 2;
        else
            n += 1;
    }
    child->updateHashKey();
    if (n >= 2) return child->search(n, childBeta, childAlpha, node->replyMoves, task->childPv, nullptr);
    return child->searchFrontier(n, childBeta, childAlpha, node->replyMoves, task->childPv);
}

// 2.7.3. A stop or a stale epoch drops the child's result; a worker whose
// window is still open takes the new alpha and searches the move again.
static PassResult dropResult(Position* node, MoveTask* task) {
    Board* board = node->pg;
    int alpha = loadShared(task->alpha);
    if (!node->isWorkerNode() || stopFlag.load(std::memory_order_relaxed) != 0 || alpha >= loadShared(task->beta))
        return PASS_FINISH;
    if (node->margin != -MAX_SCORE) node->margin = marginBase.load(std::memory_order_relaxed) + alpha - node->eval;
    node->bestScore = std::max(node->bestScore, alpha);
    board->epoch.store(searchEpoch.load(std::memory_order_relaxed), std::memory_order_relaxed);
    task->search.research = 1;
    return PASS_AGAIN;
}

static bool isBehind(const Board* board) {
    return board->epoch.load(std::memory_order_relaxed) < board->master->epoch.load(std::memory_order_relaxed);
}

// 2. One search of the move. PASS_SCORED leaves the child's score in *score.
static PassResult searchPass(Position* node, MoveTask* task, int* score) {
    MoveSearch* search = &task->search;
    Position* child = search->child;
    int depth = search->depth;
    child->resetMoveLoop();
    child->nodeFlags = task->keptFlags;

    // 2.1 Exclusions. 2.2 Root reports.
    if (isExcluded(task->excluded, search->move)) return scored(score, MAX_SCORE);
    if (rootMoveIsIllegal(node, task)) return scored(score, MAX_SCORE);

    // 2.3 A finished leaf: king captured or back-and-forth draw.
    task->childPv[0] = NO_MOVE;
    if (child->isTerminal()) return scored(score, child->eval);

    // 2.4 Legality and tablebases, only far from the leaves.
    search->childDepth = depth - 1;
    if (search->childDepth >= 8) {
        if (!isLegalAfterMake(*node, *child)) return scored(score, MAX_SCORE);
        if (probeTablebase(node, child, score)) return PASS_SCORED;
        if (loadShared(task->alpha) == -MAX_SCORE) search->research = 1;
    }

    // 2.5 Child preparation.
    int ended = prepareChild(node, search);
    if (ended != CHILD_READY) return scored(score, ended);

    // 2.6 Window.
    int alpha = loadShared(task->alpha);
    int beta = loadShared(task->beta);
    int childAlpha = 0;
    if (setChildWindow(node, task, alpha, beta, &childAlpha)) return scored(score, 0);

    // 2.7 Child search. A node this shallow ends normally under a stop, and so
    // does every search it starts.
    int exempt = depth <= 3;
    node->pg->stopExemptions += exempt;
    *score = searchChild(node, task, -alpha, childAlpha);
    node->pg->stopExemptions -= exempt;
    bool stopped = stopApplies(node->pg) && depth > 3;
    if (stopped || isBehind(node->pg)) return dropResult(node, task);
    return PASS_SCORED;
}

// 3.1 to 3.3. Whether the move's score s raises the node's alpha: PASS_SCORED
// when it did. At a worker the shared alpha is raised by compare-and-swap, and
// the raise moves the epoch so that the split's other workers search again.
static PassResult raiseAlpha(Position* node, MoveTask* task, int score) {
    int s = -score;
    Board* board = node->pg;
    for (;;) {
        if (loadShared(task->alpha) >= s) {
            if (score < MAX_SCORE) node->movesSearched += 1;
            return PASS_FINISH;
        }
        if (task->search.child->isReduced()) {
            task->search.research = 1;
            return PASS_AGAIN;
        }
        if (!node->isWorkerNode()) {
            storeShared(task->alpha, s);
            return PASS_SCORED;
        }
        if (raiseShared(task->alpha, s)) {
            int epoch = searchEpoch.fetch_add(1, std::memory_order_relaxed) + 1;
            raiseEpoch(&board->epoch, epoch);
            raiseEpoch(&board->master->epoch, epoch);
            return PASS_SCORED;
        }
    }
}

// 3.4 and 3.5. The reply pair and the answers to the node's threat.
static void rememberReply(Position* node, const MoveTask* task) {
    const MoveSearch* search = &task->search;
    Move move = search->move;
    Move newest = loadMove(&task->replies[0]);
    bool recapture = search->to == realToSquare(moveTo(node->lastMove));
    bool skip = move == newest || (node->parent != nullptr && (move == node->pendingThreat || recapture));
    if (!skip) {
        storeMove(&task->replies[1], newest);
        storeMove(&task->replies[0], move);
    }
    if (node->isThreat() && moveTo(search->child->pendingThreat) == NO_SQUARE &&
        search->to != moveFrom(node->threatMove)) {
        int target = moveTo(node->threatMove);
        ENGINE_ASSERT(onBoard(target), "search");
        Move* answers = node->ownSide->threatReplies;
        answers[target] = answers[target + 8];
        answers[target + 8] = move;
    }
}

// At a worker the node's line and a split root's report belong to the worker
// whose score s the shared alpha still holds: they are written under the
// split's line lock, and not at all by a worker another has overtaken.
// Returns true with the lock held (at a worker) when this worker may write.
static bool takeLine(const Position* node, const MoveTask* task, int s) {
    if (!node->isWorkerNode()) return true;
    lockSplitLine(node->pg);
    if (loadShared(task->alpha) == s) return true;
    unlockSplitLine(node->pg);
    return false;
}

static void releaseLine(const Position* node) {
    if (node->isWorkerNode()) unlockSplitLine(node->pg);
}

static void publishLine(const Position* node, MoveTask* task, int s, const Move* line) {
    if (!takeLine(node, task, s)) return;
    publishPv(task->pv, line);
    releaseLine(node);
}

// 3.7. The root of the first line reports the new best line from the root's
// position and watches whether the best move holds. While the move is
// unmade the root's own tables are back on the board; the child's are built
// again once it is made again.
static void reportRootLine(Position* node, MoveTask* task, int s) {
    MoveSearch* search = &task->search;
    Position* child = search->child;
    bool ownTables = search->saved != nullptr;
    if (ownTables) {
        restorePrepared(node->pg, search->saved);
        search->saved = nullptr;
    }
    child->unmakeMove();

    int depth = search->depth;
    int alpha = loadShared(task->alpha);
    int beta = loadShared(task->beta);
    if (search->move == node->bestMove) {
        if (alpha <= previousRootScore - 18) {
            rootStable.store(0, std::memory_order_relaxed);
            if (depth > 4 && alpha <= previousRootScore - 49)
                node->findRootAlternative(depth, beta, alpha, task->replies);
        }
    } else if (alpha < previousRootScore) {
        rootStable.store(0, std::memory_order_relaxed);
    }
    PvHook hook = pvHook.load(std::memory_order_relaxed);
    if (hook != nullptr) {
        Move line[PV_MAX_MOVES + 1];
        composeLine(line, search->move, task->childPv);
        if (takeLine(node, task, s)) {
            publishPv(task->pv, line);
            hook(depth, s, line, s >= beta ? 1 : 0);
            releaseLine(node);
        }
    }

    node->makeMove(search->move, child);
    if (ownTables) {
        search->saved = savePrepared(node->pg);
        if (search->saved != nullptr) child->prepare(0);
    }
}

// 3. The child's score l folded into the node.
static PassResult takeScore(Position* node, MoveTask* task, int score) {
    MoveSearch* search = &task->search;
    Position* child = search->child;

    // 3.1 to 3.3 Alpha.
    PassResult raised = raiseAlpha(node, task, score);
    if (raised != PASS_SCORED) return raised;

    // 3.4 and 3.5 Replies. 3.6 The node's line starts with the move.
    rememberReply(node, task);
    Move line[PV_MAX_MOVES + 1];
    composeLine(line, search->move, nullptr);
    publishLine(node, task, -score, line);

    // 3.7 Root report of the first line.
    if (isRootOfIteration(node, search->depth) && isEmptyList(task->excluded)) reportRootLine(node, task, -score);

    // 3.8 Exact score.
    int alpha = loadShared(task->alpha);
    int beta = loadShared(task->beta);
    if (alpha < beta) {
        node->boundFlags = EXACT_BOUND;
        composeLine(line, search->move, task->childPv);
        publishLine(node, task, -score, line);
        if (node->margin != -MAX_SCORE) node->margin = marginBase.load(std::memory_order_relaxed) + alpha - node->eval;
        node->bestScore = std::max(node->bestScore, alpha);
        if (score < MAX_SCORE) node->movesSearched += 1;
        return PASS_FINISH;
    }

    // 3.9 Fail-high against a beta that the optimistic step had lowered.
    int presearchBeta = node->presearchBeta;
    if (search->depth >= 3 && beta < presearchBeta && alpha < presearchBeta) {
        // A split keeps its beta while open: no worker finds it lowered.
        ENGINE_ASSERT(!node->isWorkerNode(), "search");
        storeShared(task->beta, presearchBeta);
        search->research = 1;
        if (node->parent != nullptr && rootMoveIsBest.load(std::memory_order_relaxed) != 0)
            rootStable.store(0, std::memory_order_relaxed);
        return PASS_AGAIN;
    }

    // 3.10 Cut-off.
    if (!isCapture(child) && node->isAllQuiet()) task->quietCutoff = 1;
    node->movesSearched += 1;
    node->boundFlags = LOWER_BOUND;
    return PASS_FINISH;
}

// 3.10, once the move is unmade so that every tried move's piece is read in
// the node's position: the cut-off move gains, the quiet moves tried before
// it (above the cursor, up to quietEnd) lose.
static void creditQuietCutoff(Position* node, const MoveTask* task) {
    const Board* board = node->pg;
    const MoveSearch* search = &task->search;
    int depth = search->depth;
    creditHistory(&historyTable, board->squares[moveFrom(search->move)]->type->code, search->to, depth);
    if (node->quietEnd <= task->triedEnd) return;
    for (const Move* tried = node->quietEnd - 1; tried > task->triedEnd; tried--) {
        int to = realToSquare(moveTo(*tried));
        if (!onBoard(to)) continue;
        debitHistory(&historyTable, board->squares[moveFrom(*tried)]->type->code, to, depth);
    }
}

void Position::searchMove(int depth, int* beta, int* alpha, Move* replies, Move* pv, Move move, Position* child,
                          const Move* excludedMoves) {
    // 1. Set-up: the mover is read before the move changes it. Make leaves the
    // child's mate score alone, so the ply is counted here.
    MoveTask task;
    Piece* mover = pg->squares[moveFrom(move)];
    task.search = {child, move, realToSquare(moveTo(move)), mover, mover->type->kind, depth, depth - 1, 0, nullptr};
    task.beta = beta;
    task.alpha = alpha;
    task.replies = replies;
    task.pv = pv;
    task.excluded = excludedMoves;
    task.triedEnd = cursor;
    task.quietCutoff = 0;
    makeMove(move, child);
    child->mateScore = mateScore + 1;
    task.keptFlags = child->nodeFlags;

    // 2 and 3. Each pass searches the move once.
    for (;;) {
        int score = 0;
        PassResult pass = searchPass(this, &task, &score);
        if (pass == PASS_AGAIN) continue;
        if (pass == PASS_FINISH) break;
        if (takeScore(this, &task, score) == PASS_FINISH) break;
    }

    // 4. Finish.
    if (task.search.saved != nullptr) restorePrepared(pg, task.search.saved);
    child->unmakeMove();
    if (task.quietCutoff) creditQuietCutoff(this, &task);
}
