// Material patterns, castling loss, bishop pair, king homes and region maps.
#include "engine/eval/material.h"

#include <algorithm>
#include <cstdlib>

#include "engine/eval/terms.h"
#include "engine/eval/weights.h"
#include "engine/position/board.h"
#include "engine/position/position.h"

namespace {

constexpr int B1 = 0x01, G1 = 0x06, B8 = 0x71, G8 = 0x76;

// Builds a square-to-region table on 0x88 squares, where a square is 16 × rank + file. With
// corners set, each square on ranks 1–2 or 7–8 and files a–c or f–h maps to b1, g1, b8 or g8. For
// example c2 (0x12) maps to b1, and f7 (0x65) maps to B8 + 5 = g8. The d and e files keep their
// own square.
constexpr std::array<u8, 128> regionMap(bool corners) {
    std::array<u8, 128> map{};
    for (int square = 0; square < 128; square++) {
        int rank = rankOf(square), file = fileOf(square);
        int corner = square;
        if (corners && (rank <= 1 || rank >= 6) && (file <= 2 || file >= 5))
            corner = (rank <= 1 ? B1 : B8) + (file <= 2 ? 0 : G1 - B1);
        // Off-board indices map to themselves, so lookups on any of the 128 indices stay in range.
        map[square] = (u8)(onBoard(square) ? corner : square);
    }
    return map;
}

}  // namespace

constinit const std::array<u8, 128> identityRegions = regionMap(false);
constinit const std::array<u8, 128> castledCornerRegions = regionMap(true);

namespace {

// The "84" of the patterns is a fixed measure, not the pawn's value.
constexpr int PATTERN_PAWN = 84;

}  // namespace

// For a side with fewer than two pawns, when the totals stay within the bishop-minus-knight gap
// and the bishop's value, it moves two thirds of the total beyond 84 per pawn out of the base
// score. For example, total 300 with one white pawn gives d = 2 × 216 / 3 = 144. That is taken off
// baseScore and put on the white pawn's psqBase. With no pawns, draw class 2 is set instead.
void lastPawnPatterns(Board* board, MiddlegameContext* ctx, int whitePawns, int blackPawns, bool singlePawnDraws) {
    int total = ctx->totalBalance, balance = ctx->balance;
    int bishop = board->types[WHITE_BISHOP].psqBase;
    int gap = ctx->bishopMinusKnight;  // B - N
    if (whitePawns < 2 && total >= -gap && balance <= bishop) {
        int d = 2 * (total - PATTERN_PAWN * whitePawns) / 3;
        ctx->baseScore -= d;
        if (whitePawns == 1) board->types[WHITE_PAWN].psqBase += d;
        else board->prepared.drawClass = 2;
    }
    // The mirror of the White case uses the opposite signs, so d is positive when Black's total is
    // ahead.
    if (blackPawns < 2 && total <= gap && balance >= -bishop) {
        int d = -2 * (total + PATTERN_PAWN * blackPawns) / 3;
        ctx->baseScore += d;
        if (blackPawns == 1) board->types[BLACK_PAWN].psqBase += d;
        else board->prepared.drawClass = 2;
    }
    // A single pawn against a small edge in pieces: Black's case first, and
    // it settles the question for both.
    if (!singlePawnDraws) return;
    if (blackPawns == 1 && total <= 0 && balance >= -gap) board->prepared.drawClass = 2;
    else if (whitePawns == 1 && total >= 0 && balance <= gap) board->prepared.drawClass = 2;
}

void oppositeBishopPattern(Board* board, const MiddlegameContext* ctx, int whitePawns, int blackPawns, int loneSpan,
                           int maxPawns) {
    PreparedEval* prep = &board->prepared;
    // The pattern needs bishop colours that sum to exactly 1, no white knight and an even balance.
    if (ctx->bishopColour[0] + ctx->bishopColour[1] != 1 || countOf(board, WHITE, KIND_KNIGHT) != 0 ||
        ctx->balance != 0)
        return;
    prep->oppositeBishops = 1;
    // oppositeBishops is set before this return, so the flag is recorded even when an earlier
    // pattern already chose draw class 2.
    if (prep->drawClass == 2) return;
    if (piecesOf(board, WHITE) == 1) {
        prep->drawClass = prep->pawnFileSpan <= loneSpan ? 2 : 1;
    } else if (whitePawns <= maxPawns && blackPawns <= maxPawns && std::abs(whitePawns - blackPawns) <= 1) {
        prep->drawClass = prep->pawnFileSpan <= 2 ? 2 : 1;
    }
}

void wrongBishopPattern(Board* board, const MiddlegameContext* ctx, int colour) {
    int side = sideIndex(colour), pawns = countOf(board, colour, KIND_PAWN);
    int bishopColour = ctx->bishopColour[side];
    // This only runs when the side has exactly one piece, the enemy has none, the side has a known
    // bishop colour and at least one pawn.
    if (piecesOf(board, colour) != 1 || piecesOf(board, -colour) != 0 || bishopColour < 0 || pawns < 1) return;
    const SideRecord* record = board->sides[colour + 1];
    int cornerA = colour == WHITE ? 0 : 1;  // the colour of the a-file promotion square
    // Draw class 2 is set only when every pawn stands on the a-file or the h-file and the bishop
    // colour matches the one tested for that file.
    if ((record->pawnsOnFile[1] == pawns && bishopColour == cornerA) ||
        (record->pawnsOnFile[8] == pawns && bishopColour == 1 - cornerA))
        board->prepared.drawClass = 2;
}

