// The square pass of the middlegame preparation and the kings next to pawns:
// each item checked on the entries it writes, as the change that one step
// makes or as the difference between two passes that differ in one feature.
#include <gtest/gtest.h>

#include "engine/eval/prepared.h"
#include "engine/eval/terms.h"
#include "engine/eval/weights.h"
#include "engine/position/board.h"
#include "support/fixtures.h"
#include "support/middlegamesteps.h"

namespace {

using SquarePass = MiddlegameSteps;

constexpr int A1 = 0x00, B1 = 0x01, C2 = 0x12, D2 = 0x13, E3 = 0x24, E4 = 0x34, A4 = 0x30, D4 = 0x33, A5 = 0x40,
              E5 = 0x44, A6 = 0x50, E6 = 0x54, F6 = 0x55, A7 = 0x60, H8 = 0x77;

StepOutcome squarePass(const char* fen, const StepTweak& tweak = nullptr) {
    return runLastStep(setupFen(fen), 20, tweak);
}

// Knights lose e on a back rank and e again on a rim file, e 8 while either
// side may castle and 17 otherwise. Without pawns and king homes nothing else
// of the pass reaches the knight tables. The rook on h1 keeps the right.
TEST_F(SquarePass, KnightsOnTheRim) {
    const char* const noRight = "r3k3/8/8/8/8/8/8/R3K2R w - -";
    const char* const right = "r3k3/8/8/8/8/8/8/R3K2R w K -";
    struct Case {
        const char* fen;
        int square;
        int loss;
    };
    const Case cases[] = {
        {noRight, A1, 34}, {noRight, B1, 17}, {noRight, A4, 17}, {noRight, H8, 34},
        {noRight, D4, 0},  {right, A1, 16},   {right, B1, 8},    {right, A4, 8},
    };
    for (const Case& c : cases) {
        StepOutcome pass = squarePass(c.fen);
        ASSERT_EQ(pass.before.kingZoneSquare[0], NO_SQUARE) << c.fen;
        EXPECT_EQ(pass.change(WHITE_KNIGHT, c.square), -c.loss) << c.fen << " square " << c.square;
        EXPECT_EQ(pass.change(BLACK_KNIGHT, c.square), -c.loss) << c.fen << " square " << c.square;
    }
}

// A rook on the seventh rank gains while the enemy king stays on its back rank.
TEST_F(SquarePass, RookOnTheSeventh) {
    struct Case {
        const char* fen;
        int code;
        int rank;
        int gain;
    };
    const Case cases[] = {
        {"7k/8/8/8/8/8/8/R3K3 w - -", WHITE_ROOK, 6, 24},
        {"8/6k1/8/8/8/8/8/R3K3 w - -", WHITE_ROOK, 6, 0},
        {"r3k3/8/8/8/8/8/8/6K1 w - -", BLACK_ROOK, 1, 24},
        {"r3k3/8/8/8/8/8/6K1/8 w - -", BLACK_ROOK, 1, 0},
    };
    for (const Case& c : cases) {
        StepOutcome pass = squarePass(c.fen);
        for (int file = 0; file < 8; file++)
            EXPECT_EQ(pass.change(c.code, c.rank * 16 + file), c.gain) << c.fen << " file " << file;
        EXPECT_EQ(pass.change(c.code, (7 - c.rank) * 16), 0) << c.fen;
    }
}

// A white passer on e6 with no black pawn on the d, e and f files: the flag,
// the black king's block value in front of it, and its loss outside the
// pawn's square. Without the pawn the king tables differ only by what the
// pawn itself adds.
TEST_F(SquarePass, PasserOnE6) {
    StepOutcome with = squarePass("4k3/8/4P3/8/8/8/8/4K3 w - -");
    const SideRecord whiteSide = mainBoard.white;
    int pr = with.after.passedPawnTable[5], blockValue = (pr * 25 + 32) >> 6;
    StepOutcome without = squarePass("4k3/8/8/8/8/8/8/4K3 w - -");
    auto blackKing = [&](int square) { return with.entry(BLACK_KING, square) - without.entry(BLACK_KING, square); };
    auto whiteKing = [&](int square) { return with.entry(WHITE_KING, square) - without.entry(WHITE_KING, square); };

    EXPECT_NE(whiteSide.squareFlags[E6] & PASSER_SQUARE, 0);
    EXPECT_NE(whiteSide.squareFlags[E6 + 16] & PASSER_SQUARE, 0);
    EXPECT_EQ(whiteSide.squareFlags[E5] & PASSER_SQUARE, 0) << "behind the pawn";
    EXPECT_NE(mainBoard.white.squareFlags[E6] & PASSER_SQUARE, 0) << "without the pawn e6 is still a passer square";
    for (int square : {0x63, 0x64, 0x65, 0x73, 0x74, 0x75}) {
        EXPECT_EQ(blackKing(square), blockValue) << "in front, square " << square;
        EXPECT_EQ(whiteKing(square), passerKingWeight) << "in front, square " << square;
    }
    // Inside the square: at most two files off and at most one rank behind.
    for (int square : {0x52, 0x56, E5, 0x42, 0x76, 0x72})
        EXPECT_EQ(blackKing(square), 0) << "inside, square " << square;
    for (int square : {A1, E3, 0x51, 0x57, 0x71, H8})
        EXPECT_EQ(blackKing(square), -pawnKingWeight) << "outside, square " << square;
    // A black knight on e7 blocks it, and stands where no white pawn can drive it (19).
    EXPECT_EQ(with.entry(BLACK_KNIGHT, E6 + 16) - without.entry(BLACK_KNIGHT, E6 + 16), blockValue + 19);
}

// Black's passer squares carry the flag from the fifth rank down.
TEST_F(SquarePass, BlackPasserFlags) {
    squarePass("4k3/8/8/8/4p3/8/8/4K3 w - -");
    EXPECT_NE(mainBoard.black.squareFlags[E3] & PASSER_SQUARE, 0);
    EXPECT_NE(mainBoard.black.squareFlags[D4 + 16] & PASSER_SQUARE, 0) << "d5, the fifth rank";
    EXPECT_EQ(mainBoard.black.squareFlags[D4 + 32] & PASSER_SQUARE, 0) << "d6";
    EXPECT_EQ(mainBoard.black.squareFlags[E5] & PASSER_SQUARE, 0) << "behind the pawn";
}

// A side's only bishop: its pawns belong on the other colour. White's f1
// bishop stands on a light square; Black has none. The pass is compared with
// one that knows no lone bishop.
TEST_F(SquarePass, LoneBishopColours) {
    const char* const white = "4k3/8/8/8/8/8/8/4KB2 w - -";
    StepOutcome lone = squarePass(white);
    StepOutcome none = squarePass(white, [](MiddlegameContext* ctx, Board*) { ctx->bishopColour[0] = -1; });
    struct Case {
        int square;
        int white, black;
    };
    const Case cases[] = {
        {C2, -4, 1},    // light
        {D2, 3, 0},     // dark
        {0x65, -4, 1},  // f7, light
        {0x66, 3, 0},   // g7, dark
        {0x20, 0, 0},   // a3: the rim files take nothing
        {0x57, 0, 0},   // h6
        {B1, 0, 0},     // nor the back ranks
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lone.entry(WHITE_PAWN, c.square) - none.entry(WHITE_PAWN, c.square), c.white) << c.square;
        EXPECT_EQ(lone.entry(BLACK_PAWN, c.square) - none.entry(BLACK_PAWN, c.square), c.black) << c.square;
    }

