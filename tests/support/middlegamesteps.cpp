// Middlegame preparation tests' set-up: the entry's preamble and the steps.
#include "support/middlegamesteps.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <vector>

#include "engine/control/settings.h"
#include "engine/eval/material.h"
#include "engine/eval/middlegame.h"
#include "engine/eval/pawnfiles.h"
#include "engine/eval/pawnreach.h"
#include "engine/eval/xrays.h"
#include "engine/eval/weights.h"
#include "engine/position/bitboard.h"
#include "support/fixtures.h"

// Starts each test from ensureEngineReady and the default settings, so no earlier test's settings
// carry over.
void MiddlegameSteps::SetUp() {
    ensureEngineReady();
    settings = defaultSettings;
}

// Puts the default settings back before the weights are set again on mainBoard.
void MiddlegameSteps::TearDown() {
    settings = defaultSettings;
    setMiddlegameWeights(&mainBoard);
    setEndgameWeights();
}

// The prepared area is cleared by value-initialisation and only then given the node's occupancy,
// so no value from an earlier node or test survives into the steps.
void readyForBody(Position& node) {
    Board* board = node.pg;
    setMiddlegameWeights(board);
    setEndgameWeights();
    board->prepared = PreparedEval{};
    board->prepared.occupancy = node.occupancy;
    node.updateCastlingRights();
}

// One step of the body; false for a step number it does not have.
static bool runStep(Position& node, MiddlegameContext* ctx, int step) {
    Board* board = node.pg;
    // Step numbers are the order in which runStepsThrough calls them; any number outside 1..25
    // falls to the default so the caller can fail the test.
    switch (step) {
    case 1: countOpenFiles(board); return true;
    case 2: setMaterialFlagsAndBases(board); return true;
    case 3: findLoneBishopColours(board, ctx); return true;
    case 4: formBalance(board, ctx); return true;
    case 5: resetPawnRecords(board, ctx); return true;
    case 6: scanPieces(board, ctx); return true;
    case 7: formPawnAttacks(board, ctx); return true;
    case 8: writePassedSpans(board); return true;
    case 9: setRookOpenFileBonus(board); return true;
    case 10: formPawnReach(board); return true;
    case 11: formSliderBlockers(board, ctx); return true;
    case 12: setKingFactorAndDamping(board, ctx, &node.stateFlags, node.halfmoveClock); return true;
    case 13: setFilePenalties(board); return true;
    case 14: prepareMaterialTerms(board, ctx, node.stateFlags); return true;
    case 15: formKingZones(board, ctx); return true;
    case 16: addLineXrays(board); return true;
    case 17: chargeHoles(board, ctx); return true;
    case 18: formBackRankSpans(board, ctx); return true;
    case 19: applyDrawScalingSetting(board); return true;
    case 20: runSquarePass(board, ctx, node.stateFlags); return true;
    case 21: formPawnChainsAndKingPawns(board, ctx); return true;
    case 22: penaliseTrappedPieces(board, 130); return true;
    case 23: chargeKingShield(board, ctx, node.stateFlags); return true;
    case 24: setEvalBase(); return true;
    case 25: scaleOrAddOpenFileTerm(board, ctx, node.stateFlags, node.halfmoveClock); return true;
    default: return false;
    }
}

// Each run starts from a zeroed context. A lastStep of 0 runs readyForBody alone; a lastStep past
// 25 adds one failure for each missing step, but every step up to 25 still runs.
MiddlegameContext runStepsThrough(Position& node, int lastStep) {
    readyForBody(node);
    MiddlegameContext ctx{};
    for (int step = 1; step <= lastStep; step++)
        if (!runStep(node, &ctx, step)) ADD_FAILURE() << "step " << step << " is not built";
    return ctx;
}

// PSQ_ROW_OF_CODE picks the table row for the piece code; the square is a 0x88 index into that
// row.
int StepOutcome::entry(int code, int square) const { return after.psqTables[PSQ_ROW_OF_CODE[code]][square]; }

