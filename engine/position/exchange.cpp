// Exchange, threat and attack tests. They share one attack rule and walk piece
// lists in list order (pawns to king), so the first hit decides.
#include "engine/position/exchange.h"

#include <algorithm>

#include "engine/eval/prepared.h"
#include "engine/position/bitboard.h"

constexpr u64 ALL_ONES = ~0ull;

int attacksFrom(int attackBits, int from, int to, u64 occupancy) {
    int bits = attackBits & attackVector[to - from];
    if (bits == 0) return 0;
    if (bits & SLIDER_ATTACK_BITS) return (squaresBetween(from, to) & occupancy) == 0;
    return 1;
}

Piece* firstAttacker(Board* board, SideRecord* side, int square, u64 occupancy) {
    for (Piece* piece = side->sentinel.next; piece != &board->header; piece = piece->next)
        if (attacksFrom(piece->type->attackBits, piece->square, square, occupancy)) return piece;
    return nullptr;
}

int Position::isSquareAttacked(int square, u64 occupancyAfter) {
    u64 occupied = occupancyAfter != 0 ? occupancyAfter : occupancy;
    const Board* board = pg;
    for (const Piece* piece = board->sides[otherSide + 1]->sentinel.next; piece != &board->header;
         piece = piece->next)
        if (attacksFrom(piece->typeCopy.attackBits, piece->square, square, occupied)) return 1;
    return 0;
}

int isLegalAfterMake(Position& parent, const Position& child) {
    int kingSquare = parent.pg->kings[parent.sideToMove + 1]->square;
    return !parent.isSquareAttacked(kingSquare, child.ownOccupancy | child.enemyOccupancy);
}

// ---- Exchange ----

// A slider joins only when the line to the target is clear, or when the first
// man on it attacks the target himself: then it waits until he has gone there.
static bool findBlocker(const Board* board, int from, int target, u64* blocker) {
    int step = stepTable[target - from];
    int square = from + step;
    while (square != target && board->squares[square] == &board->header) square += step;
    *blocker = ALL_ONES;
    if (square == target) return true;
    const Piece* first = board->squares[square];
    if (!(first->typeCopy.attackBits & attackVector[target - square])) return false;
    *blocker = bit88[square];
    return true;
}

// The men of one side that attack target, in list order, ended by NO_SQUARE;
// none when the last move has no square (a root straight from set-up).
static void gatherAttackers(const Board* board, const SideRecord* side, int target, ExchangeAttacker* out) {
    int count = 0;
    out[0].square = NO_SQUARE;
    if (!onBoard(target)) return;
    for (const Piece* piece = side->sentinel.next; piece != &board->header; piece = piece->next) {
        int from = piece->square;
        int bits = piece->typeCopy.attackBits;
        if (!(bits & attackVector[target - from])) continue;
        u64 blocker = ALL_ONES;
        if ((bits & SLIDER_ATTACK_BITS) && !findBlocker(board, from, target, &blocker)) continue;
        ENGINE_ASSERT(count < EXCHANGE_ATTACKERS, "bitboard");
        const i16* psq = piece->typeCopy.psq;
        out[count++] = {from, piece->psq, psq[target] - psq[from], bit88[from], blocker};
    }
    out[count].square = NO_SQUARE;
}

// The cheapest attacker still available whose blocker, if any, has gone to the
// target; the earliest of equal values. Null when none is left.
static const ExchangeAttacker* cheapestReady(const ExchangeAttacker* attacker, u64 available) {
    const ExchangeAttacker* best = nullptr;
    for (; attacker->square != NO_SQUARE; attacker++) {
        if (!(attacker->bit & available)) continue;
        if (attacker->blocker != ALL_ONES && (attacker->blocker & available)) continue;
        if (best == nullptr || attacker->value < best->value) best = attacker;
    }
    return best;
}

