// The middlegame preparation's own steps: open files, material flags and
// bases, the lone-bishop colours, the balance, the resets, the piece scan and
// the pawn attacks.
#include "engine/eval/middlegame.h"

#include <algorithm>

#include "engine/eval/kinghome.h"
#include "engine/eval/kingzones.h"
#include "engine/eval/material.h"
#include "engine/eval/pawnfiles.h"
#include "engine/eval/pawnreach.h"
#include "engine/eval/squarepass.h"
#include "engine/eval/xrays.h"
#include "engine/control/settings.h"
#include "engine/eval/prepared.h"
#include "engine/eval/weights.h"
#include "engine/position/bitboard.h"
#include "engine/position/board.h"
#include "engine/position/position.h"

// A file is open when neither side has a pawn on it; pawnsOnFile is indexed by file + 1, so
// entries 1 to 8 are read.
void countOpenFiles(Board* board) {
    int open = 0;
    for (int file = 0; file < 8; file++)
        if (board->white.pawnsOnFile[file + 1] == 0 && board->black.pawnsOnFile[file + 1] == 0) open++;
    board->prepared.openFileCount = open;
}

void setPsqBasesFromValues(Board* board, bool middlegameValues) {
    // Read once: every king code, Black's too, takes this middlegame value in either phase.
    int kingBase = board->types[WHITE_KING].mgValue;
    for (int code = 0; code < CODE_COUNT; code++) {
        PieceType* type = &board->types[code];
        if (code == EMPTY_CODE) continue;
        // White codes lie above EMPTY_CODE and a Black code c reads the type at CODE_COUNT - 1 -
        // c, so a Black type copies White's values.
        const PieceType* white = &board->types[code > EMPTY_CODE ? code : CODE_COUNT - 1 - code];
        if (type->kind == KIND_KING) type->psqBase = kingBase;
        else if (middlegameValues) type->psqBase = white->mgValue;
        else type->psqBase = white->egValue;
    }
}

void setMaterialFlagsAndBases(Board* board) {
    PreparedEval* prep = &board->prepared;
    // Later steps set these only in some positions (lightMaterial in setKingFactorAndDamping, the
    // other two in prepareMaterialTerms), so each preparation clears them first.
    board->lightMaterial = 0;
    prep->drawClass = 0;
    prep->oppositeBishops = 0;
    int whiteQueens = countOf(board, WHITE, KIND_QUEEN), blackQueens = countOf(board, BLACK, KIND_QUEEN);
    int rooks = countOfBoth(board, KIND_ROOK);
    int whitePieces = piecesOf(board, WHITE), blackPieces = piecesOf(board, BLACK);
    prep->queensOnBoard = whiteQueens + blackQueens > 0;
    // Example: one queen on the board, one rook each and two pieces each by piecesOf make a full
    // middlegame; a single rook in all does not.
    prep->fullMiddlegame = prep->queensOnBoard && rooks >= 2 && whitePieces >= 2 && blackPieces >= 2;
    // Each side needs pawns plus pieces of at least 11: 8 pawns and 3 pieces pass, 7 and 3 fail.
    prep->manyMen = countOf(board, WHITE, KIND_PAWN) + whitePieces >= 11 &&
                    countOf(board, BLACK, KIND_PAWN) + blackPieces >= 11;
    prep->passedPawnTable = prep->queensOnBoard ? passedPawnMgQueens : passedPawnMg;

    // A full middlegame keeps middlegame bases unadjusted and leaves here; any other position
    // takes endgame bases and the raises below.
    setPsqBasesFromValues(board, prep->fullMiddlegame);
    if (prep->fullMiddlegame) return;
    for (int colour : {WHITE, BLACK}) {
        // Each raise is 4 on that side's own type only: a White queen lifts White's knight base, a
        // Black rook Black's bishop base.
        if (countOf(board, colour, KIND_QUEEN) > 0) board->types[typeCode(colour, KIND_KNIGHT)].psqBase += 4;
        if (countOf(board, colour, KIND_ROOK) > 0) board->types[typeCode(colour, KIND_BISHOP)].psqBase += 4;
    }
}

// Board::pieces indices of a side's first bishop record, [0] White, [1] Black;
// the second follows it.
constexpr int FIRST_BISHOP_RECORD[2] = {27, 4};

// 0 when file plus rank is even, as on a1, and 1 when odd, as on h1.
static int squareColour(int square) { return (fileOf(square) + rankOf(square)) & 1; }

