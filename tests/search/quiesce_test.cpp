// Quiescence search and its candidate test under the flat preparation (psq
// tables 0, bases = piece values): a man is worth his value and every gain is
// the victim's. Values: pawn 52, knight 225, bishop 247, rook 350, queen 720.
#include <gtest/gtest.h>

#include <string>

#include "engine/eval/prepared.h"
#include "engine/search/quiesce.h"
#include "support/fixtures.h"
#include "support/searchfixtures.h"
#include "support/searchroot.h"

namespace {

constexpr int BOTH_GATES = WHITE_GATE | BLACK_GATE;

Move moveOrNone(const Position& node, const char* text) { return *text ? moveFromText(node, text) : NO_MOVE; }

// One quiescence call on a set-up root. Bounds are absolute scores; "" means
// none for the moves and the line; makes -1 leaves the make count unchecked.
struct QuiesceCase {
    const char* name;
    const char* fen;
    int gates;
    int beta;
    int alpha;
    const char* killer;       // replies[0]
    const char* olderKiller;  // replies[1]
    const char* pending;      // the node's pending threat
    const char* threat;       // a knight's check found by the threat probe
    bool whiteCannotWin;      // White's cannot-win mark in use
    int expected;
    const char* line;
    const char* killerAfter;  // replies[0] after the call
    int makes;
};

// Eval 793. A knight taken with alpha still below the result lets Black's
// c3 pawn push to c2, a loud move, before it stands pat: one more make.
const char* const KNIGHTS_FEN = "4k3/8/8/n6n/8/2p5/8/R2NK2Q w - - 0 1";
const char* const GATES_FEN = "4k3/8/8/3n4/8/q6N/8/3RK3 w - - 0 1";  // eval -370

const QuiesceCase QUIESCE_CASES[] = {
    {"stand pat at or above beta returns the eval itself", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", BOTH_GATES, 100, 0, "", "",
     "", "", false, 350, "", "", 0},
    {"without captures the stand pat raises alpha", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", BOTH_GATES, 5000, -5000, "", "",
     "", "", false, 350, "", "", 0},
    {"alpha above the eval comes back", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", BOTH_GATES, 5000, 400, "", "", "", "", false,
     400, "", "", 0},
    {"a winning capture and its line", "4k3/8/8/3q4/8/8/8/3RK3 w - - 0 1", BOTH_GATES, 5000, -5000, "", "", "", "",
     false, 350, "d1d5", "d1d5", 1},
    {"a losing capture is refused", "4k3/8/4p3/3n4/8/8/8/3QK3 w - - 0 1", BOTH_GATES, 5000, -5000, "", "", "", "",
     false, 443, "", "", 2},
    {"gates up: the reply in quiescence wins the queen back", GATES_FEN, BOTH_GATES, 5000, -5000, "", "", "", "", false,
     -370, "", "", 2},
    {"only Black's gate: the reply is still searched", GATES_FEN, BLACK_GATE, 5000, -5000, "", "", "", "", false, -370,
     "", "", 2},
    {"only White's gate: White's capture falls to the exchange", GATES_FEN, WHITE_GATE, 5000, -5000, "", "", "", "",
     false, -145, "d1d5", "d1d5", 1},
    {"no gate: every capture falls to the exchange", GATES_FEN, 0, 5000, -5000, "", "", "", "", false, -145, "d1d5",
     "d1d5", 1},
    {"a capture giving check is judged by the exchange", "4k3/8/8/4n3/q7/8/7K/3NR3 w - - 0 1", BOTH_GATES, 5000, -5000,
     "", "", "", "", false, -145, "e1e5", "e1e5", 1},
    {"a capture that cannot win scores 0 at alpha 0", "4k3/8/8/3n4/8/4N3/8/4K3 w - - 0 1", BOTH_GATES, 100, 0, "", "",
     "", "", true, 0, "", "", 1},
    {"without the mark the same capture reaches beta", "4k3/8/8/3n4/8/4N3/8/4K3 w - - 0 1", BOTH_GATES, 100, 0, "", "",
     "", "", false, 100, "e3d5", "e3d5", 1},
    {"below alpha 0 the cannot-win capture is capped at 0", "4k3/8/8/3n4/p7/4N3/8/4K3 w - - 0 1", BOTH_GATES, 100, -100,
     "", "", "", "", true, 0, "e3d5", "e3d5", 1},
    {"without the mark the child's window stays open", "4k3/8/8/3n4/p7/4N3/8/4K3 w - - 0 1", BOTH_GATES, 100, -100, "",
     "", "", "", false, 100, "e3d5", "e3d5", 1},
    {"captures in picker order: the rook's first", KNIGHTS_FEN, BOTH_GATES, 5000, -5000, "", "", "", "", false, 1018,
     "a1a5", "a1a5", 3},
    {"a second killer is tried first when the first has a square", KNIGHTS_FEN, BOTH_GATES, 5000, -5000, "d1e3", "h1h5",
     "", "", false, 1018, "h1h5", "h1h5", 2},
    {"no second killer while a threat is pending; the threat goes first", KNIGHTS_FEN, BOTH_GATES, 5000, -5000, "d1e3",
     "h1h5", "d1c3", "", false, 1018, "a1a5", "a1a5", 4},
    {"a capturing killer is tried first and stays the newer", KNIGHTS_FEN, BOTH_GATES, 5000, -5000, "h1h5", "", "", "",
     false, 1018, "h1h5", "h1h5", 2},
    {"a quiet killer is never tried", KNIGHTS_FEN, BOTH_GATES, 5000, -5000, "d1e3", "", "", "", false, 1018, "a1a5",
     "a1a5", 3},
    {"a capture whose gain cannot reach alpha is not made", "4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", BOTH_GATES, 5000, 300,
     "", "", "", "", false, 300, "", "", 0},
    {"en passant is made whatever its gain", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", BOTH_GATES, 5000, 300, "", "", "", "",
     false, 300, "", "", 1},
    {"in check from a knight another capture scores -9999 unsearched", "r3k3/8/1N6/8/8/3n4/8/1B2K3 w - - 0 1",
     BOTH_GATES, 5000, -5000, "", "", "", "d3e1", false, 122, "b1d3", "b1d3", 2},
    {"without the threat the same capture is refuted by a search", "r3k3/8/1N6/8/8/3n4/8/1B2K3 w - - 0 1", BOTH_GATES,
     5000, -5000, "", "", "", "", false, 122, "b1d3", "b1d3", 3},
};

}  // namespace

