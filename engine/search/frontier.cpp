// Frontier search: the last full ply of the tree (depth 1 and 0). It reads the
// transposition table without claiming, cuts on the static eval, prunes moves
// by static gain, and answers checks and check evasions with frontier nodes.
#include "engine/search/frontier.h"

#include <algorithm>

#include "engine/eval/prepared.h"
#include "engine/eval/weights.h"
#include "engine/position/bitboard.h"
#include "engine/position/exchange.h"
#include "engine/search/hashtable.h"
#include "engine/search/quiesce.h"
#include "engine/search/shared.h"

constexpr int STATIC_CUT_MARGIN = 8;    // eval this far above a null window's beta cuts at once
constexpr int FULL_WIDTH_MARGIN = -20;  // at or below it a depth-1 node tries every move
constexpr int NO_MARGIN = -9999;        // margin switched off
constexpr int IGNORED_DEPTH_BYTE = 2;   // table entries of this depth byte or less are not read

// The state of one frontier call that its steps share. alpha and beta are
// the node's current bounds from the probe on.
struct FrontierCall {
    Position* node;
    int depth;
    int beta;
    int alpha;
    bool inCheck;       // THREAT on the side to move's king
    Position* child;    // reused for every move
    Position* scratch;  // plays the carried threat for the exchange test
    Move* childPv;
};

// ---- Table move test ----

// Castling as the generator produces it: the right, the king on its home
// square, empty squares up to an own rook on the corner, the king's square
// and the square it passes not attacked.
static int castlingFits(Position* node, int from, int to) {
    const Board* board = node->pg;
    const bool white = node->sideToMove == WHITE;
    const bool kingSide = to > from;
    const int right = kingSide ? (white ? CASTLE_WK : CASTLE_BK) : (white ? CASTLE_WQ : CASTLE_BQ);
    if (from != (white ? 0x04 : 0x74) || !(node->stateFlags & right)) return 0;
    const int step = kingSide ? 1 : -1;
    const int corner = kingSide ? from + 3 : from - 4;
    for (int square = from + step; square != corner; square += step)
        if (board->squares[square] != &board->header) return 0;
    const Piece* rook = board->squares[corner];
    if (rook->typeCopy.kind != KIND_ROOK || rook->colour != node->sideToMove) return 0;
    return !node->isSquareAttacked(from, 0) && !node->isSquareAttacked(from + step, 0);
}

// The side's own under-promotion bytes: White 0x80-0xA7, Black 0xD0-0xF7,
// each on a real file. Make takes the promoted type from the raw byte alone,
// so a byte of the other side's range would turn the pawn into his piece.
static bool isOwnUnderPromotion(int colour, int toByte) {
    const int raw = toByte & 0xFF;
    const int first = colour == WHITE ? 0x80 : 0xD0;
    return raw >= first && raw < first + 0x28 && (raw & 0x0F) <= 7;
}

int isHashMovePlayable(Position* node, Move move) {
    const Board* board = node->pg;
    const int from = moveFrom(move);
    const int toByte = moveTo(move);
    const int to = realToSquare(toByte);
    const Piece* mover = board->squares[from];
    if (mover->colour != node->sideToMove) return 0;
    if (!onBoard(to) || board->squares[to]->colour == node->sideToMove) return 0;
    const int kind = mover->typeCopy.kind;
    if (toByte < 0)
        return kind == KIND_PAWN && isOwnUnderPromotion(node->sideToMove, toByte) && canReach(node, mover, from, to);
    if (kind == KIND_KING && (to - from == 2 || to - from == -2)) return castlingFits(node, from, to);
    if (kind == KIND_PAWN && isEnPassant(node, mover, to)) {
        const int ahead = from + 16 * node->sideToMove;
        return to == ahead - 1 || to == ahead + 1;
    }
    return canReach(node, mover, from, to);
}

// ---- Step 5: the read-only probe ----

// An ON_PATH entry of one of these owners marks a repetition of the line.
static bool isPathOwner(const Board* board, u32 owner) {
    return owner == 1 || owner == (u32)board->threadId ||
           (board->master != nullptr && owner == (u32)board->master->threadId);
}

