// The main search node, root included: entry tests, candidate moves, the
// transposition step, the move loop with its filters and split hand-over, and
// the mate test and store at the end.
#include "engine/search/search.h"

#include <algorithm>
#include <atomic>

#include "engine/control/hooks.h"
#include "engine/control/settings.h"
#include "engine/control/workers.h"
#include "engine/eval/prepared.h"
#include "engine/position/bitboard.h"
#include "engine/position/exchange.h"
#include "engine/search/frontier.h"
#include "engine/search/preloop.h"
#include "engine/search/quiesce.h"
#include "engine/search/shared.h"

static constexpr auto relaxed = std::memory_order_relaxed;

// The flags half of an entry released by its holder: bound bits and game-mark
// bits kept, ON_PATH and the owner dropped.
constexpr u32 RELEASE_MASK = 0xDF00;

// A hash score this far above beta lends the hash move to a shallower node.
constexpr int HASH_MOVE_MARGIN = 35;

// Futility needs a margin above this.
constexpr int FUTILITY_FLOOR = -20;
constexpr int NO_MARGIN = -MAX_SCORE;  // the futility margin switched off

// Beta follows the score estimate only while alpha is below this.
constexpr int OPTIMISTIC_BETA_LIMIT = 9000;

// Room for the moves a node takes from its own stack before the picker runs.
constexpr int MAX_TRIED_CANDIDATES = 64;

int nodeDepthByte(const Position* node, int depth) {
    return std::clamp(2 * depth + (node->isThreat() ? 1 : 0), 0, MAX_NODE_DEPTH_BYTE);
}

// ---- Move tests

// The moves a recapture-only node searches: onto the last move's square, the
// pending capture, or a capture of a man of higher kind than the mover.
static int isRecaptureMove(const Position* node, Move move) {
    const Board* board = node->pg;
    int to = realToSquare(moveTo(move));
    if (to == realToSquare(moveTo(node->lastMove)) || move == node->pendingThreat) return 1;
    return board->squares[moveFrom(move)]->typeCopy.kind < board->squares[to]->typeCopy.kind;
}

// ---- 2. Candidate moves

static void pushIfPlausible(Position* node, Move move) {
    if (isPlausible(node, move)) node->addMove(move);
}

// The two first men of the side to move (in list order) that attack the
// threatening man or the man that moved last; the first is taken first.
static void pushAttackers(Position* node, int target) {
    if (!onBoard(target) || node->pg->squares[target]->colour != node->otherSide) return;
    Move first, second;
    findRecaptures(node, target, &first, &second);
    if (second != NO_MOVE) node->addMove(second);
    if (first != NO_MOVE) node->addMove(first);
}

static void pushThreatReplies(Position* node) {
    int target = moveTo(node->threatMove);
    if (!onBoard(target)) return;
    const Move* answers = node->ownSide->threatReplies;
    if (answers[target + 8] == NO_MOVE) return;
    if (answers[target] != NO_MOVE) pushIfPlausible(node, answers[target]);
    pushIfPlausible(node, answers[target + 8]);
}

// Steps 2.1 to 2.3: the reply pair, the threat replies and the attackers of
// the threatening man or of the last move's square.
static void pushCandidates(Position* node, const Move* replies) {
    Move newer = loadMove(&replies[0]), older = loadMove(&replies[1]);
    if (hasFromSquare(newer)) {
        if (hasFromSquare(older)) pushIfPlausible(node, older);
        pushIfPlausible(node, newer);
    }
    if (node->isThreat()) {
        pushThreatReplies(node);
        pushAttackers(node, moveFrom(node->threatMove));
    } else {
        int target = moveTo(node->lastMove);
        if (target >= 0) pushAttackers(node, target);
    }
}

// ---- 3. Transposition entry

static int isRepetition(const Board* board, u32 flags) {
    if (!(flags & ON_PATH)) return 0;
    u32 owner = wordOwner(flags);
    return owner == 1 || owner == (u32)board->threadId || owner == (u32)board->master->threadId;
}