// The colour of a side's first bishop record when it stands on its square,
// else of its second; when neither does (both captured or never placed), of
// the bishop in the side's list, a promoted one in a pawn's record. A bishop
// the preparation entry counts as lost still stands, so the records decide
// between it and the other one, alike for both colours.
static int loneBishopColour(const Board* board, int colour) {
    const Piece* first = &board->pieces[FIRST_BISHOP_RECORD[sideIndex(colour)]];
    // A record counts as standing only when the board's entry at its square points back to it.
    for (const Piece* record : {first, first + 1})
        if (board->squares[record->square] == record) return squareColour(record->square);
    for (const Piece* piece = board->sides[colour + 1]->sentinel.next; piece != &board->header; piece = piece->next)
        if (piece->type->kind == KIND_BISHOP) return squareColour(piece->square);
    return -1;
}

void findLoneBishopColours(Board* board, MiddlegameContext* ctx) {
    // Only a side with exactly one bishop gets a square colour; no bishop or two give -1.
    for (int colour : {WHITE, BLACK})
        ctx->bishopColour[sideIndex(colour)] =
            countOf(board, colour, KIND_BISHOP) == 1 ? loneBishopColour(board, colour) : -1;
}

void formBalance(Board* board, MiddlegameContext* ctx) {
    int balance = 0;
    // Pawns and kings are left out; each count difference is weighted by White's base for both
    // sides, so the bases must be set first.
    for (int kind = KIND_KNIGHT; kind <= KIND_QUEEN; kind++) {
        int code = typeCode(WHITE, kind);
        balance += (countOf(board, WHITE, kind) - countOf(board, BLACK, kind)) * board->types[code].psqBase;
    }
    ctx->balance = balance;
    // With a knight base of 300 and a rook base of 500 this is 100; scaleOrAddOpenFileTerm adds
    // its term when White's piece balance reaches it, as one extra knight (300) does.
    ctx->minorExchange = 2 * board->types[WHITE_KNIGHT].psqBase - board->types[WHITE_ROOK].psqBase;
}

void resetPawnRecords(Board* board, MiddlegameContext* ctx) {
    PreparedEval* prep = &board->prepared;
    // Later steps build these up by min, max or adding, so they start from their empty values
    // here; any pawn of either side replaces the top and bottom ranks below.
    resetPawnExtents(prep);
    prep->whiteTopRank = 0;
    prep->blackBottomRank = 7;
    for (SideRecord* side : {&board->white, &board->black}) {
        for (i16& entry : side->passerSquares) entry = 0;
        for (u8& flags : side->squareFlags) flags = 0;
    }
    int queens = countOfBoth(board, KIND_QUEEN);
    bool rich = queens > 0 && board->nonPawnMaterial >= richMaterialThreshold;
    // d4, e4, d5 and e5, set only with a queen on the board and nonPawnMaterial at least
    // richMaterialThreshold.
    prep->centreMask = rich ? bit88[0x33] | bit88[0x34] | bit88[0x43] | bit88[0x44] : 0;
    ctx->lowestPawnFile = 8;
    ctx->highestPawnFile = -1;
}

constexpr int LINE_ATTACK_BITS = 1 | 2 | 4 | 8;

void scanPieces(Board* board, MiddlegameContext* ctx, bool pawnsInAllMen) {
    PreparedEval* prep = &board->prepared;
    for (int colour : {WHITE, BLACK}) {
        int side = sideIndex(colour);
        for (Piece* piece = board->sides[colour + 1]->sentinel.next; piece != &board->header; piece = piece->next) {
            int square = piece->square, kind = piece->type->kind;
            u64 bit = bit88[square];
            if (kind == KIND_PAWN) {
                int rank = rankOf(square), file = fileOf(square);
                // Starts as all the side's pawns; formPawnAttacks removes those that enemy pawns
                // attack.
                prep->unattackedPawns[side] |= bit;
                addPawnToExtents(prep, colour, rank, file);
                if (colour == WHITE && rank > prep->whiteTopRank) prep->whiteTopRank = rank;
                if (colour == BLACK && rank < prep->blackBottomRank) prep->blackBottomRank = rank;
                if (file < ctx->lowestPawnFile) ctx->lowestPawnFile = file;
                if (file > ctx->highestPawnFile) ctx->highestPawnFile = file;
                if (pawnsInAllMen) prep->allMen |= bit;
                continue;
            }
            // Kings stay out of pieceSets but enter allMen; pawns enter allMen only with
            // pawnsInAllMen, which prepareMiddlegame leaves false.
            if (kind != KIND_KING) prep->pieceSets[side] |= bit;
            prep->allMen |= bit;
            if (piece->type->attackBits & LINE_ATTACK_BITS) prep->lineMen |= bit;
        }
    }
}