// The move takes back the parent's last move: from its destination to its origin.
static bool undoesParentMove(const Position* node, Move move) {
    const Move before = node->parent->lastMove;
    return hasToSquare(move) && moveFrom(move) == realToSquare(moveTo(before)) && moveTo(move) == moveFrom(before);
}

// A move that a RECAPTURE_ONLY node searches: onto the last move's square, the
// pending threat, or a capture of a higher kind than the mover's.
static bool isRecaptureMove(const Position* node, Move move) {
    const Board* board = node->pg;
    const int to = realToSquare(moveTo(move));
    if (to == realToSquare(moveTo(node->lastMove)) || move == node->pendingThreat) return true;
    return board->squares[moveFrom(move)]->typeCopy.kind < board->squares[to]->typeCopy.kind;
}

// Steps 5.1 to 5.7. Returns true with *result when the node ends here; else
// the bounds may have moved and bestMove holds a usable hash move or NO_MOVE.
static bool probeTable(Position* node, int* beta, int* alpha, Move* pv, int* result) {
    node->bestMove = NO_MOVE;
    HashEntry* entry = hashTable.probe(&node->hashKey);
    if (entry == nullptr || entry->depth.load(std::memory_order_relaxed) <= IGNORED_DEPTH_BYTE) return false;
    const u32 word = entry->flagsScore.load(std::memory_order_relaxed);
    const Move move = entry->move.load(std::memory_order_relaxed);
    const u32 flags = wordFlags(word);
    const int score = wordScore(word);
    // 5.1
    node->boundFlags = flags;
    const bool repetition = (flags & ON_PATH) && isPathOwner(node->pg, wordOwner(word));
    // 5.2 A back-and-forth that the table scores above 0 is not believed.
    if (node->parent != nullptr && undoesParentMove(node, move) && node->halfmoveClock >= 2 && score > 0 && !repetition)
        return false;
    // 5.3
    if ((node->nodeFlags & REDUCED) && score < *beta && (flags & UPPER_BOUND)) {
        *result = *alpha;
        return true;
    }
    // 5.4 A move that does not fit discards the whole entry.
    if (hasToSquare(move)) {
        if (!isHashMovePlayable(node, move)) return false;
        node->bestMove = move;
        pv[0] = move;
        pv[1] = NO_MOVE;
    }
    // 5.5
    if (repetition) {
        *result = 0;
        return true;
    }
    // 5.6
    if (flags & UPPER_BOUND) {
        if (flags & LOWER_BOUND) {
            *result = score;
            return true;
        }
        *beta = std::min(*beta, score);
    } else if (score > *alpha && (!(node->nodeFlags & RECAPTURE_ONLY) ||
                                  (hasToSquare(node->bestMove) && isRecaptureMove(node, node->bestMove)))) {
        *alpha = score;
    }
    // 5.7
    if (*alpha >= *beta) {
        *result = *alpha;
        return true;
    }
    return false;
}

// ---- Steps 3 and 9: candidates and futility ----

// Steps 3.1 to 3.3: killers, the newer threat reply, the recaptures; each
// pushed only when the candidate test passes.
static void pushFrontierCandidates(Position* node, const Move* replies) {
    const Move killer = loadMove(&replies[0]);
    if (hasFromSquare(killer)) {
        const Move older = loadMove(&replies[1]);
        if (hasFromSquare(older) && !hasToSquare(node->pendingThreat) && isPlausible(node, older)) node->addMove(older);
        if (isPlausible(node, killer)) node->addMove(killer);
    }
    if (node->nodeFlags & THREAT) {
        const Move reply = node->ownSide->threatReplies[moveTo(node->threatMove) + 8];
        if (hasFromSquare(reply) && isPlausible(node, reply)) node->addMove(reply);
    }
    const int target = moveTo(node->lastMove);  // negative: an under-promotion; NO_SQUARE lies off the board
    if (target >= 0 && onBoard(target)) {
        Move first, second;
        findRecaptures(node, target, &first, &second);
        if (second != NO_MOVE && isPlausible(node, second)) node->addMove(second);
        if (first != NO_MOVE && isPlausible(node, first)) node->addMove(first);
    }
}