// Writes the owner byte and the path mark back as they were before the claim.
// The bound bits stay with the score and depth they describe: a copy of the
// node searched under the claim (the pre-search) may have stored a result.
static void putFlagsBack(NodeEntry* hash) {
    if (hash->entry == nullptr || !hash->held) return;
    u32 word = hash->entry->flagsScore.load(relaxed);
    u32 flags = (hash->flagsBefore & ~EXACT_BOUND) | (wordFlags(word) & EXACT_BOUND);
    hash->entry->flagsScore.store(hashWord(flags, wordScore(word)), std::memory_order_release);
}

// Gives the entry up: released when held, not used again by this node.
static void giveUpEntry(NodeEntry* hash) {
    putFlagsBack(hash);
    hash->entry = nullptr;
    hash->held = 0;
}

// Steps 3.1 and 3.2: the claim and the entry as it reads after it.
static void claimNodeEntry(MainNode* frame) {
    Position* node = frame->node;
    NodeEntry* hash = &frame->hash;
    u32 before = 0;
    hash->entry = hashTable.claimEntry(&node->hashKey, frame->depthByte, node->pg->threadId, &before);
    if (hash->entry == nullptr) return;
    u32 owner = wordOwner(before) != 0 ? wordOwner(before) : (u32)node->pg->threadId;
    hash->flagsBefore = wordFlags(before);
    hash->flags = (wordFlags(before) & ~HASH_OWNER) | owner;
    hash->score = wordScore(before);
    hash->move = hash->entry->move.load(relaxed);
    hash->depthByte = hash->entry->depth.load(relaxed);
    hash->held = owner == (u32)node->pg->threadId;
}

// Step 3.7: the hash move, when the entry is deep enough or its lower bound
// far above beta. Returns 0 when this position cannot play the move (a key
// collision, or an entry rewritten while it was read): the entry is given up.
static int takeHashMove(MainNode* frame) {
    Position* node = frame->node;
    const NodeEntry* hash = &frame->hash;
    int deepEnough = frame->depthByte <= hash->depthByte + 3;
    int farAbove = hash->score > frame->beta + HASH_MOVE_MARGIN && (hash->flags & LOWER_BOUND);
    if (!(deepEnough || farAbove) || !hasToSquare(hash->move)) return 1;
    if (!isHashMovePlayable(node, hash->move)) {
        giveUpEntry(&frame->hash);
        return 0;
    }
    node->bestMove = hash->move;
    frame->hashMoveTaken = 1;
    node->scoreEstimate = (hash->flags & UPPER_BOUND) ? hash->score : MAX_SCORE;
    return 1;
}

// Step 3.8: the cut-offs of the entry. Returns 1 with *value when the node
// returns at once.
static int takeCutOff(MainNode* frame, int repetition, int* value) {
    Position* node = frame->node;
    const NodeEntry* hash = &frame->hash;
    if (node->parent == nullptr) return 0;
    if (hasToSquare(hash->move) && (node->bestMove == hash->move || isHashMovePlayable(node, hash->move))) {
        storeMove(&frame->pv[0], hash->move);
        storeMove(&frame->pv[1], NO_MOVE);
    }
    if (repetition) {
        *value = 0;
        return 1;
    }
    if (hash->flags & UPPER_BOUND) {
        if (hash->flags & LOWER_BOUND) {
            *value = hash->score;
            return 1;
        }
        frame->beta = std::min(frame->beta, hash->score);
        *value = frame->alpha;
        return frame->beta <= frame->alpha;
    }
    if (frame->alpha >= hash->score) return 0;
    if (node->isRecaptureOnly() && (node->bestMove == NO_MOVE || !isRecaptureMove(node, node->bestMove))) return 0;
    frame->alpha = node->bestScore = hash->score;
    *value = frame->alpha;
    return frame->alpha >= frame->beta;
}

