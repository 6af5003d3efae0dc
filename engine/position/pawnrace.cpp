// King-and-pawn draw recognition: marks a node in which the side with a
// single pawn cannot win (defending king in front of the pawn, a rook's pawn
// with the king in the corner area, or with a bishop of the wrong colour).
#include "engine/control/settings.h"
#include "engine/position/position.h"

// The first man of the given kind in side's list, or null. Found by kind, not
// by place: an under-promoted pawn record keeps its place at the list's head.
static const Piece* findByKind(const Board* board, const SideRecord* side, int kind) {
    for (const Piece* piece = side->sentinel.next; piece != &board->header; piece = piece->next)
        if (piece->type->kind == kind) return piece;
    return nullptr;
}

// Rook's-pawn tests on the distance dist = (defender king - pawn) * colour.
static bool rookFileVerdict(const Board* board, int colour, int pawn, int dist) {
    int file = fileOf(pawn);
    if ((file != 0 && file != 7) || dist < 14) return false;
    int defender = board->kings[1 - colour]->square;
    int attacker = board->kings[1 + colour]->square;
    int nearFile = file == 0 ? 1 : 6;
    int thirdFile = file == 0 ? 2 : 5;
    if (fileOf(defender) == file || fileOf(defender) == nearFile) return true;
    return board->nonPawnMaterial == 0 && fileOf(defender) == thirdFile && fileOf(attacker) == file &&
           (attacker - pawn) * colour > 0;
}

// The bishop case: the bishop misses the promotion square's colour, the
// defending king is on the last rank or nearer to it than the attacking king,
// and draw recognition is on.
static bool wrongBishop(const Board* board, int colour, int pawn) {
    const Piece* bishop = findByKind(board, board->sides[1 + colour], KIND_BISHOP);
    if (bishop == nullptr || settings.drawRecognition == 0) return false;
    int q = bishop->square;
    if (((fileOf(pawn) + q + rankOf(q)) & 1) != (colour > 0 ? 0 : 1)) return false;
    int defender = board->kings[1 - colour]->square;
    int attacker = board->kings[1 + colour]->square;
    int lastRank = colour > 0 ? 7 : 0;
    return rankOf(defender) == lastRank || (rankOf(defender) - rankOf(attacker)) * colour > 0;
}

// Whether colour, with exactly one pawn, cannot win (before the king test).
static bool cannotWin(const Board* board, int colour) {
    int pawnCode = EMPTY_CODE + colour;
    int enemyPawnCode = EMPTY_CODE - colour;
    if (board->types[pawnCode].count != 1) return false;
    const Piece* pawnPiece = findByKind(board, board->sides[1 + colour], KIND_PAWN);
    if (pawnPiece == nullptr) return false;
    int pawn = pawnPiece->square;

    // 1. A pawn attacked by an enemy pawn may still be won.
    if (board->squares[pawn + 15 * colour]->type->code == enemyPawnCode ||
        board->squares[pawn + 17 * colour]->type->code == enemyPawnCode)
        return false;

    int defender = board->kings[1 - colour]->square;
    int dist = (defender - pawn) * colour;
    int lastRank = colour > 0 ? 7 : 0;

    // 2. With pieces only the rook's-pawn cases count, with a wrong bishop.
    if (board->nonPawnMaterial != 0)
        return wrongBishop(board, colour, pawn) && rookFileVerdict(board, colour, pawn, dist);

    // 3. The defending king straight in front of the pawn.
    if (dist == 16 && rankOf(defender) != lastRank) return true;
    if (dist == 32 && rankOf(defender) != lastRank && board->types[enemyPawnCode].count == 0) return true;

    // 4. Rook's pawns.
    return rookFileVerdict(board, colour, pawn, dist);
}

void Position::detectPawnRace() {
    // The verdicts expect a quiet node: no mark while the side to move is in check.
    for (int colour : {WHITE, BLACK}) {
        if (!cannotWin(pg, colour)) continue;
        if (isSquareAttacked(pg->kings[1 + sideToMove]->square, occupancy)) continue;
        stateFlags |= colour == WHITE ? WHITE_CANNOT_WIN : BLACK_CANNOT_WIN;
    }
}