// One bit per square, eight per rank: file a is bit 0 of each byte, file h bit 7.
constexpr u64 FILE_A = 0x0101010101010101ULL;
constexpr u64 FILE_H = FILE_A << 7;

void formPawnAttacks(Board* board, MiddlegameContext* ctx) {
    PreparedEval* prep = &board->prepared;
    u64 white = prep->unattackedPawns[0], black = prep->unattackedPawns[1];
    // A White pawn on b2 (bit 9) attacks a3 by << 7 (bit 16) and c3 by << 9 (bit 18); the masks
    // stop a2 << 7 landing on h2.
    u64 whiteAttacks = ((white & ~FILE_A) << 7) | ((white & ~FILE_H) << 9);
    u64 blackAttacks = ((black & ~FILE_A) >> 9) | ((black & ~FILE_H) >> 7);
    prep->pawnAttacks[0] = whiteAttacks;
    prep->pawnAttacks[1] = blackAttacks;
    prep->pawnShadow[0] = blackAttacks;  // the shadow pair is Black's first
    prep->pawnShadow[1] = whiteAttacks;
    // white and black were copied before the narrowing below, so these hold every pawn.
    prep->pawnsAndAttacks[0] = white | whiteAttacks;
    prep->pawnsAndAttacks[1] = black | blackAttacks;
    prep->unattackedPawns[0] &= ~blackAttacks;
    prep->unattackedPawns[1] &= ~whiteAttacks;
    // Pawns on the b and g files give 6 - 1 = 5; pawns on one file only give 0; with no pawns the
    // limits stay 8 and -1, giving -9.
    prep->pawnFileSpan = ctx->highestPawnFile - ctx->lowestPawnFile;
}

void setRookOpenFileBonus(Board* board, int bonus) {
    // Only with at most three open files; finalSum adds it to each rook on a file with no pawns.
    board->prepared.rookOpenFileBonus = board->prepared.openFileCount <= 3 ? bonus : 0;
}

// Blockers of one side's sliders: every man but the enemy's pieces that its
// pawns do not guard or that the side's pawns attack, and but the side's own
// pieces that enemy pawns attack.
void formSliderBlockers(Board* board, MiddlegameContext* ctx) {
    PreparedEval* prep = &board->prepared;
    for (int side : {0, 1}) {
        int enemy = 1 - side;
        u64 loose = prep->pieceSets[enemy] & (~prep->pawnAttacks[enemy] | prep->pawnAttacks[side]);
        u64 driven = prep->pieceSets[side] & prep->pawnAttacks[enemy];
        prep->sliderBlockers[side] = prep->occupancy & ~loose & ~driven;
    }
    // totalBalance is formed here, not as a step of its own.
    formTotalBalance(board, ctx);
}

void formTotalBalance(Board* board, MiddlegameContext* ctx) {
    // Each side's pawns count at its own colour's pawn base; the pieces in balance count at
    // White's.
    ctx->totalBalance = ctx->balance + countOf(board, WHITE, KIND_PAWN) * board->types[WHITE_PAWN].psqBase -
                        countOf(board, BLACK, KIND_PAWN) * board->types[BLACK_PAWN].psqBase;
    ctx->bishopMinusKnight = board->types[WHITE_BISHOP].psqBase - board->types[WHITE_KNIGHT].psqBase;
}

constexpr int E4 = 0x34, E5 = 0x44, E6 = 0x54;

