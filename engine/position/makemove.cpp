// Make and unmake: a move played from a parent node into a child on the
// thread's Board, the child's eval derived from the parent's, and the exact undo.
#include "engine/position/makemove.h"

#include <atomic>

#include "engine/control/settings.h"
#include "engine/eval/prepared.h"
#include "engine/position/bitboard.h"
#include "engine/position/boardcheck.h"
#include "engine/position/position.h"

// The rook records whose value follows the pawns on their file.
static const int FIXED_ROOK_RECORDS[4] = {2, 3, 29, 30};

// A side's pawns on a file; files beyond the two guard entries read as empty.
static int pawnsOn(const SideRecord* side, int file) {
    return file < -1 || file > 8 ? 0 : side->pawnsOnFile[file + 1];
}

static int psqValueAt(const Piece* piece, int square) {
    return piece->type->psq[square] + piece->type->psqBase;
}

// R: a rook's value on a square, with the open-file bonus while no pawn of
// either side stands on its file.
static int rookValueAt(const Board* board, const Piece* rook, int square) {
    int file = fileOf(square);
    int value = psqValueAt(rook, square);
    if (pawnsOn(&board->white, file) == 0 && pawnsOn(&board->black, file) == 0)
        value += board->prepared.rookOpenFileBonus;
    return value;
}

// Refresh: the fixed rook records on a file take their value again; returns the
// change from White's view. A captured rook (square + 8) and an unplaced record
// (NO_SQUARE) have low bits 8..15 and never match a file.
static int refreshFile(Board* board, int file) {
    int change = 0;
    for (int index : FIXED_ROOK_RECORDS) {
        Piece* rook = &board->pieces[index];
        if ((rook->square & 0x0F) != file) continue;
        int value = rookValueAt(board, rook, rook->square);
        change += rook->colour == WHITE ? value - rook->psq : rook->psq - value;
        rook->psq = value;
    }
    return change;
}

static int isolatedPenalty(const Board* board, int colour, int file) {
    return board->prepared.isolatedPawnPenalty[colour + 1][file];
}

// The isolation term of a neighbour file that a change on file `file` leaves
// alone on its side (no pawns beyond it, some on it).
static int neighbourTerm(const Board* board, const SideRecord* side, int colour, int neighbour, int beyond) {
    if (pawnsOn(side, beyond) != 0 || pawnsOn(side, neighbour) <= 0) return 0;
    return pawnsOn(side, neighbour) == 1 ? isolatedPenalty(board, colour, neighbour)
                                         : board->prepared.isolatedFilePenalty[colour + 1][neighbour];
}

// Leave: a pawn of colour leaves file; the eval change from colour's view.
static int leaveFile(Board* board, SideRecord* side, int colour, int file) {
    int change = 0;
    if (pawnsOn(side, file - 1) == 0 && pawnsOn(side, file + 1) == 0) change = isolatedPenalty(board, colour, file);
    if (--side->pawnsOnFile[file + 1] == 0) {
        change -= neighbourTerm(board, side, colour, file - 1, file - 2);
        change -= neighbourTerm(board, side, colour, file + 1, file + 2);
        if (pawnsOn(side->opponent, file) == 0) change += colour * refreshFile(board, file);
    }
    return change;
}

// Join: a pawn of colour joins file; the eval change from colour's view.
static int joinFile(Board* board, SideRecord* side, int colour, int file) {
    int change = 0;
    if (pawnsOn(side, file - 1) == 0 && pawnsOn(side, file + 1) == 0) change = -isolatedPenalty(board, colour, file);
    if (side->pawnsOnFile[file + 1]++ == 0) {
        change += neighbourTerm(board, side, colour, file - 1, file - 2);
        change += neighbourTerm(board, side, colour, file + 1, file + 2);
        if (pawnsOn(side->opponent, file) == 0) change += colour * refreshFile(board, file);
    }
    return change;
}

// Unmake's pawn-count steps: the count moves and the rooks follow an opening or
// closing file; psq values only.
static void addPawnBack(Board* board, SideRecord* side, int file) {
    if (side->pawnsOnFile[file + 1]++ == 0 && pawnsOn(side->opponent, file) == 0) refreshFile(board, file);
}

static void takePawnAway(Board* board, SideRecord* side, int file) {
    if (--side->pawnsOnFile[file + 1] == 0 && pawnsOn(side->opponent, file) == 0) refreshFile(board, file);
}

