// Pawn files of the middlegame preparation: the per-file extents, writing
// along a file, the passed-pawn spans and the per-file penalties.
#include <gtest/gtest.h>

#include <vector>

#include "engine/eval/pawnfiles.h"
#include "support/fixtures.h"
#include "support/middlegamesteps.h"

namespace {

using PawnFiles = MiddlegameSteps;

TEST_F(PawnFiles, ExtentsOfBothSides) {
    // White e3 and e4, Black d6.
    runStepsThrough(setupFen("4k3/8/3p4/8/4P3/4P3/8/4K3 w - -"), 6);
    const PawnExtent* low = mainBoard.prepared.pawnExtentLow + 1;
    const PawnExtent* high = mainBoard.prepared.pawnExtentHigh + 1;
    struct Case {
        const char* name;
        const PawnExtent* extent;
        int rear, front, passedFrom;
    };
    const Case cases[] = {
        {"white e", &low[4], 2, 3, 4},   // passed from d6's rank less one
        {"black e", &high[4], 0, 7, 2},  // the white pawns on the file
        {"black d", &high[3], 5, 5, 3},  // e3's rank plus one
        {"white d", &low[3], 7, 0, 5},
        {"white c", &low[2], 7, 0, 4},
        {"black f", &high[5], 0, 7, 3},
        {"white f", &low[5], 7, 0, 0},
        {"black c", &high[2], 0, 7, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.extent->rear, c.rear) << c.name;
        EXPECT_EQ(c.extent->front, c.front) << c.name;
        EXPECT_EQ(c.extent->passedFrom, c.passedFrom) << c.name;
    }
}

struct AlongCase {
    const char* name;
    int side, rank, file, value;
    std::vector<PasserCell> white, black;
};

TEST_F(PawnFiles, AddAlongFile) {
    const AlongCase cases[] = {
        {"White from rank 1 up to rank - 1", 1, 3, 2, 5, {{0x12, 5}, {0x22, 5}}, {}},
        {"Black from rank + 1 up to rank 6", -1, 4, 7, 6, {}, {{0x57, 6}, {0x67, 6}}},
        {"non-positive values go 8 further on", -1, 4, 7, -3, {}, {{0x5F, 3}, {0x6F, 3}}},
        {"White at rank 1 writes nothing", 1, 1, 0, 5, {}, {}},
        {"Black at rank 6 writes nothing", -1, 6, 0, 5, {}, {}},
        {"file -1 writes nothing", 1, 7, -1, 5, {}, {}},
        {"file 8 writes nothing", -1, 0, 8, 5, {}, {}},
    };
    for (const AlongCase& c : cases) {
        runStepsThrough(setupFen("4k3/8/8/8/8/8/8/4K3 w - -"), 5);
        addAlongFile(&mainBoard, c.side, c.rank, c.file, c.value);
        EXPECT_EQ(passerCells(mainBoard.white), c.white) << c.name;
        EXPECT_EQ(passerCells(mainBoard.black), c.black) << c.name;
    }
}

TEST_F(PawnFiles, AddAlongFileWrapsAtSixteenBits) {
    runStepsThrough(setupFen("4k3/8/8/8/8/8/8/4K3 w - -"), 5);
    mainBoard.white.passerSquares[0x10] = 32767;
    addAlongFile(&mainBoard, 1, 2, 0, 1);
    EXPECT_EQ(mainBoard.white.passerSquares[0x10], -32768);
}

struct SpanCase {
    const char* name;
    const char* fen;
    std::vector<PasserCell> white, black;
};

// No queens: the values come from passedPawnMg, 1 on the second and third
// ranks and 9 on the fourth once taken at 49/64.
TEST_F(PawnFiles, PassedSpans) {
    const SpanCase cases[] = {
        {"a2 against b7", "4k3/1p6/8/8/8/8/P7/4K3 w - -",
         {{0x10, 1}, {0x20, 1}, {0x30, 1}, {0x40, 1}, {0x50, 1}},
         {{0x21, 1}, {0x31, 1}, {0x41, 1}, {0x51, 1}, {0x61, 1}}},
        // White's left-file case starts a rank above its pawn's next square.
        {"e4 against d6", "4k3/8/3p4/8/4P3/8/8/4K3 w - -",
         {{0x14, 1}, {0x24, 1}, {0x34, 1}, {0x44, 1}},
         {{0x53, 9}, {0x63, 9}}},
        {"e4 against d6 and f6", "4k3/8/3p1p2/8/4P3/8/8/4K3 w - -",
         {{0x14, 2}, {0x24, 2}, {0x34, 2}, {0x44, 2}},
         {}},
        // Black's left-file case writes from rank 1 up to its pawn's rank
        // less one, a square more than the mirror of White's.
        {"e5 against d3", "4k3/8/8/4p3/8/3P4/8/4K3 w - -",
         {{0x13, 9}, {0x23, 9}, {0x33, 9}},
         {{0x34, 1}, {0x44, 1}, {0x54, 1}, {0x64, 1}}},
        // Blocked on the own file: the magnitudes, 8 further on.
        {"e4 against e6", "4k3/8/4p3/8/4P3/8/8/4K3 w - -",
         {{0x1C, 1}, {0x2C, 1}, {0x3C, 1}, {0x4C, 1}},
         {{0x4C, 9}, {0x5C, 9}, {0x6C, 9}}},
        {"passed pawns write nothing here", "4k3/8/8/8/4P3/8/8/4K3 w - -", {}, {}},
    };
    for (const SpanCase& c : cases) {
        runStepsThrough(setupFen(c.fen), 8);
        EXPECT_EQ(passerCells(mainBoard.white), c.white) << c.name;
        EXPECT_EQ(passerCells(mainBoard.black), c.black) << c.name;
    }
}

struct PenaltyCase {
    const char* name;
    const char* fen;
    int lightMaterial;
    int colour, file;
    int backward, isolated, isolatedFile;
};

// Defaults: backward 3, isolated 6, isolated file 2, raised by 8 / 8 / 16 on a
// file an enemy rook can use, and twice that with light material.
TEST_F(PawnFiles, FilePenalties) {
    const char* const noBlackF = "r3k3/ppppp1pp/8/8/8/8/PPPPPPPP/4K3 w - -";
    const char* const noWhiteC = "4k3/pppppppp/8/8/8/8/PP1PPPPP/2R1K3 w - -";
    const PenaltyCase cases[] = {
        {"black rook, no black pawn on f", noBlackF, 0, WHITE, 5, 11, 14, 18},
        {"the same with light material", noBlackF, 1, WHITE, 5, 19, 22, 34},
        {"other white files keep the base", noBlackF, 0, WHITE, 4, 3, 6, 2},
        {"no white rook: Black's f keeps the base", noBlackF, 0, BLACK, 5, 3, 6, 2},
        {"white rook, no white pawn on c", noWhiteC, 0, BLACK, 2, 11, 14, 18},
        {"no black rook: White's c keeps the base", noWhiteC, 0, WHITE, 2, 3, 6, 2},
    };
    for (const PenaltyCase& c : cases) {
        runStepsThrough(setupFen(c.fen), 8);
        mainBoard.lightMaterial = c.lightMaterial;
        setFilePenalties(&mainBoard);
        const PreparedEval& prep = mainBoard.prepared;
        EXPECT_EQ(prep.backwardPawnPenalty[c.colour + 1][c.file], c.backward) << c.name;
        EXPECT_EQ(prep.isolatedPawnPenalty[c.colour + 1][c.file], c.isolated) << c.name;
        EXPECT_EQ(prep.isolatedFilePenalty[c.colour + 1][c.file], c.isolatedFile) << c.name;
        for (int f = 0; f < 8; f++) {
            EXPECT_EQ(prep.backwardPawnPenalty[1][f], 0) << c.name << " the middle row stays zero";
            EXPECT_EQ(prep.isolatedPawnPenalty[1][f], 0) << c.name;
            EXPECT_EQ(prep.isolatedFilePenalty[1][f], 0) << c.name;
        }
    }
}

}  // namespace