void addBishopPair(Board* board, MiddlegameContext* ctx, int bonus) {
    for (int colour : {WHITE, BLACK}) {
        if (countOf(board, colour, KIND_BISHOP) != 2) continue;
        board->types[typeCode(colour, KIND_BISHOP)].psqBase += bonus;
        // White's bonus lowers baseScore and Black's raises it, because the bonus is multiplied by
        // the colour.
        ctx->baseScore -= colour * bonus;
    }
}

namespace {

void queenAgainstRookPattern(Board* board, int whitePawns, int blackPawns) {
    if (piecesOf(board, WHITE) != 1 || piecesOf(board, BLACK) != 1) return;
    bool whiteQueen = countOf(board, WHITE, KIND_QUEEN) == 1, blackQueen = countOf(board, BLACK, KIND_QUEEN) == 1;
    bool whiteRook = countOf(board, WHITE, KIND_ROOK) == 1, blackRook = countOf(board, BLACK, KIND_ROOK) == 1;
    // Queen against rook is drawish only when the queen side has no pawns and the rook side has
    // some.
    if ((whiteQueen && blackRook && whitePawns == 0 && blackPawns > 0) ||
        (blackQueen && whiteRook && blackPawns == 0 && whitePawns > 0))
        board->prepared.drawClass = 2;
}

void materialPatterns(Board* board, MiddlegameContext* ctx) {
    PreparedEval* prep = &board->prepared;
    int whitePawns = countOf(board, WHITE, KIND_PAWN), blackPawns = countOf(board, BLACK, KIND_PAWN);
    // lastPawnPatterns runs first because the opposite-bishop pattern returns early on an existing
    // draw class 2. The later terms raise the class with max and never lower a 2.
    lastPawnPatterns(board, ctx, whitePawns, blackPawns, true);
    oppositeBishopPattern(board, ctx, whitePawns, blackPawns, 5, 4);
    wrongBishopPattern(board, ctx, WHITE);
    wrongBishopPattern(board, ctx, BLACK);
    queenAgainstRookPattern(board, whitePawns, blackPawns);
    int gap = ctx->bishopMinusKnight;
    if (ctx->balance >= -gap && ctx->balance <= gap && prep->pawnFileSpan <= 4 && std::abs(whitePawns - blackPawns) <= 1)
        prep->drawClass = std::max(prep->drawClass, 1);
    // A side may keep two pawns and still count as drawish, but only one once its balance passes
    // the minor exchange.
    int whiteMost = ctx->balance > ctx->minorExchange ? 1 : 2;
    int blackMost = ctx->balance < -ctx->minorExchange ? 1 : 2;
    if (whitePawns <= whiteMost && blackPawns <= blackMost) prep->drawClass = std::max(prep->drawClass, 1);
}

void bishopPair(Board* board, MiddlegameContext* ctx) {
    const PreparedEval* prep = &board->prepared;
    // The pair is worth 23 in a heavy position with queens on and 41 otherwise.
    bool heavy = prep->queensOnBoard && board->nonPawnMaterial >= richMaterialThreshold && prep->fullMiddlegame;
    addBishopPair(board, ctx, heavy ? 23 : 41);
}

// The king's home: its square, or the castled square while it may still
// castle short, drawn into the castled corner of its own side it stands in.
int kingHome(const Board* board, int colour, int stateFlags) {
    bool shortRight = stateFlags & (colour == WHITE ? CASTLE_WK : CASTLE_BK);
    // A kept short-castling right puts the home on g1 or g8, which the corner map leaves
    // unchanged. A king on c2 is drawn to b1, while one on e1 stays on e1.
    int home = shortRight ? (colour == WHITE ? G1 : G8) : board->kings[colour + 1]->square;
    bool ownCorner = colour == WHITE ? rankOf(home) <= 1 : rankOf(home) >= 6;
    return ownCorner ? castledCornerRegions[home] : home;
}

}  // namespace

void prepareMaterialTerms(Board* board, MiddlegameContext* ctx, int stateFlags) {
    PreparedEval* prep = &board->prepared;
    // baseScore is reset here, since the pattern and bishop-pair terms only add to it.
    ctx->baseScore = 0;
    if (!prep->queensOnBoard || board->nonPawnMaterial < richMaterialThreshold) materialPatterns(board, ctx);

    // Castling loss is zero in light material, where chargeShieldAndCastling returns before
    // reading it.
    ctx->castlingLoss = board->lightMaterial ? 0 : prep->fullMiddlegame ? castlingLossHeavy : castlingLossLight;
    bishopPair(board, ctx);

    bool homes = board->nonPawnMaterial > kingHomeMaterial;
    // NO_SQUARE here turns off the king-home, shield, castling and king-zone terms in kinghome.cpp
    // and kingzones.cpp.
    for (int colour : {WHITE, BLACK})
        prep->kingZoneSquare[sideIndex(colour)] = homes ? kingHome(board, colour, stateFlags) : NO_SQUARE;

    // Light material leaves no king-square map. Otherwise, with queens on, the king's corner
    // squares collapse into one region.
    if (board->lightMaterial) board->kingSquareMap = nullptr;
    else board->kingSquareMap = prep->queensOnBoard ? castledCornerRegions.data() : identityRegions.data();
}
