// The middlegame preparation's set-up steps: material flags and bases, the
// balance, the piece scan and the pawn attacks.
#include <gtest/gtest.h>

#include "engine/eval/middlegame.h"
#include "engine/eval/weights.h"
#include "engine/position/bitboard.h"
#include "support/fixtures.h"
#include "support/middlegamesteps.h"

namespace {

using Middlegame = MiddlegameSteps;

constexpr int A1 = 0x00, B1 = 0x01, E1 = 0x04, A2 = 0x10, H2 = 0x17, B3 = 0x21, G3 = 0x26,
              D4 = 0x33, E4 = 0x34, D5 = 0x43, E5 = 0x44, E8 = 0x74;

struct BaseCase {
    const char* name;
    const char* fen;
    int queensOnBoard, fullMiddlegame, manyMen;
    int bases[CODE_COUNT];  // by code; the empty code's entry unread
};

constexpr int K = 14000;
const BaseCase BASE_CASES[] = {
    // Full middlegame: the middlegame values, both colours alike.
    {"start", nullptr, 1, 1, 1, {K, 720, 350, 247, 225, 52, 0, 52, 225, 247, 350, 720, K}},
    // Queen against rook: endgame values, +4 on White's knights (its queen)
    // and Black's bishops (its rook).
    {"queen against rook", "r3k3/pp6/8/8/8/8/8/3QK3 w - -", 1, 0, 0,
     {K, 992, 511, 323, 308, 84, 0, 84, 312, 319, 511, 992, K}},
    // A queen, but one side has a single piece: not a full middlegame.
    {"lone queen", "rn2k3/pppppppp/8/8/8/8/PPPPPPPP/3QK3 w - -", 1, 0, 0,
     {K, 992, 511, 323, 308, 84, 0, 84, 312, 319, 511, 992, K}},
    // Two rooks in all are enough; ten men on a side is not many.
    {"rooks one each", "r2qk3/pppppppp/8/8/8/8/PPPPPPP1/R2QK3 w - -", 1, 1, 0,
     {K, 720, 350, 247, 225, 52, 0, 52, 225, 247, 350, 720, K}},
    {"no queens", "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w - -", 0, 0, 0,
     {K, 992, 511, 323, 308, 84, 0, 84, 308, 323, 511, 992, K}},
};

TEST_F(Middlegame, MaterialFlagsAndBases) {
    for (const BaseCase& c : BASE_CASES) {
        Position& node = setupFen(c.fen);
        runStepsThrough(node, 2);
        const PreparedEval& prep = mainBoard.prepared;
        EXPECT_EQ(prep.queensOnBoard, c.queensOnBoard) << c.name;
        EXPECT_EQ(prep.fullMiddlegame, c.fullMiddlegame) << c.name;
        EXPECT_EQ(prep.manyMen, c.manyMen) << c.name;
        EXPECT_EQ(prep.passedPawnTable, c.queensOnBoard ? passedPawnMgQueens : passedPawnMg) << c.name;
        for (int code = 0; code < CODE_COUNT; code++)
            if (code != EMPTY_CODE) {
                EXPECT_EQ(mainBoard.types[code].psqBase, c.bases[code]) << c.name << " code " << code;
            }
    }
}

TEST_F(Middlegame, BalanceIncludesTheAdjustedBases) {
    // White's queen lifts its knight base to 312; Black's rook its bishop base
    // to 323, but the balance prices both sides at White's bases.
    Position& node = setupFen("r1b1k3/8/8/8/8/8/8/1N1QK3 w - -");
    MiddlegameContext ctx = runStepsThrough(node, 4);
    EXPECT_EQ(ctx.balance, 312 + 992 - 511 - 319);
    EXPECT_EQ(ctx.minorExchange, 2 * 312 - 511);
}

TEST_F(Middlegame, ScanSetsAndPawnAttacks) {
    Position& node = setupFen("4k3/3p4/8/4p3/3P4/8/P6P/RN1QKB2 w - -");
    runStepsThrough(node, 9);
    const PreparedEval& prep = mainBoard.prepared;
    EXPECT_EQ(prep.openFileCount, 4);  // b, c, f, g
    EXPECT_EQ(prep.rookOpenFileBonus, 0);
    EXPECT_EQ(prep.pawnFileSpan, 7);
    EXPECT_EQ(prep.whiteTopRank, 3);
    EXPECT_EQ(prep.blackBottomRank, 4);
    // a2 and h2 attack inward only.
    EXPECT_EQ(prep.pawnAttacks[0], bitsOf({B3, G3, 0x42, 0x44}));
    EXPECT_EQ(prep.pawnAttacks[1], bitsOf({0x33, 0x35, 0x52, 0x54}));
    EXPECT_EQ(prep.pawnShadow[0], prep.pawnAttacks[1]) << "the shadow pair is Black's first";
    EXPECT_EQ(prep.pawnShadow[1], prep.pawnAttacks[0]);
    EXPECT_EQ(prep.pawnsAndAttacks[0], prep.pawnAttacks[0] | bitsOf({A2, H2, D4}));
    // d4 and e5 attack each other.
    EXPECT_EQ(prep.unattackedPawns[0], bitsOf({A2, H2}));
    EXPECT_EQ(prep.unattackedPawns[1], bitsOf({0x63}));
    EXPECT_EQ(prep.pieceSets[0], bitsOf({A1, B1, 0x03, 0x05}));
    EXPECT_EQ(prep.pieceSets[1], 0u);
    EXPECT_EQ(prep.allMen, bitsOf({A1, B1, 0x03, E1, 0x05, E8}));
    EXPECT_EQ(prep.lineMen, bitsOf({A1, 0x03, E1, 0x05, E8})) << "knights are no line men";
    EXPECT_EQ(prep.centreMask, 0u) << "a queen but too little material";
}

TEST_F(Middlegame, NoPawnsLeavesTheFileRecordsAtRest) {
    Position& node = setupFen("4k3/8/8/8/8/8/8/RNBQK3 w - -");
    runStepsThrough(node, 7);
    const PreparedEval& prep = mainBoard.prepared;
    EXPECT_EQ(prep.openFileCount, 8);
    EXPECT_EQ(prep.pawnFileSpan, -9);
    EXPECT_EQ(prep.whiteTopRank, 0);
    EXPECT_EQ(prep.blackBottomRank, 7);
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(prep.pawnExtentLow[i].rear, 7);
        EXPECT_EQ(prep.pawnExtentLow[i].front, 0);
        EXPECT_EQ(prep.pawnExtentLow[i].passedFrom, 0);
        EXPECT_EQ(prep.pawnExtentHigh[i].rear, 0);
        EXPECT_EQ(prep.pawnExtentHigh[i].front, 7);
        EXPECT_EQ(prep.pawnExtentHigh[i].passedFrom, 7);
    }
}

