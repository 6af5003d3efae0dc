// Move generation and the staged picker: the order in which moves come out is
// part of the behaviour (cut-offs, the host's move texts and legal-move count).
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "engine/eval/prepared.h"
#include "engine/position/exchange.h"
#include "engine/position/movegen.h"
#include "engine/search/history.h"
#include "support/fixtures.h"

namespace {

constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Squares are numbered 16 per rank: "e4" is 4 + 16 * 3 = 0x34.
int squareOf(const char* text) { return (text[0] - 'a') + 16 * (text[1] - '1'); }

// A threat with both ends at NO_SQUARE means none is pending. The picker tests reset to it after
// each case.
Move noPendingThreat() { return moveOf(NO_SQUARE, NO_SQUARE); }

// Every move the picker returns until NO_MOVE, as texts separated by blanks.
std::string drainPicker(Position& node, int onlyFrom = NO_SQUARE) {
    std::string texts;
    Move move;
    // The guard counts every call, filtered ones too. A picker that never ends then fails with a
    // trailing " ..." instead of hanging.
    for (int guard = 0; guard < 2 * MOVE_STACK_SIZE; guard++) {
        // The picker signals the end with a move whose from-square is NO_SQUARE.
        if (moveFrom(*node.nextMove(&move)) == NO_SQUARE) return texts;
        if (onlyFrom != NO_SQUARE && moveFrom(move) != onlyFrom) continue;
        if (!texts.empty()) texts += ' ';
        texts += moveText(move);
    }
    return texts + " ...";
}

void setPsqEntry(Position& node, int code, const char* square, int value) {
    // Writes the prepared table row for the code. Values are cast to i16, so they must fit that
    // range.
    node.pg->prepared.psqTables[PSQ_ROW_OF_CODE[code]][squareOf(square)] = (i16)value;
}

struct PickerFixture : ::testing::Test {
    void SetUp() override {
        ensureEngineReady();
        // historyTable is shared and feeds the quiet scores, so it is cleared before and after
        // each test.
        clearHistory(&historyTable);
    }
    void TearDown() override {
        clearHistory(&historyTable);
        // setupFen hands back rootNode, so its threat fields are reset here to keep one test's
        // threat out of the next.
        rootNode.pendingThreat = noPendingThreat();
        rootNode.threatened = &rootNode.pg->header;
    }
};

// One row: the position, the node's last move and pending threat (to-squares
// only), extra node flags, the threatened man's square, an optional tweak, a
// from-square filter, and the expected moves (whole list or leading ones).
struct OrderCase {
    const char* name;
    const char* fen;
    const char* lastTo;
    const char* pendingTo;
    u32 flags;
    const char* threatened;
    void (*tweak)(Position&);
    const char* onlyFrom;
    bool wholeList;
    const char* expected;
};

// Bonuses never add up: the queen's value is raised between the two sums.
void raiseQueenOnD5(Position& node) { node.pg->squares[squareOf("d5")]->psq = 1500; }
// A b8 entry of 300 lets the promotion push outscore the capture of the knight on a8.
void pawnTableOnB8(Position& node) { setPsqEntry(node, WHITE_PAWN, "b8", 300); }

// f3 gains 41 / 2 = 20; a3 -1 / 2 truncates to 0 (kept with the non-negative
// moves); h3 -7 / 2 = -3 and a2a3's history -1 are negative and come out in
// reverse generation order, not sorted.
void quietScoresForStart(Position& node) {
    setPsqEntry(node, WHITE_KNIGHT, "f3", 41);
    setPsqEntry(node, WHITE_KNIGHT, "a3", -1);
    setPsqEntry(node, WHITE_KNIGHT, "h3", -7);
    // The two e4 credits put e2e4 second, behind g1f3's 20.
    creditHistory(&historyTable, WHITE_PAWN, squareOf("e4"), 3);
    creditHistory(&historyTable, WHITE_PAWN, squareOf("e4"), 1);
    debitHistory(&historyTable, WHITE_PAWN, squareOf("a3"), 2);
    creditHistory(&historyTable, WHITE_PAWN, squareOf("a3"), 1);
    creditHistory(&historyTable, WHITE_PAWN, squareOf("a3"), 1);
    creditHistory(&historyTable, WHITE_PAWN, squareOf("a3"), 1);
    // Black's credit on a3 must not reach a2a3, because the score reads the counter of the moving
    // pawn's own code.
    creditHistory(&historyTable, BLACK_PAWN, squareOf("a3"), 50);
}

// Each row sets up one node and names the expected order. A capture scores the victim's value
// minus the capturer's kind, as CaptureScoreTerms shows with 720 - 7 for a pawn and 720 - 8 for a
// knight. Bonuses come from the last move's and the pending threat's squares.
const OrderCase ORDER_CASES[] = {
    {"start position: the a-pawn's double push first", START, nullptr, nullptr, 0, nullptr, nullptr, nullptr, true,
     "a2a4 a2a3 b2b4 b2b3 c2c4 c2c3 d2d4 d2d3 e2e4 e2e3 f2f4 f2f3 g2g4 g2g3 h2h4 h2h3 b1c3 b1a3 g1h3 g1f3"},
    {"victim value minus the capturer's kind", "4k3/8/8/3q1r2/4P3/2N5/8/4K3 w - - 0 1", nullptr, nullptr, 0,
     nullptr, nullptr, nullptr, false, "e4d5 c3d5 e4f5 e4e5"},
    {"equal scores: ascending targets of one piece", "4k3/8/5p2/8/3Q4/8/1p6/4K3 w - - 0 1", nullptr, nullptr, 0,
     nullptr, nullptr, nullptr, false, "d4b2 d4f6"},
    {"equal scores: list order before square order", "4k3/8/3p4/1N3p2/8/4N3/8/4K3 w - - 0 1", nullptr, nullptr, 0,
     nullptr, nullptr, nullptr, false, "b5d6 e3f5"},
    {"+500 onto the last move's square", "4k3/8/8/3q1r2/4P3/2N5/8/4K3 w - - 0 1", "f5", nullptr, 0, nullptr,
     nullptr, nullptr, false, "e4f5 e4d5 c3d5"},
    {"+1000 onto the pending threat's square", "4k3/8/8/3q1r2/4P3/2N5/8/4K3 w - - 0 1", "d5", "f5", 0, nullptr,
     nullptr, nullptr, false, "e4f5 e4d5 c3d5"},
    {"+1000 instead of +500 on one square", "4k3/8/8/3q1r2/4P3/2N5/8/4K3 w - - 0 1", "f5", "f5", 0, nullptr,
     raiseQueenOnD5, nullptr, false, "e4d5 c3d5 e4f5"},
    {"en passant after the push to the 7th (both -7)", "4k3/8/1P6/3pP3/8/8/8/4K3 w - d6 0 1", nullptr, nullptr, 0,
     nullptr, nullptr, nullptr, false, "b6b7 e5d6 e5e6"},
    {"en passant last among captures", "4k3/8/8/3pP3/8/8/3p4/4K3 w - d6 0 1", nullptr, nullptr, 0, nullptr,
     nullptr, nullptr, false, "e1d2 e5d6 e5e6"},
    {"white en passant: from ep-15, then ep-17", "4k3/8/8/3PpP2/8/8/8/4K3 w - e6 0 1", nullptr, nullptr, 0,
     nullptr, nullptr, nullptr, false, "f5e6 d5e6 d5d6"},
    {"black en passant: from ep+15, then ep+17; f4 leads Black's list", "4k3/8/8/8/3pPp2/8/8/4K3 b - e3 0 1",
     nullptr, nullptr, 0, nullptr, nullptr, nullptr, false, "d4e3 f4e3 f4f3"},
    {"promotion push: -7 without a table gain", "n3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", nullptr, nullptr, 0, nullptr,
     nullptr, nullptr, false, "b7a8 b7b8"},
    {"promotion push: the pawn table's gain counts", "n3k3/1P6/8/8/8/8/8/4K3 w - - 0 1", nullptr, nullptr, 0,
     nullptr, pawnTableOnB8, nullptr, false, "b7b8 b7a8"},
    {"white king: steps downward, then O-O-O, then O-O", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", nullptr, nullptr,
     0, nullptr, nullptr, "e1", true, "e1f2 e1e2 e1d2 e1f1 e1d1 e1c1 e1g1"},
    {"black king: steps downward, then O-O-O, then O-O", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", nullptr, nullptr,
     0, nullptr, nullptr, "e8", true, "e8f8 e8d8 e8f7 e8e7 e8d7 e8c8 e8g8"},
    {"white under-promotions", "n1r1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", nullptr, nullptr, 0, nullptr, nullptr, "b7",
     true, "b7c8 b7a8 b7b8 b7c8n b7c8b b7c8r b7a8n b7a8b b7a8r b7b8n b7b8b b7b8r"},
    {"black under-promotions", "4k3/8/8/8/8/8/1p6/N1R1K3 b - - 0 1", nullptr, nullptr, 0, nullptr, nullptr, "b2",
     true, "b2c1 b2a1 b2b1 b2a1n b2a1b b2a1r b2c1n b2c1b b2c1r b2b1n b2b1b b2b1r"},
    {"no threat: piece by piece in list order", "4k3/8/8/8/8/8/P7/4K1N1 w - - 0 1", nullptr, nullptr, 0, nullptr,
     nullptr, nullptr, true, "a2a4 a2a3 g1h3 g1f3 g1e2 e1f2 e1e2 e1d2 e1f1 e1d1"},
    {"the threatened man's moves first, not repeated", "4k3/8/8/8/8/8/P7/4K1N1 w - - 0 1", nullptr, nullptr,
     THREAT, "g1", nullptr, nullptr, true, "g1h3 g1f3 g1e2 a2a4 a2a3 e1f2 e1e2 e1d2 e1f1 e1d1"},
    {"threat without a threatened man changes nothing", "4k3/8/8/8/8/8/P7/4K1N1 w - - 0 1", nullptr, nullptr,
     THREAT, nullptr, nullptr, nullptr, true, "a2a4 a2a3 g1h3 g1f3 g1e2 e1f2 e1e2 e1d2 e1f1 e1d1"},
    {"threat with all quiet moves sorted", "4k3/8/8/8/8/8/P7/4K1N1 w - - 0 1", nullptr, nullptr,
     THREAT | ALL_QUIET, "g1", nullptr, nullptr, true, "g1h3 g1f3 g1e2 a2a3 a2a4 e1d1 e1f1 e1d2 e1e2 e1f2"},
    {"threatened man's captures stay in the capture stage", "4k3/8/8/8/8/5p2/P7/4K1N1 w - - 0 1", nullptr, nullptr,
     THREAT, "g1", nullptr, nullptr, true, "g1f3 g1h3 g1e2 a2a4 a2a3 e1f2 e1e2 e1d2 e1f1 e1d1"},
    {"recapture-only: captures, then nothing", "4k3/8/8/3q1r2/4P3/2N5/8/4K3 w - - 0 1", nullptr, nullptr,
     RECAPTURE_ONLY, nullptr, nullptr, nullptr, true, "e4d5 c3d5 e4f5"},
    {"all quiet: highest score first, negatives last", START, nullptr, nullptr, ALL_QUIET, nullptr,
     quietScoresForStart, nullptr, true,
     "g1f3 e2e4 a2a4 b2b3 b2b4 c2c3 c2c4 d2d3 d2d4 e2e3 f2f3 f2f4 g2g3 g2g4 h2h3 h2h4 b1a3 b1c3 g1h3 a2a3"},
};

}  // namespace

