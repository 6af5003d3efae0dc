// Pseudo-legal move generation and the staged picker. The order in which moves
// come out is part of the engine's behaviour: the search's cut-offs and the
// host's move texts and legal-move count depend on it.
#include "engine/position/movegen.h"

#include <bit>

#include "engine/position/bitboard.h"
#include "engine/search/history.h"

using PieceGenerator = void (*)(Position* node, const Piece* piece);

static bool isEmptySquare(const Board* board, int square) { return board->squares[square] == &board->header; }

// Pushes from -> each target of a bitboard, in ascending bit order.
static void pushTargets(Position* node, int from, u64 targets) {
    while (targets) {
        int bit = std::countr_zero(targets);
        targets &= targets - 1;
        node->addMove(moveOf(from, square88[bit]));
    }
}

// Rook, bishop and knight under-promotions onto one square. The to-byte leaves
// the board: White adds 0x10/0x20/0x30 to a rank-8 square, Black subtracts them.
static void pushUnderPromotions(Position* node, int from, int to, int colour) {
    node->addMove(moveOf(from, to + colour * UNDERPROMOTE_ROOK));
    node->addMove(moveOf(from, to + colour * UNDERPROMOTE_BISHOP));
    node->addMove(moveOf(from, to + colour * UNDERPROMOTE_KNIGHT));
}

static u64 sliderAttacks(int kind, int square, u64 occupancy) {
    int bitSquare = square64[square];
    if (kind == KIND_BISHOP) return bishopAttacks(bitSquare, occupancy);
    if (kind == KIND_ROOK) return rookAttacks(bitSquare, occupancy);
    return queenAttacks(bitSquare, occupancy);
}

// ---- Loud moves: captures, pushes to the 7th and 8th rank, en passant ----

static void whitePawnCaptures(Position* node, const Piece* pawn) {
    const Board* board = node->pg;
    int s = pawn->square;
    if ((rankOf(s) == 5 || rankOf(s) == 6) && isEmptySquare(board, s + 16)) node->addMove(moveOf(s, s + 16));
    if (board->squares[s + 15]->colour == BLACK) node->addMove(moveOf(s, s + 15));
    if (board->squares[s + 17]->colour == BLACK) node->addMove(moveOf(s, s + 17));
}

static void blackPawnCaptures(Position* node, const Piece* pawn) {
    const Board* board = node->pg;
    int s = pawn->square;
    if ((rankOf(s) == 2 || rankOf(s) == 1) && isEmptySquare(board, s - 16)) node->addMove(moveOf(s, s - 16));
    if (board->squares[s - 15]->colour == WHITE) node->addMove(moveOf(s, s - 15));
    if (board->squares[s - 17]->colour == WHITE) node->addMove(moveOf(s, s - 17));
}

static void knightCaptures(Position* node, const Piece* knight) {
    pushTargets(node, knight->square, knightAtts[square64[knight->square]] & node->enemyOccupancy);
}

static void sliderCaptures(Position* node, const Piece* slider) {
    u64 attacks = sliderAttacks(slider->typeCopy.kind, slider->square, node->occupancy);
    pushTargets(node, slider->square, attacks & node->enemyOccupancy);
}

// En passant comes at the king's turn, so after every other piece's captures.
static void kingCaptures(Position* node, const Piece* king) {
    const Board* board = node->pg;
    if (node->nodeFlags & EP_POSSIBLE) {
        int ep = node->epSquare;
        bool white = node->sideToMove == WHITE;
        int pawnCode = white ? WHITE_PAWN : BLACK_PAWN;
        for (int from : {white ? ep - 15 : ep + 15, white ? ep - 17 : ep + 17})
            if (board->squares[from]->typeCopy.code == pawnCode) node->addMove(moveOf(from, ep));
    }
    pushTargets(node, king->square, kingAtts[square64[king->square]] & node->enemyOccupancy);
}

static void emptyCaptures(Position*, const Piece* piece) {
    ENGINE_ASSERT(piece->typeCopy.code != EMPTY_CODE, "bitboard");
}

// By piece code 0..12.
static const PieceGenerator captureGenerators[CODE_COUNT] = {
    kingCaptures,   sliderCaptures, sliderCaptures, sliderCaptures, knightCaptures,
    blackPawnCaptures, emptyCaptures, whitePawnCaptures, knightCaptures, sliderCaptures,
    sliderCaptures, sliderCaptures, kingCaptures,
};

void Position::generateCaptures() {
    for (pieceCursor = ownSide->sentinel.next; pieceCursor != &pg->header; pieceCursor = pieceCursor->next)
        captureGenerators[pieceCursor->typeCopy.code](this, pieceCursor);
}

