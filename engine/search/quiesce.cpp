// Quiescence search: a stand pat on the incremental eval, a few remembered
// captures, then the sorted captures, each pruned by its static gain. Two
// quiescence gates decide when the bounded exchange takes over.
#include "engine/search/quiesce.h"

#include "engine/eval/prepared.h"
#include "engine/position/exchange.h"
#include "engine/position/movegen.h"
#include "engine/search/shared.h"

// A quiescence line hands its caller at most the move and the end mark.
constexpr int QUIESCE_PV_MOVES = 2;

int canReach(const Position* node, const Piece* mover, int from, int to) {
    const Board* board = node->pg;
    const PieceType& type = mover->typeCopy;
    if (type.kind != KIND_PAWN) return attacksFrom(type.attackBits, from, to, node->occupancy);
    const int ahead = from + 16 * node->sideToMove;
    const bool targetEmpty = board->squares[to] == &board->header;
    if (to == ahead - 1 || to == ahead + 1) return !targetEmpty;
    if (to == ahead) return targetEmpty;
    if (to == ahead + 16 * node->sideToMove)
        return targetEmpty && board->squares[ahead] == &board->header && (from < 0x20 || from > 0x5F);
    return 0;
}

// The to-square is checked to be on the board before any table is indexed by
// it: a remembered move is always a real move, and this keeps it so.
int isPlausible(const Position* node, Move move) {
    const Board* board = node->pg;
    const int from = moveFrom(move);
    const int to = moveTo(move);
    const Piece* mover = board->squares[from];
    if (mover->colour != node->sideToMove) return 0;
    if (to < 0 || !onBoard(to)) return 0;
    if (board->squares[to]->colour == node->sideToMove) return 0;
    return canReach(node, mover, from, to);
}

void findRecaptures(const Position* node, int target, Move* first, Move* second) {
    const Board* board = node->pg;
    *first = *second = NO_MOVE;
    for (const Piece* piece = node->ownSide->sentinel.next; piece != &board->header; piece = piece->next) {
        if (!attacksFrom(piece->typeCopy.attackBits, piece->square, target, node->occupancy)) continue;
        if (*first == NO_MOVE) {
            *first = moveOf(piece->square, target);
        } else {
            *second = moveOf(piece->square, target);
            return;
        }
    }
}

int staticGain(const Position* node, Move move) {
    const Board* board = node->pg;
    const int from = moveFrom(move);
    const int to = realToSquare(moveTo(move));
    const PieceType& type = board->squares[from]->typeCopy;
    return board->squares[to]->psq + type.psq[to] - type.psq[from];
}

// Steps 3 to 5: killers that capture, the recaptures on the last move's
// square, then the pending threat, which is therefore tried first.
static void pushQuiesceCandidates(Position* node, const Move* replies) {
    const Board* board = node->pg;
    const Move killer = loadMove(&replies[0]);
    if (hasFromSquare(killer)) {
        const Move older = loadMove(&replies[1]);
        if (hasFromSquare(older) && !hasToSquare(node->pendingThreat) && isPlausible(node, older) &&
            board->squares[moveTo(older)] != &board->header)
            node->addMove(older);
        if (isPlausible(node, killer) && board->squares[moveTo(killer)] != &board->header) node->addMove(killer);
    }
    const int target = realToSquare(moveTo(node->lastMove));  // NO_SQUARE lies off the board
    if (onBoard(target)) {
        Move first, second;
        findRecaptures(node, target, &first, &second);
        if (second != NO_MOVE) node->addMove(second);
        if (first != NO_MOVE) node->addMove(first);
    }
    if (hasToSquare(node->pendingThreat)) node->addMove(node->pendingThreat);
}

// Step 6: the top of the stack, or the captures generated and sorted once.
static bool takeQuiesceMove(Position* node, Move* move) {
    if (node->cursor == node->moveStack) {
        if (node->moveStage != 0) return false;
        node->generateCaptures();
        orderCaptures(node);
        node->moveStage = 1;
        if (node->cursor == node->moveStack) return false;
    }
    *move = *--node->cursor;
    return true;
}