TEST_F(PickerFixture, MoveOrderTable) {
    for (const OrderCase& c : ORDER_CASES) {
        Position& node = setupFen(c.fen);
        // Only the to-square of lastMove is read, so both ends are set to it.
        if (c.lastTo) node.lastMove = moveOf(squareOf(c.lastTo), squareOf(c.lastTo));
        node.pendingThreat = c.pendingTo ? moveOf(NO_SQUARE, squareOf(c.pendingTo)) : noPendingThreat();
        node.nodeFlags |= c.flags;
        // Without a threatened square, threatened points at the header, which stands for no man.
        node.threatened = c.threatened ? node.pg->squares[squareOf(c.threatened)] : &node.pg->header;
        if (c.tweak) c.tweak(node);
        // The loop is reset after every field and tweak is set, so the picker starts its first
        // stage with them in place.
        node.resetMoveLoop();
        std::string moves = drainPicker(node, c.onlyFrom ? squareOf(c.onlyFrom) : NO_SQUARE);
        if (c.wholeList) {
            EXPECT_EQ(moves, c.expected) << c.name;
        } else {
            // Prefix rows check only the leading moves. The full list is printed on failure.
            EXPECT_EQ(moves.substr(0, std::string(c.expected).size()), c.expected) << c.name << ": " << moves;
        }
        // Some tweaks credit history, so it is cleared before the next row.
        clearHistory(&historyTable);
    }
}