static bool isKind(const Piece* piece, int kind) { return piece->type->kind == kind; }

static u8 toByteOf(Move move) { return (u8)(move >> 8); }
static u8 fromByteOf(Move move) { return (u8)(move & 0xFF); }

// The type a promotion gives, by the raw to-byte: a plain byte is the queen.
static PieceType* promotionType(Board* board, int colour, int toByte) {
    if (toByte < 0x80) return &board->types[colour == WHITE ? WHITE_QUEEN : BLACK_QUEEN];
    if (toByte < 0x90) return &board->types[WHITE_ROOK];
    if (toByte < 0xA0) return &board->types[WHITE_BISHOP];
    if (toByte < 0xD0) return &board->types[WHITE_KNIGHT];
    if (toByte < 0xE0) return &board->types[BLACK_KNIGHT];
    if (toByte < 0xF0) return &board->types[BLACK_BISHOP];
    return &board->types[BLACK_ROOK];
}

static int countOf(const Board* board, int colour, int kind) {
    return board->types[EMPTY_CODE + colour * (kind - KIND_EMPTY)].count;
}

// Mating-material marks of the men left; make only adds them.
int menLeftCannotWinMarks(const Board* board) {
    int marks = 0;
    for (int colour : {WHITE, BLACK}) {
        if (countOf(board, colour, KIND_PAWN) || countOf(board, colour, KIND_ROOK) ||
            countOf(board, colour, KIND_QUEEN))
            continue;
        int bishops = countOf(board, colour, KIND_BISHOP), knights = countOf(board, colour, KIND_KNIGHT);
        if (bishops + knights <= 1 || (bishops == 0 && knights == 2 && countOf(board, -colour, KIND_PAWN) == 0))
            marks |= colour == WHITE ? WHITE_CANNOT_WIN : BLACK_CANNOT_WIN;
    }
    return marks;
}

// Damping leaves the eval at the first capture or pawn move below it.
static void removeDamping(Position* child) {
    if (!(child->stateFlags & HALFMOVE_DAMPING)) return;
    child->stateFlags &= ~HALFMOVE_DAMPING;
    int damping = child->pg->halfmoveDamping;
    child->eval += child->otherSide == engineSide ? -damping : damping;
}

static void unlinkPiece(Board* board, Piece* piece) {
    piece->prev->next = piece->next;
    if (piece->next != &board->header) piece->next->prev = piece->prev;
}

static void relinkPiece(Board* board, Piece* piece) {
    piece->prev->next = piece;
    if (piece->next != &board->header) piece->next->prev = piece;
}

// Make steps 1-7: the child's frame, the mover onto its square, en passant.
static void startChild(Position* parent, Move move, Position* child, Piece* mover, int from, int to) {
    Board* board = parent->pg;
    board->nodeCount.fetch_add(1, std::memory_order_relaxed);
    child->stateFlags = parent->stateFlags;
    child->pg = board;
    child->nodeFlags = 0;
    child->sideToMove = parent->otherSide;
    child->otherSide = parent->sideToMove;
    child->ownSide = board->sides[child->sideToMove + 1];
    child->parent = parent;

    board->squares[from] = &board->header;
    child->captured = board->squares[to];
    board->squares[to] = mover;
    mover->square = to;

    child->enemyOccupancy = (parent->ownOccupancy | bit88[to]) & notBit88[from];
    child->ownOccupancy = parent->enemyOccupancy;
    child->enemyPawns = parent->ownPawns;
    child->ownPawns = parent->enemyPawns;
    child->cursor = child->moveStack;
    child->pieceCursor = &child->ownSide->sentinel;
    child->moveStage = 0;
    child->reversalCount = 0;

    child->moverPsq = mover->psq;
    mover->psq = psqValueAt(mover, to);
    child->pendingThreat = (Move)((child->pendingThreat & 0xFF) | (NO_SQUARE << 8));
    child->eval = evalBase.load(std::memory_order_relaxed) - parent->eval - mover->psq + child->moverPsq;
    child->lastMove = move;

    if ((parent->nodeFlags & EP_POSSIBLE) && to == parent->epSquare && isKind(mover, KIND_PAWN)) {
        int victim = to + 16 * child->sideToMove;
        child->captured = board->squares[victim];
        board->squares[victim] = &board->header;
        child->ownOccupancy &= notBit88[victim];
        child->ownPawns &= notBit88[victim];
        child->nodeFlags |= SPECIAL_MOVE;
    }
}