// Steps 8 and 9 on a made move: the child's result from its own view.
// capturedOnTarget: the move took a man standing on its destination.
static int resolveQuiesceChild(Position* node, int beta, int alpha, Move move, bool capturedOnTarget, Position* child,
                               Move* childPv) {
    const Board* board = node->pg;
    if (child->stateFlags & TERMINAL) return child->eval;
    // 8.1 Draw cap: the mover cannot win the line.
    int childAlpha = -beta;
    if (beta > 0 && (child->stateFlags & node->ownSide->cannotWinMark)) {
        if (alpha >= 0) return 0;
        childAlpha = 0;
    }
    // 8.2 The mover's gate falls.
    child->stateFlags &= node->ownSide->gateMask;
    // 9.1, 9.2 Exchange leaf when both gates are down, or for the pending threat.
    if (!(child->stateFlags & (WHITE_GATE | BLACK_GATE))) return child->exchangeSearch(-alpha, childAlpha, nullptr);
    if (move == node->pendingThreat && !(node->stateFlags & CHECK_FOLLOWED))
        return child->exchangeSearch(-alpha, childAlpha, nullptr);
    // 9.3 A capture that leaves the threat unanswered hands it down; in check it is illegal.
    const int to = realToSquare(moveTo(move));
    if ((node->nodeFlags & THREAT) && node->threatKind == 0 && to != moveFrom(node->threatMove) &&
        moveFrom(move) != moveTo(node->threatMove) && capturedOnTarget) {
        child->pendingThreat = node->threatMove;
        if (node->threatened->typeCopy.kind == KIND_KING) return MAX_SCORE;
    }
    // 9.4 A check that leaves no pending threat is judged by the exchange.
    if (!hasToSquare(child->pendingThreat) &&
        findThreatTarget(to, board->squares[to], child->occupancy, 11) != NO_SQUARE)
        return child->exchangeSearch(-alpha, childAlpha, nullptr);
    // 9.5
    return child->quiesce(-alpha, childAlpha, node->replyMoves, childPv);
}

int Position::quiesce(int beta, int alpha, Move* replies, Move* pv) {
    // 1. Stand pat.
    if (eval > alpha) {
        alpha = eval;
        if (eval >= beta) return eval;
    }
    // 2. Futility margin.
    margin = marginBase.load(std::memory_order_relaxed) + alpha - eval;
    // 3.-5. Candidates.
    pushQuiesceCandidates(this, replies);

    Position child(pg);
    child.replyMoves[0] = NO_MOVE;
    Move childPv[QUIESCE_PV_MOVES];
    TriedMoves tried;
    const int lastTarget = realToSquare(moveTo(lastMove));
    for (;;) {
        // 6. Next move: candidates first.
        const bool candidate = moveStage == 0 && cursor > moveStack;
        Move move;
        if (!takeQuiesceMove(this, &move)) return alpha;
        const int to = realToSquare(moveTo(move));
        // 7. Prune by static gain; skip a candidate's second copy.
        if (staticGain(this, move) <= margin && !isEnPassant(this, pg->squares[moveFrom(move)], to)) continue;
        if (wasTried(tried, move)) continue;
        if (candidate) addTried(tried, move);
        // 8.-9. Make and search the child.
        const bool capturedOnTarget = pg->squares[to] != &pg->header;
        makeMove(move, &child);
        childPv[0] = NO_MOVE;
        const int result = resolveQuiesceChild(this, beta, alpha, move, capturedOnTarget, &child, childPv);
        // 10. Unmake and score.
        child.unmakeMove();
        const int score = -result;
        if (score <= alpha) continue;
        const Move killer = loadMove(&replies[0]);
        if (move != killer && move != pendingThreat && to != lastTarget) {
            storeMove(&replies[1], killer);
            storeMove(&replies[0], move);
        }
        alpha = score;
        pv[0] = move;
        pv[1] = NO_MOVE;
        if (score >= beta) return score;
        margin = marginBase.load(std::memory_order_relaxed) + score - eval;
    }
}