    // Black's only bishop, on a dark square: -4 and +1 on its colour, +4 and -1 on the other.
    const char* const black = "4kb2/8/8/8/8/8/8/4K3 w - -";
    StepOutcome blackLone = squarePass(black);
    StepOutcome blackNone = squarePass(black, [](MiddlegameContext* ctx, Board*) { ctx->bishopColour[1] = -1; });
    EXPECT_EQ(blackLone.entry(BLACK_PAWN, D2) - blackNone.entry(BLACK_PAWN, D2), -4);
    EXPECT_EQ(blackLone.entry(WHITE_PAWN, D2) - blackNone.entry(WHITE_PAWN, D2), 1);
    EXPECT_EQ(blackLone.entry(BLACK_PAWN, C2) - blackNone.entry(BLACK_PAWN, C2), 4);
    EXPECT_EQ(blackLone.entry(WHITE_PAWN, C2) - blackNone.entry(WHITE_PAWN, C2), -1);
}

// A pawn facing an enemy pawn or its guard gains 3, unless the material is
// drawish; the fixture's own material is (knight against bishop).
TEST_F(SquarePass, RamsOnlyWithoutDrawClass) {
    const char* const fen = "4kb1r/ppppp3/8/8/8/8/PPPPP3/4KN1R w - -";
    EXPECT_EQ(squarePass(fen).before.drawClass, 1);
    StepOutcome none = squarePass(fen);
    for (int drawClass : {0, 1, 2}) {
        StepOutcome pass =
            squarePass(fen, [&](MiddlegameContext*, Board* board) { board->prepared.drawClass = drawClass; });
        int gain = drawClass == 0 ? 3 : 0;
        EXPECT_EQ(pass.entry(WHITE_PAWN, E5) - none.entry(WHITE_PAWN, E5), gain) << "drawClass " << drawClass;
        EXPECT_EQ(pass.entry(BLACK_PAWN, E4) - none.entry(BLACK_PAWN, E4), gain) << "drawClass " << drawClass;
    }
}

