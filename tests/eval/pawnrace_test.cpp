// King-and-pawn draw recognition: the marks detectPawnRace adds for both
// sides, with and without draw recognition, and after an under-promotion.
#include <gtest/gtest.h>

#include "engine/control/settings.h"
#include "support/fixtures.h"

namespace {

// Short names for the two marks keep the table rows readable; CANNOT_WIN joins both so one mask
// can clear them and read them back.
constexpr int W = WHITE_CANNOT_WIN;
constexpr int B = BLACK_CANNOT_WIN;
constexpr int CANNOT_WIN = W | B;

// One row per position: drawRecognition is written into settings before the call, and
// expectedMarks is the exact mix of W and B the call must leave behind.
struct RaceCase {
    const char* name;
    const char* fen;
    int drawRecognition;
    int expectedMarks;
};

// Many rows come in pairs that change one feature: side to move, a defending pawn, rook's file
// against centre file, bishop colour, or draw recognition. The mark can then be traced to that
// feature. For example, the wrong-bishop position gives W with recognition 1 and 0 with
// recognition 0.
const RaceCase RACE_CASES[] = {
    {"king directly in front, Black to move", "8/8/4k3/4P3/8/8/8/4K3 b - -", 1, W},
    {"king directly in front, White to move", "8/8/4k3/4P3/8/8/8/4K3 w - -", 1, W},
    {"pawn attacked by an enemy pawn", "8/8/3pk3/4P3/8/8/8/4K3 w - -", 1, 0},
    {"two in front, defender without pawns", "8/8/4k3/8/4P3/8/8/4K3 w - -", 1, W},
    {"two in front, defender with a pawn", "8/p7/4k3/8/4P3/8/8/4K3 w - -", 1, 0},
    {"in front on the last rank, centre file", "4k3/4P3/8/8/8/8/8/4K3 b - -", 1, 0},
    {"in front on the last rank, rook's file", "7k/7P/8/8/8/8/8/K7 w - -", 1, W},
    {"two in front on the last rank, centre file", "4k3/8/4P3/8/8/8/8/4K3 w - -", 1, 0},
    {"two in front on the last rank, rook's file", "7k/8/7P/8/8/8/8/K7 w - -", 1, W},
    {"a-pawn, king on b8", "1k6/8/8/8/P7/8/8/7K w - -", 1, W},
    {"a-pawn, king on c8, own king in front", "2k5/8/K7/P7/8/8/8/8 w - -", 1, W},
    {"a-pawn, king on c8, own king behind", "2k5/8/8/P7/K7/8/8/8 w - -", 1, 0},
    {"a-pawn, king on c8, with a bishop", "2k5/8/K7/P7/8/8/8/6B1 w - -", 1, 0},
    {"wrong bishop, king in the corner", "k7/8/8/8/8/8/P7/K5B1 w - -", 1, W},
    {"wrong bishop, draw recognition off", "k7/8/8/8/8/8/P7/K5B1 w - -", 0, 0},
    {"bishop of the promotion colour", "k7/8/8/8/8/8/P7/K6B w - -", 1, 0},
    {"wrong bishop, defender ahead of the king", "8/8/1k6/8/8/8/P7/K5B1 w - -", 1, W},
    {"wrong bishop, attacking king ahead", "8/7K/1k6/8/8/8/P7/6B1 w - -", 1, 0},
    {"centre pawn, king off its file", "8/8/8/3k4/8/4P3/8/4K3 w - -", 1, 0},
    {"rook's pawn attacked by an enemy pawn", "k7/8/8/8/8/1p6/P7/K7 w - -", 1, 0},
    {"rook's pawn, king in the corner", "k7/8/8/8/8/8/P7/K7 w - -", 1, W},
    {"both sides marked", "k7/7p/8/8/8/8/P7/7K w - -", 1, W | B},
    {"verdict withheld while in check", "k7/8/8/8/8/8/P1p5/1K6 w - -", 1, 0},
    {"same verdict, mover not in check", "k7/8/8/8/8/8/P1p5/1K6 b - -", 1, W},
    {"Black: king directly in front", "4k3/8/8/8/8/4p3/4K3/8 w - -", 1, B},
    {"Black: two in front", "4k3/8/8/8/4p3/8/4K3/8 w - -", 1, B},
    {"Black: in front on the first rank, rook's file", "7k/8/8/8/8/8/p7/K7 w - -", 1, B},
    {"Black: king on the third file, own king in front", "8/8/8/8/8/8/p7/k1K5 w - -", 1, B},
    {"Black: wrong bishop", "7k/8/8/8/8/8/p7/K6b w - -", 1, B},
    {"Black: wrong bishop, draw recognition off", "7k/8/8/8/8/8/p7/K6b w - -", 0, 0},
};

class PawnRace : public ::testing::Test {
protected:
    // Both tests write settings.drawRecognition, so the defaults are put back after each test to
    // keep the value from reaching later tests.
    void TearDown() override { settings = defaultSettings; }
};

// The marks detectPawnRace adds; set-up's own material marks are cleared first.
int marksAdded(Position& node) {
    node.stateFlags &= ~CANNOT_WIN;
    node.detectPawnRace();
    // Masking with CANNOT_WIN drops every other stateFlags bit, so the result compares against a
    // plain W, B, W | B or 0.
    return node.stateFlags & CANNOT_WIN;
}

TEST_F(PawnRace, MarksTable) {
    for (const RaceCase& c : RACE_CASES) {
        // The position is set up fresh for each row, and the setting is applied after set-up but
        // before marksAdded runs.
        Position& node = setupFen(c.fen);
        settings.drawRecognition = c.drawRecognition;
        EXPECT_EQ(marksAdded(node), c.expectedMarks) << c.name << ": " << c.fen;
    }
}

// After a7a8=B the pawn record at the head of White's list holds the bishop;
// the remaining pawn on h2 and the bishop must be found by kind.
TEST_F(PawnRace, UnderPromotedBishopAtTheHeadOfTheList) {
    struct {
        const char* move;
        int drawRecognition;
        int expectedMarks;
    } const cases[] = {{"a7a8b", 1, W}, {"a7a8b", 0, 0}, {"a7a8n", 1, 0}};
    for (const auto& c : cases) {
        Position& root = setupFen("7k/P7/8/8/8/8/7P/K7 w - -");
        settings.drawRecognition = c.drawRecognition;
        // The child node is built on mainBoard so makeMove has a node to fill; the marks are then
        // read on the child, the position after the promotion.
        Position child(&mainBoard);
        root.makeMove(moveFromText(root, c.move), &child);
        // These asserts check the premise: the spare record heads White's list and no longer holds
        // a pawn. If either fails, the whole test stops instead of reporting marks for a different
        // layout.
        ASSERT_EQ(mainBoard.white.sentinel.next, &mainBoard.pieces[SPARE_RECORD + 1]);
        ASSERT_NE(mainBoard.pieces[SPARE_RECORD + 1].type->kind, KIND_PAWN) << c.move;
        // An h2 pawn with a bishop from a8 gives W only with recognition on; a knight from a8
        // gives no mark.
        EXPECT_EQ(marksAdded(child), c.expectedMarks) << c.move << ", draw recognition " << c.drawRecognition;
        // Undoing the move returns mainBoard to the root before the next case sets it up again.
        child.unmakeMove();
    }
}

}  // namespace