void setKingFactorAndDamping(Board* board, MiddlegameContext* ctx, int* stateFlags, int halfmoveClock) {
    const PreparedEval* prep = &board->prepared;
    ctx->kingCentreBase[0] = ctx->kingCentreBase[1] = E5;
    bool queens = prep->queensOnBoard;
    bool rich = board->nonPawnMaterial >= richMaterialThreshold;
    // A side is settled without a queen or with piecesOf at 1.
    auto settled = [&](int colour) { return countOf(board, colour, KIND_QUEEN) == 0 || piecesOf(board, colour) == 1; };
    if (prep->fullMiddlegame) {
        ctx->kingFactor = -kingCentreQueens;
    } else if (!rich && settled(WHITE) && settled(BLACK)) {
        ctx->kingFactor = queens ? kingCentreLate / 2 : kingCentreLate;
        // setFilePenalties, run next, doubles its rook weight while this is set.
        board->lightMaterial = 1;
        // Each king's centre moves one rank toward the enemy: e6 for White, e4 for Black.
        ctx->kingCentreBase[0] = E6;
        ctx->kingCentreBase[1] = E4;
    } else {
        ctx->kingFactor = kingCentreWeight;
    }

    *stateFlags &= ~HALFMOVE_DAMPING;
    int pawns = countOfBoth(board, KIND_PAWN);
    // No damping with a clock of 0, without pawns, or in a full middlegame with queens and
    // material at least richMaterialThreshold; the flag cleared above stays off.
    if (halfmoveClock < 1 || (prep->fullMiddlegame && queens && rich) || pawns == 0) {
        board->halfmoveDamping = 0;
        return;
    }
    // Example: weightPercent[6] at 100 and a clock of 10 give 100 * 80 / 100 = 80.
    board->halfmoveDamping = settings.weightPercent[6] * (8 * halfmoveClock) / 100;
    *stateFlags |= HALFMOVE_DAMPING;
}

void applyDrawScalingSetting(Board* board) {
    // Runs after prepareMaterialTerms sets drawClass, so a zero setting cancels the draw scaling
    // in scaleOrAddOpenFileTerm.
    if (settings.materialDrawScaling == 0) board->prepared.drawClass = 0;
}

void setEvalBase() { evalBase.store(randomOffset + 1, std::memory_order_relaxed); }

void scalePreparation(Board* board, MiddlegameContext* ctx, int f) {
    PreparedEval* prep = &board->prepared;
    ctx->baseScore = scale64(ctx->baseScore, f);
    for (int row = 0; row < 3; row++) {
        for (int file = 0; file < 8; file++) {
            prep->isolatedPawnPenalty[row][file] = (i16)scale64(prep->isolatedPawnPenalty[row][file], f);
            prep->isolatedFilePenalty[row][file] = (i16)scale64(prep->isolatedFilePenalty[row][file], f);
        }
    }
    for (int code = 0; code < CODE_COUNT; code++) {
        if (code == EMPTY_CODE) continue;
        PieceType* type = &board->types[code];
        if (type->kind != KIND_KING) type->psqBase = scale64(type->psqBase, f);
        for (int square = 0; square < PSQ_SQUARES; square++)
            if (onBoard(square)) type->psq[square] = (i16)scale64(type->psq[square], f);
    }
}

// The factor falls with the clock toward the fifty-move point and would turn
// negative past it; it stops at 0 there, so no value changes sign.
void scaleOrAddOpenFileTerm(Board* board, MiddlegameContext* ctx, int stateFlags, int halfmoveClock) {
    const PreparedEval* prep = &board->prepared;
    bool damping = stateFlags & HALFMOVE_DAMPING;
    int pawns = countOfBoth(board, KIND_PAWN);
    // Scaling replaces the open-file term; it applies with any draw class, or with halfmove
    // damping and at most ten pawns.
    if (prep->drawClass != 0 || (damping && pawns <= 10)) {
        int f = 64;
        // Example with damping, at most three pieces in all and a clock of 20: (80 * 34 + 150) /
        // 100 = 28, or with opposite bishops (80 * 17 + 150) / 100 = 15.
        if (damping && piecesOf(board, WHITE) + piecesOf(board, BLACK) <= 3) {
            int k = prep->oppositeBishops ? 17 : 34;
            f = std::max(((100 - halfmoveClock) * k + 150) / 100, 0);
        }
        // A draw class caps a factor above 17: class 2 at 17, any other class at 39; f = 64
        // becomes 39 under class 1, while 15 stays 15.
        if (prep->drawClass != 0 && f > 17) f = prep->drawClass == 2 ? 17 : std::min(f, 39);
        scalePreparation(board, ctx, f);
        return;
    }
    // Only with one to three open files: 12 for the side whose piece balance reaches
    // minorExchange.
    if (prep->openFileCount < 1 || prep->openFileCount > 3) return;
    if (ctx->balance >= ctx->minorExchange) ctx->baseScore += 12;
    if (ctx->balance <= -ctx->minorExchange) ctx->baseScore -= 12;
}