// Make step 8: the capture. Returns false when the king was taken (the child
// is a finished leaf).
static bool takeCaptured(Position* parent, Position* child, Piece* mover, int from, int to) {
    Board* board = parent->pg;
    Piece* victim = child->captured;
    child->eval -= victim->psq;
    unlinkPiece(board, victim);
    victim->square += 8;
    victim->type->count--;
    board->menCount--;
    if (isKind(victim, KIND_PAWN)) {
        child->ownPawns &= notBit88[to];
        child->eval += leaveFile(board, child->ownSide, victim->colour, fileOf(to));
        child->eval -= child->ownSide->passerSquares[to] + child->ownSide->passerSquares[to + 8];
    } else {
        board->nonPawnMaterial -= victim->type->mgValue;
        if (board->nonPawnMaterial == 0) child->nodeFlags |= PAWN_ENDING;
    }
    child->ownOccupancy &= notBit88[to];
    if (isKind(mover, KIND_PAWN)) {
        child->eval -= joinFile(board, parent->ownSide, parent->sideToMove, fileOf(to));
        child->eval -= leaveFile(board, parent->ownSide, parent->sideToMove, fileOf(from));
    }
    if (isKind(victim, KIND_KING)) {
        child->eval = -9999;
        child->stateFlags |= TERMINAL;
        return false;
    }
    child->stateFlags |= menLeftCannotWinMarks(board);
    child->halfmoveClock = 0;
    removeDamping(child);
    return true;
}

// Make step 9: a quiet move's clock and the back-and-forth count. Returns
// false when the count reaches six (the child is a drawn leaf).
static bool countQuietMove(Position* parent, Position* child, Piece* mover, Move move, int to) {
    child->halfmoveClock = parent->halfmoveClock + 1;
    if (child->halfmoveClock < 3) return true;
    if (child->halfmoveClock >= 100 && !isKind(mover, KIND_PAWN))
        child->stateFlags |= child->sideToMove == WHITE ? WHITE_CANNOT_WIN : BLACK_CANNOT_WIN;
    const Position* grandparent = parent->parent;
    if (grandparent == nullptr || fromByteOf(move) != toByteOf(grandparent->lastMove) ||
        toByteOf(move) != fromByteOf(grandparent->lastMove))
        return true;
    int before = moveFrom(parent->lastMove);
    int after = realToSquare(moveTo(parent->lastMove));
    int step = stepTable[after - before];
    if (stepTable[after - to] == step && stepTable[to - before] == step) return true;
    child->reversalCount = parent->reversalCount + 1;
    if (child->reversalCount < 6) return true;
    child->eval = 0;
    child->stateFlags |= TERMINAL;
    return false;
}

// Make step 10, pawn: the push, the double push's en-passant square, or the
// promotion, then the passer values, the clock and the damping.
static void movePawn(Position* parent, Position* child, Piece* mover, int from, int to, int toByte) {
    Board* board = parent->pg;
    int colour = parent->sideToMove;
    if (rankOf(to) != 0 && rankOf(to) != 7) {
        child->enemyPawns = (child->enemyPawns | bit88[to]) & notBit88[from];
        if (to - from == 32 * colour) {
            child->nodeFlags |= EP_POSSIBLE;
            child->epKeySquare = NO_SQUARE;
            child->epSquare = to - 16 * colour;
        }
    } else {
        mover->type->count--;
        PieceType* promoted = promotionType(board, colour, toByte);
        child->nodeFlags |= SPECIAL_MOVE;
        if (board->nonPawnMaterial == 0) child->nodeFlags |= PAWN_ENDING;
        promoted->count++;
        setPieceType(mover, promoted);
        int value = psqValueAt(mover, to);
        child->eval += mover->psq - value;
        mover->psq = value;
        board->nonPawnMaterial += promoted->mgValue;
        child->eval -= leaveFile(board, parent->ownSide, colour, fileOf(to));
        child->enemyPawns &= notBit88[from];
    }
    if (child->captured == &board->header)
        child->eval += parent->ownSide->passerSquares[from] - parent->ownSide->passerSquares[to];
    child->halfmoveClock = 0;
    removeDamping(child);
}