TEST_F(PickerFixture, CandidatesComeFirstAndAreNotFiltered) {
    Position& node = setupFen(START);
    node.pendingThreat = noPendingThreat();
    node.resetMoveLoop();
    // Candidates come out before everything else, the last added first.
    node.addMove(moveFromText(node, "e2e4"));
    node.addMove(moveFromText(node, "g1f3"));
    std::string moves = drainPicker(node);
    EXPECT_EQ(moves.substr(0, 29), "g1f3 e2e4 a2a4 a2a3 b2b4 b2b3");
    std::istringstream words(moves);
    int count = 0;
    for (std::string word; words >> word;) count++;
    // 20 generated moves plus the 2 candidates make 22, so e2e4 and g1f3 come out twice and the
    // candidates are not filtered from the generated list.
    EXPECT_EQ(count, 22);
}

// After NO_MOVE, in the quiet stage and after ALL_QUIET alike, the picker
// keeps returning NO_MOVE; ALL_QUIET marks the end of the sorted list.
TEST_F(PickerFixture, ExhaustedPickerStaysExhausted) {
    for (u32 flags : {0u, (u32)ALL_QUIET, (u32)RECAPTURE_ONLY}) {
        Position& node = setupFen(START);
        node.pendingThreat = noPendingThreat();
        node.nodeFlags |= flags;
        node.resetMoveLoop();
        Move move;
        node.nextMove(&move);
        if (flags == ALL_QUIET) {
            // The first nextMove under ALL_QUIET already sorts all 20 quiet moves, and quietEnd
            // marks where that list ends.
            EXPECT_EQ(node.quietEnd - node.moveStack, 20);
        }
        drainPicker(node);
        // Three more calls after the end must still give NO_MOVE.
        for (int i = 0; i < 3; i++) EXPECT_EQ(*node.nextMove(&move), NO_MOVE) << flags;
        // The plain picker stops in stage 3. ALL_QUIET and RECAPTURE_ONLY stop in stage 4.
        EXPECT_EQ(node.moveStage, flags == 0 ? 3 : 4);
    }
}

