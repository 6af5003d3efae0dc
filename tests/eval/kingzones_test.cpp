// King zones and square control: the square values of both sides around the
// king homes, the line-value sweep on one hand-set line, and which table rows
// the knight sums and the sweeps write.
#include <gtest/gtest.h>

#include <string>

#include "engine/control/settings.h"
#include "engine/eval/kingzones.h"
#include "engine/eval/prepared.h"
#include "engine/position/bitboard.h"
#include "support/fixtures.h"
#include "support/middlegamesteps.h"

namespace {

using KingZones = MiddlegameSteps;

constexpr int A1 = 0x00, B1 = 0x01, C1 = 0x02, D1 = 0x03, E1 = 0x04, F1 = 0x05, G1 = 0x06, H1 = 0x07,
              A2 = 0x10, G2 = 0x16, A3 = 0x20, G3 = 0x26, A4 = 0x30, A5 = 0x40, A6 = 0x50, A7 = 0x60, A8 = 0x70,
              H3 = 0x27, D3 = 0x23, D4 = 0x33, E4 = 0x34, E5 = 0x44, G8 = 0x76;

constexpr int KEEP_ZONE = -1;

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

// The position with the steps before the king zones run, engine White, clock 0.
void runStepsBeforeZones(const char* fen) {
    Position& node = setupFen(fen);
    engineSide = WHITE;
    node.halfmoveClock = 0;
    runStepsThrough(node, 14);
}

// Those steps, an optional hand-set home for one side ([0] White, [1]
// Black), then the king zones.
void prepareZones(const char* fen, int side, int zone) {
    runStepsBeforeZones(fen);
    if (zone != KEEP_ZONE) mainBoard.prepared.kingZoneSquare[side] = zone;
    prepareKingZones(&mainBoard);
}

struct SquareCase {
    const char* name;
    const char* fen;
    int square;
    int whiteTarget, whiteKnight;  // targetValues and pawnTargetValues at square
    int blackTarget, blackKnight;  // the same at square + 8
    int whiteZone;                 // a hand-set White home, or KEEP_ZONE
    bool flips;                    // the mirrored position gives the mirrored values
};

// Default weights. Without many men or a narrow pawn span a square starts at
// 6 and 1 for each side (3 and 1 on the side's own home squares), with many
// men at 3 and 4. Zone pairs (37, 29), (6, 6) and (13, 38) come on top of the
// attacking side's values.
const char* const HALF = "r1b2rk1/pp3ppp/2n5/8/8/2N5/PP3PPP/R1B2RK1 w - -";
const char* const FULL = "r1bq1rk1/pp3ppp/2n5/8/8/2N5/PP3PPP/R1BQ1RK1 w - -";
const char* const PAWN_G3 = "r1bq1rk1/pp3ppp/2n5/8/8/2N3P1/PP3P1P/R1BQ1RK1 w - -";
const char* const CROWDED = "r1bq1rk1/pp3ppp/2n5/8/8/5Np1/PP2bPPP/R1BQ1RK1 w - -";
const char* const TWO_QUEENS = "r2q1rk1/pp3ppp/8/Q7/5Q2/8/PP1N2PP/R5K1 w - -";
const char* const ONE_QUEEN = "r2q1rk1/pp3ppp/8/Q7/8/8/PP1N2PP/R5K1 w - -";
const char* const ON_E1 = "rnbqk2r/pppp1ppp/8/8/8/8/PPPP1PPP/RNBQK2R w KQkq -";
const char* const PAWN_D1 = "rnbqk2r/pppp1ppp/8/8/8/8/PPPP1PPP/RNBPK2R w KQkq -";
const char* const NO_HOMES = "6k1/5ppp/1r6/8/3b4/8/PPP2PPP/3Q2K1 w - -";
const char* const OPEN_LIGHT = "6k1/7p/1r6/8/3b4/8/P6P/3Q2K1 w - -";
const char* const NARROW = "rnbqkbnr/pppppp2/8/8/8/8/PPPPPP2/RNBQKBNR w KQkq -";

const SquareCase SQUARE_CASES[] = {
    {"king's square, halved without a full middlegame", HALF, G1, 3, 4, 6 + 18, 6 + 18 + 1 + 14, KEEP_ZONE, true},
    {"king's square in a full middlegame", FULL, G1, 3, 4, 6 + 37, 6 + 37 + 1 + 29, KEEP_ZONE, true},
    {"own pawn beside the home", FULL, G2, 0, 0, 6 + 6, 6 + 6 + 1 + 6, KEEP_ZONE, true},
    {"own pawn in front of a first-rank square", FULL, H1, 3, 4, 6 + 6, 6 + 6 + 1 + 6, KEEP_ZONE, true},
    // Two squares from the home with an own pawn, but the pawn is guarded by
    // pawns: only the guard (-5, no extra) and no zone terms.
    {"square attacked by an own pawn", PAWN_G3, G3, 0, 0, 1, 1, KEEP_ZONE, true},
    // A black pawn on g3 and a black bishop on e2 give +11 once; the white
    // knight on f3 then damps 48 to 42.
    {"enemy men crowd in, own knight in front", CROWDED, G1, 3, 4, 6 + 42, 6 + 42 + 1 + 29, KEEP_ZONE, true},
    // The queen on f4 stands in a pawn record, ahead of the knight on d2.
    {"first defender a queen in a pawn record", TWO_QUEENS, F1, 3, 4, 6 + 13, 6 + 13 + 1 + 38, KEEP_ZONE, false},
    {"first defender a knight", ONE_QUEEN, F1, 3, 4, 6 + 6, 6 + 6 + 1 + 6, KEEP_ZONE, true},
    // Many men. The king on e1 with the short right: home g1.
    {"e1 home g1: g1", ON_E1, G1, 3, 4, 3 + 37, 3 + 37 + 4 + 29, KEEP_ZONE, true},
    {"e1 home g1: f1", ON_E1, F1, 3, 4, 3 + 37, 3 + 37 + 4 + 29, KEEP_ZONE, true},
    {"e1 home g1: e1 two squares away", ON_E1, E1, 3, 4, 3 + 37, 3 + 37 + 4 + 29, KEEP_ZONE, true},
    {"e1 home g1: the queen's square outside the zone", ON_E1, D1, 3, 4, 3 + 5, 3 + 5 + 4, KEEP_ZONE, true},
    {"empty centre square d4", ON_E1, D4, 7, 11, 7, 11, KEEP_ZONE, true},
    {"empty centre square e5", nullptr, E5, 7, 11, 7, 11, KEEP_ZONE, true},
    // A home of b1 set by hand with the king on e1.
    {"e1 home b1: b1", ON_E1, B1, 3, 4, 3 + 37, 3 + 37 + 4 + 29, B1, true},
    {"e1 home b1: c1", ON_E1, C1, 3, 4, 3 + 37, 3 + 37 + 4 + 29, B1, true},
    {"e1 home b1: a1 beside it", ON_E1, A1, 3, 4, 3 + 6, 3 + 6 + 4 + 6, B1, true},
    {"e1 home b1: d1 two squares away", ON_E1, D1, 3, 4, 3 + 5, 3 + 5 + 4, B1, true},
    // With an own pawn on d1 the zone reaches it, and the king-square row wins.
    {"e1 home b1: own pawn on d1", PAWN_D1, D1, 0, 0, 3 + 6 + 37, 3 + 6 + 37 + 4 + 29, B1, true},
    {"no homes: king's square", NO_HOMES, G1, 3, 4, 6, 7, KEEP_ZONE, true},
    {"no homes: the queen's square", NO_HOMES, D1, 3, 4, 6 + 5, 6 + 5 + 1, KEEP_ZONE, true},
    {"no homes: enemy king's square", NO_HOMES, G8, 6, 7, 3, 4, KEEP_ZONE, true},
    // Light material with more than four open files: home values everywhere.
    {"light material, open board", OPEN_LIGHT, E4, 3, 4, 3, 4, KEEP_ZONE, true},
    // Queens on and pawns on files a to f: the many-men base, but neither the
    // home values nor the pawn guard.
    {"narrow: an own home square", NARROW, H3, 3, 3 + 4, 3, 3 + 4, KEEP_ZONE, true},
    {"narrow: a square own pawns attack", NARROW, D3, 3, 3 + 4, 3, 3 + 4, KEEP_ZONE, true},
};

TEST_F(KingZones, SquareValues) {
    for (const SquareCase& c : SQUARE_CASES) {
        for (int flipped : {0, 1}) {
            if (flipped && !c.flips) continue;
            std::string fen = c.fen != nullptr ? c.fen : START;
            std::string name = std::string(c.name) + (flipped ? ", flipped" : "");
            if (flipped) fen = mirrorFen(fen);
            int zone = c.whiteZone != KEEP_ZONE && flipped ? c.whiteZone ^ 0x70 : c.whiteZone;
            prepareZones(fen.c_str(), flipped, zone);
            const PreparedEval& prep = mainBoard.prepared;
            int square = flipped ? c.square ^ 0x70 : c.square;
            int own = flipped ? 8 : 0, enemy = flipped ? 0 : 8;
            EXPECT_EQ(prep.targetValues[square + own], c.whiteTarget) << name;
            EXPECT_EQ(prep.pawnTargetValues[square + own], c.whiteKnight) << name;
            EXPECT_EQ(prep.targetValues[square + enemy], c.blackTarget) << name;
            EXPECT_EQ(prep.pawnTargetValues[square + enemy], c.blackKnight) << name;
        }
    }
}

struct LineCase {
    const char* name;
    u64 blockers;
    u64 cutters;
    int a1;  // the a1 slider's upward line value
};

TEST(LineSweep, OneFileOfHandSetValues) {
    ensureEngineReady();
    i16 values[128] = {};
    values[A2] = values[A3] = values[A4] = 10;
    u64 beyond = bitsOf({A5, A6, A7, A8});
    const LineCase cases[] = {
        {"nothing on the file", 0, 0, 30},
        {"a blocker on a3 damps a4", bitsOf({A3}), 0, 10 + (10 + ((10 * 49 + 32) >> 6))},
        {"an unattacked pawn on a3 ends the line", 0, bitsOf({A3}), 20},
        {"both on a3: the pawn ends it", bitsOf({A3}), bitsOf({A3}), 20},
        {"a blocker on a1 damps nothing of its own line", bitsOf({A1}), bitsOf({A1}), 30},
        {"a blocker beyond a4", beyond, 0, 30},
        {"a blocker on a3 and men beyond a4", bitsOf({A3}) | beyond, beyond, 28},
        {"a pawn on a3 and men beyond a4", beyond, bitsOf({A3}) | beyond, 20},
    };
    for (const LineCase& c : cases) {
        i16 rowA[PSQ_SQUARES] = {}, rowB[PSQ_SQUARES] = {};
        rowA[A1] = 100;
        sweepLine(values, c.blockers, c.cutters, A8, 16, rowA, rowB);
        EXPECT_EQ(rowA[A1], 100 + c.a1) << c.name;
        EXPECT_EQ(rowB[A1], c.a1) << c.name;
        for (int square = 0; square < PSQ_SQUARES; square++) {
            if (fileOf(square) != 0) {
                EXPECT_EQ(rowB[square], 0) << c.name << " square " << square;
            }
        }
    }
    // Every square of the file gains what lies beyond it, from the far end.
    i16 row[PSQ_SQUARES] = {}, spare[PSQ_SQUARES] = {};
    sweepLine(values, 0, 0, A8, 16, row, spare);
    const int expected[8] = {30, 20, 10, 0, 0, 0, 0, 0};
    for (int rank = 0; rank < 8; rank++) EXPECT_EQ(row[squareAt(rank, 0)], expected[rank]) << "rank " << rank;
    // Sliders looking down the file: the sweep starts from a1.
    i16 down[PSQ_SQUARES] = {}, downSpare[PSQ_SQUARES] = {};
    sweepLine(values, bitsOf({A3}), 0, A1, -16, down, downSpare);
    const int downExpected[8] = {0, 0, 10, 10 + 8, 28, 28, 28, 28};
    for (int rank = 0; rank < 8; rank++) EXPECT_EQ(down[squareAt(rank, 0)], downExpected[rank]) << "rank " << rank;
}

struct RowsCase {
    const char* name;
    const char* fen;
    bool knights, rookLines, diagonals;
};

// The change of one table row by the king-zone step.
struct RowDelta {
    int entry[PSQ_SQUARES];
    bool any() const {
        for (int v : entry)
            if (v != 0) return true;
        return false;
    }
};

RowDelta deltaOf(const i16* before, const i16* after) {
    RowDelta d{};
    for (int square = 0; square < PSQ_SQUARES; square++)
        if (onBoard(square)) d.entry[square] = after[square] - before[square];
    return d;
}

TEST_F(KingZones, RowsFollowTheMenOnTheBoard) {
    const RowsCase cases[] = {
        {"all kinds", nullptr, true, true, true},
        {"no knights", "r1bqkb1r/pppppppp/8/8/8/8/PPPPPPPP/R1BQKB1R w KQkq -", false, true, true},
        {"no rooks, no queens", "1nb1kbn1/pppppppp/8/8/8/8/PPPPPPPP/1NB1KBN1 w - -", true, false, true},
        {"no bishops, no queens", "rn2k1nr/pppppppp/8/8/8/8/PPPPPPPP/RN2K1NR w KQkq -", true, true, false},
        {"queens alone", "3qk3/pppppppp/8/8/8/8/PPPPPPPP/3QK3 w - -", false, true, true},
        {"one black rook", "4k2r/pppppppp/8/8/8/8/PPPPPPPP/4K3 w - -", false, true, false},
    };
    for (const RowsCase& c : cases) {
        runStepsBeforeZones(c.fen != nullptr ? c.fen : START);
        PreparedEval before = mainBoard.prepared;
        prepareKingZones(&mainBoard);
        for (int colour : {WHITE, BLACK}) {
            auto delta = [&](int kind) {
                int row = PSQ_ROW_OF_CODE[EMPTY_CODE + colour * (kind - KIND_EMPTY)];
                return deltaOf(before.psqTables[row], mainBoard.prepared.psqTables[row]);
            };
            std::string name = std::string(c.name) + (colour == WHITE ? ", White" : ", Black");
            EXPECT_FALSE(delta(KIND_KING).any()) << name;
            EXPECT_FALSE(delta(KIND_PAWN).any()) << name;
            EXPECT_EQ(delta(KIND_KNIGHT).any(), c.knights) << name;
            RowDelta rook = delta(KIND_ROOK), bishop = delta(KIND_BISHOP), queen = delta(KIND_QUEEN);
            EXPECT_EQ(rook.any(), c.rookLines) << name;
            EXPECT_EQ(bishop.any(), c.diagonals) << name;
            for (int square = 0; square < PSQ_SQUARES; square++)
                EXPECT_EQ(queen.entry[square], rook.entry[square] + bishop.entry[square]) << name << " " << square;
        }
    }
}

}  // namespace