// Step 9: whether the move is worth a search at the node's current margin.
static bool passesFutility(const FrontierCall& call, Move move, const Piece* mover, int to) {
    const Position* node = call.node;
    if (node->margin <= FULL_WIDTH_MARGIN && call.depth >= 1) return true;
    if (staticGain(node, move) > node->margin) return true;
    if (isEnPassant(node, mover, to)) return true;
    return call.depth >= 1 && findThreatTarget(to, mover, node->occupancy, 11) != NO_SQUARE;
}

// Step 10.1: the move answers the threat against the side to move: it takes
// the threatening man, moves the threatened one, takes the threatening pawn
// en passant, or lands strictly between the two.
static bool answersThreat(const Position* node, const Piece* mover, int from, int to) {
    const int threatFrom = moveFrom(node->threatMove);
    const int threatTo = moveTo(node->threatMove);
    if (to == threatFrom || from == threatTo) return true;
    if (isEnPassant(node, mover, to) && to == threatFrom + 16 * node->sideToMove) return true;
    const int step = stepTable[threatTo - threatFrom];
    return stepTable[to - threatFrom] == step && stepTable[threatTo - to] == step;
}

// ---- Steps 10.3 to 11: the child's threat, depth and window ----

// Step 10.3: when the moved or the captured man lines up with the threatened
// square, the carried threat is played out; it stays only if the side to
// move cannot win the exchange back.
static Move testCarriedThreat(const FrontierCall& call, Move carried, int to) {
    const Position* node = call.node;
    Position* child = call.child;
    if (!hasToSquare(carried) || !(node->threatKind & 3)) return carried;
    const int bits = node->pg->squares[to]->typeCopy.attackBits | child->captured->typeCopy.attackBits;
    if (!(bits & attackVector[moveTo(node->threatMove) - to])) return carried;
    child->makeMove(carried, call.scratch);
    const int standard = std::max(call.scratch->eval, -child->eval - 7);
    const int result = call.scratch->exchangeSearch(standard + 1, standard, nullptr);
    call.scratch->unmakeMove();
    return result > standard ? NO_MOVE : carried;
}

// Steps 10.4 and 10.5: the threat handed to the child, and at depth 1 a
// renewed threat of the same man and the child's own check.
static void handDownThreat(const FrontierCall& call, Move* carried, int to) {
    Position* node = call.node;
    Position* child = call.child;
    Board* board = node->pg;
    if (call.depth >= 1) {
        if ((node->nodeFlags & THREAT) && !hasToSquare(*carried)) {
            const int threatFrom = moveFrom(node->threatMove);
            const int threatTo = moveTo(node->threatMove);
            const Piece* threatener = board->squares[threatFrom];
            if (threatener->colour == node->otherSide) {
                const int target = findThreatTarget(threatFrom, threatener, child->occupancy, 6);
                if (target != NO_SQUARE && !(target == threatTo && to != threatTo))
                    *carried = moveOf(threatFrom, target);
            }
        }
        child->pendingThreat = standingCapture(child, *carried);
        child->threatKind = 0;
        const int checked = findThreatTarget(to, board->squares[to], child->occupancy, 11);
        if (checked != NO_SQUARE) {
            child->threatMove = moveOf(to, checked);
            child->threatened = board->squares[checked];
            child->nodeFlags |= THREAT;
        }
    } else {
        child->pendingThreat = standingCapture(child, *carried);
    }
}

// Step 11.3's material condition: a queen on the board and, with rich
// material, no evasion extended yet on the line, else only at depth 1.
static bool evasionMayExtend(const FrontierCall& call) {
    const Board* board = call.node->pg;
    if (board->types[WHITE_QUEEN].count + board->types[BLACK_QUEEN].count == 0) return false;
    if (board->nonPawnMaterial >= richMaterialThreshold) return !(call.node->stateFlags & EVASION_EXTENDED);
    return call.depth == 1;
}

