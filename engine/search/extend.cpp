// The child's preparation before its search. The steps run in a fixed order:
// later ones read the flags and the depth that earlier ones left.
#include "engine/search/extend.h"

#include <algorithm>

#include "engine/eval/weights.h"
#include "engine/position/exchange.h"

// A pending or unanswered threat without a to-square is none.
static bool hasTarget(Move move) { return moveTo(move) != NO_SQUARE; }
static Move withTo(Move move, int to) { return moveOf(moveFrom(move), to); }
static Move withFrom(Move move, int from) { return moveOf(from, moveTo(move)); }

static bool isCapture(const Position* child) { return child->captured != &child->pg->header; }
static bool capturedQueen(const Position* child) {
    return isCapture(child) && child->captured->type->kind == KIND_QUEEN;
}

int queensOnBoard(const Board* board) {
    return board->types[WHITE_QUEEN].count != 0 || board->types[BLACK_QUEEN].count != 0;
}

// 1. The node's unanswered threat: dropped when carrying it out has become
// unsafe, re-aimed when the threatening man now threatens another target; the
// child inherits it as its pending capture.
static void keepThreatBookkeeping(Position* node, const MoveSearch* search) {
    Position* child = search->child;
    Move& open = node->unansweredThreat;
    if (hasTarget(open) && (node->threatKind & 3) != 0 && !child->isMoveSafe(open)) open = withTo(open, NO_SQUARE);
    if (node->isThreat() && !hasTarget(open)) {
        int from = moveFrom(node->threatMove);
        const Piece* threatening = node->pg->squares[from];
        if (threatening->colour == node->otherSide) {
            int threshold = search->depth - 1 > 1 ? 7 : 6;
            int target = findThreatTarget(from, threatening, child->occupancy, threshold);
            open = withTo(open, target);
            if (target != NO_SQUARE) {
                int threatTo = moveTo(node->threatMove);
                if (target == threatTo && threatTo != search->to)
                    open = withTo(open, NO_SQUARE);
                else
                    open = withFrom(open, from);
            }
        }
    }
    child->pendingThreat = open;
}

// 2. A move that loses material in the exchange on its square: illegal for a
// king, pruned at a reduced node, else searched one ply shallower as a
// recapture-only child with the refuting capture queued.
static int testExchange(Position* node, MoveSearch* search) {
    Position* child = search->child;
    if (search->childDepth <= 1 || node->isRecaptureOnly() || search->move == node->bestMove || search->research)
        return CHILD_READY;
    int standard = std::max(child->eval, 30 - node->eval);
    Move capture = NO_MOVE;
    child->exchangeSearch(standard + 1, standard, &capture);
    if (!hasTarget(capture)) return CHILD_READY;

    if (search->moverKind == KIND_KING) return MAX_SCORE;
    if (node->isReduced() && search->move != node->pendingThreat) return PRUNED_SCORE;
    child->nodeFlags |= REDUCED | RECAPTURE_ONLY;
    search->childDepth = search->depth - 2;
    bool pending = hasTarget(child->pendingThreat);
    if (node->isThreat() && !pending && search->mover == node->threatened) {
        child->pendingThreat = capture;
        return CHILD_READY;
    }
    if (pending && !node->isMateThreat() && node->threatened->psq < search->mover->psq) {
        child->nodeFlags |= PENDING_QUEUED;
        child->addMove(child->pendingThreat);
    }
    child->addMove(capture);
    return CHILD_READY;
}

// 3. Whether the move changes the position's character enough for the child
// to get evaluation tables of its own.
static bool wantsOwnTables(const Position* node, const MoveSearch* search) {
    const Position* child = search->child;
    int n = search->childDepth;
    if (n == 3) return !node->isReduced() && capturedQueen(child);
    if (n < 4) return false;
    if (node->isReduced()) return n > 8;
    int from = moveFrom(search->move);
    if (search->moverKind == KIND_PAWN || isCapture(child) || n > 8 || child->isSpecialMove()) return true;
    if ((node->canCastleWK() && from == 0x07) || (node->canCastleBK() && from == 0x77)) return true;
    if (search->moverKind == KIND_KING) {
        const u8* regions = node->pg->kingSquareMap;
        if (regions != nullptr && regions[from] != regions[search->to]) return true;
        if (node->inCheck) return true;
    }
    return capturedQueen(child);
}

