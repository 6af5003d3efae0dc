// King-home terms of the middlegame preparation: storm and cover around a
// home, enemy pieces near it, pawn chains, the shield and the castling
// adjustments. A pass with a home is compared with one whose home is cleared.
#include <gtest/gtest.h>

#include <string>

#include "engine/eval/prepared.h"
#include "engine/eval/terms.h"
#include "engine/eval/weights.h"
#include "engine/position/board.h"
#include "support/fixtures.h"
#include "support/middlegamesteps.h"

namespace {

using KingHome = MiddlegameSteps;

constexpr int A1 = 0x00, B1 = 0x01, E1 = 0x04, G1 = 0x06, H1 = 0x07, A2 = 0x10, F2 = 0x15, G2 = 0x16, H2 = 0x17,
              A3 = 0x20, F3 = 0x25, H3 = 0x27, G3 = 0x26, E4 = 0x34, G4 = 0x36, A7 = 0x60, H7 = 0x67, G7 = 0x66,
              B8 = 0x71, D8 = 0x73, E8 = 0x74, G8 = 0x76, H8 = 0x77;

// The square pass with one side's home set to home and without it; each
// entry's difference is what that home adds.
struct HomeDifference {
    StepOutcome with, without;
    int operator()(int code, int square) const { return with.entry(code, square) - without.entry(code, square); }
};

HomeDifference homeDifference(const char* fen, int colour, int home, const StepTweak& tweak = nullptr) {
    auto setHome = [&](int square) {
        return [&, square](MiddlegameContext* ctx, Board* board) {
            if (tweak) tweak(ctx, board);
            board->prepared.kingZoneSquare[sideIndex(colour)] = square;
        };
    };
    StepOutcome with = runLastStep(setupFen(fen), 20, setHome(home));
    StepOutcome without = runLastStep(setupFen(fen), 20, setHome(NO_SQUARE));
    return {with, without};
}

// Home g1 with white pawns on f2 and h2: from g2 a storming pawn gains next
// to them, much when queens are heavy and the men few; from f3, two steps
// out, only the left side gains, since file g is the home's own file.
TEST_F(KingHome, StormAroundACastledKing) {
    struct Case {
        const char* name;
        const char* fen;
        int nextToPawn;
        int h3;
    };
    const Case cases[] = {
        {"queens, not heavy", "3qk3/8/8/8/8/8/5P1P/3QK2R w K -", 27, 27},
        {"queens heavy, few men", "rnbqkbnr/8/8/8/8/8/5P1P/RNBQKBNR w KQkq -", 55, 55},
        {"queens heavy, many men", "rnbqkbnr/pppp4/8/8/8/8/PP3P1P/RNBQKBNR w KQkq -", 27, 27},
        // A black pawn already on f3 ends g2's writes after its left side.
        {"black pawn on f3", "3qk3/8/8/8/8/5p2/5P1P/3QK2R w K -", 27, 0},
    };
    for (const Case& c : cases) {
        HomeDifference home = homeDifference(c.fen, WHITE, G1);
        ASSERT_EQ(home.with.before.queensOnBoard, 1) << c.name;
        ASSERT_EQ(mainBoard.lightMaterial, 0) << c.name;
        EXPECT_EQ(home(BLACK_PAWN, F3), c.nextToPawn) << c.name;
        EXPECT_EQ(home(BLACK_PAWN, H3), c.h3) << c.name;
        EXPECT_EQ(home(BLACK_PAWN, E4), 10) << c.name << ": from f3 only";
        EXPECT_EQ(home(BLACK_PAWN, G4), 10) << c.name << ": from h3 only, f3's right side skipped";
    }
}

// The storm gate covers both sides' writes; pawn cover has only its own
// gate. A home on the second rank takes no storm from the first rank; a home
// on the third takes cover from the second.
TEST_F(KingHome, StormGateAndCoverGate) {
    const char* const fen = "3qk3/8/8/8/8/8/8/3QK2R w - -";
    HomeDifference second = homeDifference(fen, WHITE, G2);
    for (int file = 0; file < 8; file++) EXPECT_EQ(second(BLACK_PAWN, 0x10 + file), 0) << "file " << file;
    EXPECT_GT(second(BLACK_PAWN, F3), 0);

    HomeDifference third = homeDifference(fen, WHITE, G3);
    EXPECT_EQ(third(WHITE_PAWN, H1), pawnCoverWeight) << "from g2, below its right";
    EXPECT_EQ(third(BLACK_PAWN, H2), 0) << "no storm from the first rank";

    // From the g-file the right side is written even toward a home on the h-file.
    HomeDifference hFile = homeDifference(fen, WHITE, H3);
    EXPECT_EQ(hFile(BLACK_PAWN, H3 + 16), 10) << "h4, from g3";

    const std::string mirrored = mirrorFen(fen);
    HomeDifference black = homeDifference(mirrored.c_str(), BLACK, G7);
    for (int file = 0; file < 8; file++) EXPECT_EQ(black(WHITE_PAWN, 0x60 + file), 0) << "file " << file;
    EXPECT_GT(black(WHITE_PAWN, F3 + 0x30), 0) << "f6";
}

// Enemy pieces near a home: the file distance is taken modulo 8, so a home
// on b1 reaches the h-file; Black's gate reads the closeness the other way,
// so a home on b8 does not.
TEST_F(KingHome, AttackersNear) {
    const char* const fen = "3qk3/8/8/8/8/8/8/3QK2R w - -";
    HomeDifference white = homeDifference(fen, WHITE, B1);
    for (int code : {BLACK_QUEEN, BLACK_ROOK, BLACK_BISHOP, BLACK_KNIGHT}) {
        EXPECT_EQ(white(code, H1), attackerNearWeight) << "code " << code;
        EXPECT_EQ(white(code, H2), attackerNearWeight) << "code " << code;
        EXPECT_EQ(white(code, A1), attackerNearWeight) << "code " << code;
    }
    HomeDifference black = homeDifference(fen, BLACK, B8);
    for (int code : {WHITE_QUEEN, WHITE_ROOK, WHITE_BISHOP, WHITE_KNIGHT}) {
        EXPECT_EQ(black(code, H8), 0) << "code " << code;
        EXPECT_EQ(black(code, H7), 0) << "code " << code;
        EXPECT_EQ(black(code, D8), attackerNearWeight) << "code " << code;
    }
}

// With light material only the pieces near a home count: no storm, no cover,
// and no castling adjustment.
TEST_F(KingHome, LightMaterialKeepsOnlyTheAttackersNear) {
    const char* const fen = "r3k2r/pppq1ppp/8/8/8/8/PPPQ1PPP/R3K2R w KQkq -";
    auto light = [](MiddlegameContext*, Board* board) { board->lightMaterial = 1; };
    HomeDifference home = homeDifference(fen, WHITE, G1, light);
    for (int square = 0; square < 128; square++) {
        if (!onBoard(square)) continue;
        for (int code : {WHITE_PAWN, BLACK_PAWN, WHITE_KING, BLACK_KING})
            EXPECT_EQ(home(code, square), 0) << "code " << code << " square " << square;
    }
    EXPECT_EQ(home(BLACK_KNIGHT, G2), attackerNearWeight);

    StepOutcome heavy = runLastStep(setupFen(fen), 23);
    EXPECT_NE(heavy.change(WHITE_KING, E1), 0) << "the castling adjustment of a heavy position";
    StepOutcome lightShield = runLastStep(setupFen(fen), 23, light);
    EXPECT_EQ(lightShield.change(WHITE_KING, E1), 0);
    EXPECT_EQ(lightShield.change(BLACK_KING, E8), 0);
}

// Pawn chains aimed at a castled king, with queens heavy and no open file.
TEST_F(KingHome, PawnChains) {
    const char* const g1Chain = "rnbqkbnr/pppp2pp/8/4p3/5p2/8/PPPPPPPP/RNBQK2R w KQkq -";
    const std::string g8Chain = mirrorFen(g1Chain);
    struct Case {
        const char* name;
        const char* fen;
        int score;
    };
    const Case cases[] = {
        {"black e5 and f4 against g1", g1Chain, -30},
        {"white e4 and f5 against g8", g8Chain.c_str(), 30},
        {"white pawns there instead", "rnbqkbnr/pppppppp/8/4P3/5P2/8/PPPP2PP/RNBQK2R w KQkq -", 0},
        {"an open file", "rnbqkbnr/1ppp2pp/8/4p3/5p2/8/1PPPPPPP/RNBQK2R w KQkq -", 0},
        {"black d5 and c4 against b1", "rnbqkbnr/pp1p1ppp/8/3p4/2p5/8/PPPPPPPP/1KRQ1BNR w kq -", -30},
    };
    for (const Case& c : cases) {
        StepOutcome chain =
            runLastStep(setupFen(c.fen), 21, [](MiddlegameContext* ctx, Board*) { ctx->baseScore = 0; });
        EXPECT_EQ(chain.ctx.baseScore, c.score) << c.name;
    }
}

// Homes b1 and g8. White's shield on files a to c: a pawn keeps shieldWeight
// from its square up, whether it stays or advances, and a second pawn behind
// it adds nothing. With no open file each home's files also cost the other
// side's pawns shieldLossWeight.
TEST_F(KingHome, Shield) {
    struct Case {
        const char* name;
        const char* fen;
        int square;
        int code;
        int shields;  // shieldWeight counted this many times
        int losses;   // shieldLossWeight taken this many times
    };
    const char* const stays = "r2q1rk1/ppp2ppp/8/8/8/8/PPP2PPP/1KRQ3R w - -";
    const char* const advanced = "r2q1rk1/ppp2ppp/8/8/8/P7/1PP2PPP/1KRQ3R w - -";
    const char* const doubled = "r2q1rk1/ppp2ppp/8/8/8/P7/PPP2PPP/1KRQ3R w - -";
    const char* const closed = "r2q1rk1/ppp1pppp/8/8/8/8/PPPP1PPP/1KRQ3R w - -";
    const Case cases[] = {
        {"stays", stays, A2, WHITE_PAWN, 1, 0},
        {"stays", stays, A7, WHITE_PAWN, 1, 0},
        {"stays", stays, A1, WHITE_PAWN, 0, 0},
        {"advanced", advanced, A3, WHITE_PAWN, 1, 0},
        {"advanced", advanced, A2, WHITE_PAWN, 0, 0},
        {"doubled", doubled, A3, WHITE_PAWN, 1, 0},
        {"doubled", doubled, A2, WHITE_PAWN, 0, 0},
        {"open files: no loss", stays, F2, WHITE_PAWN, 0, 0},
        {"closed: White's pawns under g8", closed, F2, WHITE_PAWN, 0, 1},
        {"closed: White's pawns under g8", closed, H7, WHITE_PAWN, 0, 1},
        {"closed: Black's pawns under b1", closed, A7, BLACK_PAWN, 0, 1},
        {"closed: Black's own shield", closed, G7, BLACK_PAWN, 1, 0},
    };
    for (const Case& c : cases) {
        StepOutcome shield = runLastStep(setupFen(c.fen), 23);
        ASSERT_EQ(shield.before.kingZoneSquare[0], B1) << c.name;
        ASSERT_EQ(shield.before.kingZoneSquare[1], G8) << c.name;
        ASSERT_GT(shieldWeight, 0);
        ASSERT_GT(shieldLossWeight, 0);
        EXPECT_EQ(shield.change(c.code, c.square), c.shields * shieldWeight - c.losses * shieldLossWeight)
            << c.name << " square " << c.square;
    }
}

// Homes b1 and g8 with queens on and material not light: the pass visits a2
// and h7 within the homes' reach, where the cover's neighbours lie off the
// board. Run under the sanitizers and the debug index checks.
TEST_F(KingHome, HomesOnTheRimReadNothingOffTheBoard) {
    const char* const fen = "r2q1rk1/ppp2ppp/8/8/8/8/PPP2PPP/1KRQ3R w - -";
    StepOutcome pass = runLastStep(setupFen(fen), 23);
    ASSERT_EQ(pass.before.kingZoneSquare[0], B1);
    ASSERT_EQ(pass.before.kingZoneSquare[1], G8);
    ASSERT_EQ(mainBoard.lightMaterial, 0);
    runMiddlegameBody(setupFen(fen));
}

}  // namespace