// For example, an entry of 10 before the step and 14 after it gives 4; an entry the step lowered
// gives a negative change.
int StepOutcome::change(int code, int square) const {
    return entry(code, square) - before.psqTables[PSQ_ROW_OF_CODE[code]][square];
}

// The before snapshot is taken after the tweak, so change() shows what the last step did alone.
// For lastStep 1, runStepsThrough(node, 0) does only readyForBody.
StepOutcome runLastStep(Position& node, int lastStep, const StepTweak& tweak) {
    StepOutcome outcome{};
    outcome.ctx = runStepsThrough(node, lastStep - 1);
    if (tweak) tweak(&outcome.ctx, node.pg);
    outcome.before = node.pg->prepared;
    if (!runStep(node, &outcome.ctx, lastStep)) ADD_FAILURE() << "step " << lastStep << " is not built";
    outcome.after = node.pg->prepared;
    return outcome;
}

int runMiddlegameBody(Position& node) {
    readyForBody(node);
    return prepareMiddlegame(node.pg, &node.stateFlags, node.halfmoveClock);
}

// All 128 0x88 indices are scanned, off-board ones included, and a zero cell is treated as empty.
std::vector<PasserCell> passerCells(const SideRecord& side) {
    std::vector<PasserCell> cells;
    for (int i = 0; i < 128; i++)
        if (side.passerSquares[i] != 0) cells.push_back({i, side.passerSquares[i]});
    return cells;
}

// Only letters change case; digits and other characters pass through toupper and tolower
// unchanged.
static std::string swapCase(std::string text) {
    for (char& c : text) c = std::isupper((unsigned char)c) ? (char)std::tolower((unsigned char)c) : (char)std::toupper((unsigned char)c);
    return text;
}

// For example, "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1" gives "r3k3/8/8/8/8/8/8/4K3 b q - 0 1".
std::string mirrorFen(const std::string& fen) {
    std::istringstream in(fen);
    std::string placement, side, rights, rest;
    in >> placement >> side >> rights;
    // rest keeps its leading space, which is why no separator is added before it at the end.
    std::getline(in, rest);
    std::vector<std::string> ranks;
    std::istringstream rows(placement);
    for (std::string row; std::getline(rows, row, '/');) ranks.insert(ranks.begin(), swapCase(row));
    std::string mirrored;
    for (const std::string& row : ranks) mirrored += (mirrored.empty() ? "" : "/") + row;
    std::string castling = rights == "-" ? rights : swapCase(rights);
    // Any side field other than "w" becomes "w".
    return mirrored + " " + (side == "w" ? "b" : "w") + " " + castling + rest;
}

// Each 0x88 square is looked up in bit88 and ORed in, so a square given twice sets its bit once.
u64 bitsOf(std::initializer_list<int> squares) {
    u64 bits = 0;
    for (int square : squares) bits |= bit88[square];
    return bits;
}

int resumFromTables(const Board* board) {
    int sum = 0;
    // Every rook, of either colour, is valued at White's rook base.
    int rookBase = board->types[WHITE_ROOK].psqBase;
    for (int square = 0; square < 128; square++) {
        // The off-board half of the 0x88 range holds no man.
        if (!onBoard(square)) continue;
        const Piece* piece = board->squares[square];
        // A colour of 0 marks an empty square; any other colour multiplies the value at 429,
        // giving the sum's sign.
        if (piece->colour == 0) continue;
        const PieceType* type = piece->type;
        int value = type->psq[square] + (type->kind == KIND_ROOK ? rookBase : type->psqBase);
        int file = fileOf(square);
        // The bonus needs both sides' pawn counts at index file + 1 to be zero.
        if (type->kind == KIND_ROOK && board->white.pawnsOnFile[file + 1] == 0 &&
            board->black.pawnsOnFile[file + 1] == 0)
            value += board->prepared.rookOpenFileBonus;
        if (type->kind == KIND_PAWN) value -= isolationLoss(board, piece);
        sum += piece->colour * value;
    }
    return sum;
}
