// Material terms of the middlegame preparation: the drawish patterns, the
// bishop pair, castling loss, king homes and the region maps.
#include <gtest/gtest.h>

#include <string>

#include "engine/eval/material.h"
#include "support/fixtures.h"
#include "support/middlegamesteps.h"

namespace {

using Material = MiddlegameSteps;

// One row of the Patterns test: the drawClass and oppositeBishops values expected in
// mainBoard.prepared after step 14, plus the base score. The flipped run expects the same
// drawClass and oppositeBishops, so both must come out the same for either colour.
struct PatternCase {
    const char* name;
    const char* fen;
    int drawClass;
    int oppositeBishops;
    int score;  // the running base score, White's view
};

// Defaults without a full middlegame: N 308, B 319, R 511, Q 992, P 84, plus 4
// on a side's knights with its queen and on its bishops with its rook.
TEST_F(Material, Patterns) {
    const PatternCase cases[] = {
        {"queen against rook and pawns", "r3k3/pp6/8/8/8/8/8/3QK3 w - -", 2, 0, 0},
        {"rooks, opposite bishops, 3 against 3 on a-c", "4k2r/ppp5/3b4/8/8/3B4/PPP5/R3K3 w - -", 2, 1, 0},
        {"the same with 5 against 3", "4k2r/ppp5/3b4/8/8/3B4/PPPPP3/R3K3 w - -", 0, 1, 0},
        {"bishops alone, 5 against 3 over b-g", "4k3/1p3pp1/3b4/8/8/2PBP3/1P3PP1/4K3 w - -", 2, 1, 0},
        {"bishops alone over a-g", "4k3/p4pp1/3b4/8/8/2PBP3/1P3PP1/4K3 w - -", 1, 1, 0},
        {"queens and much material: nothing examined", "rnbqkbnr/ppp5/8/8/8/8/PPP5/RNBQKBNR w KQkq -", 0, 0, 0},
        {"the same without queens: balanced pieces", "rnb1kbnr/ppp5/8/8/8/8/PPP5/RNB1KBNR w KQkq -", 1, 0, 0},
        // Balance -15 = -(B - N): the bound is inclusive.
        {"knight against bishop at the bound", "4kb1r/ppppp3/8/8/8/8/PPPPP3/4KN1R w - -", 1, 0, 0},
        // d = 2 * (392 - 84) / 3 comes off the score and onto the last pawn.
        {"knight and a last pawn", "4k3/8/8/8/8/8/P7/4KN2 w - -", 1, 0, -205},
        {"dark bishop with a-pawns", "4k3/8/8/8/P7/8/P7/2B1K3 w - -", 2, 0, 0},
        {"light bishop with a-pawns", "4k3/8/8/8/P7/8/P7/3BK3 w - -", 0, 0, 0},
        {"light bishop with h-pawns", "4k3/8/8/8/7P/8/7P/3BK3 w - -", 2, 0, 0},
    };
    // Each case runs twice, the second time on mirrorFen of it, and the name carries ", flipped"
    // so a failure shows which run broke.
    for (const PatternCase& c : cases) {
        for (int flipped : {0, 1}) {
            std::string fen = flipped ? mirrorFen(c.fen) : c.fen;
            std::string name = std::string(c.name) + (flipped ? ", flipped" : "");
            MiddlegameContext ctx = runStepsThrough(setupFen(fen.c_str()), 14);
            EXPECT_EQ(mainBoard.prepared.drawClass, c.drawClass) << name;
            EXPECT_EQ(mainBoard.prepared.oppositeBishops, c.oppositeBishops) << name;
            // Only the score changes sign on the flipped board, because baseScore is kept from
            // White's view.
            EXPECT_EQ(ctx.baseScore, flipped ? -c.score : c.score) << name;
        }
    }
}

// The 205 of the "knight and a last pawn" case: 2 * (392 - 84) / 3 = 616 / 3, truncated to 205. It
// lands on the base of the pawn type of the side that has the last pawn, while the other side's
// pawn base stays at the default 84. The second position is the same set-up with the colours
// swapped.
TEST_F(Material, LastPawnTakesTheShift) {
    runStepsThrough(setupFen("4k3/8/8/8/8/8/P7/4KN2 w - -"), 14);
    EXPECT_EQ(mainBoard.types[WHITE_PAWN].psqBase, 84 + 205);
    EXPECT_EQ(mainBoard.types[BLACK_PAWN].psqBase, 84);
    runStepsThrough(setupFen("4kn2/p7/8/8/8/8/8/4K3 w - -"), 14);
    EXPECT_EQ(mainBoard.types[BLACK_PAWN].psqBase, 84 + 205);
    EXPECT_EQ(mainBoard.types[WHITE_PAWN].psqBase, 84);
}

// The expected bishop psqBase for each colour after step 14, and the base score. In each row the
// side with the pair has its bishop base raised by the bonus (23 or 41), and the score moves by
// that same amount against that side.
struct PairCase {
    const char* name;
    const char* fen;
    int whiteBishopBase, blackBishopBase;
    int score;
};

TEST_F(Material, BishopPair) {
    const PairCase cases[] = {
        {"full middlegame with queens: 23 each", "r1bqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 270, 270, 0},
        {"White's pair only", "rn1qkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 270, 247, -23},
        {"Black's pair only", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RN1QKBNR w KQkq -", 247, 270, 23},
        {"no queens: 41", "rn2kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNB1KBNR w KQkq -", 323 + 41, 323, -41},
        {"queens without a full middlegame: 41", "rn1qk3/pppppppp/8/8/8/8/PPPPPPPP/1NBQKB2 w - -", 319 + 41, 323, -41},
    };
    for (const PairCase& c : cases) {
        MiddlegameContext ctx = runStepsThrough(setupFen(c.fen), 14);
        EXPECT_EQ(mainBoard.types[WHITE_BISHOP].psqBase, c.whiteBishopBase) << c.name;
        EXPECT_EQ(mainBoard.types[BLACK_BISHOP].psqBase, c.blackBishopBase) << c.name;
        EXPECT_EQ(ctx.baseScore, c.score) << c.name;
    }
}

// Which table mainBoard.kingSquareMap should point at: none (nullptr), identityRegions or
// castledCornerRegions.
enum RegionMap { NO_MAP, IDENTITY, CORNERS };

// The home squares use 0x88 numbering (rank in the high nibble, file in the low), so 0x06 is g1
// and 0x76 is g8. castlingLoss is read from the context after step 14.
struct HomeCase {
    const char* name;
    const char* fen;
    int whiteHome, blackHome;
    int castlingLoss;
    RegionMap map;
};

// castlingLossHeavy 51 and castlingLossLight 7 by default.
TEST_F(Material, HomesCastlingLossAndRegionMap) {
    // A null FEN gives the start position. With castling rights the homes are g1 and g8. Without
    // them they follow the king through the corner map (f1 to g1, c1 to b1), and a king off the
    // back rank (d2) keeps its own square.
    const HomeCase cases[] = {
        {"start", nullptr, 0x06, 0x76, 51, CORNERS},
        {"f1 without rights", "r2qk2r/pppppppp/8/8/8/8/PPPPPPPP/R2Q1K1R w kq -", 0x06, 0x76, 51, CORNERS},
        {"e1 without rights", "r2qk2r/pppppppp/8/8/8/8/PPPPPPPP/R2QK2R w - -", 0x04, 0x74, 51, CORNERS},
        {"d2", "r2qk2r/pppppppp/8/8/8/8/PPPK1PPP/R2Q3R w - -", 0x13, 0x74, 51, CORNERS},
        {"c1 and c8", "2kq3r/pppppppp/8/8/8/8/PPPPPPPP/R1KQ3R w - -", 0x01, 0x71, 51, CORNERS},
        {"much material without queens", "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNB1KBNR w KQkq -", 0x06, 0x76, 7,
         IDENTITY},
        {"rooks only: light material", "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq -", 0x06, 0x76, 0, NO_MAP},
        {"at kingHomeMaterial: no homes", "4k3/pppppppp/8/8/8/8/PPPPPPPP/RB1QK3 w - -", NO_SQUARE, NO_SQUARE, 7,
         CORNERS},
    };
    for (const HomeCase& c : cases) {
        MiddlegameContext ctx = runStepsThrough(setupFen(c.fen), 14);
        EXPECT_EQ(mainBoard.prepared.kingZoneSquare[0], c.whiteHome) << c.name;
        EXPECT_EQ(mainBoard.prepared.kingZoneSquare[1], c.blackHome) << c.name;
        EXPECT_EQ(ctx.castlingLoss, c.castlingLoss) << c.name;
        // The maps are compared by address, not by content, so kingSquareMap must point into one
        // of the shared tables themselves.
        const u8* expected = c.map == NO_MAP ? nullptr : c.map == IDENTITY ? identityRegions.data()
                                                                            : castledCornerRegions.data();
        EXPECT_EQ(mainBoard.kingSquareMap, expected) << c.name;
    }
}

// castledCornerRegions gathers corner-side squares onto b1, g1, b8 or g8, for example c2 (0x12) to
// b1 and a7 (0x60) to b8. The d and e files and central squares are left unchanged, and
// identityRegions maps every square to itself.
TEST(RegionMaps, CornersGatherToTheCastledSquares) {
    struct Case {
        int square, corner;
    };
    const Case cases[] = {
        {0x00, 0x01}, {0x02, 0x01}, {0x12, 0x01}, {0x05, 0x06}, {0x17, 0x06}, {0x03, 0x03}, {0x04, 0x04},
        {0x20, 0x20}, {0x60, 0x71}, {0x72, 0x71}, {0x65, 0x76}, {0x77, 0x76}, {0x74, 0x74}, {0x44, 0x44},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(castledCornerRegions[c.square], c.corner) << c.square;
        EXPECT_EQ(identityRegions[c.square], c.square) << c.square;
    }
}

}  // namespace
