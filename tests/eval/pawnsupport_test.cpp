// The endgame's pawn support (target values, knight and slider sums) and its
// slider lines, on a Board whose pawn sets are prepared and whose allMen
// holds every man, pawns included, as the endgame body leaves them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/control/settings.h"
#include "engine/eval/pawnsupport.h"
#include "engine/eval/sliderlines.h"
#include "support/fixtures.h"
#include "support/middlegamesteps.h"

namespace {

using PawnSupport = MiddlegameSteps;

// The pawn sets, shadows and open files from the shared steps, tables zero,
// and allMen with the pawns in it.
void readyForSupport(const std::string& fen) {
    runStepsThrough(setupFen(fen.c_str()), 10);
    mainBoard.prepared.allMen = mainBoard.prepared.occupancy;
}

int entry(int code, int square) { return mainBoard.types[code].psq[square]; }

bool anyEntry(int code) {
    for (int square = 0; square < 120; square++)
        if (onBoard(square) && entry(code, square) != 0) return true;
    return false;
}

struct ValueCase {
    const char* name;
    const char* fen;
    const i16* values;  // targetValues or pawnTargetValues
    int index;          // square, + 8 for Black's entry
    int expected;
};

TEST_F(PawnSupport, TargetValues) {
    const i16* target = mainBoard.prepared.targetValues;
    const i16* pawn = mainBoard.prepared.pawnTargetValues;
    const char* const weakD5 = "4k3/8/8/3p4/8/8/8/1N2K3 w - -";
    const char* const coveredD5 = "4k3/8/8/3p4/4P3/8/8/1N2K3 w - -";
    // Pawns on four files: the other squares carry the small value.
    const char* const fourFiles = "4k3/5ppp/8/8/8/P7/8/R3K3 w - -";
    const ValueCase cases[] = {
        {"weak black pawn: White's pawn target", weakD5, pawn, 0x43, 23},
        {"weak black pawn: White's target", weakD5, target, 0x43, 23},
        {"weak black pawn: nothing for Black", weakD5, pawn, 0x43 + 8, 0},
        {"a black pawn is no target of Black's", weakD5, target, 0x43 + 8, 0},
        {"covered black pawn", coveredD5, pawn, 0x43, 0},
        {"the pawn covering it is covered too", coveredD5, pawn, 0x34 + 8, 0},
        {"weak white pawn: Black's pawn target", fourFiles, pawn, 0x20 + 8, 23},
        {"weak white pawn: Black's target", fourFiles, target, 0x20 + 8, 25},
        {"a white pawn is no target of White's", fourFiles, target, 0x20, 0},
        {"empty square, White", fourFiles, target, 0x33, 2},
        {"empty square, Black", fourFiles, target, 0x33 + 8, 2},
        {"White's second rank", fourFiles, target, 0x13, 0},
        {"Black's seventh rank", fourFiles, target, 0x63 + 8, 0},
        {"h3 for White", fourFiles, target, 0x27, 0},
        {"g3 for White", fourFiles, target, 0x26, 2},
        {"a6 for Black", fourFiles, target, 0x50 + 8, 0},
        {"b6 for Black", fourFiles, target, 0x51 + 8, 2},
        {"attacked by a black pawn: not White's", fourFiles, target, 0x56, 0},
        {"the same square for Black", fourFiles, target, 0x56 + 8, 2},
        {"attacked by a white pawn: not Black's", fourFiles, target, 0x31 + 8, 0},
    };
    for (const ValueCase& c : cases) {
        readyForSupport(c.fen);
        preparePawnSupport(&mainBoard);
        EXPECT_EQ(c.values[c.index], c.expected) << c.name;
    }

    settings.weightPercent[8] = 150;
    readyForSupport(fourFiles);
    preparePawnSupport(&mainBoard);
    EXPECT_EQ(target[0x33], 3) << "the small value follows the weight percentage";
}

TEST_F(PawnSupport, WideOpenBoardValuesOnlyWeakPawns) {
    for (const char* fen : {"4k3/8/8/3p4/8/8/8/1N2K3 w - -", "4k3/5pp1/8/8/8/P7/8/R3K3 w - -"}) {
        readyForSupport(fen);
        ASSERT_GT(mainBoard.prepared.openFileCount, 4) << fen;
        preparePawnSupport(&mainBoard);
        for (int square = 0; square < 120; square++) {
            if (!onBoard(square)) continue;
            int pawnValues = mainBoard.prepared.pawnTargetValues[square] + mainBoard.prepared.pawnTargetValues[square + 8];
            int values = mainBoard.prepared.targetValues[square] + mainBoard.prepared.targetValues[square + 8];
            EXPECT_EQ(values, pawnValues) << fen << " square " << square;
        }
    }
}

// A weak pawn is worth its value to a knight on every square that attacks it,
// and to nothing else; the same for Black on the colour-flipped board.
TEST_F(PawnSupport, KnightsGainTheWeakPawnsTheyAttack) {
    const std::string fen = "4k3/8/8/3p4/8/8/8/1N2K3 w - -";
    const std::vector<int> attackers = {0x31, 0x22, 0x24, 0x35, 0x51, 0x62, 0x64, 0x55};
    for (bool flipped : {false, true}) {
        readyForSupport(flipped ? mirrorFen(fen) : fen);
        preparePawnSupport(&mainBoard);
        int own = flipped ? BLACK_KNIGHT : WHITE_KNIGHT, other = flipped ? WHITE_KNIGHT : BLACK_KNIGHT;
        for (int square = 0; square < 120; square++) {
            if (!onBoard(square)) continue;
            bool attacks = false;
            for (int a : attackers) attacks |= square == (flipped ? a ^ 0x70 : a);
            EXPECT_EQ(entry(own, square), attacks ? 23 : 0) << "flipped " << flipped << " square " << square;
            EXPECT_EQ(entry(other, square), 0) << "flipped " << flipped << " square " << square;
        }
    }
}

struct RayCase {
    const char* name;
    const char* fen;
    int code;
    int square;
    int expected;
};

TEST_F(PawnSupport, LinesRunToTheFirstUnattackedPawn) {
    // From a1: 2 on each of b1 to h1, then a2 (2) and the weak pawn on a3 (25).
    const char* const stopped = "4k3/5ppp/8/8/8/P7/8/R3K3 w - -";
    // The b4 pawn attacks a3: the line runs on over a4 and a5 (2 each) to the edge.
    const char* const passedOver = "4k3/5ppp/8/8/1p6/P7/8/R3K3 w - -";
    const RayCase cases[] = {
        {"ends on the unattacked pawn, its value counted", stopped, BLACK_ROOK, 0x00, 41},
        {"with no bishop or queen the queen table takes the rook lines alone", stopped, BLACK_QUEEN, 0x00, 41},
        {"White's own camp is worth nothing", stopped, WHITE_ROOK, 0x00, 0},
        {"an attacked pawn ends nothing", passedOver, BLACK_ROOK, 0x00, 22},
    };
    for (const RayCase& c : cases) {
        readyForSupport(c.fen);
        preparePawnSupport(&mainBoard);
        EXPECT_EQ(entry(c.code, c.square), c.expected) << c.name;
    }
}

struct KindsCase {
    const char* fen;
    bool knights, rooks, bishops, queens;  // White's table holds some value
};

TEST_F(PawnSupport, SumsOnlyForTheKindsOnTheBoard) {
    const KindsCase cases[] = {
        {"4k3/8/8/3p4/8/8/8/1N2K3 w - -", true, false, false, false},
        {"4k3/8/8/3p4/8/8/8/1B2K3 w - -", false, false, true, true},
        {"4k3/8/8/3p4/8/8/8/1R2K3 w - -", false, true, false, true},
        {"4k3/8/8/3p4/8/8/8/1Q2K3 w - -", false, true, true, true},
    };
    for (const KindsCase& c : cases) {
        readyForSupport(c.fen);
        preparePawnSupport(&mainBoard);
        EXPECT_EQ(anyEntry(WHITE_KNIGHT), c.knights) << c.fen;
        EXPECT_EQ(anyEntry(WHITE_ROOK), c.rooks) << c.fen;
        EXPECT_EQ(anyEntry(WHITE_BISHOP), c.bishops) << c.fen;
        EXPECT_EQ(anyEntry(WHITE_QUEEN), c.queens) << c.fen;
    }
}

TEST_F(PawnSupport, NothingWithoutPieces) {
    readyForSupport("4k3/8/8/3p4/4P3/8/8/4K3 w - -");
    preparePawnSupport(&mainBoard);
    prepareSliderLines(&mainBoard);
    for (int index = 0; index < 128; index++) {
        EXPECT_EQ(mainBoard.prepared.targetValues[index], 0) << index;
        EXPECT_EQ(mainBoard.prepared.pawnTargetValues[index], 0) << index;
    }
    for (int code = 0; code < CODE_COUNT; code++) {
        if (code == EMPTY_CODE) continue;
        EXPECT_FALSE(anyEntry(code)) << "code " << code;
    }
}

struct LineCase {
    const char* name;
    const char* fen;
    int code;
    std::vector<int> squares;
    int expected;  // on each of the squares
};

TEST_F(PawnSupport, SliderLines) {
    const char* const looseKnight = "4k3/8/8/4n3/8/8/8/4R1K1 w - -";
    const char* const coveredKnight = "4k3/8/3p4/4n3/8/8/8/4R1K1 w - -";
    const char* const pawnFirst = "4k3/8/8/4p3/8/8/8/4R1K1 w - -";
    const char* const ownKnight = "4k3/8/8/8/4N3/8/8/4R1K1 w - -";
    const char* const rookFacesRook = "4k3/8/3p4/4r3/8/8/8/4R1K1 w - -";
    const char* const bishopBehindPawn = "4k3/8/8/4r3/8/2p5/8/B3K3 w - -";
    const char* const kingBehindPawn = "7k/8/5p2/8/8/8/8/1K5N w - -";
    const std::vector<int> e6e8 = {0x54, 0x64, 0x74}, e1e4 = {0x04, 0x14, 0x24, 0x34}, e2e4 = {0x14, 0x24, 0x34};
    const LineCase cases[] = {
        // An enemy man its pawns leave loose is no pin: it would simply be lost.
        {"loose enemy knight: q", looseKnight, BLACK_QUEEN, e6e8, 0},
        {"loose enemy knight: k", looseKnight, BLACK_KING, e6e8, 0},
        {"loose own knight in front of the king", looseKnight, WHITE_QUEEN, e1e4, 0},
        {"covered enemy knight: q", coveredKnight, BLACK_QUEEN, e6e8, -2},
        {"covered enemy knight: k", coveredKnight, BLACK_KING, e6e8, -2},
        {"covered enemy knight: r untouched", coveredKnight, BLACK_ROOK, e6e8, 0},
        // The king looks down the file through its own covered knight.
        {"king behind own covered knight: Q", coveredKnight, WHITE_QUEEN, e1e4, 2},
        {"king behind own covered knight: R", coveredKnight, WHITE_ROOK, e2e4, 2},
        {"not on a square holding a rook", coveredKnight, WHITE_ROOK, {0x04}, 0},
        // Pawns of either side are first men here.
        {"rook through a pawn", pawnFirst, BLACK_KING, e6e8, -8},
        {"king behind own pawn: Q", pawnFirst, WHITE_QUEEN, e1e4, 8},
        {"king behind own pawn: R", pawnFirst, WHITE_ROOK, e2e4, 8},
        {"rook through own knight", ownKnight, BLACK_KING, {0x44, 0x54, 0x64, 0x74}, -4},
        {"king behind an enemy knight: Q", ownKnight, WHITE_QUEEN, {0x04, 0x14, 0x24}, 4},
        {"king behind an enemy knight: R", ownKnight, WHITE_ROOK, {0x14, 0x24}, 4},
        {"not on the knight's own square", ownKnight, WHITE_QUEEN, {0x34}, 0},
        // A first man that can strike back along the line pins nothing.
        {"rook facing a rook", rookFacesRook, BLACK_KING, e6e8, 0},
        {"rook behind own pawn on a diagonal: B", rookFacesRook, WHITE_BISHOP, {0x62, 0x71}, 8},
        {"not on the pawn's square", rookFacesRook, WHITE_BISHOP, {0x53}, 0},
        // Past a more valuable enemy man the pin runs on to the edge.
        {"bishop through a pawn: r", bishopBehindPawn, BLACK_ROOK, {0x33, 0x44, 0x55, 0x66, 0x77}, -8},
        {"bishop through a pawn: k", bishopBehindPawn, BLACK_KING, {0x33, 0x44, 0x55, 0x66, 0x77}, -8},
        {"bishop through a pawn: n untouched", bishopBehindPawn, BLACK_KNIGHT, {0x33, 0x44}, 0},
        // A square the first man itself attacks gets nothing.
        {"pawn's attack square: Q", kingBehindPawn, WHITE_QUEEN, {0x44}, 0},
        {"pawn's attack square: B", kingBehindPawn, WHITE_BISHOP, {0x44}, 0},
        {"beyond it: Q", kingBehindPawn, WHITE_QUEEN, {0x33, 0x22}, 8},
        {"beyond it: B", kingBehindPawn, WHITE_BISHOP, {0x33, 0x22}, 8},
        {"a diagonal raises no rook table", kingBehindPawn, WHITE_ROOK, {0x33, 0x22}, 0},
    };
    for (const LineCase& c : cases) {
        readyForSupport(c.fen);
        prepareSliderLines(&mainBoard);
        for (int square : c.squares) EXPECT_EQ(entry(c.code, square), c.expected) << c.name << " square " << square;
    }
}

// Both steps treat the colours alike: on the colour-flipped board every
// White table holds what the Black one held on the flipped square.
TEST_F(PawnSupport, ColourFlipMirrorsEveryTable) {
    const char* const fens[] = {
        "8/5pk1/6p1/3n4/8/2N3P1/5PK1/8 w - -",
        "3r2k1/5ppp/8/8/8/8/5PPP/3R2K1 w - -",
        "2q3k1/p4pp1/1p2b2p/3p4/3P4/1P2B2P/P4PP1/2Q3K1 w - -",
        "r5k1/1b3p2/p3p1p1/1p1nP3/3P4/P1B2N2/1P3PP1/2R3K1 w - -",
    };
    for (const char* fen : fens) {
        std::vector<i16> tables[2];
        for (bool flipped : {false, true}) {
            readyForSupport(flipped ? mirrorFen(fen) : fen);
            preparePawnSupport(&mainBoard);
            prepareSliderLines(&mainBoard);
            for (int code = 0; code < CODE_COUNT; code++)
                for (int square = 0; square < 120; square++)
                    tables[flipped].push_back(code == EMPTY_CODE || !onBoard(square) ? 0 : entry(code, square));
        }
        bool anyValue = false;
        for (int code = 0; code < CODE_COUNT; code++) {
            for (int square = 0; square < 120; square++) {
                if (code == EMPTY_CODE || !onBoard(square)) continue;
                int flippedCode = CODE_COUNT - 1 - code, flippedSquare = square ^ 0x70;
                anyValue |= tables[0][code * 120 + square] != 0;
                EXPECT_EQ(tables[0][code * 120 + square], tables[1][flippedCode * 120 + flippedSquare])
                    << fen << " code " << code << " square " << square;
            }
        }
        EXPECT_TRUE(anyValue) << fen;
    }
}

}  // namespace
