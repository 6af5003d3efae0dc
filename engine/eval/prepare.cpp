// Position::prepare: the entry of every evaluation preparation. It clears the
// prepared area, mends castling rights, discounts a man that is lost on the
// spot, runs one body and turns the body's score into the node's eval.
#include "engine/eval/prepare.h"

#include "engine/control/settings.h"
#include "engine/eval/middlegame.h"
#include "engine/eval/saved.h"
#include "engine/eval/weights.h"
#include "engine/position/exchange.h"
#include "engine/position/position.h"

PrepareBodyHook prepareBodyHook = {};

static void setStandInBases(Board* board) {
    int kingBase = board->types[WHITE_KING].mgValue;
    for (int code = 0; code < CODE_COUNT; code++) {
        if (code == EMPTY_CODE) continue;
        PieceType* type = &board->types[code];
        const PieceType* white = &board->types[code > EMPTY_CODE ? code : CODE_COUNT - 1 - code];
        type->psqBase = type->kind == KIND_KING ? kingBase : white->egValue;
    }
}

// The stand-in's work once the bases are set.
static int finishStandIn(Board* board, int* stateFlags) {
    evalBase.store(randomOffset + 1, std::memory_order_relaxed);
    *stateFlags &= ~HALFMOVE_DAMPING;
    board->halfmoveDamping = 0;
    board->lightMaterial = 0;
    board->kingSquareMap = nullptr;

    int balance = 0;
    for (int colour : {WHITE, BLACK}) {
        for (Piece* piece = board->sides[colour + 1]->sentinel.next; piece != &board->header;
             piece = piece->next) {
            setPieceType(piece, piece->type);
            piece->psq = piece->type->psq[piece->square] + piece->type->psqBase;
            balance += colour * piece->psq;
        }
    }
    return balance;
}

int prepareEndgameStandIn(Board* board, int* stateFlags, [[maybe_unused]] int halfmoveClock,
                          [[maybe_unused]] int sideToMove) {
    setStandInBases(board);
    return finishStandIn(board, stateFlags);
}

static void recordForHook(const Board* board, int endgame) {
    prepareBodyHook.seenEndgame = endgame;
    prepareBodyHook.seenNonPawnMaterial = board->nonPawnMaterial;
    for (int code = 0; code < CODE_COUNT; code++) prepareBodyHook.seenCounts[code] = board->types[code].count;
}

// The hook's score and damping in place of the body's.
static int replaceByHook(Board* board, int* stateFlags) {
    *stateFlags &= ~HALFMOVE_DAMPING;
    board->halfmoveDamping = 0;
    if (prepareBodyHook.damping > 0) {
        *stateFlags |= HALFMOVE_DAMPING;
        board->halfmoveDamping = prepareBodyHook.damping;
    }
    return prepareBodyHook.score;
}

// The first piece of side's list that attacks square (list order decides).
static Piece* firstAttacker(Board* board, SideRecord* side, int square, u64 occupancy) {
    for (Piece* piece = side->sentinel.next; piece != &board->header; piece = piece->next)
        if (attacksFrom(piece->type->attackBits, piece->square, square, occupancy)) return piece;
    return nullptr;
}

// The opponent's man on the destination of the move that led here, when the
// side to move wins it: attacked by a cheaper piece, or attacked and undefended.
static Piece* findEnPriseVictim(Position* node) {
    Board* board = node->pg;
    int captured = node->captured != nullptr && node->captured != &board->header;
    if (!captured && !node->isSpecialMove()) return nullptr;
    // realToSquare folds only negative (under-promotion) to-bytes.
    int square = realToSquare(moveTo(node->lastMove));
    if (!onBoard(square)) return nullptr;
    Piece* victim = board->squares[square];
    if (victim->colour != node->otherSide || victim->type->kind == KIND_KING) return nullptr;

    Piece* attacker = firstAttacker(board, board->sides[node->sideToMove + 1], square, node->occupancy);
    if (attacker == nullptr) return nullptr;
    if (attacker->type->valueClass < victim->type->valueClass) return victim;
    Piece* defender = firstAttacker(board, board->sides[node->otherSide + 1], square, node->occupancy);
    return defender == nullptr ? victim : nullptr;
}

// Takes a lost victim off the counts for the body; returns what it took off
// Board::nonPawnMaterial, so that the same amount goes back.
static int discountVictim(Board* board, Piece* victim) {
    victim->type->count--;
    int material = victim->type->kind == KIND_PAWN ? 0 : victim->type->mgValue;
    board->nonPawnMaterial -= material;
    return material;
}

static void restoreVictim(Board* board, Piece* victim, int material) {
    victim->type->count++;
    board->nonPawnMaterial += material;
}

static int sideBias(const Board* board, int middlegame) {
    if (!middlegame) return 2;
    int queens = board->types[WHITE_QUEEN].count + board->types[BLACK_QUEEN].count;
    return queens > 0 && board->nonPawnMaterial >= richMaterialThreshold ? 7 : 3;
}

// Pulls v toward zero by the half-move damping and stores the amount that
// make takes out again, as seen from engineSide.
static int applyDamping(Position* node, int v) {
    Board* board = node->pg;
    int t = board->halfmoveDamping;
    if (v < 3 * t / 2) {
        t = v > -3 * t / 2 ? 2 * v / 3 : -t;
        board->halfmoveDamping = t;
    }
    v -= t;
    if (node->sideToMove != engineSide) board->halfmoveDamping = -t;
    return v;
}

void Position::prepare(int full) {
    Board* board = pg;

    // 1. Weights and the slot pool. Both weight sets are set at every full
    // preparation, so that endgame preparations inside the tree never read
    // weights left over from an earlier search.
    if (full) {
        setMiddlegameWeights(board);
        setEndgameWeights();
        releaseAllPrepared();
    }

    // 2. A clean prepared area.
    board->prepared = PreparedEval{};
    board->prepared.occupancy = occupancy;

    // 3. Castling rights whose rook has left its corner.
    updateCastlingRights();

    // 4 and 5. The body is chosen on the material before the en-prise
    // adjustment, which holds only while the body runs.
    int middlegame = board->nonPawnMaterial > middlegameThreshold;
    Piece* victim = findEnPriseVictim(this);
    int victimMaterial = victim ? discountVictim(board, victim) : 0;
    if (prepareBodyHook.active) recordForHook(board, !middlegame);
    int v = middlegame ? prepareMiddlegame(board, &stateFlags, halfmoveClock)
                       : prepareEndgameStandIn(board, &stateFlags, halfmoveClock, sideToMove);
    if (prepareBodyHook.active) v = replaceByHook(board, &stateFlags);
    if (victim) restoreVictim(board, victim, victimMaterial);

    // 6. Side bias against the engine's side, White's view.
    int bias = sideBias(board, middlegame);
    v = engineSide > 0 ? v - bias : v + bias;

    // 7. Futility margin base.
    int base = evalBase.load(std::memory_order_relaxed);
    marginBase.store(base - randomOffset - 10, std::memory_order_relaxed);

    // 8. The side to move's view, with half of evalBase for the side to move.
    if (sideToMove == BLACK) v = -v;
    v += base / 2;

    // 9. Half-move damping.
    if (stateFlags & HALFMOVE_DAMPING) v = applyDamping(this, v);

    // 10. Contempt.
    v += sideToMove == engineSide ? settings.contempt : -settings.contempt;
    eval = v;
}
