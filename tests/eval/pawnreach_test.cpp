// Pawn reach, pawn shadow and holes of the middlegame preparation, with each
// case checked again on the colour-flipped position.
#include <gtest/gtest.h>

#include "engine/eval/pawnreach.h"
#include "engine/position/bitboard.h"
#include "support/fixtures.h"
#include "support/middlegamesteps.h"

namespace {

using PawnReach = MiddlegameSteps;

struct ReachCase {
    const char* name;
    const char* fen;
    u64 whiteReach;
    u64 blackShadow;  // pawnShadow[0]
};

TEST_F(PawnReach, ReachAndShadow) {
    const ReachCase cases[] = {
        {"e2 alone", "4k3/8/8/8/8/8/4P3/4K3 w - -", bitsOf({0x23, 0x25, 0x33, 0x35, 0x43, 0x45}),
         bitsOf({0x13, 0x23, 0x33, 0x43, 0x15, 0x25, 0x35, 0x45})},
        // e4 is covered: the walk up the e-file stops there.
        {"e2 against e4", "4k3/8/8/8/4p3/8/4P3/4K3 w - -", bitsOf({0x23, 0x25, 0x33, 0x35}),
         bitsOf({0x13, 0x23, 0x33, 0x15, 0x25, 0x35})},
        // The cover on e4 resets the walk before the pawn on it starts one.
        {"e4 attacked by d5", "4k3/8/8/3p4/4P3/8/8/4K3 w - -", bitsOf({0x43, 0x45, 0x53, 0x55, 0x63, 0x65}),
         bitsOf({0x13, 0x23, 0x33, 0x43, 0x53, 0x63, 0x15, 0x25, 0x35, 0x45, 0x55, 0x65, 0x32, 0x34})},
        // Only two steps ahead: from a2, b3 to b5.
        {"a2 alone", "4k3/8/8/8/8/8/P7/4K3 w - -", bitsOf({0x21, 0x31, 0x41}),
         bitsOf({0x11, 0x21, 0x31, 0x41})},
        {"no pawns", "4k3/8/8/8/8/8/8/4K3 w - -", 0, 0},
    };
    for (const ReachCase& c : cases) {
        runStepsThrough(setupFen(c.fen), 10);
        EXPECT_EQ(mainBoard.prepared.pawnAdvanceAttacks[0], c.whiteReach) << c.name;
        EXPECT_EQ(mainBoard.prepared.pawnShadow[0], c.blackShadow) << c.name;

        runStepsThrough(setupFen(mirrorFen(c.fen).c_str()), 10);
        EXPECT_EQ(mainBoard.prepared.pawnAdvanceAttacks[1], mirrorBits(c.whiteReach)) << c.name << ", flipped";
        EXPECT_EQ(mainBoard.prepared.pawnShadow[1], mirrorBits(c.blackShadow)) << c.name << ", flipped";
    }
}

struct HoleCase {
    const char* name;
    const char* fen;
    int oppositeBishops;
    int score;  // White's view
};

TEST_F(PawnReach, Holes) {
    // Black's d4 attacks c3 and e3; no white pawn can reach c3, f2 covers e3.
    const char* const whiteHole = "4k3/ppp1pppp/8/8/3p4/8/4PPPP/4K3 w - -";
    const HoleCase cases[] = {
        {"c3 is a white hole", whiteHole, 0, -3},
        {"not with opposite bishops", whiteHole, 1, 0},
        {"not with three open files", "4k3/4pppp/8/8/3p4/8/4PPPP/4K3 w - -", 0, 0},
        {"a pawn on c2 does not cover c3", "4k3/pp2pppp/8/8/3p4/8/2P1PPPP/4K3 w - -", 0, -3},
        {"b2 covers c3", "4k3/pp2pppp/8/8/3p4/8/1P2PPPP/4K3 w - -", 0, 0},
    };
    for (const HoleCase& c : cases) {
        for (int flipped : {0, 1}) {
            std::string fen = flipped ? mirrorFen(c.fen) : c.fen;
            MiddlegameContext ctx = runStepsThrough(setupFen(fen.c_str()), 13);
            mainBoard.prepared.oppositeBishops = c.oppositeBishops;
            chargeHoles(&mainBoard, &ctx);
            EXPECT_EQ(ctx.baseScore, flipped ? -c.score : c.score) << c.name << (flipped ? ", flipped" : "");
        }
    }
}

}  // namespace
