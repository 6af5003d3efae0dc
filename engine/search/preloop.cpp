// The pre-loop searches of a main node: null move with verification, singular
// test, internal pre-search or root hint, optimistic beta, first-move probe
// and path mark. Each runs on a fresh copy of the node on the node's Board.
#include "engine/search/preloop.h"

#include <algorithm>
#include <atomic>

#include "engine/control/driver.h"
#include "engine/control/settings.h"
#include "engine/search/shared.h"
#include "engine/search/threat.h"

static constexpr auto relaxed = std::memory_order_relaxed;

constexpr int NULL_MOVE_REDUCTION = 4;  // the null child's depth below the node's
constexpr int VERIFY_DEPTH = 14;        // from here a null-move fail-high is verified
constexpr int VERIFY_REDUCTION = 12;
constexpr int SINGULAR_DEPTH = 7;
constexpr int SINGULAR_MARGIN = 18;  // the hash move is singular when all others stay this far below
constexpr int PRESEARCH_REDUCTION = 3;
constexpr int OPTIMISM = 42;             // added to the score estimate before it lowers beta
constexpr int PROBE_BONUS = 25;          // added to the probe copy's eval
constexpr int PROBE_FRONTIER_DEPTH = 6;  // above this the probe is a frontier search

// A sub-search's own reply pair and principal variation.
struct SubSearch {
    Move pair[2];
    Move line[PV_MAX_MOVES];

    explicit SubSearch(const Move* replies) {
        pair[0] = loadMove(&replies[0]);
        pair[1] = loadMove(&replies[1]);
        line[0] = NO_MOVE;
    }
    Move first() const { return line[0]; }
};

static int hasMove(Move move) { return moveFrom(move) != NO_SQUARE; }

void fillNullChild(Position* node, Position* child) {
    child->copyState(*node);
    child->nodeFlags = 0;
    passTurn(node, child);
    child->pendingThreat = NO_MOVE;
    child->replyMoves[0] = child->replyMoves[1] = NO_MOVE;
    threatenWithPending(node, child);
}

// A copy of the node that also takes the moves pushed on its stack so far.
static void copyWithStack(const Position* node, Position* copy) {
    copy->copyState(*node);
    for (const Move* move = node->moveStack; move < node->cursor; move++) copy->addMove(*move);
}

// 1.4: a null-move fail-high at depth 14 and more must hold in a real search
// of the node (its candidates included). Returns the score, or 0 in *holds.
static int verifyNullMove(MainNode* frame, Position* scratch, int* holds) {
    copyWithStack(frame->node, scratch);
    SubSearch sub(frame->replies);
    int v = scratch->search(frame->depth - VERIFY_REDUCTION, frame->beta, frame->alpha, sub.pair, sub.line,
                            frame->excludedMoves);
    *holds = v >= frame->beta;
    return v;
}

// 1. Returns 1 on a cut-off, alpha then holding the result.
static int tryNullMove(MainNode* frame, Position* scratch) {
    Position* node = frame->node;
    if (node->pg->nonPawnMaterial == 0 || node->parent == nullptr || node->isThreat() || frame->beta >= MATE_BOUND)
        return 0;
    fillNullChild(node, scratch);
    SubSearch sub(frame->replies);
    int s = frame->depth >= 6 ? -scratch->search(frame->depth - NULL_MOVE_REDUCTION, 1 - frame->beta, -frame->beta,
                                                 sub.pair, sub.line, nullptr)
                              : -scratch->searchFrontier(1, 1 - frame->beta, -frame->beta, sub.pair, sub.line);
    if (s < frame->beta) return 0;
    int result = s;
    if (frame->depth >= VERIFY_DEPTH) {
        int holds = 0;
        result = verifyNullMove(frame, scratch, &holds);
        if (!holds) return 0;
    }
    frame->alpha = result;
    storeMove(&frame->pv[0], NO_MOVE);
    node->boundFlags = LOWER_BOUND;
    node->movesSearched = 1;
    return 1;
}