TEST(Quiesce, CasesTable) {
    for (const QuiesceCase& c : QUIESCE_CASES) {
        Position& root = setupGatedRoot(c.fen, c.gates);
        if (c.whiteCannotWin) root.pg->white.cannotWinMark = WHITE_CANNOT_WIN;
        if (*c.pending) root.pendingThreat = moveFromText(root, c.pending);
        if (*c.threat) setThreat(root, c.threat);
        Move replies[2] = {moveOrNone(root, c.killer), moveOrNone(root, c.olderKiller)};
        Move line[PV_MAX_MOVES + 1] = {NO_MOVE};
        const BoardSnapshot before = snapshotBoard(root.pg);
        const int eval = root.eval;
        const u64 makesBefore = makesSoFar();

        const int result = root.quiesce(c.beta, c.alpha, replies, line);

        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(lineText(line), c.line) << c.name;
        EXPECT_EQ(replies[0] == NO_MOVE ? "" : moveText(replies[0]), c.killerAfter) << c.name;
        if (c.makes >= 0) {
            EXPECT_EQ(makesSoFar() - makesBefore, (u64)c.makes) << c.name;
        }
        EXPECT_GE(result, c.alpha) << c.name << ": never below alpha";
        if (result > std::max(c.alpha, eval)) {
            EXPECT_NE(line[0], NO_MOVE) << c.name << ": a move raised it";
        }
        EXPECT_EQ(diffSnapshots(before, snapshotBoard(root.pg)), "") << c.name;
        EXPECT_EQ(root.eval, eval) << c.name;
        EXPECT_EQ(checkNodeAgainstBoard(root), "") << c.name;
    }
}

