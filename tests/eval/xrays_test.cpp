// Line terms of the middlegame preparation: x-rays through a first man, the
// back-rank rook spans and the trapped-piece patterns.
#include <gtest/gtest.h>

#include <string>

#include "engine/eval/xrays.h"
#include "support/fixtures.h"
#include "support/middlegamesteps.h"

namespace {

using Xrays = MiddlegameSteps;

// Squares are numbered 16 * rank + file from White's side, so 0x04 is e1 and 0x74 is e8. This
// reads the mainBoard piece-square entry of the given man code on that square.
int entry(int code, int square) { return mainBoard.types[code].psq[square]; }

// The named table entries after the x-rays; other line men write elsewhere.
struct XrayCase {
    const char* name;
    const char* fen;
    int manyMen;  // set over the board's own value when 1
    int code;
    // Every listed square must hold expected; squares not listed are not checked.
    std::vector<int> squares;
    int expected;  // on each of the squares
};

// In rookBishopKing the white rook on e1 meets the black bishop on e5 first, with the king on e8
// behind it. The coveredBishop and coveredKnight positions add a pawn guarding that first man,
// which cuts the ±10 entries to ±2.
TEST_F(Xrays, FirstManOnTheLine) {
    const char* const rookBishopKing = "4k3/8/8/4b3/8/8/8/4R1K1 w - -";
    const char* const coveredBishop = "4k3/8/3p4/4b3/8/8/8/4R1K1 w - -";
    const char* const queenKnight = "6k1/8/8/8/3N4/8/8/3Q2K1 w - -";
    const char* const coveredKnight = "6k1/8/8/8/3N4/4P3/8/3Q2K1 w - -";
    const XrayCase cases[] = {
        // The rook would pin the bishop against the king behind it.
        {"rook through bishop: q", rookBishopKing, 0, BLACK_QUEEN, {0x54, 0x64, 0x74}, -10},
        {"rook through bishop: k", rookBishopKing, 0, BLACK_KING, {0x54, 0x64, 0x74}, -10},
        {"rook through bishop: r untouched", rookBishopKing, 0, BLACK_ROOK, {0x54, 0x64, 0x74}, 0},
        {"covered bishop", coveredBishop, 0, BLACK_KING, {0x54, 0x64, 0x74}, -2},
        {"covered bishop, many men", coveredBishop, 1, BLACK_KING, {0x54, 0x64, 0x74}, -1},
        // The black king looks through its own bishop down the file.
        {"king behind own bishop: Q", rookBishopKing, 0, WHITE_QUEEN, {0x04, 0x14, 0x24, 0x34}, 10},
        {"king behind own bishop: R", rookBishopKing, 0, WHITE_ROOK, {0x14, 0x24, 0x34}, 10},
        {"not on the rook's own square", rookBishopKing, 0, WHITE_ROOK, {0x04}, 0},
        {"king behind own covered bishop", coveredBishop, 0, WHITE_QUEEN, {0x04, 0x14, 0x24, 0x34}, 2},
        // A rook on the d-file would pin the knight against the queen.
        {"queen behind own knight: r", queenKnight, 0, BLACK_ROOK, {0x43, 0x53, 0x63, 0x73}, 10},
        {"queen behind own covered knight", coveredKnight, 0, BLACK_ROOK, {0x43, 0x53, 0x63, 0x73}, 2},
        {"the same, many men", coveredKnight, 1, BLACK_ROOK, {0x43, 0x53, 0x63, 0x73}, 1},
        {"queen through own knight: k", queenKnight, 0, BLACK_KING, {0x43, 0x53, 0x63, 0x73}, -2},
        {"the same, many men", queenKnight, 1, BLACK_KING, {0x43, 0x53, 0x63, 0x73}, -4},
        // A king next to the rook can strike back: no pin through it.
        {"adjacent king", "8/8/8/8/8/8/4k3/4R1K1 w - -", 0, BLACK_QUEEN, {0x24, 0x34, 0x44, 0x54, 0x64, 0x74}, 0},
        {"king one square further", "8/8/8/8/8/4k3/8/4R1K1 w - -", 0, BLACK_QUEEN, {0x34, 0x44, 0x54, 0x64, 0x74},
         -10},
        // Past a more valuable enemy man the pin goes on; a lesser one stops it.
        {"through the king to the queen", "4q3/8/4k3/8/8/8/8/4R1K1 w - -", 0, BLACK_QUEEN, {0x64, 0x74}, -10},
        {"stopped by a knight", "4q3/4n3/4k3/8/8/8/8/4R1K1 w - -", 0, BLACK_QUEEN, {0x74}, 0},
        {"a pawn first: nothing", "4k3/8/8/4p3/8/8/8/4R1K1 w - -", 0, BLACK_KING, {0x54, 0x64, 0x74}, 0},
    };
    // Each case builds a fresh position and preparation. manyMen is forced only after the steps
    // have run, so they cannot overwrite it, and before addLineXrays reads it.
    for (const XrayCase& c : cases) {
        runStepsThrough(setupFen(c.fen), 14);
        if (c.manyMen) mainBoard.prepared.manyMen = 1;
        addLineXrays(&mainBoard);
        for (int square : c.squares) EXPECT_EQ(entry(c.code, square), c.expected) << c.name << " square " << square;
    }
}

// Expected back-rank limits for each side, White then Black, matching ctx index 0 and 1.
struct SpanCase {
    const char* name;
    const char* fen;
    int whiteKingSide, whiteQueenSide, blackKingSide, blackQueenSide;
};

// With no rook, both limits stay on the king's square. A rook shut in behind its own pawn pushes
// the limit out to the rook nearest the king. A rook on a file without its pawn leaves the limit
// at the king, as the h-file case shows.
TEST_F(Xrays, BackRankSpans) {
    const SpanCase cases[] = {
        {"no rooks", "4k3/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - -", 0x04, 0x04, 0x74, 0x74},
        {"shut-in corner rooks", "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w - -", 0x07, 0x00, 0x77, 0x70},
        {"a rook on an open file", "r3k2r/ppppppp1/8/8/8/8/PPPPPPP1/R3K2R w - -", 0x04, 0x00, 0x74, 0x70},
        {"the shut-in rook nearest the king", "r2rk3/pppppppp/8/8/8/8/PPPPPPPP/4K1RR w - -", 0x06, 0x04, 0x74,
         0x73},
        // An open-file rook empties the span past a shut-in rook met first.
        {"shut-in then open", "4k1rr/pppppp1p/8/8/8/8/PPPPPP1P/4K1RR w - -", 0x04, 0x04, 0x74, 0x74},
        {"open then shut-in", "4k1rr/ppppppp1/8/8/8/8/PPPPPPP1/4K1RR w - -", 0x04, 0x04, 0x74, 0x74},
    };
    for (const SpanCase& c : cases) {
        // formBackRankSpans writes its limits into the context returned by the steps, so that same
        // ctx must be passed on.
        MiddlegameContext ctx = runStepsThrough(setupFen(c.fen), 14);
        formBackRankSpans(&mainBoard, &ctx);
        EXPECT_EQ(ctx.kingSideLimit[0], c.whiteKingSide) << c.name;
        EXPECT_EQ(ctx.queenSideLimit[0], c.whiteQueenSide) << c.name;
        EXPECT_EQ(ctx.kingSideLimit[1], c.blackKingSide) << c.name;
        EXPECT_EQ(ctx.queenSideLimit[1], c.blackQueenSide) << c.name;
    }
}

// Rooks stand on g1, h1, a8 and d8. In each case outA ends on to, and outB ends on the colour's
// rook nearest to along the scan, or on to when the scan meets none.
TEST_F(Xrays, ScanRankForRook) {
    runStepsThrough(setupFen("r2rk3/pppppppp/8/8/8/8/PPPPPPPP/4K1RR w - -"), 14);
    struct Case {
        const char* name;
        int from, to, colour;
        int outA, outB;
    };
    const Case cases[] = {
        {"from equals to", 0x07, 0x07, WHITE, 0x07, 0x07},
        {"White's king side", 0x07, 0x04, WHITE, 0x04, 0x06},
        {"White's queen side: no rook", 0x00, 0x04, WHITE, 0x04, 0x04},
        {"Black's king side: no rook", 0x77, 0x74, BLACK, 0x74, 0x74},
        {"Black's queen side", 0x70, 0x74, BLACK, 0x74, 0x73},
        {"the other colour's rooks are passed by", 0x07, 0x04, BLACK, 0x04, 0x04},
    };
    for (const Case& c : cases) {
        // Both start at -1, so an output left unwritten fails its check.
        int outA = -1, outB = -1;
        scanRankForRook(&mainBoard, c.from, c.to, c.colour, &outA, &outB);
        EXPECT_EQ(outA, c.outA) << c.name;
        EXPECT_EQ(outB, c.outB) << c.name;
    }
}

// The man code and square that receive the penalty; EMPTY_CODE with NO_SQUARE means that no entry
// may change.
struct TrapCase {
    const char* fen;
    int code;
    int square;  // NO_SQUARE: nothing written
};

// Each pawn pattern marks one square for one piece. A white pawn on b3 gives the black bishop's a2
// entry the penalty, while white pawns on a3 and b2 mark the white rook's a2.
TEST_F(Xrays, TrappedPieces) {
    const TrapCase cases[] = {
        {"4k3/8/8/8/8/1P6/8/4K3 w - -", BLACK_BISHOP, 0x10},
        {"4k3/8/8/8/8/6P1/8/4K3 w - -", BLACK_BISHOP, 0x17},
        {"4k3/8/1p6/8/8/8/8/4K3 w - -", WHITE_BISHOP, 0x60},
        {"4k3/8/6p1/8/8/8/8/4K3 w - -", WHITE_BISHOP, 0x67},
        {"4k3/8/8/8/1P6/8/8/4K3 w - -", BLACK_BISHOP, 0x20},
        {"4k3/8/8/8/6P1/8/8/4K3 w - -", BLACK_BISHOP, 0x27},
        {"4k3/8/8/1p6/8/8/8/4K3 w - -", WHITE_BISHOP, 0x50},
        {"4k3/8/8/6p1/8/8/8/4K3 w - -", WHITE_BISHOP, 0x57},
        {"4k3/8/8/8/8/8/P7/4K3 w - -", BLACK_KNIGHT, 0x00},
        {"4k3/8/8/8/8/8/7P/4K3 w - -", BLACK_KNIGHT, 0x07},
        {"4k3/p7/8/8/8/8/8/4K3 w - -", WHITE_KNIGHT, 0x70},
        {"4k3/7p/8/8/8/8/8/4K3 w - -", WHITE_KNIGHT, 0x77},
        {"4k3/8/8/8/8/P7/1P6/4K3 w - -", WHITE_ROOK, 0x10},
        {"4k3/8/8/8/8/7P/6P1/4K3 w - -", WHITE_ROOK, 0x17},
        {"4k3/1p6/p7/8/8/8/8/4K3 w - -", BLACK_ROOK, 0x60},
        {"4k3/6p1/7p/8/8/8/8/4K3 w - -", BLACK_ROOK, 0x67},
        {"4k3/8/8/8/p7/1P6/8/4K3 w - -", EMPTY_CODE, NO_SQUARE},  // b3 is attacked
        {"4k3/8/8/8/8/P7/8/4K3 w - -", EMPTY_CODE, NO_SQUARE},    // a3 without b2
    };
    // Two amounts show that the written entry is exactly minus the amount passed in, not a fixed
    // penalty.
    for (int amount : {130, 360}) {
        for (const TrapCase& c : cases) {
            runStepsThrough(setupFen(c.fen), 14);
            penaliseTrappedPieces(&mainBoard, amount);
            // Every code except EMPTY_CODE and every square index below 120 is checked. So the
            // steps must leave all other entries at 0 for these positions, and a penalty written
            // on any other square fails.
            for (int code = 0; code < CODE_COUNT; code++) {
                if (code == EMPTY_CODE) continue;
                for (int square = 0; square < 120; square++) {
                    int expected = code == c.code && square == c.square ? -amount : 0;
                    EXPECT_EQ(entry(code, square), expected) << c.fen << " code " << code << " square " << square;
                }
            }
        }
    }
}

}  // namespace