// ---- Quiet moves of one piece ----

static bool isRookOf(const Piece* piece, int colour) {
    return piece->typeCopy.kind == KIND_ROOK && piece->colour == colour;
}

// Castling needs the rook on its corner and the king's square and the square it
// passes unattacked; the destination is not tested (the reply takes the king).
static void pushCastling(Position* node, int king) {
    const Board* board = node->pg;
    int colour = node->sideToMove;
    int kingSide = colour == WHITE ? CASTLE_WK : CASTLE_BK;
    int queenSide = colour == WHITE ? CASTLE_WQ : CASTLE_BQ;
    if ((node->stateFlags & kingSide) && isEmptySquare(board, king + 1) && isEmptySquare(board, king + 2) &&
        isRookOf(board->squares[king + 3], colour) && !node->isSquareAttacked(king, 0) &&
        !node->isSquareAttacked(king + 1, 0))
        node->addMove(moveOf(king, king + 2));
    if ((node->stateFlags & queenSide) && isEmptySquare(board, king - 1) && isEmptySquare(board, king - 2) &&
        isEmptySquare(board, king - 3) && isRookOf(board->squares[king - 4], colour) &&
        !node->isSquareAttacked(king, 0) && !node->isSquareAttacked(king - 1, 0))
        node->addMove(moveOf(king, king - 2));
}

static void kingQuietMoves(Position* node, const Piece* king) {
    pushCastling(node, king->square);
    pushTargets(node, king->square, kingAtts[square64[king->square]] & ~node->occupancy);
}

static void knightQuietMoves(Position* node, const Piece* knight) {
    pushTargets(node, knight->square, knightAtts[square64[knight->square]] & ~node->occupancy);
}

static void sliderQuietMoves(Position* node, const Piece* slider) {
    u64 attacks = sliderAttacks(slider->typeCopy.kind, slider->square, node->occupancy);
    pushTargets(node, slider->square, attacks & ~node->occupancy);
}

// Pushes below the 6th rank (a FEN pawn on rank 1 may also go two), and on the
// 7th rank every under-promotion: the pushes, then the captures left, then right.
static void whitePawnQuietMoves(Position* node, const Piece* pawn) {
    const Board* board = node->pg;
    int s = pawn->square;
    int rank = rankOf(s);
    if (isEmptySquare(board, s + 16)) {
        if (rank <= 4) {
            node->addMove(moveOf(s, s + 16));
            if (rank <= 1 && isEmptySquare(board, s + 32)) node->addMove(moveOf(s, s + 32));
        } else if (rank == 6) {
            pushUnderPromotions(node, s, s + 16, WHITE);
        }
    }
    if (rank != 6) return;
    if (board->squares[s + 15]->colour == BLACK) pushUnderPromotions(node, s, s + 15, WHITE);
    if (board->squares[s + 17]->colour == BLACK) pushUnderPromotions(node, s, s + 17, WHITE);
}

static void blackPawnQuietMoves(Position* node, const Piece* pawn) {
    const Board* board = node->pg;
    int s = pawn->square;
    int rank = rankOf(s);
    if (isEmptySquare(board, s - 16)) {
        if (rank >= 3) {
            node->addMove(moveOf(s, s - 16));
            if (rank >= 6 && isEmptySquare(board, s - 32)) node->addMove(moveOf(s, s - 32));
        } else if (rank == 1) {
            pushUnderPromotions(node, s, s - 16, BLACK);
        }
    }
    if (rank != 1) return;
    if (board->squares[s - 15]->colour == WHITE) pushUnderPromotions(node, s, s - 15, BLACK);
    if (board->squares[s - 17]->colour == WHITE) pushUnderPromotions(node, s, s - 17, BLACK);
}

static void noQuietMoves(Position*, const Piece*) {}

// By piece code 0..12; the empty code (a list head) has no moves.
static const PieceGenerator quietGenerators[CODE_COUNT] = {
    kingQuietMoves,   sliderQuietMoves, sliderQuietMoves, sliderQuietMoves, knightQuietMoves,
    blackPawnQuietMoves, noQuietMoves, whitePawnQuietMoves, knightQuietMoves, sliderQuietMoves,
    sliderQuietMoves, sliderQuietMoves, kingQuietMoves,
};

void Position::generatePieceMoves() {
    quietGenerators[pieceCursor->typeCopy.code](this, pieceCursor);
}

// ---- Ordering ----