// The recaptures on the last move's square come before the picker's order:
// with a beta that the first capture reaches, the pawn's recapture returns
// although the picker would start with the knight taking the queen.
TEST(Quiesce, RecaptureComesBeforeABiggerCapture) {
    Position& root = setupGatedRoot("q3k3/1p1p4/1N6/8/4P3/8/8/2K5 b - - 0 1", BOTH_GATES);
    const BoardSnapshot before = snapshotBoard(root.pg);
    Position child(root.pg);
    root.makeMove(moveFromText(root, "d7d5"), &child);
    ASSERT_EQ(child.eval, -547);
    Move replies[2] = {NO_MOVE, NO_MOVE};
    Move line[PV_MAX_MOVES + 1] = {NO_MOVE};
    const u64 makesBefore = makesSoFar();

    EXPECT_EQ(child.quiesce(-507, -508, replies, line), -507);
    EXPECT_EQ(lineText(line), "e4d5");
    EXPECT_EQ(makesSoFar() - makesBefore, 1u);
    EXPECT_EQ(replies[0], NO_MOVE) << "a move onto the last move's square never becomes a killer";

    child.unmakeMove();
    EXPECT_EQ(diffSnapshots(before, snapshotBoard(root.pg)), "");
}

// The candidate test: one row per rule, White and Black to move.
TEST(Quiesce, CandidateTestTable) {
    struct Case {
        const char* name;
        const char* fen;
        const char* move;
        int expected;
    };
    const char* const white = "r3k3/1p5P/8/2n5/2PP4/3P2P1/1P2B3/R3K1NR w Q - 0 1";
    const char* const black = "r3k3/1p5P/8/2n5/2PP4/3P2P1/1P2B3/R3K1NR b Q - 0 1";
    const Case cases[] = {
        {"knight jump", white, "g1f3", 1},
        {"a knight does not step like a king", white, "g1g2", 0},
        {"bishop over empty squares", white, "e2h5", 1},
        {"bishop line blocked by an own pawn", white, "e2b5", 0},
        {"rook along an empty rank", white, "a1d1", 1},
        {"rook blocked by an own knight", white, "h1f1", 0},
        {"rook capture up an empty file", white, "a1a8", 1},
        {"onto an own man", white, "a1e1", 0},
        {"pawn push", white, "b2b3", 1},
        {"double push from the second rank", white, "b2b4", 1},
        {"double push from the third rank", white, "g3g5", 0},
        {"pawn push onto a man", white, "c4c5", 0},
        {"pawn capture", white, "d4c5", 1},
        {"pawn diagonal onto an empty square", white, "d4e5", 0},
        {"pawn push to the last rank", white, "h7h8", 1},
        {"an under-promotion is never a candidate", white, "h7h8n", 0},
        {"king step", white, "e1f2", 1},
        {"castling is never a candidate", white, "e1c1", 0},
        {"empty from-square", white, "c1c2", 0},
        {"the opponent's man", white, "c5d3", 0},
        {"black pawn push", black, "b7b6", 1},
        {"black double push", black, "b7b5", 1},
        {"black pawn diagonal onto an empty square", black, "b7a6", 0},
        {"black knight capture", black, "c5d3", 1},
        {"black rook capture down the file", black, "a8a1", 1},
        {"black onto its own king", black, "a8e8", 0},
        {"en passant is never a candidate", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 0},
    };
    for (const Case& c : cases) {
        Position& node = setupGatedRoot(c.fen, BOTH_GATES);
        EXPECT_EQ(isPlausible(&node, moveFromText(node, c.move)), c.expected) << c.name << " " << c.move;
    }
    Position& node = setupGatedRoot(white, BOTH_GATES);
    EXPECT_EQ(isPlausible(&node, NO_MOVE), 0);
    EXPECT_EQ(isPlausible(&node, moveOf(0x04, 0x08)), 0) << "a to-byte off the board";
    EXPECT_EQ(isPlausible(&node, moveOf(0x04, 0x7F)), 0) << "a to-byte beyond the attack tables";
}