// 2. The hash move is singular when every other move stays 18 below its
// stored lower bound in a search of half the depth.
static void testSingular(MainNode* frame, Position* scratch) {
    Position* node = frame->node;
    const NodeEntry* hash = &frame->hash;
    if (frame->depth < SINGULAR_DEPTH || node->isRecaptureOnly() || hash->entry == nullptr) return;
    if (node->bestMove == NO_MOVE || node->bestMove != hash->move || !(hash->flags & LOWER_BOUND)) return;
    if (hash->depthByte < frame->depth - 3 || hash->score <= -MATE_BOUND) return;
    int s = hash->score;
    scratch->copyState(*node);
    const Move excluded[2] = {NO_MOVE, node->bestMove};
    SubSearch sub(frame->replies);
    int v = scratch->search(frame->depth / 2, s - SINGULAR_MARGIN + 1, s - SINGULAR_MARGIN, sub.pair, sub.line,
                            &excluded[1]);
    if (v <= s - SINGULAR_MARGIN) node->nodeFlags |= SINGULAR;
}

// 4. The move the loop starts with when the table gave none. Returns 0 when
// a stop or a stale epoch ends the node.
static int findFirstMove(MainNode* frame, Position* scratch) {
    Position* node = frame->node;
    if (frame->hashMoveTaken) return 1;
    if (frame->depth <= 4) {
        node->scoreEstimate = MAX_SCORE;
        return 1;
    }
    Move newer = loadMove(&frame->replies[0]);
    if (node->parent == nullptr && frame->depth == rootDepth.load(relaxed) && newer != NO_MOVE) {
        Move older = loadMove(&frame->replies[1]);
        if (hasMove(older)) node->addMove(older);
        node->scoreEstimate = previousRootScore;
        node->bestMove = newer;
        return 1;
    }
    scratch->copyState(*node);
    SubSearch sub(frame->replies);
    node->scoreEstimate = scratch->search(frame->depth - PRESEARCH_REDUCTION, frame->beta, frame->alpha, sub.pair,
                                          sub.line, frame->excludedMoves);
    if (stopApplies(node->pg) || isBoardBehind(node->pg)) return 0;
    if (hasMove(sub.first())) node->bestMove = sub.first();
    return 1;
}

// 5. Near the root, or with an open beta, beta comes down to the score
// estimate plus a margin; elsewhere the estimate is dropped.
static void lowerBeta(MainNode* frame) {
    Position* node = frame->node;
    const Position* parent = node->parent;
    int nearRoot = parent == nullptr || parent->parent == nullptr || parent->parent->parent == nullptr;
    if (!nearRoot && frame->beta != MAX_SCORE) {
        node->scoreEstimate = MAX_SCORE;
        return;
    }
    if (frame->alpha >= MATE_BOUND || node->scoreEstimate <= -MAX_SCORE) {
        node->scoreEstimate = MAX_SCORE;
        return;
    }
    node->scoreEstimate += OPTIMISM;
    frame->beta = std::min(node->presearchBeta, std::max(node->scoreEstimate, frame->alpha + 1));
}

// 6. A quick look at the node from a slightly better eval: its score becomes
// bestScore and its move is queued first.
static void probeFirstMove(MainNode* frame, Position* scratch) {
    Position* node = frame->node;
    scratch->copyState(*node);
    scratch->stateFlags |= PROBE_BITS;
    scratch->eval += PROBE_BONUS;
    Move pair[2] = {node->bestMove, NO_MOVE};
    Move line[PV_MAX_MOVES];
    line[0] = NO_MOVE;
    if (frame->depth > PROBE_FRONTIER_DEPTH) {
        scratch->stateFlags &= node->ownSide->gateMask;
        node->bestScore = scratch->searchFrontier(1, MAX_SCORE, node->bestScore, pair, line);
    } else {
        node->bestScore = scratch->quiesce(MAX_SCORE, node->bestScore, pair, line);
    }
    if (!hasMove(line[0]) || node->parent == nullptr) return;
    node->addMove(line[0]);
    if (node->bestScore > MATE_BOUND) node->bestMove = NO_MOVE;
}

// 7. The held entry marks the position as lying on the current line.
static void markPath(MainNode* frame) {
    if (frame->hash.entry != nullptr && frame->hash.held) frame->hash.entry->flagsScore.fetch_or(ON_PATH, relaxed);
    frame->node->nodeFlags |= ALL_QUIET;
}

PreloopOutcome runPreloop(MainNode* frame) {
    Position* node = frame->node;
    Position scratch(node->pg);
    if (tryNullMove(frame, &scratch)) return PRELOOP_CUT_OFF;
    testSingular(frame, &scratch);
    node->presearchBeta = frame->beta;
    if (!findFirstMove(frame, &scratch)) return PRELOOP_STOPPED;
    lowerBeta(frame);
    if (!node->isRecaptureOnly()) probeFirstMove(frame, &scratch);
    markPath(frame);
    return PRELOOP_GO_ON;
}