// The side to move captures on the last move's square, the opponent recaptures
// and so on, each side free to stop; the score stays inside [alpha, beta]
// except for a stand pat at or above beta.
int Position::exchangeSearch(int beta, int alpha, Move* firstCapture) {
    // 1. Stand pat.
    const int standPat = eval;
    if (standPat > alpha) {
        alpha = standPat;
        if (standPat >= beta) return standPat;
    }
    // 2. Futility: even the victim cannot lift the score near alpha.
    const Board* board = pg;
    const int target = realToSquare(moveTo(lastMove));
    const int victim = board->squares[target]->psq;
    if (evalBase.load(std::memory_order_relaxed) - standPat + alpha - victim >= 8) return alpha;
    // 3. Attackers of both sides.
    ExchangeAttacker attackers[2][EXCHANGE_ATTACKERS + 1];
    gatherAttackers(board, board->sides[sideToMove + 1], target, attackers[0]);
    gatherAttackers(board, board->sides[otherSide + 1], target, attackers[1]);
    // 4. Captures in turn, the cheapest first; cur[i] is the score after capture i.
    int cur[2 * EXCHANGE_ATTACKERS + 2];
    cur[0] = standPat + victim;
    u64 available = ALL_ONES;
    int first = NO_SQUARE;
    int ply = 0;
    for (;; ply++) {
        const ExchangeAttacker* capturer = cheapestReady(attackers[ply & 1], available);
        if (capturer == nullptr) break;
        if (ply == 0) first = capturer->square;
        cur[ply + 1] = cur[ply];
        if ((ply & 1) == 0) {
            cur[ply] += capturer->gain;
            if (cur[ply] < beta) {
                beta = cur[ply];
                if (beta <= alpha) return alpha;
            }
            cur[ply + 1] -= capturer->value;
        } else {
            cur[ply] -= capturer->gain;
            if (cur[ply] > alpha) {
                alpha = cur[ply];
                if (firstCapture != nullptr) *firstCapture = moveOf(first, target);
                if (cur[ply] >= beta) return beta;
            }
            cur[ply + 1] += capturer->value;
        }
        available &= ~capturer->bit;
    }
    // 5. The last capture stands.
    int last = ply > 0 ? cur[ply - 1] : standPat;
    if (last <= alpha) return alpha;
    if (firstCapture != nullptr) *firstCapture = moveOf(first, target);
    return std::min(last, beta);
}

// ---- Threats ----

// A pawn threatens the more valuable of its two targets above the limit (any
// piece but a pawn, or only the king for a check), else its promotion square.
static int whitePawnTarget(const Board* board, int square, int threshold) {
    int left = board->squares[square + 15]->typeCopy.code;
    int right = board->squares[square + 17]->typeCopy.code;
    int limit = threshold == 11 ? BLACK_KING : BLACK_KNIGHT;
    if (left <= limit) return right < left ? square + 17 : square + 15;
    if (right <= limit) return square + 17;
    if (rankOf(square) == 6 && board->squares[square + 16] == &board->header) return square + 16;
    return NO_SQUARE;
}

static int blackPawnTarget(const Board* board, int square, int threshold) {
    int left = board->squares[square - 15]->typeCopy.code;
    int right = board->squares[square - 17]->typeCopy.code;
    int limit = threshold == 11 ? WHITE_KING : WHITE_KNIGHT;
    if (left >= limit) return left < right ? square - 17 : square - 15;
    if (right >= limit) return square - 17;
    if (rankOf(square) == 1 && board->squares[square - 16] == &board->header) return square - 16;
    return NO_SQUARE;
}

static bool isDefended(const Board* board, const Piece* man, u64 occupancy) {
    for (const Piece* piece = board->sides[man->typeCopy.colour + 1]->sentinel.next; piece != &board->header;
         piece = piece->next)
        if (attacksFrom(piece->typeCopy.attackBits, piece->square, man->square, occupancy)) return true;
    return false;
}

// The piece's own square is never read: square is where it stands or would
// stand. A pawn on its last rank threatens as the queen it has become.
int findThreatTarget(int square, const Piece* piece, u64 occupancy, int threshold) {
    const Board* board = piece->board;
    const PieceType* type = &piece->typeCopy;
    if (type->code == WHITE_PAWN) {
        if (rankOf(square) != 7) return whitePawnTarget(board, square, threshold);
        type = &board->types[WHITE_QUEEN];
    } else if (type->code == BLACK_PAWN) {
        if (rankOf(square) != 0) return blackPawnTarget(board, square, threshold);
        type = &board->types[BLACK_QUEEN];
    }
    if (threshold == 6) threshold = type->valueClass;
    // Lists end with the king and their classes do not rise toward the head,
    // so walking back from the king meets the valuable men first.
    const SideRecord* enemySide = board->sides[-type->colour + 1];
    for (const Piece* enemy = board->kings[-type->colour + 1];
         enemy != &enemySide->sentinel && enemy->typeCopy.valueClass > threshold; enemy = enemy->prev) {
        if (!attacksFrom(type->attackBits, square, enemy->square, occupancy)) continue;
        if (enemy->typeCopy.valueClass > type->valueClass) return enemy->square;
        if (!isDefended(board, enemy, occupancy)) return enemy->square;
    }
    return NO_SQUARE;
}

// ---- Move safety ----

// Cheap pre-test: only when the man that moved last (or the one it took) lines
// up with the destination is the exchange played out on a scratch child.
int Position::isMoveSafe(Move move) {
    const Board* board = pg;
    int lastTarget = realToSquare(moveTo(lastMove));
    int target = realToSquare(moveTo(move));
    int bits = board->squares[lastTarget]->typeCopy.attackBits;
    if (captured != nullptr && captured != &board->header) bits |= captured->typeCopy.attackBits;
    if (!(bits & attackVector[target - lastTarget])) return 1;
    Position child(pg);
    makeMove(move, &child);
    int standard = std::max(child.eval, -eval - 7);
    int result = child.exchangeSearch(standard + 1, standard, nullptr);
    child.unmakeMove();
    return result <= standard ? 1 : 0;
}