// The two first attackers in list order (pawns before pieces), and the
// static gain of a capture and of an under-promotion.
TEST(Quiesce, RecapturesAndStaticGain) {
    Position& node = setupGatedRoot("4k3/1P6/8/3n4/2P1P3/5N2/8/3RK3 w - - 0 1", BOTH_GATES);
    Move first = NO_MOVE;
    Move second = NO_MOVE;
    findRecaptures(&node, 0x43, &first, &second);
    EXPECT_EQ(moveText(first), "c4d5");
    EXPECT_EQ(moveText(second), "e4d5");
    findRecaptures(&node, 0x62, &first, &second);  // c7: nobody
    EXPECT_EQ(first, NO_MOVE);
    EXPECT_EQ(second, NO_MOVE);
    findRecaptures(&node, 0x33, &first, &second);  // d4: the knight before the rook
    EXPECT_EQ(moveText(first), "f3d4");
    EXPECT_EQ(moveText(second), "d1d4");

    EXPECT_EQ(staticGain(&node, moveFromText(node, "f3d4")), 0);
    EXPECT_EQ(staticGain(&node, moveFromText(node, "c4d5")), 225);
    node.pg->prepared.psqTables[PSQ_ROW_OF_CODE[WHITE_PAWN]][0x61] = 30;
    node.pg->prepared.psqTables[PSQ_ROW_OF_CODE[WHITE_PAWN]][0x71] = 70;
    EXPECT_EQ(staticGain(&node, moveFromText(node, "b7b8n")), 40) << "decoded to b8";
}

// A threat handed down as a pending capture is kept only while it stands: a
// rook that left a1 by castling, or a taken attacker, leaves a capture that
// make would carry out on an empty square or with the empty record.
TEST(Quiesce, StalePendingCaptureIsDropped) {
    struct Case {
        const char* fen;
        const char* capture;
        bool stands;
    } cases[] = {
        {"4k3/8/8/8/8/8/1q6/R3K3 b Q - 0 1", "b2a1", true},
        {"4k3/8/8/8/8/8/1q6/2KR4 b - - 0 1", "b2a1", false},   // the rook castled away
        {"4k3/8/8/8/8/8/8/R3K3 b - - 0 1", "b2a1", false},     // the attacker was taken
        {"4k3/8/8/8/8/8/1q6/r3K3 b - - 0 1", "b2a1", false},   // own man on the target
        {"4k3/8/8/8/8/8/1q6/R3K3 b - - 0 1", "", true},        // nothing pending
    };
    for (const Case& c : cases) {
        Position& node = setupGatedRoot(c.fen, BOTH_GATES);
        Move capture = *c.capture ? moveFromText(node, c.capture) : moveOf(NO_SQUARE, NO_SQUARE);
        Move kept = standingCapture(&node, capture);
        EXPECT_EQ(kept == capture, c.stands) << c.fen;
        if (!c.stands) {
            EXPECT_FALSE(hasToSquare(kept)) << c.fen;
        }
        node.pendingThreat = kept;
        BoardSnapshot before = snapshotBoard(node.pg);
        Move pv[4] = {NO_MOVE, NO_MOVE, NO_MOVE, NO_MOVE};
        node.quiesce(MAX_SCORE, -MAX_SCORE, node.replyMoves, pv);
        EXPECT_EQ(diffSnapshots(before, snapshotBoard(node.pg)), "") << c.fen;
        EXPECT_EQ(checkNodeAgainstBoard(node), "") << c.fen;
    }
}
