// A child's Zobrist key from its parent's key and the move make has just
// played; also decides whether the child's en-passant square enters the key.
#include "engine/position/keys.h"
#include "engine/position/position.h"

bool pawnReadyOn(const Board* board, int side, int ep) {
    int code = side == WHITE ? WHITE_PAWN : BLACK_PAWN;
    // A pawn able to take onto ep stands one rank behind it, beside it on a file: for White and ep
    // 0x54, behind is -16, so 0x45 and 0x43 are checked.
    int behind = -16 * side;
    return board->squares[ep + behind + 1]->type->code == code ||
           board->squares[ep + behind - 1]->type->code == code;
}

// Reads the board after make, so the mover is found on its to-square.
void Position::updateHashKey() {
    const Board* board = pg;
    const Position* before = parent;
    int from = moveFrom(lastMove);
    int to = realToSquare(moveTo(lastMove));
    const Piece* mover = board->squares[to];
    const u64* moverKeys = mover->type->keys;

    u64 key = before->hashKey ^ moverKeys[from] ^ moverKeys[to] ^ sideKey;
    // The parent's en-passant key leaves only if it had entered.
    if ((before->nodeFlags & EP_POSSIBLE) && before->epKeySquare != NO_SQUARE) key ^= epKeys[before->epKeySquare];
    if (nodeFlags & EP_POSSIBLE) {
        // epKeySquare remembers whether the key went in, so the next child removes exactly it.
        epKeySquare = pawnReadyOn(board, sideToMove, epSquare) ? epSquare : NO_SQUARE;
        if (epKeySquare != NO_SQUARE) key ^= epKeys[epKeySquare];
    }
    if (captured != &board->header) key ^= captured->type->keys[to];

    if (nodeFlags & SPECIAL_MOVE) {
        int kind = mover->type->kind;
        if (kind == KIND_PAWN) {
            const u64* victimKeys = captured->type->keys;
            // En passant: the victim's key was put in at to, so it is taken out there and removed
            // from the square behind.
            key ^= victimKeys[to - 16 * otherSide] ^ victimKeys[to];
        } else if (kind == KIND_KING) {
            int corner = to - from == 2 ? to + 1 : to - 2;
            int beside = to - from == 2 ? to - 1 : to + 1;
            const u64* rookKeys = board->squares[beside]->type->keys;
            key ^= rookKeys[corner] ^ rookKeys[beside];
        } else {
            // Promotion: the mover now has the promoted type, so its from-key is swapped for the
            // pawn's.
            key ^= moverKeys[from] ^ board->types[otherSide == WHITE ? WHITE_PAWN : BLACK_PAWN].keys[from];
        }
    }
    hashKey = key;
}
