// Whole-board consistency checks.
#include "engine/position/boardcheck.h"

#include <cstdio>

#include "engine/position/bitboard.h"
#include "engine/position/position.h"

// Each thread formats into its own buffer. A returned message stays valid only until that thread's
// next fault call, and snprintf cuts it at 159 characters.
static thread_local char faultText[160];

// Returns -1 for the header, the array index for a piece record, and -2 for anything else, such as
// offBoard, a sentinel or another Board's record.
static int recordIndex(const Board* board, const Piece* piece) {
    if (piece == &board->header) return -1;
    if (piece >= board->pieces && piece < board->pieces + PIECE_RECORDS) return (int)(piece - board->pieces);
    return -2;
}

template <typename... Args>
static const char* fault(const char* format, Args... args) {
    std::snprintf(faultText, sizeof faultText, format, args...);
    return faultText;
}

// Totals counted from the lists.
struct ListTotals {
    int counts[CODE_COUNT];
    int pawns[2][10];  // [0] White, [1] Black, by file + 1
    int men;
    int material;      // non-pawn material, kings' values cancelled
};

// Checks each link and record while adding into totals, which the walks of both sides share.
static const char* walkList(const Board* board, const SideRecord* side, int colour, ListTotals* totals) {
    const Piece* previous = &side->sentinel;
    for (const Piece* piece = side->sentinel.next; piece != &board->header; piece = piece->next) {
        int index = recordIndex(board, piece);
        // The men total spans both walks, so more than 33 men means a list loops or strays; this
        // check stops the walk before it runs forever.
        if (totals->men > PIECE_RECORDS) return "a piece list does not end at the header";
        if (piece->prev != previous) return fault("broken prev link at record %d", index);
        if (piece->colour != colour || piece->type->colour != colour)
            return fault("record %d in the wrong list", index);
        if (!onBoard(piece->square) || board->squares[piece->square] != piece)
            return fault("record %d not on its square %d", index, piece->square);
        // Only the snapshot's code is compared, which catches a type pointer changed without
        // refreshing typeCopy.
        if (piece->typeCopy.code != piece->type->code) return fault("stale type copy at record %d", index);
        totals->counts[piece->type->code]++;
        totals->men++;
        if (piece->type->kind == KIND_PAWN)
            totals->pawns[colour == WHITE ? 0 : 1][fileOf(piece->square) + 1]++;
        else
            totals->material += piece->type->mgValue;
        previous = piece;
    }
    return nullptr;
}

const char* findBoardFault(const Board* board) {
    ListTotals totals = {};
    // The walks add every non-pawn mgValue, kings included. Starting at minus two king values
    // (14000 each in the templates) leaves only the knights, bishops, rooks and queens.
    totals.material = -2 * board->types[WHITE_KING].mgValue;
    if (const char* f = walkList(board, &board->white, WHITE, &totals)) return f;
    if (const char* f = walkList(board, &board->black, BLACK, &totals)) return f;
    int occupied = 0;
    // Counting occupied real squares catches a man that stands on the board but is missing from
    // its list.
    for (int square = 0; square < 128; square++)
        if (onBoard(square) && board->squares[square] != &board->header) occupied++;
    if (occupied != totals.men) return fault("%d occupied squares, %d listed men", occupied, totals.men);
    if (totals.men != board->menCount) return fault("menCount %d, counted %d", board->menCount, totals.men);
    if (totals.material != board->nonPawnMaterial)
        return fault("nonPawnMaterial %d, counted %d", board->nonPawnMaterial, totals.material);
    for (int code = 0; code < CODE_COUNT; code++)
        if (code != EMPTY_CODE && totals.counts[code] != board->types[code].count)
            return fault("count of code %d is %d, counted %d", code, board->types[code].count, totals.counts[code]);
    // All ten entries are compared, so the two guard files must stay at zero.
    for (int file = 0; file < 10; file++)
        if (totals.pawns[0][file] != board->white.pawnsOnFile[file] ||
            totals.pawns[1][file] != board->black.pawnsOnFile[file])
            return fault("pawnsOnFile index %d disagrees", file);
    return nullptr;
}

const char* findNodeFault(const Position* node) {
    const Board* board = node->pg;
    if (const char* f = findBoardFault(board)) return f;
    // The other side must be the negated side to move, and ownSide must be the side record in slot
    // sideToMove + 1.
    if (node->otherSide != -node->sideToMove || node->ownSide != board->sides[node->sideToMove + 1])
        return "side fields disagree";
    u64 own = 0, enemy = 0, ownPawns = 0, enemyPawns = 0;
    // The 0x88 indices 0..119 cover every real square, and bit88 maps each one to its bitboard
    // bit.
    for (int square = 0; square < 120; square++) {
        const Piece* piece = board->squares[square];
        if (!onBoard(square) || piece == &board->header) continue;
        bool mine = piece->colour == node->sideToMove;
        (mine ? own : enemy) |= bit88[square];
        if (piece->type->kind == KIND_PAWN) (mine ? ownPawns : enemyPawns) |= bit88[square];
    }
    if (own != node->ownOccupancy) return "ownOccupancy disagrees with the board";
    if (enemy != node->enemyOccupancy) return "enemyOccupancy disagrees with the board";
    if (ownPawns != node->ownPawns) return "ownPawns disagrees with the board";
    if (enemyPawns != node->enemyPawns) return "enemyPawns disagrees with the board";
    if (!node->isTerminal() && node->occupancy != (own | enemy)) return "occupancy disagrees with the board";
    return nullptr;
}