// 3. The node's tables go to a saved slot, once per move; with the pool full
// the child keeps the node's tables.
static void prepareOwnTables(Position* node, MoveSearch* search) {
    if (search->child->isRecaptureOnly() || search->saved != nullptr || !wantsOwnTables(node, search)) return;
    search->saved = savePrepared(node->pg);
    if (search->saved != nullptr) search->child->prepare(0);
}

// 4.2. The threat the moved man makes from its new square, found statically.
// open: the child would otherwise have been probed (n > 1, no recapture-only).
static void markMoveThreat(Position* node, MoveSearch* search, bool open) {
    Position* child = search->child;
    int n = search->childDepth;
    child->threatKind = 0;
    int threshold = n > 2 && !child->isRecaptureOnly() ? 7 : 6;
    int target = findThreatTarget(search->to, search->mover, child->occupancy, threshold);
    child->threatMove = withTo(child->threatMove, target);
    if (target == NO_SQUARE) {
        if (open) child->nodeFlags |= REDUCED;
        return;
    }
    child->threatMove = withFrom(child->threatMove, search->to);
    Piece* threatened = node->pg->squares[target];
    child->threatened = threatened;
    child->nodeFlags |= THREAT;
    const PieceType* type = search->mover->type;
    int gain = type->psq[target] - type->psq[search->to] + threatened->psq;
    if (!search->research && node->movesSearched > 0 && child->eval + node->bestScore >= gain) {
        child->threatKind = 4;
        child->nodeFlags |= REDUCED;
    } else if (type->kind >= threatened->type->kind) {
        child->threatKind = 1;
    }
}

// 4. The threat the child faces: probed by a null move, or read statically.
static void findChildThreat(Position* node, MoveSearch* search) {
    Position* child = search->child;
    int n = search->childDepth;
    bool open = n > 1 && !node->isRecaptureOnly() && !child->isRecaptureOnly();
    if (open) {
        if (!hasTarget(child->pendingThreat)) {
            child->findThreat(node->bestScore, n >= 6 ? 1 : 0);
            return;
        }
        if (isCapture(child) || search->research) {
            bool frontier = n >= 6 && (queensOnBoard(node->pg) || search->research);
            child->findThreat(node->bestScore, frontier ? 1 : 0);
            return;
        }
    }
    markMoveThreat(node, search, open);
}

// Whether the node was reached by a capture, en passant or a promotion; a
// special move whose real squares lie two apart is castling.
static bool reachedByCapture(const Position* node) {
    if (node->captured != nullptr && node->captured != &node->pg->header) return true;
    if (!node->isSpecialMove()) return false;
    int step = realToSquare(moveTo(node->lastMove)) - moveFrom(node->lastMove);
    return step != 2 && step != -2;
}

// 5. Whether the child is extended by one ply; the first rule that applies
// decides. recaptureOnly: the child is RECAPTURE_ONLY (only the singular rule).
static bool extendsChild(const Position* node, const MoveSearch* search, bool recaptureOnly) {
    const Position* child = search->child;
    bool best = search->move == node->bestMove;
    if (node->isExtended()) return false;
    if (!recaptureOnly) {
        if (child->isMateThreat()) return true;
        if (child->isThreat() && child->threatened->type->kind == KIND_KING) return true;
        if (capturedQueen(child) && !queensOnBoard(node->pg)) return true;
        if (reachedByCapture(node) && isCapture(child) && !node->isRecaptureOnly() && best &&
            search->move != node->pendingThreat && search->childDepth >= 3)
            return true;
    }
    return node->isSingular() && best;
}

// 9. The late rule: a move tried late that is not the expected best loses a ply.
static void reduceLate(const Position* node, MoveSearch* search) {
    if (search->research || search->move == node->bestMove || search->childDepth <= 0 || node->movesSearched <= 3)
        return;
    search->child->nodeFlags |= REDUCED;
    search->childDepth -= 1;
}