// Steps 11.1 to 11.4 for one pass. Returns false when the draw cap settles the
// child's result at 0 without a search.
static bool shapeChild(const FrontierCall& call, int to, int pass, int* childDepth, int* childAlpha) {
    const Position* node = call.node;
    Position* child = call.child;
    *childDepth = 0;
    // 11.1 A check that leaves a capture open.
    if (hasToSquare(child->pendingThreat) && to != moveTo(node->pendingThreat) && (child->nodeFlags & THREAT) &&
        child->threatened->typeCopy.kind == KIND_KING && moveTo(child->pendingThreat) != to &&
        !(node->nodeFlags & EXTENDED)) {
        if (pass == 0) {
            child->nodeFlags |= REDUCED | RECAPTURE_ONLY;
        } else {
            child->nodeFlags |= EXTENDED;
            *childDepth = call.depth;
        }
    }
    // 11.2 Draw cap.
    *childAlpha = -call.beta;
    if (call.beta > 0 && (child->reversalCount > 0 || (child->stateFlags & node->ownSide->cannotWinMark))) {
        if (call.alpha >= 0) return false;
        *childAlpha = 0;
    }
    // 11.3 Check evasion.
    if (call.inCheck && evasionMayExtend(call) && to != moveFrom(node->threatMove) && !(node->nodeFlags & EXTENDED)) {
        if (pass == 0) {
            child->nodeFlags |= REDUCED;
        } else {
            child->nodeFlags |= EXTENDED;
            if (call.depth == 0) child->stateFlags |= EVASION_EXTENDED;
            *childDepth = 1;
            *childAlpha = std::max(*childAlpha, child->eval);
        }
    }
    // 11.4
    if (child->nodeFlags & REDUCED) *childAlpha = -call.alpha - 1;
    return true;
}

// Step 11.5: a frontier child for a depth of 1 or a followed check, else quiescence.
static int runChild(const FrontierCall& call, int childDepth, int childAlpha) {
    Position* node = call.node;
    Position* child = call.child;
    const bool followsCheck = childDepth == 0 && (child->nodeFlags & THREAT) && child->threatKind <= 2;
    if (childDepth < 1 && !followsCheck) return child->quiesce(-call.alpha, childAlpha, node->replyMoves, call.childPv);
    if (followsCheck) child->stateFlags |= CHECK_FOLLOWED;
    child->mateScore = node->mateScore + 1;
    child->updateHashKey();
    return child->searchFrontier(childDepth, -call.alpha, childAlpha, node->replyMoves, call.childPv);
}

// Steps 10.2 to 11.5 for one pass over a move, then step 12's unmake: the
// child's result from its own view. *carried is the threat handed down.
static int searchChild(const FrontierCall& call, Move move, Move* carried, int pass) {
    Position* child = call.child;
    const int to = realToSquare(moveTo(move));
    call.node->makeMove(move, child);
    call.childPv[0] = NO_MOVE;
    int result = child->eval;
    if (!(child->stateFlags & TERMINAL)) {
        *carried = testCarriedThreat(call, standingCapture(child, *carried), to);
        handDownThreat(call, carried, to);
        int childDepth = 0;
        int childAlpha = 0;
        result = shapeChild(call, to, pass, &childDepth, &childAlpha) ? runChild(call, childDepth, childAlpha) : 0;
    }
    child->unmakeMove();
    return result;
}

// ---- Step 13: a move that raised alpha ----

// Step 13.1: the killer pair takes the move, unless, at a node with a parent,
// it is the pending threat or a recapture on the last move's square.
static void updateFrontierReplies(const Position* node, Move* replies, Move move, int to) {
    const Move killer = loadMove(&replies[0]);
    if (move == killer) return;
    if (node->parent != nullptr && (move == node->pendingThreat || to == realToSquare(moveTo(node->lastMove)))) return;
    storeMove(&replies[1], killer);
    storeMove(&replies[0], move);
}

