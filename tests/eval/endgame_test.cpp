// The endgame preparation: its bases, drawish material and scaling on small
// endings, the rule of the square by side to move, the colour flip, and make
// against a fresh preparation where the endgame's tables are exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/control/settings.h"
#include "engine/eval/endgame.h"
#include "engine/eval/prepared.h"
#include "engine/eval/weights.h"
#include "engine/position/gamerecord.h"
#include "engine/position/position.h"
#include "support/fixtures.h"
#include "support/middlegamesteps.h"

namespace {

class Endgame : public MiddlegameSteps {
protected:
    void TearDown() override {
        MiddlegameSteps::TearDown();
        engineSide = WHITE;
        randomOffset = 0;
        evalBase.store(0);
        marginBase.store(0);
    }
};

constexpr int K = 14000;
constexpr int NOT_CHECKED = 1 << 30;

// readyForBody, the clock, then the endgame body on the node; its result.
int runEndgameBody(Position& node, int clock) {
    readyForBody(node);
    node.halfmoveClock = clock;
    return prepareEndgame(node.pg, &node.stateFlags, clock, node.sideToMove);
}

struct EndgameCase {
    const char* name;
    const char* fen;
    int clock;
    std::vector<std::pair<int, int>> bases;  // piece code, psq base after the body
    int drawClass;
    int oppositeBishops;
    int baseScore;  // the body's result less the re-sum of its tables
    int damping;    // Board::halfmoveDamping; 0 with the flag clear
};

const EndgameCase ENDGAME_CASES[] = {
    // The pawn bonus without pieces shows on Black's pawn base; White's single
    // pawn takes two thirds of its edge over the fixed pawn on top.
    {"king and pawn", "4k3/8/8/8/4P3/8/8/4K3 w - -", 0, {{WHITE_PAWN, 162}, {BLACK_PAWN, 131}, {WHITE_KING, K}},
     0, 0, -31, 0},
    {"rook and pawn against rook", "r3k3/8/8/8/8/8/4P3/R3K3 w - -", 0,
     {{WHITE_ROOK, 112}, {BLACK_ROOK, 112}, {WHITE_PAWN, 18}, {WHITE_KNIGHT, 67}, {WHITE_BISHOP, 70},
      {WHITE_QUEEN, 217}, {WHITE_KING, K}, {BLACK_KING, K}},
     2, 0, NOT_CHECKED, 0},
    {"rooks, clock 20", "r3k3/7p/8/8/8/8/P3P3/R3K3 w - -", 20, {{WHITE_ROOK, 248}, {WHITE_PAWN, 41}}, 0, 0,
     NOT_CHECKED, 200},
    {"rooks, clock 0", "r3k3/7p/8/8/8/8/P3P3/R3K3 w - -", 0, {{WHITE_ROOK, 511}, {WHITE_PAWN, 84}}, 0, 0,
     NOT_CHECKED, 0},
    // Past the fifty moves the factor stops at 0 instead of turning the
    // values round.
    {"rooks, clock 110", "r3k3/7p/8/8/8/8/P3P3/R3K3 w - -", 110, {{WHITE_ROOK, 0}, {WHITE_PAWN, 0}}, 0, 0,
     NOT_CHECKED, 1100},
    {"dark bishop and a-pawns", "7k/8/8/8/P7/8/P7/K1B5 w - -", 0, {{WHITE_BISHOP, 70}, {WHITE_PAWN, 18}}, 2, 0,
     NOT_CHECKED, 0},
    {"light bishop and a-pawns", "7k/8/8/8/P7/8/P7/K2B4 w - -", 0, {{WHITE_BISHOP, 319}, {WHITE_PAWN, 84}}, 0, 0,
     NOT_CHECKED, 0},
    {"opposite bishops, pawns on a to c", "3bk3/ppp5/8/8/8/8/PPP5/3BK3 w - -", 0, {}, 2, 1, NOT_CHECKED, 0},
    {"bishop pair", "4k3/pp6/8/8/8/8/PP6/2B1KB2 w - -", 0, {{WHITE_BISHOP, 365}, {BLACK_BISHOP, 319}}, 0, 0, -46,
     0},
};

TEST_F(Endgame, BasesDrawishMaterialAndScaling) {
    for (const EndgameCase& c : ENDGAME_CASES) {
        SCOPED_TRACE(c.name);
        Position& node = setupFen(c.fen);
        int score = runEndgameBody(node, c.clock);
        const PreparedEval& prep = mainBoard.prepared;
        for (auto [code, base] : c.bases) EXPECT_EQ(mainBoard.types[code].psqBase, base) << "code " << code;
        EXPECT_EQ(prep.drawClass, c.drawClass);
        EXPECT_EQ(prep.oppositeBishops, c.oppositeBishops);
        if (c.baseScore != NOT_CHECKED) {
            EXPECT_EQ(score - resumFromTables(&mainBoard), c.baseScore);
        }
        EXPECT_EQ(mainBoard.halfmoveDamping, c.damping);
        EXPECT_EQ((node.stateFlags & HALFMOVE_DAMPING) != 0, c.damping != 0);
        EXPECT_EQ(mainBoard.kingSquareMap, nullptr);
    }
}

// The span of a white pawn on e4 past a black pawn on d6 runs on d6 and d7
// of Black's passer table at 53/64 of the endgame's passed-pawn value.
TEST_F(Endgame, PassedSpansUseTheEndgameAmount) {
    runEndgameBody(setupFen("4k3/8/3p4/8/4P3/8/8/4K3 w - -"), 0);
    int v = (passedPawnEg[3] * 53 + 32) >> 6;
    EXPECT_EQ(passerCells(mainBoard.black), (std::vector<PasserCell>{{0x53, v}, {0x63, v}}));
}

// A bishop promoted on c8 stands in a pawn's record; its colour is that of c8,
// so the a-pawns keep a bishop of the right colour.
TEST_F(Endgame, PromotedBishopGivesItsOwnColour) {
    setupFen("7k/2P5/8/8/8/P7/P7/K7 w - -");
    playGameMove(moveFromText(rootNode, "c7c8b"));
    runEndgameBody(rootNode, 0);
    EXPECT_EQ(mainBoard.prepared.drawClass, 0);
    EXPECT_EQ(mainBoard.types[WHITE_PAWN].psqBase, 84);
}

struct SquareRuleCase {
    const char* name;
    const char* pawnSideMoves;
    const char* defenderMoves;
    int defenderKing;            // piece code of the king whose table changes
    std::vector<int> outOfReach;  // squares 50 lower with the defender to move
};

// With the defender to move its king must stand one rank closer: for the e4
// pawn a1 and a2 fall out of reach. Black's pawn on e5 leaves the white king
// a wider reach, r + 1 files from two ranks ahead, so no square falls out;
// a mirror of White's rule would take 50 on a7 and a8.
const SquareRuleCase SQUARE_RULE_CASES[] = {
    {"white pawn", "4k3/8/8/8/4P3/8/8/4K3 w - -", "4k3/8/8/8/4P3/8/8/4K3 b - -", BLACK_KING, {0x00, 0x10}},
    {"black pawn", "4k3/8/8/4p3/8/8/8/4K3 b - -", "4k3/8/8/4p3/8/8/8/4K3 w - -", WHITE_KING, {}},
};

TEST_F(Endgame, RuleOfTheSquareFollowsTheSideToMove) {
    for (const SquareRuleCase& c : SQUARE_RULE_CASES) {
        SCOPED_TRACE(c.name);
        runEndgameBody(setupFen(c.pawnSideMoves), 0);
        PreparedEval pawnSide = mainBoard.prepared;
        runEndgameBody(setupFen(c.defenderMoves), 0);
        const PreparedEval& defender = mainBoard.prepared;
        int defenderRow = PSQ_ROW_OF_CODE[c.defenderKing], otherRow = PSQ_ROW_OF_CODE[CODE_COUNT - 1 - c.defenderKing];
        for (int square = 0; square < PSQ_SQUARES; square++) {
            if (!onBoard(square)) continue;
            bool out = std::find(c.outOfReach.begin(), c.outOfReach.end(), square) != c.outOfReach.end();
            EXPECT_EQ(defender.psqTables[defenderRow][square] - pawnSide.psqTables[defenderRow][square], out ? -50 : 0)
                << "square " << square;
            EXPECT_EQ(defender.psqTables[otherRow][square], pawnSide.psqTables[otherRow][square]) << "square " << square;
        }
    }
}

struct Kept {
    PreparedEval prepared;
    int bases[CODE_COUNT];
};

Kept keepPreparation() {
    Kept kept{mainBoard.prepared, {}};
    for (int code = 0; code < CODE_COUNT; code++) kept.bases[code] = mainBoard.types[code].psqBase;
    return kept;
}

// Endings where no deliberate asymmetry of the body fires: no bishops, no
// pawn whose left neighbour file alone holds an enemy pawn ahead of it, and
// no scaling of an odd base score; the pawn ending with the pawn's side to move.
const char* const FLIP_FIXTURES[] = {
    "8/5pk1/6p1/3n4/8/2N3P1/5PK1/8 w - -",
    "3r2k1/5ppp/8/8/8/8/5PPP/3R2K1 w - -",
    "4k3/8/8/8/4P3/8/8/4K3 w - -",
};

TEST_F(Endgame, ColourFlipMirrorsEverything) {
    for (const char* fen : FLIP_FIXTURES) {
        SCOPED_TRACE(fen);
        int score = runEndgameBody(setupFen(fen), 0);
        Kept white = keepPreparation();
        std::string mirrored = mirrorFen(fen);
        EXPECT_EQ(runEndgameBody(setupFen(mirrored.c_str()), 0), -score);
        for (int code = 0; code < CODE_COUNT; code++) {
            if (code == EMPTY_CODE) continue;
            int other = CODE_COUNT - 1 - code;
            EXPECT_EQ(mainBoard.types[other].psqBase, white.bases[code]) << "code " << code;
            int row = PSQ_ROW_OF_CODE[code], otherRow = PSQ_ROW_OF_CODE[other];
            for (int square = 0; square < PSQ_SQUARES; square++) {
                if (!onBoard(square)) continue;
                EXPECT_EQ(mainBoard.prepared.psqTables[otherRow][square ^ 0x70], white.prepared.psqTables[row][square])
                    << "code " << code << " square " << square;
            }
        }

        Position& original = setupFen(fen);
        engineSide = original.sideToMove;
        original.halfmoveClock = 0;
        original.prepare(1);
        int eval = original.eval;
        Position& flipped = setupFen(mirrored.c_str());
        engineSide = flipped.sideToMove;
        flipped.halfmoveClock = 0;
        flipped.prepare(1);
        EXPECT_EQ(flipped.eval, eval);
    }
}

// The child's eval after make, and that of a fresh preparation of the child
// played as a game move; the parent is prepared with White as the engine at
// clock 0. The game move advances the clock, which in a pawn ending would
// bring damping and its scaling with it; the child made in the tree still
// carries the parent's preparation, so the fresh child is prepared at clock 0.
std::pair<int, int> madeAndFresh(const char* fen, Move move) {
    Position& parent = setupFen(fen);
    engineSide = WHITE;
    parent.halfmoveClock = 0;
    parent.prepare(1);
    Position child(&mainBoard);
    parent.makeMove(move, &child);
    int made = child.eval;

    Position& fresh = setupFen(fen);
    playGameMove(move);
    fresh.halfmoveClock = 0;
    engineSide = WHITE;
    fresh.prepare(1);
    return {made, fresh.eval};
}

// King and knight against king: the tables do not depend on where the men
// stand, so make is exact up to the half of evalBase the entry rounds away.
TEST_F(Endgame, QuietMovesInKnightEndingMatchAFreshPreparation) {
    const char* const fen = "8/8/8/4k3/8/8/3N4/4K3 w - -";
    for (int offset : {1, 0}) {
        randomOffset = offset;
        std::vector<Move> moves = pickerMoves(setupFen(fen), true);
        ASSERT_FALSE(moves.empty());
        for (Move move : moves) {
            auto [made, fresh] = madeAndFresh(fen, move);
            EXPECT_EQ(made - fresh, offset == 1 ? 0 : 1) << moveText(move) << " offset " << offset;
        }
    }
}

// The pawn ending is prepared for the side to move at the root: after Black's
// king move the child keeps Black's rule of the square, which a fresh
// preparation for White to move does not have on a1.
TEST_F(Endgame, PawnEndingKeepsTheRootsRuleOfTheSquare) {
    const char* const fen = "8/8/8/8/4P3/8/1k6/4K3 b - -";
    for (int offset : {1, 0}) {
        randomOffset = offset;
        Move move = moveFromText(setupFen(fen), "b2a1");
        auto [made, fresh] = madeAndFresh(fen, move);
        EXPECT_EQ(made - fresh, offset == 1 ? 50 : 51) << "offset " << offset;
    }
}

}  // namespace