int captureScore(const Position* node, Move move) {
    const Board* board = node->pg;
    int from = moveFrom(move);
    int to = moveTo(move);
    const Piece* mover = board->squares[from];
    int score = board->squares[to]->psq - mover->typeCopy.kind;
    if (mover->typeCopy.kind == KIND_PAWN && (rankOf(to) == 0 || rankOf(to) == 7))
        score += mover->typeCopy.psq[to] - mover->typeCopy.psq[from];
    if (to == moveTo(node->pendingThreat))
        score += 1000;
    else if (to == moveTo(node->lastMove))
        score += 500;
    return score;
}

int quietScore(const Position* node, Move move) {
    int from = moveFrom(move);
    int to = realToSquare(moveTo(move));
    const PieceType& type = node->pg->squares[from]->typeCopy;
    return (type.psq[to] - type.psq[from]) / 2 + historyScore(&historyTable, type.code, to);
}

// Inserts after every entry whose score is less than or equal to its own, so
// the list stays ascending and equal scores keep their insertion order.
static void insertAscending(Move* moves, int* scores, int count, Move move, int score) {
    int i = count;
    for (; i > 0 && scores[i - 1] > score; i--) {
        moves[i] = moves[i - 1];
        scores[i] = scores[i - 1];
    }
    moves[i] = move;
    scores[i] = score;
}

// Pops every move (last pushed first) into an ascending list, then pushes the
// list back lowest first: the highest score ends on top.
void orderCaptures(Position* node) {
    Move moves[MOVE_SORT_CAPACITY];
    int scores[MOVE_SORT_CAPACITY];
    int count = 0;
    while (node->cursor > node->moveStack) {
        Move move = *--node->cursor;
        insertAscending(moves, scores, count++, move, captureScore(node, move));
    }
    for (int i = 0; i < count; i++) node->addMove(moves[i]);
}

// Like orderCaptures for the moves scoring 0 or more; the negative ones go
// beneath them unsorted, in generation order, and so come out last in reverse.
static void orderQuietMoves(Position* node) {
    Move moves[MOVE_SORT_CAPACITY];
    int scores[MOVE_SORT_CAPACITY];
    Move negatives[MOVE_SORT_CAPACITY];
    int count = 0;
    int negativeCount = 0;
    while (node->cursor > node->moveStack) {
        Move move = *--node->cursor;
        int score = quietScore(node, move);
        if (score < 0)
            negatives[negativeCount++] = move;
        else
            insertAscending(moves, scores, count++, move, score);
    }
    for (int i = negativeCount - 1; i >= 0; i--) node->addMove(negatives[i]);
    for (int i = 0; i < count; i++) node->addMove(moves[i]);
}

void Position::generateQuietMoves() {
    for (pieceCursor = ownSide->sentinel.next; pieceCursor != &pg->header; pieceCursor = pieceCursor->next)
        if (!((nodeFlags & THREAT) && pieceCursor == threatened)) generatePieceMoves();
    orderQuietMoves(this);
}

// ---- The staged picker ----

static bool isPiece(const Board* board, const Piece* piece) {
    return piece != nullptr && piece != &board->header;
}

// Stage 1 with its captures used up: the threatened piece's quiet moves come
// next, then the quiet stage starts at the head of the list.
static void enterQuietStage(Position* node) {
    if (node->nodeFlags & RECAPTURE_ONLY) {
        node->moveStage = 4;
        return;
    }
    if ((node->nodeFlags & THREAT) && isPiece(node->pg, node->threatened)) {
        node->pieceCursor = node->threatened;
        node->generatePieceMoves();
    }
    node->pieceCursor = node->ownSide->sentinel.next;
    node->moveStage = 3;
}

// One piece's quiet moves per call, or all of them sorted under ALL_QUIET.
// Returns false when the list is used up.
static bool advanceQuietStage(Position* node) {
    if (node->nodeFlags & ALL_QUIET) {
        node->generateQuietMoves();
        node->quietEnd = node->cursor;
        node->moveStage = 4;
        return true;
    }
    if (node->pieceCursor == &node->pg->header) return false;
    if (!((node->nodeFlags & THREAT) && node->pieceCursor == node->threatened)) node->generatePieceMoves();
    node->pieceCursor = node->pieceCursor->next;
    return true;
}

Move* Position::nextMove(Move* out) {
    for (;;) {
        if (cursor > moveStack) {
            *out = *--cursor;
            return out;
        }
        if (moveStage == 0) {
            generateCaptures();
            orderCaptures(this);
            moveStage = 1;
        } else if (moveStage == 1) {
            enterQuietStage(this);
        } else if (moveStage != 3 || !advanceQuietStage(this)) {
            *out = NO_MOVE;
            return out;
        }
    }
}