TEST_F(Middlegame, ResetClearsPasserTablesAndSetsTheCentreMask) {
    Position& node = setupFen(nullptr);
    for (SideRecord* side : {&mainBoard.white, &mainBoard.black}) {
        side->passerSquares[0x33] = 5;
        side->passerSquares[0x3B] = 7;
        side->squareFlags[0x44] = PASSER_SQUARE;
    }
    runStepsThrough(node, 9);
    EXPECT_EQ(mainBoard.prepared.rookOpenFileBonus, 4) << "no open file";
    for (SideRecord* side : {&mainBoard.white, &mainBoard.black}) {
        for (int i = 0; i < 128; i++) {
            EXPECT_EQ(side->passerSquares[i], 0) << i;
            EXPECT_EQ(side->squareFlags[i], 0) << i;
        }
    }
    EXPECT_EQ(mainBoard.prepared.centreMask, bitsOf({D4, E4, D5, E5}));
}

}  // namespace

namespace {

TEST_F(Middlegame, SliderBlockersAndTotalBalance) {
    // The white knight on e4 is driven by d5, the black bishop on c6 stands
    // unguarded: neither blocks White's sliders; only the knight is left out
    // of Black's.
    Position& node = setupFen("4k3/8/2b5/3p4/4N3/8/8/4K3 w - -");
    MiddlegameContext ctx = runStepsThrough(node, 11);
    EXPECT_EQ(mainBoard.prepared.sliderBlockers[0], bitsOf({E1, E8, D5}));
    EXPECT_EQ(mainBoard.prepared.sliderBlockers[1], bitsOf({E1, E8, D5, 0x52}));
    EXPECT_EQ(ctx.totalBalance, 308 - 319 - 84);
    EXPECT_EQ(ctx.bishopMinusKnight, 319 - 308);
}

struct FactorCase {
    const char* name;
    const char* fen;
    int clock;
    int kingFactor;
    int lightMaterial;
    int centreWhite, centreBlack;
    int damping;  // with HALFMOVE_DAMPING set when positive
};

// Defaults: kingCentreQueens 8, kingCentreWeight 7, kingCentreLate 10.
TEST_F(Middlegame, KingFactorAndDamping) {
    const char* const rooksAndQueen = "3rk3/3pp3/8/8/8/8/3PP3/R2QK3 w - -";
    const FactorCase cases[] = {
        {"clock 1", rooksAndQueen, 1, 7, 0, E5, E5, 8},
        {"clock 50", rooksAndQueen, 50, 7, 0, E5, E5, 400},
        {"clock 110", rooksAndQueen, 110, 7, 0, E5, E5, 880},
        {"clock 0", rooksAndQueen, 0, 7, 0, E5, E5, 0},
        {"no pawns", "4k3/8/8/8/8/8/8/RNBQK3 w - -", 5, 7, 0, E5, E5, 0},
        {"rich full middlegame", nullptr, 5, -8, 0, E5, E5, 0},
        {"rooks only: light", "4k3/pppp4/8/8/8/8/PPPP4/R3K3 w - -", 2, 10, 1, 0x54, 0x34, 16},
        {"lone queens: light, halved", "3qk3/pppp4/8/8/8/8/PPPP4/3QK3 w - -", 0, 5, 1, 0x54, 0x34, 0},
    };
    for (const FactorCase& c : cases) {
        Position& node = setupFen(c.fen);
        node.halfmoveClock = c.clock;
        node.stateFlags |= HALFMOVE_DAMPING;
        MiddlegameContext ctx = runStepsThrough(node, 12);
        EXPECT_EQ(ctx.kingFactor, c.kingFactor) << c.name;
        EXPECT_EQ(mainBoard.lightMaterial, c.lightMaterial) << c.name;
        EXPECT_EQ(ctx.kingCentreBase[0], c.centreWhite) << c.name;
        EXPECT_EQ(ctx.kingCentreBase[1], c.centreBlack) << c.name;
        EXPECT_EQ(mainBoard.halfmoveDamping, c.damping) << c.name;
        EXPECT_EQ((node.stateFlags & HALFMOVE_DAMPING) != 0, c.damping > 0) << c.name;
    }
}

}  // namespace