// 9.4. A quiet move that neither threatens nor pushes a passer.
static void reduceQuietMove(const Position* node, MoveSearch* search) {
    Position* child = search->child;
    bool root = node->parent == nullptr;
    bool best = search->move == node->bestMove;
    if (root && !best && search->research) return;
    if (node->isThreat()) {
        if (!hasTarget(child->pendingThreat)) return reduceLate(node, search);
        if (search->research) return;
    }
    if (node->isSingular() && best) return reduceLate(node, search);
    if (root && !best && !search->research) child->nodeFlags |= REDUCED;
    search->childDepth -= 1;
    if (search->research) return;
    if (hasTarget(child->pendingThreat)) child->nodeFlags |= REDUCED | RECAPTURE_ONLY;
    if (!best && search->childDepth > 0 && node->movesSearched > 2) {
        child->nodeFlags |= REDUCED;
        search->childDepth -= 1;
    }
}

// 9. Reductions by the kind of move.
static void reduceChild(const Position* node, MoveSearch* search) {
    const Position* child = search->child;
    const Board* board = node->pg;
    if (isCapture(child)) return reduceLate(node, search);
    if (child->isThreat() && child->threatKind <= 2) return reduceLate(node, search);
    bool richMaterial = queensOnBoard(board) && board->nonPawnMaterial >= richMaterialThreshold;
    if (search->moverKind == KIND_PAWN && (node->ownSide->squareFlags[search->to] & PASSER_SQUARE) && !richMaterial)
        return reduceLate(node, search);
    reduceQuietMove(node, search);
}

// 10. A single pawn against bare kings (or a lone bishop) may be a race.
static void checkPawnRace(const Position* node, MoveSearch* search) {
    const Board* board = node->pg;
    int material = board->nonPawnMaterial;
    bool fewPieces = material == 0 || material == board->types[WHITE_BISHOP].mgValue;
    bool onePawn = board->types[WHITE_PAWN].count == 1 || board->types[BLACK_PAWN].count == 1;
    if (fewPieces && onePawn && search->childDepth < 30) search->child->detectPawnRace();
}

int prepareChild(Position* node, MoveSearch* search) {
    Position* child = search->child;

    // 1. Threat bookkeeping of the node.
    keepThreatBookkeeping(node, search);

    // 2. Exchange test.
    int score = testExchange(node, search);
    if (score != CHILD_READY) return score;

    // 3. Re-preparation.
    prepareOwnTables(node, search);

    // 4. The child's threat.
    findChildThreat(node, search);
    bool recaptureOnly = child->isRecaptureOnly();

    // 5. Extensions.
    if (extendsChild(node, search, recaptureOnly)) {
        child->nodeFlags |= EXTENDED;
        search->childDepth += 1;
    }

    // 6. Mutual threat: both sides have a capture pending.
    if (!recaptureOnly && hasTarget(child->pendingThreat) && search->to != moveTo(node->pendingThreat) &&
        child->isThreat() && child->threatKind == 0)
        child->nodeFlags |= MUTUAL_THREAT;

    // 7. Check evasion.
    if (node->inCheck && search->to != moveFrom(node->threatMove) && !node->isExtended()) {
        if (search->research || search->move == node->bestMove) {
            child->nodeFlags |= EXTENDED;
            search->childDepth = search->depth;
        } else {
            child->nodeFlags |= REDUCED;
        }
    }

    // 8. Root recapture.
    if (node->parent == nullptr && !child->isRecaptureOnly() &&
        (search->to == realToSquare(moveTo(node->lastMove)) ||
         (node->isThreat() && search->to == moveFrom(node->threatMove)))) {
        child->nodeFlags |= EXTENDED;
        search->childDepth = search->depth;
    }

    // 9. Reductions.
    reduceChild(node, search);

    // 10. Pawn race.
    checkPawnRace(node, search);
    return CHILD_READY;
}