// A pawn with no own pawn on either neighbouring file: the loss counted for it.
int isolationLoss(const Board* board, const Piece* pawn) {
    const SideRecord* side = board->sides[pawn->colour + 1];
    int file = fileOf(pawn->square), row = pawn->colour + 1;
    // Entries file and file + 2 are the neighbouring files, file + 1 the pawn's own.
    if (side->pawnsOnFile[file] != 0 || side->pawnsOnFile[file + 2] != 0) return 0;
    if (side->pawnsOnFile[file + 1] == 1) return board->prepared.isolatedPawnPenalty[row][file];
    // Each pawn of a doubled isolated pair loses half, so the pair loses the whole penalty.
    return board->prepared.isolatedFilePenalty[row][file] / 2;  // toward zero
}

// Every man's psq from the final tables and bases; a rook takes White's rook
// base and, on a file without pawns, the open-file bonus. The isolation loss
// counts in the score but stays out of the man's psq. Every record's type copy
// is refreshed, placed or not, so that the copies always match the bases.
int finalSum(Board* board, const MiddlegameContext* ctx) {
    int sum = ctx->baseScore;
    int rookBase = board->types[WHITE_ROOK].psqBase;
    for (int colour : {WHITE, BLACK}) {
        for (Piece* piece = board->sides[colour + 1]->sentinel.next; piece != &board->header; piece = piece->next) {
            const PieceType* type = piece->type;
            int square = piece->square, file = fileOf(square);
            int value = type->psq[square] + (type->kind == KIND_ROOK ? rookBase : type->psqBase);
            if (type->kind == KIND_ROOK && board->white.pawnsOnFile[file + 1] == 0 &&
                board->black.pawnsOnFile[file + 1] == 0)
                value += board->prepared.rookOpenFileBonus;
            piece->psq = value;
            int loss = type->kind == KIND_PAWN ? isolationLoss(board, piece) : 0;
            // colour is +1 for White and -1 for Black, so Black's men subtract.
            sum += colour * (value - loss);
        }
    }
    for (Piece& record : board->pieces) setPieceType(&record, record.type);
    return sum;
}

void formKingZones(Board* board, [[maybe_unused]] MiddlegameContext* ctx) { prepareKingZones(board); }

void runSquarePass(Board* board, MiddlegameContext* ctx, int stateFlags) { passOverSquares(board, ctx, stateFlags); }

void formPawnChainsAndKingPawns(Board* board, MiddlegameContext* ctx) {
    chargePawnChains(board, ctx);
    addKingsNextToPawns(board);
}

void chargeKingShield(Board* board, MiddlegameContext* ctx, int stateFlags) {
    chargeShieldAndCastling(board, ctx, stateFlags);
}

constexpr int TRAPPED_PIECE_MG = 130;

int prepareMiddlegame(Board* board, int* stateFlags, int halfmoveClock) {
    MiddlegameContext ctx{};
    countOpenFiles(board);
    setMaterialFlagsAndBases(board);
    findLoneBishopColours(board, &ctx);
    formBalance(board, &ctx);
    resetPawnRecords(board, &ctx);
    scanPieces(board, &ctx);
    formPawnAttacks(board, &ctx);
    // Reads the extents scanPieces filled and the passedPawnTable chosen in
    // setMaterialFlagsAndBases.
    writePassedSpans(board);
    setRookOpenFileBonus(board);
    formPawnReach(board);
    formSliderBlockers(board, &ctx);
    setKingFactorAndDamping(board, &ctx, stateFlags, halfmoveClock);
    setFilePenalties(board);
    // drawClass and oppositeBishops set here are read by chargeHoles, applyDrawScalingSetting and
    // scaleOrAddOpenFileTerm below.
    prepareMaterialTerms(board, &ctx, *stateFlags);
    formKingZones(board, &ctx);
    addLineXrays(board);
    chargeHoles(board, &ctx);
    formBackRankSpans(board, &ctx);
    applyDrawScalingSetting(board);
    runSquarePass(board, &ctx, *stateFlags);
    formPawnChainsAndKingPawns(board, &ctx);
    penaliseTrappedPieces(board, TRAPPED_PIECE_MG);
    chargeKingShield(board, &ctx, *stateFlags);
    setEvalBase();
    // Comes after every term is charged, so the scaling reaches every table and base that finalSum
    // reads.
    scaleOrAddOpenFileTerm(board, &ctx, *stateFlags, halfmoveClock);
    return finalSum(board, &ctx);
}