// Step 3.5: a stored winning score whose move takes the previous move back
// may rest on a repetition the table does not show: no cut-off, no hash move.
static int isBackAndForth(const Position* node, const NodeEntry* hash, int repetition) {
    const Position* parent = node->parent;
    return parent != nullptr && moveFrom(hash->move) == moveTo(parent->lastMove) &&
           moveTo(hash->move) == moveFrom(parent->lastMove) && node->halfmoveClock >= 2 && hash->score > 0 &&
           !repetition;
}

// Step 3. Returns 1 with *value when the node returns at once (its entry put
// back as before the claim).
static int probeEntry(MainNode* frame, int* value) {
    Position* node = frame->node;
    NodeEntry* hash = &frame->hash;
    node->bestMove = NO_MOVE;
    node->boundFlags = UPPER_BOUND;
    if (frame->excludedMoves != nullptr) return 0;
    claimNodeEntry(frame);
    if (hash->entry == nullptr) return 0;
    node->boundFlags = hash->flags;
    int repetition = isRepetition(node->pg, hash->flags);
    int tryCutOff = repetition;
    if (hash->depthByte != 0 && !isBackAndForth(node, hash, repetition)) {
        if (node->isReduced() && hash->score < frame->beta && (hash->flags & UPPER_BOUND)) {
            *value = frame->alpha;
            putFlagsBack(hash);
            return 1;
        }
        if (!takeHashMove(frame)) {
            node->boundFlags = UPPER_BOUND;
            return 0;
        }
        tryCutOff = repetition || hash->depthByte >= frame->depthByte;
    }
    if (tryCutOff && takeCutOff(frame, repetition, value)) {
        putFlagsBack(hash);
        return 1;
    }
    node->boundFlags = UPPER_BOUND;
    if (node->isRecaptureOnly()) frame->depthByte = std::max(frame->depthByte - 1, 0);
    return 0;
}

// ---- 5. Move loop

// The candidates a node took from its own stack, so that the picker's copy
// of the same move is skipped. Besides the reply, threat and capture
// candidates a main node queues its best move, the probe's move, the root's
// second reply and moves of the root alternative search.
struct TriedCandidates {
    Move moves[MAX_TRIED_CANDIDATES];
    int count = 0;

    int contains(Move move) const { return std::find(moves, moves + count, move) != moves + count; }
    // A full list only lets a later copy of a candidate be searched again.
    void add(Move move) {
        if (count < MAX_TRIED_CANDIDATES) moves[count++] = move;
    }
};

// Step 5.1: the node's own stack while the candidate phase lasts, then the picker.
static Move takeNextMove(Position* node, int* candidatePhase) {
    if (*candidatePhase && node->cursor > node->moveStack) return *--node->cursor;
    *candidatePhase = 0;
    Move move;
    node->nextMove(&move);
    return move;
}

// Step 5.4: a quiet or small gain under the futility margin, unless it takes en
// passant or threatens a man.
static int isFutile(const Position* node, Move move, const Piece* mover, int to) {
    if (node->margin <= FUTILITY_FLOOR || staticGain(node, move) > node->margin) return 0;
    return !isEnPassant(node, mover, to) && findThreatTarget(to, mover, node->occupancy, 6) == NO_SQUARE;
}

// Step 5.6: whether the move meets the threat against the node: it takes the
// threatening man (en passant too), moves the threatened one, or blocks the line.
static int answersThreat(const Position* node, const Piece* mover, int from, int to) {
    int threatFrom = moveFrom(node->threatMove), threatTo = moveTo(node->threatMove);
    if (to == threatFrom || from == threatTo) return 1;
    if (isEnPassant(node, mover, to) && to == threatFrom + 16 * node->sideToMove) return 1;
    int step = stepTable[threatTo - threatFrom];
    return step != 0 && stepTable[to - threatFrom] == step && stepTable[threatTo - to] == step;
}