// Make step 10, king: castling moves its rook; every king move ends the
// mover's castling rights.
static void moveKing(Position* parent, Position* child, int from, int to) {
    Board* board = parent->pg;
    if (to - from == 2 || to - from == -2) {
        int corner = to - from == 2 ? to + 1 : to - 2;
        int beside = to - from == 2 ? to - 1 : to + 1;
        Piece* rook = board->squares[corner];
        rook->square = beside;
        board->squares[corner] = &board->header;
        board->squares[beside] = rook;
        child->enemyOccupancy = (child->enemyOccupancy | bit88[beside]) & notBit88[corner];
        child->nodeFlags |= SPECIAL_MOVE;
        int old = rook->psq;
        rook->psq = rookValueAt(board, rook, beside);
        child->eval += old - rook->psq;
    }
    child->stateFlags &= parent->sideToMove == WHITE ? ~(CASTLE_WK | CASTLE_WQ) : ~(CASTLE_BK | CASTLE_BQ);
}

void Position::makeMove(Move move, Position* child) {
    Board* board = pg;
    int from = moveFrom(move);
    int toByte = toByteOf(move);
    int to = realToSquare(moveTo(move));
    Piece* mover = board->squares[from];
    int kind = mover->type->kind;

    startChild(this, move, child, mover, from, to);
    if (child->captured != &board->header) {
        if (!takeCaptured(this, child, mover, from, to)) return;
    } else if (!countQuietMove(this, child, mover, move, to)) {
        return;
    }

    if (kind == KIND_PAWN) {
        movePawn(this, child, mover, from, to, toByte);
    } else if (kind == KIND_ROOK) {
        int old = mover->psq;
        mover->psq = rookValueAt(board, mover, to);
        child->eval += old - mover->psq;
    } else if (kind == KIND_KING) {
        moveKing(this, child, from, to);
    }
    child->occupancy = child->ownOccupancy | child->enemyOccupancy;

#if ENGINE_DEBUG_CHECKS
    ENGINE_ASSERT(findNodeFault(child) == nullptr, "bitboard");
#endif
}

// Unmake step 2: castling's rook, en passant's victim, or the promoted piece
// turned back into a pawn.
static void undoSpecialMove(Position* child, Piece* mover, int from, int to) {
    Board* board = child->pg;
    SideRecord* moverSide = child->ownSide->opponent;
    if (isKind(mover, KIND_KING)) {
        int beside = to - from == 2 ? to - 1 : to + 1;
        int corner = to - from == 2 ? to + 1 : to - 2;
        Piece* rook = board->squares[beside];
        rook->square = corner;
        board->squares[beside] = &board->header;
        board->squares[corner] = rook;
        rook->psq = rookValueAt(board, rook, corner);
    } else if (isKind(mover, KIND_PAWN)) {
        board->squares[to] = &board->header;
        board->squares[to + 16 * child->sideToMove] = child->captured;
    } else {
        mover->type->count--;
        board->nonPawnMaterial -= mover->type->mgValue;
        PieceType* pawn = &board->types[mover->colour == WHITE ? WHITE_PAWN : BLACK_PAWN];
        setPieceType(mover, pawn);
        pawn->count++;
        addPawnBack(board, moverSide, fileOf(to));
    }
}

void Position::unmakeMove() {
    Board* board = pg;
    int from = moveFrom(lastMove);
    int to = realToSquare(moveTo(lastMove));
    Piece* mover = board->squares[to];
    SideRecord* moverSide = ownSide->opponent;

    board->squares[from] = mover;
    board->squares[to] = captured;
    mover->square = from;
    if (nodeFlags & SPECIAL_MOVE) undoSpecialMove(this, mover, from, to);

    if (captured != &board->header) {
        Piece* victim = captured;
        relinkPiece(board, victim);
        victim->square -= 8;
        victim->type->count++;
        board->menCount++;
        if (isKind(victim, KIND_PAWN))
            addPawnBack(board, ownSide, fileOf(to));
        else
            board->nonPawnMaterial += victim->type->mgValue;
    }
    if (isKind(mover, KIND_PAWN)) {
        addPawnBack(board, moverSide, fileOf(from));
        takePawnAway(board, moverSide, fileOf(to));
    }
    mover->psq = moverPsq;

#if ENGINE_DEBUG_CHECKS
    ENGINE_ASSERT(parent == nullptr ? findBoardFault(board) == nullptr : findNodeFault(parent) == nullptr, "bitboard");
#endif
}