// Step 13.4: the child's line behind the move, up to its end mark and at
// most 18 moves; nothing past the child's end mark is read.
static void copyChildLine(Move* pv, const Move* childPv) {
    for (int i = 0; i < PV_MAX_MOVES - 1; i++) {
        pv[i + 1] = childPv[i];
        if (!hasFromSquare(childPv[i])) return;
    }
}

int Position::searchFrontier(int depth, int beta, int alpha, Move* replies, Move* pv) {
    // A caller may pass a depth below 0; the frontier's steps know only 1 and 0.
    depth = std::max(depth, 0);
    // 1. Futility margin.
    margin = alpha + marginBase.load(std::memory_order_relaxed) - eval;
    // 2. Static cut on a null window.
    if (!(nodeFlags & THREAT) && eval >= beta + STATIC_CUT_MARGIN && beta == alpha + 1) return beta;
    // 3. Candidates.
    if (!(nodeFlags & RECAPTURE_ONLY)) pushFrontierCandidates(this, replies);
    // 4. The pending threat, unless the caller queued it.
    if (hasToSquare(pendingThreat) && !(nodeFlags & PENDING_QUEUED)) addMove(pendingThreat);
    // 5. Read-only table probe; the hash move is tried first.
    int tableResult = 0;
    if (probeTable(this, &beta, &alpha, pv, &tableResult)) return tableResult;
    if (hasToSquare(bestMove)) addMove(bestMove);
    // 6.
    movesSearched = 0;
    Position child(pg);
    Position scratch(pg);
    Move childPv[PV_MAX_MOVES + 1];
    const bool checked = (nodeFlags & THREAT) && threatened->typeCopy.kind == KIND_KING;
    FrontierCall call{this, depth, beta, alpha, checked, &child, &scratch, childPv};
    TriedMoves tried;
    for (;;) {
        // 7. Next move: candidates, then the staged picker.
        const bool candidate = moveStage == 0 && cursor > moveStack;
        Move move;
        if (*nextMove(&move) == NO_MOVE) break;
        const int from = moveFrom(move);
        const int to = realToSquare(moveTo(move));
        const Piece* mover = pg->squares[from];
        // 8. Recapture filter.
        if ((nodeFlags & RECAPTURE_ONLY) && !isRecaptureMove(this, move)) continue;
        // 9. Futility; a candidate's second copy is skipped.
        if (!passesFutility(call, move, mover, to)) {
            movesSearched++;
            continue;
        }
        if (wasTried(tried, move)) continue;
        if (candidate) addTried(tried, move);
        // 10.1 Threat bookkeeping: in check only evasions are searched.
        Move carried = NO_MOVE;
        if ((nodeFlags & THREAT) && !answersThreat(this, mover, from, to)) {
            if (checked && pg->squares[to]->typeCopy.kind != KIND_KING) continue;
            carried = threatMove;
        }
        // 10.2-12. Search; a reduced child that beats alpha is searched again.
        int result = searchChild(call, move, &carried, 0);
        if (-result > call.alpha && (child.nodeFlags & REDUCED)) result = searchChild(call, move, &carried, 1);
        const int score = -result;
        if (score <= call.alpha) {
            if (result < MAX_SCORE) movesSearched++;
            continue;
        }
        // 13. The move raised alpha.
        updateFrontierReplies(this, replies, move, to);
        call.alpha = score;
        pv[0] = move;
        pv[1] = NO_MOVE;
        if (score >= call.beta) return score;
        copyChildLine(pv, childPv);
        if (margin != NO_MARGIN) margin = score + marginBase.load(std::memory_order_relaxed) - eval;
        if (result < MAX_SCORE) movesSearched++;
    }
    // 14. End of moves: mate or stalemate when no move counted.
    if (nodeFlags & RECAPTURE_ONLY) return call.alpha;
    if (call.alpha != -MAX_SCORE && movesSearched > 0) return call.alpha;
    return isSquareAttacked(pg->kings[sideToMove + 1]->square, 0) ? mateScore : 0;
}