// Step 5.6. Returns 0 when the move is skipped: in check, and it neither
// meets the check nor takes the king.
static int noteThreat(Position* node, const Piece* mover, int from, int to) {
    node->unansweredThreat = (Move)((node->unansweredThreat & 0xFF) | (NO_SQUARE << 8));
    if (!node->isThreat() || answersThreat(node, mover, from, to)) return 1;
    if (node->inCheck) return node->pg->squares[to]->typeCopy.kind == KIND_KING;
    node->unansweredThreat = node->threatMove;
    return 1;
}

// Step 5.7: a worker thread takes the move when the split rules allow, else
// the node searches it on its child record.
static void searchOrHandOver(MainNode* frame, Move move, Position* child) {
    Position* node = frame->node;
    int alphaBefore = loadShared(&frame->alpha);
    if (trySplit(node, frame->depth, &frame->beta, &frame->alpha, frame->replies, frame->pv, move, child,
                 frame->excludedMoves)) {
        if (!frame->splitOpened) {
            frame->splitOpened = 1;
            frame->alphaAtSplit = alphaBefore;
        }
        return;
    }
    node->searchMove(frame->depth, &frame->beta, &frame->alpha, frame->replies, frame->pv, move, child,
                     frame->excludedMoves);
}

// Step 5.8. Returns 0 when the loop ends.
static int goOnAfterMove(MainNode* frame) {
    Position* node = frame->node;
    Board* board = node->pg;
    int owner = board->splitPoint == node;
    if (stopApplies(board) && frame->depth > 3) {
        if (owner) raiseEpoch(&board->epoch, searchEpoch.load(relaxed));
        return 0;
    }
    if (isBoardBehind(board)) {
        if (!owner) return 0;
        raiseEpoch(&board->epoch, searchEpoch.load(relaxed));
    }
    int alpha = loadShared(&frame->alpha), beta = loadShared(&frame->beta);
    if (alpha >= beta) return 0;
    // An open split keeps its beta: a worker's fail-high must stand against it.
    if (!owner && node->scoreEstimate < beta && alpha < OPTIMISTIC_BETA_LIMIT)
        storeShared(&frame->beta, std::max(node->scoreEstimate, alpha + 1));
    return 1;
}

static void runMoveLoop(MainNode* frame) {
    Position* node = frame->node;
    const Board* board = node->pg;
    Position child(node->pg);
    child.mateScore = node->mateScore + 1;
    if (node->bestMove != NO_MOVE) node->addMove(node->bestMove);
    node->quietEnd = node->cursor;
    node->movesSearched = 0;
    TriedCandidates tried;
    int candidatePhase = 1;
    for (;;) {
        Move move = takeNextMove(node, &candidatePhase);
        if (move == NO_MOVE) break;
        int from = moveFrom(move), to = realToSquare(moveTo(move));
        const Piece* mover = board->squares[from];
        if (node->isRecaptureOnly() && !isRecaptureMove(node, move)) continue;
        if (isFutile(node, move, mover, to)) {
            addShared(&node->movesSearched, 1);
            continue;
        }
        if (tried.contains(move)) continue;
        if (candidatePhase) tried.add(move);
        if (!noteThreat(node, mover, from, to)) continue;
        searchOrHandOver(frame, move, &child);
        if (!goOnAfterMove(frame)) break;
    }
    // Step 6.1 here: the split's workers read and write child until it ends.
    if (node->pg->splitPoint == node) endSplit(node);
}

// ---- 6. End

// Workers record their own bounds: a split node takes the bound its final
// alpha shows.
static void settleSplitBound(MainNode* frame) {
    Position* node = frame->node;
    int alpha = loadShared(&frame->alpha);
    if (alpha >= loadShared(&frame->beta))
        node->boundFlags = LOWER_BOUND;
    else if (alpha > frame->alphaAtSplit)
        node->boundFlags = EXACT_BOUND;
}

