// The lone bishop's colour that both bodies read, after the preparation
// entry has taken a man it counts as lost off the counts, and the body's
// score: each position and its colour mirror.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

#include "engine/control/settings.h"
#include "engine/eval/endgame.h"
#include "engine/eval/middlegame.h"
#include "engine/eval/prepare.h"
#include "engine/eval/prepared.h"
#include "engine/position/gamerecord.h"
#include "support/fixtures.h"
#include "support/middlegamesteps.h"

namespace {

class LoneBishop : public MiddlegameSteps {
protected:
    void TearDown() override {
        MiddlegameSteps::TearDown();
        prepareBodyHook = {};
        engineSide = WHITE;
        evalBase.store(0);
        marginBase.store(0);
    }
};

struct BodyView {
    int colours[2];  // White's, Black's lone-bishop colour
    int score;       // the body's result, White's view
};

// The entry runs with the hook on to show the counts and material it hands
// the body; step 3 and the body the entry chose then run under them.
BodyView viewOfBody(Position& node) {
    prepareBodyHook = {};
    prepareBodyHook.active = 1;
    node.prepare(1);
    const PrepareBodyHook seen = prepareBodyHook;
    prepareBodyHook = {};

    Board* board = node.pg;
    int counts[CODE_COUNT];
    int material = board->nonPawnMaterial;
    for (int code = 0; code < CODE_COUNT; code++) {
        counts[code] = board->types[code].count;
        board->types[code].count = seen.seenCounts[code];
    }
    board->nonPawnMaterial = seen.seenNonPawnMaterial;
    MiddlegameContext ctx = runStepsThrough(node, 3);
    readyForBody(node);
    int score = seen.seenEndgame ? prepareEndgame(board, &node.stateFlags, node.halfmoveClock, node.sideToMove)
                                 : prepareMiddlegame(board, &node.stateFlags, node.halfmoveClock);
    for (int code = 0; code < CODE_COUNT; code++) board->types[code].count = counts[code];
    board->nonPawnMaterial = material;
    return {{ctx.bishopColour[0], ctx.bishopColour[1]}, score};
}

// Board::pieces indices of the bishop records: White's first and second, Black's first and second.
constexpr int BISHOP_RECORDS[2][2] = {{27, 28}, {4, 5}};

struct BishopSquares {
    int square[2][2];  // by BISHOP_RECORDS
};

BishopSquares bishopSquares() {
    BishopSquares out{};
    for (int side : {0, 1})
        for (int i : {0, 1}) out.square[side][i] = mainBoard.pieces[BISHOP_RECORDS[side][i]].square;
    return out;
}

int mirrorSquare(int square) { return square == NO_SQUARE ? NO_SQUARE : square ^ 0x70; }

// Set-up hands each side's records out from a8 to h1, so two bishops of a side
// on different ranks take their records in the other order on the flipped
// board. Exchanging the squares of such a pair puts each of the mirror's
// bishop records on the flipped square of the original's matching record.
void matchMirrorRecords(const BishopSquares& original) {
    for (int side : {0, 1}) {
        const int* flipped = original.square[1 - side];
        Piece* first = &mainBoard.pieces[BISHOP_RECORDS[side][0]];
        Piece* second = &mainBoard.pieces[BISHOP_RECORDS[side][1]];
        if (first->square == mirrorSquare(flipped[1]) && second->square == mirrorSquare(flipped[0]) &&
            first->square != NO_SQUARE && second->square != NO_SQUARE) {
            std::swap(first->square, second->square);
            mainBoard.squares[first->square] = first;
            mainBoard.squares[second->square] = second;
        }
        EXPECT_EQ(first->square, mirrorSquare(flipped[0]));
        EXPECT_EQ(second->square, mirrorSquare(flipped[1]));
    }
}

// A coordinate move on the flipped board.
std::string mirrorMove(std::string move) {
    for (size_t i : {1, 3}) move[i] = (char)('1' + '8' - move[i]);
    return move;
}

struct Case {
    const char* name;
    const char* fen;
    const char* moves;  // game moves from the FEN; the last leads to the node prepared
    int white, black;   // lone-bishop colours: 0 dark, 1 light, -1 without exactly one bishop
    int score;          // the body's result, White's view; NOT_PINNED when only the mirror checks it
    int mirrorSkew;     // the mirror's score is -score + mirrorSkew
};

constexpr int NOT_PINNED = 1 << 30;

// Both bishop records stand and the preparation entry counts one of them as
// lost: the first record decides. Where a side's records are gone, its
// bishop in the list decides. The body weighs a few terms differently for
// the two colours, among them the lone-bishop pawn terms of the square pass
// on the other colour's squares (White +3; Black +4 and -1 for White), so a
// mirror's score may stand a fixed skew off the negation.
const Case CASES[] = {
    // Record 28 on d5 is lost to c6; record 27 on h6 is dark, as is Black's c7:
    // no opposite bishops.
    {"rooks, second record lost", "r5k1/ppb5/2p4B/3p4/8/1B6/PP6/R5K1 w - - 0 1", "b3d5", 0, 0, 149, -3},
    // Queens on: record 28 on h6 is lost to g7; record 27 on d3 is light.
    {"queens, second record lost", "r2q1rk1/pp3ppp/2n1bn1p/3p4/3P4/2NBBN2/PP3PPP/R2Q1RK1 w - - 0 1", "e3h6", 1, 1,
     310, 0},
    {"ending, second record lost", "6k1/ppb5/2p4B/3p4/8/1B6/PP6/6K1 w - - 0 1", "b3d5", 0, 0, 112, -2},
    // The bishop on g1 stands in a pawn's record; both bishop records are taken.
    {"promoted, records captured", "1r2k3/8/8/8/8/8/8/BB2K1B1 b - - 0 1", "b8b1 e1e2 b1a1", 0, -1, NOT_PINNED, 0},
    // The promoted bishop on c8; the bishop records were never placed.
    {"promoted, records never placed", "7k/2P5/8/8/8/P7/P7/K7 w - - 0 1", "c7c8b", 1, -1, NOT_PINNED, 0},
    // Record 27 taken on c1: record 28 on f1 decides.
    {"first record captured", "4k3/8/8/8/8/8/4n3/2B1KB2 b - - 0 1", "e2c1", 1, -1, NOT_PINNED, 0},
    {"two and none", "2b1kb2/8/8/8/8/8/8/4K3 w - - 0 1", "", -1, -1, NOT_PINNED, 0},
};

int mirrorColour(int colour) { return colour < 0 ? colour : 1 - colour; }

TEST_F(LoneBishop, ColourOfTheRecordsThenOfTheList) {
    for (const Case& c : CASES) {
        BishopSquares original{};
        int score = 0;
        for (bool mirrored : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (mirrored ? ", mirrored" : ""));
            std::string fen = mirrored ? mirrorFen(c.fen) : c.fen;
            ASSERT_EQ(parseFen(fen.c_str()), 0);
            ASSERT_EQ(rootNode.setup(&gameRecord), 0);
            if (mirrored) {
                matchMirrorRecords(original);
            } else {
                original = bishopSquares();
            }
            std::istringstream moves(c.moves);
            for (std::string move; moves >> move;)
                playGameMove(moveFromText(rootNode, (mirrored ? mirrorMove(move) : move).c_str()));

            BodyView view = viewOfBody(rootNode);
            if (!mirrored) {
                EXPECT_EQ(view.colours[0], c.white);
                EXPECT_EQ(view.colours[1], c.black);
                if (c.score != NOT_PINNED) {
                    EXPECT_EQ(view.score, c.score);
                }
                score = view.score;
            } else {
                EXPECT_EQ(view.colours[0], mirrorColour(c.black));
                EXPECT_EQ(view.colours[1], mirrorColour(c.white));
                EXPECT_EQ(view.score, -score + c.mirrorSkew);
            }
        }
    }
}

}  // namespace