// Without a queen a king gains beside a passer as the passer advances, and
// the enemy king beside any pawn worth something. With queens heavy, nothing.
TEST_F(SquarePass, KingsNextToAPasser) {
    StepOutcome light = runLastStep(setupFen("4k3/8/5P2/8/8/8/8/4K3 w - -"), 21);
    int worth = ((light.entry(WHITE_PAWN, F6) + mainBoard.types[WHITE_PAWN].psqBase) * kingPawnWeight + 32) >> 6;
    ASSERT_GE(worth, 1);
    for (int step : {-17, -16, -15, -1, 1, 15, 16, 17}) {
        EXPECT_EQ(light.change(WHITE_KING, F6 + step), 45) << "step " << step;
        EXPECT_EQ(light.change(BLACK_KING, F6 + step), worth) << "step " << step;
    }
    EXPECT_EQ(light.change(WHITE_KING, F6 + 2), 0);
    EXPECT_EQ(light.change(WHITE_KING, F6), 0);

    StepOutcome heavy = runLastStep(setupFen("rnbqkbnr/8/5P2/8/8/8/8/RNBQKBNR w - -"), 21);
    EXPECT_EQ(heavy.change(WHITE_KING, F6 + 16), 0);
    EXPECT_EQ(heavy.change(BLACK_KING, F6 + 16), 0);
}

// With queens heavy a passer square loses when the enemy has a pawn on its
// file; the rim files ask their one neighbour instead. The black pawn counts
// reach White's pawn table only through this term, so a pass with one
// file's count cleared shows the term alone.
TEST_F(SquarePass, PasserSquaresAgainstAnEnemyPawnOnTheFile) {
    struct Case {
        const char* name;
        const char* fen;
        int clearedFile;
        int loss[3];  // a5, a6, a7
    };
    const Case cases[] = {
        {"black b4 beside", "rnbqkbnr/8/8/P7/1p6/8/8/RNBQKBNR w - -", 1, {8, 24, 37}},
        {"black a3 behind", "rnbqkbnr/8/8/P7/8/p7/8/RNBQKBNR w - -", 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        StepOutcome counted = squarePass(c.fen);
        ASSERT_EQ(counted.before.pawnExtentLow[1].passedFrom, 4) << c.name;
        StepOutcome cleared = squarePass(
            c.fen, [&](MiddlegameContext*, Board* board) { board->black.pawnsOnFile[c.clearedFile + 1] = 0; });
        int squares[3] = {A5, A6, A7};
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(cleared.entry(WHITE_PAWN, squares[i]) - counted.entry(WHITE_PAWN, squares[i]), c.loss[i])
                << c.name << " square " << squares[i];
    }
}

}  // namespace