static int kingAttacked(Position* node) {
    return node->isSquareAttacked(node->pg->kings[node->sideToMove + 1]->square, node->occupancy);
}

// Step 6.3: the result written into a held entry, or only the entry released
// when it knows better or the search was cut short. The entry is read as it
// stands now: a copy of the node searched under the claim may have stored.
static void storeResult(MainNode* frame, int result) {
    const NodeEntry* hash = &frame->hash;
    if (hash->entry == nullptr || !hash->held) return;
    Position* node = frame->node;
    HashEntry* entry = hash->entry;
    u32 ownerBefore = wordOwner(hash->flagsBefore);
    u32 word = entry->flagsScore.load(relaxed);
    int sameBound = (wordFlags(word) & EXACT_BOUND) == (node->boundFlags & EXACT_BOUND);
    int deeperKept = (result == wordScore(word) || !sameBound) && entry->depth.load(relaxed) > frame->depthByte;
    if (deeperKept || (node->isRecaptureOnly() && result < loadShared(&frame->beta)) ||
        (stopApplies(node->pg) && frame->depth > 3) || isBoardBehind(node->pg)) {
        entry->flagsScore.store(hashWord((wordFlags(word) & RELEASE_MASK) | ownerBefore, wordScore(word)),
                                std::memory_order_release);
        return;
    }
    entry->depth.store((u8)frame->depthByte, relaxed);
    Move first = loadMove(&frame->pv[0]);
    if (hasFromSquare(first)) entry->move.store(first, relaxed);
    entry->flagsScore.store(hashWord(node->boundFlags | ownerBefore, result), std::memory_order_release);
}

// Steps 6.1 to 6.4.
static int finishNode(MainNode* frame) {
    Position* node = frame->node;
    if (node->pg->splitPoint == node) endSplit(node);
    if (frame->splitOpened) settleSplitBound(frame);
    int result = loadShared(&frame->alpha);
    if (!node->isRecaptureOnly() && (result == -MAX_SCORE || loadShared(&node->movesSearched) == 0))
        result = kingAttacked(node) ? node->mateScore : 0;
    storeResult(frame, result);
    return result;
}

// ---- The node

int Position::search(int depth, int beta, int alpha, Move* replies, Move* pv, const Move* excludedMoves) {
    // 1. Entry
    margin = depth <= 2 && !(nodeFlags & MUTUAL_THREAT) ? alpha + marginBase.load(relaxed) - eval : NO_MARGIN;
    if (beta <= mateScore) return beta;
    if (depth >= 5) {
        PollHook poll = pollHook.load(relaxed);
        if (poll != nullptr) {
            poll(this, depth, beta, alpha);
            if (stopApplies(pg) || isBoardBehind(pg)) return alpha;
        }
    }

    // 2. Candidate moves
    if (!isRecaptureOnly()) pushCandidates(this, replies);
    bestScore = alpha;
    if (hasToSquare(pendingThreat) && !(nodeFlags & PENDING_QUEUED)) addMove(pendingThreat);

    // 3. Transposition entry
    MainNode frame{this, depth, beta, alpha, replies, pv, excludedMoves, NodeEntry{}};
    frame.depthByte = nodeDepthByte(this, depth);
    int value = 0;
    if (probeEntry(&frame, &value)) return value;

    // 4. Pre-loop searches
    inCheck = isThreat() && threatened->typeCopy.kind == KIND_KING;
    if (depth < 3) {
        scoreEstimate = MAX_SCORE;
    } else {
        PreloopOutcome outcome = runPreloop(&frame);
        if (outcome == PRELOOP_CUT_OFF) return finishNode(&frame);
        if (outcome == PRELOOP_STOPPED) {
            putFlagsBack(&frame.hash);
            return frame.alpha;
        }
    }

    // 5. Move loop
    runMoveLoop(&frame);

    // 6. End
    return finishNode(&frame);
}