// A batch of nearly every move at once must fit the stack and the sort buffers.
TEST_F(PickerFixture, TwoHundredEighteenLegalMovesInBothQuietModes) {
    // This board has 218 legal moves for White. Both modes must yield all of them once each and
    // the same set.
    const char* fen = "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1";
    std::set<Move> pieceByPiece;
    std::set<Move> allQuiet;
    for (u32 flags : {0u, (u32)ALL_QUIET}) {
        Position& node = setupFen(fen);
        node.pendingThreat = noPendingThreat();
        node.nodeFlags |= flags;
        std::vector<Move> moves = pickerMoves(node, true);
        EXPECT_EQ(moves.size(), 218u) << flags;
        std::set<Move>& unique = flags ? allQuiet : pieceByPiece;
        unique.insert(moves.begin(), moves.end());
        EXPECT_EQ(unique.size(), moves.size()) << "no move twice";
    }
    EXPECT_EQ(pieceByPiece, allQuiet);
}

// The capture score on its own: the orderings the quiescence search reuses.
TEST_F(PickerFixture, CaptureScoreTerms) {
    Position& node = setupFen("4k3/1P6/8/3q1r2/4P3/2N5/8/4K3 w - - 0 1");
    node.pendingThreat = noPendingThreat();
    EXPECT_EQ(captureScore(&node, moveFromText(node, "e4d5")), 720 - 7);
    EXPECT_EQ(captureScore(&node, moveFromText(node, "c3d5")), 720 - 8);
    // A promotion push captures nothing, so it scores only -7, the pawn's kind.
    EXPECT_EQ(captureScore(&node, moveFromText(node, "b7b8")), -7);
    setPsqEntry(node, WHITE_PAWN, "b8", 40);
    setPsqEntry(node, WHITE_PAWN, "b7", 10);
    // The pawn's table gain, 40 on b8 minus 10 on b7, is added in full: -7 + 30.
    EXPECT_EQ(captureScore(&node, moveFromText(node, "b7b8")), -7 + 30);
    node.lastMove = moveOf(squareOf("d7"), squareOf("d5"));
    EXPECT_EQ(captureScore(&node, moveFromText(node, "e4d5")), 720 - 7 + 500);
    node.pendingThreat = moveOf(NO_SQUARE, squareOf("d5"));
    // The pending threat's +1000 replaces the last move's +500 on the same square instead of
    // adding to it.
    EXPECT_EQ(captureScore(&node, moveFromText(node, "e4d5")), 720 - 7 + 1000);
}

// The quiet score reads the history counter of (code, real destination) only.
TEST_F(PickerFixture, QuietScoreReadsHistoryOfCodeAndRealSquare) {
    Position& node = setupFen("4k3/1P6/8/8/8/8/8/4K1N1 w - - 0 1");
    Move underPromotion = moveFromText(node, "b7b8n");
    Move knightMove = moveFromText(node, "g1f3");
    EXPECT_EQ(quietScore(&node, underPromotion), 0);
    creditHistory(&historyTable, WHITE_PAWN, squareOf("b8"), 4);
    creditHistory(&historyTable, BLACK_PAWN, squareOf("b8"), 9);
    creditHistory(&historyTable, WHITE_KNIGHT, squareOf("b8"), 9);
    // Only the white pawn's counter at b8 counts: a credit of 4 scores 16, while the black pawn
    // and white knight credits there are ignored.
    EXPECT_EQ(quietScore(&node, underPromotion), 16);
    EXPECT_EQ(quietScore(&node, knightMove), 0);
    setPsqEntry(node, WHITE_KNIGHT, "f3", 7);
    setPsqEntry(node, WHITE_KNIGHT, "g1", 2);
    // Half the knight's table gain is added: (7 - 2) / 2 truncates to 2.
    EXPECT_EQ(quietScore(&node, knightMove), 2);
}
