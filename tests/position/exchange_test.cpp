// Exchange, threat and attack tests under a flat preparation (psq tables 0,
// bases = piece values, so every gain is 0 and a man is worth his value).
#include <gtest/gtest.h>

#include "engine/position/bitboard.h"
#include "engine/position/exchange.h"
#include "support/fixtures.h"

namespace {

// Turns algebraic text into a 0x88 index, file plus 16 per rank: "e4" is 4 + 48 = 0x34.
int squareOf(const char* text) { return (text[0] - 'a') + 16 * (text[1] - '1'); }

// Inverse of squareOf. Any value onBoard rejects prints as "none", which is how the threat table
// writes "no target".
std::string squareText(int square) {
    if (!onBoard(square)) return "none";
    return std::string{(char)('a' + fileOf(square)), (char)('1' + rankOf(square))};
}

// One exchange on the last move's square. The window and the result are
// offsets from the node's eval; firstCapture "" means it stays unwritten.
struct ExchangeCase {
    const char* name;
    const char* fen;
    const char* target;
    int beta;
    int alpha;
    int expected;
    const char* firstCapture;
};

// Under the flat preparation a gain equals the victim's value, so an undefended knight taken by a
// rook gives 225. A defended knight loses the rook back, so the search keeps the stand-pat 0 and
// writes no move.
const ExchangeCase EXCHANGE_CASES[] = {
    {"stand pat at or above beta comes back unchanged", "4k3/8/8/3n4/8/8/8/3RK3 w - - 0 1", "d5", -10, -20, 0, ""},
    {"lone capture of an undefended knight", "4k3/8/8/3n4/8/8/8/3RK3 w - - 0 1", "d5", 5000, -5000, 225, "d1d5"},
    {"lone capture held to beta", "4k3/8/8/3n4/8/8/8/3RK3 w - - 0 1", "d5", 100, -100, 100, "d1d5"},
    {"victim too small to reach alpha", "4k3/8/8/3n4/8/8/8/3RK3 w - - 0 1", "d5", 5000, 300, 300, ""},
    {"defended victim worth less than the capturer", "4k3/8/4p3/3n4/8/8/8/3RK3 w - - 0 1", "d5", 5000, -5000, 0,
     ""},
    {"alpha above the stand pat comes back", "4k3/8/4p3/3n4/8/8/8/3RK3 w - - 0 1", "d5", 5000, 50, 50, ""},
    {"defended victim worth more than the capturer", "4k3/8/4p3/3q4/8/8/8/3RK3 w - - 0 1", "d5", 5000, -5000, 370,
     "d1d5"},
    {"the opponent's recapture reaches beta", "4k3/8/4p3/3q4/8/8/8/3RK3 w - - 0 1", "d5", 10, 0, 10, "d1d5"},
    {"x-ray: the rook behind the queen joins after her", "3rk3/8/8/3q4/8/3Q4/8/3RK3 w - - 0 1", "d5", 5000, -5000,
     350, "d3d5"},
    {"a rook behind a knight that does not attack takes no part", "4k3/8/8/3p4/8/3N4/8/3RK3 w - - 0 1", "d5", 5000,
     -5000, 0, ""},
    {"equal attackers: the earlier in the list", "4k3/8/8/3p4/1N6/4N3/8/4K3 w - - 0 1", "d5", 5000, -5000, 52,
     "b4d5"},
    {"the cheapest first, though an extra queen leads the list", "Q3k3/8/8/3p4/1N6/8/Q7/4K3 w - - 0 1", "d5", 5000,
     -5000, 52, "b4d5"},
    {"black captures", "3rk3/8/8/8/8/8/3N4/7K b - - 0 1", "d2", 5000, -5000, 225, "d8d2"},
    {"a king defends", "3rk3/8/8/8/8/8/3N4/4K3 b - - 0 1", "d2", 5000, -5000, 0, ""},
};

}  // namespace

TEST(Exchange, SearchTable) {
    ensureEngineReady();
    for (const ExchangeCase& c : EXCHANGE_CASES) {
        Position& node = setupFen(c.fen);
        // A move from and to the target square marks that square as the last move's, which is
        // where the exchange search works.
        node.lastMove = moveOf(squareOf(c.target), squareOf(c.target));
        const int e = node.eval;
        Move first = NO_MOVE;
        // The window is passed as absolute scores, so the offsets are added to eval and subtracted
        // again from the result.
        int result = node.exchangeSearch(e + c.beta, e + c.alpha, &first);
        EXPECT_EQ(result - e, c.expected) << c.name;
        EXPECT_EQ(first == NO_MOVE ? "" : moveText(first), c.firstCapture) << c.name;
        // With beta above the stand pat the result lies between max(eval, alpha) and beta. The
        // first case, with beta below the stand pat, returns eval outside that window and is
        // skipped.
        if (c.beta > 0) {
            EXPECT_GE(result, std::max(e, e + c.alpha)) << c.name;
            EXPECT_LE(result, e + c.beta) << c.name;
        }
        // Passing null for the out-move must not change the score.
        EXPECT_EQ(node.exchangeSearch(e + c.beta, e + c.alpha, nullptr), result) << c.name << ": without out-move";
    }
}

// A root straight from set-up has no last-move square: nothing to take.
TEST(Exchange, RootWithoutLastMoveStandsPat) {
    ensureEngineReady();
    Position& node = setupFen("4k3/8/8/8/8/8/8/4K2R w - - 0 1");
    Move first = NO_MOVE;
    // Even with a wide window the root returns its eval and leaves the out-move as NO_MOVE.
    EXPECT_EQ(node.exchangeSearch(node.eval + 5000, node.eval - 5000, &first), node.eval);
    EXPECT_EQ(first, NO_MOVE);
}

namespace {

// The opponent plays his move, then is the side to move's move safe?
struct SafetyCase {
    // The case fields hold a label, the position with the opponent to move, the opponent's move,
    // the reply to test, and the expected isMoveSafe result.
    const char* name;
    const char* fen;
    const char* opponentMove;
    const char* move;
    int expected;
};

// In the third case a rook on a8 also reaches a4 along the open file, yet the reply is expected
// safe; only the knight that just moved decides it.
const SafetyCase SAFETY_CASES[] = {
    {"queen onto the square of the knight's attack", "4k1n1/8/8/8/8/8/8/3QK3 b - - 0 1", "g8f6", "d1d5", 0},
    {"queen out of the knight's reach", "4k1n1/8/8/8/8/8/8/3QK3 b - - 0 1", "g8f6", "d1d4", 1},
    {"only the last mover is looked at", "r3k1n1/8/8/8/8/8/8/3QK3 b - - 0 1", "g8f6", "d1a4", 1},
    {"an even trade is safe", "4k1n1/8/8/8/4P3/2N5/8/4K3 b - - 0 1", "g8f6", "c3d5", 1},
    {"an undefended knight is not", "4k1n1/8/8/8/8/2N5/8/4K3 b - - 0 1", "g8f6", "c3d5", 0},
    {"the man taken on the last square lines up", "4k3/8/5B2/4p3/6n1/8/8/3QK3 b - - 0 1", "g4f6", "d1d4", 0},
    {"nothing taken there: the pre-test passes", "4k3/8/8/4p3/6n1/8/8/3QK3 b - - 0 1", "g4f6", "d1d4", 1},
};

}  // namespace

TEST(Exchange, MoveSafetyTable) {
    ensureEngineReady();
    for (const SafetyCase& c : SAFETY_CASES) {
        Position& root = setupFen(c.fen);
        Position node(root.pg);
        // The opponent's move is made into node; the test then asks about the reply in node and
        // undoes the move at the end, so root is clean for the next case.
        root.makeMove(moveFromText(root, c.opponentMove), &node);
        // Board snapshots before and after show that isMoveSafe leaves the board exactly as it
        // found it.
        BoardSnapshot before = snapshotBoard(node.pg);
        EXPECT_EQ(node.isMoveSafe(moveFromText(node, c.move)), c.expected) << c.name;
        EXPECT_EQ(diffSnapshots(before, snapshotBoard(node.pg)), "") << c.name;
        node.unmakeMove();
    }
}

namespace {

// The man on `piece` standing (or about to stand) on `square`; `cleared`
// squares are left out of the occupancy.
struct ThreatCase {
    // The case fields hold the square of the man, the square it stands on or will stand on, an
    // optional square removed from the occupancy, the threshold, and the expected target text.
    const char* name;
    const char* fen;
    const char* piece;
    const char* square;
    const char* cleared;
    int threshold;
    const char* expected;
};

// The same position can give different targets at different thresholds: a knight facing an
// undefended knight yields none at 6 and d5 at 7.
const ThreatCase THREAT_CASES[] = {
    {"pawn on the 7th: the promotion square", "k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7", "e7", nullptr, 6, "e8"},
    {"pawn on the 7th: the promotion square also for a check", "k7/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7", "e7", nullptr,
     11, "e8"},
    {"pawn and queen: a threat", "4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1", "e4", "e4", nullptr, 6, "d5"},
    {"pawn and queen: no check", "4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1", "e4", "e4", nullptr, 11, "none"},
    {"pawn forks: the queen on the right", "4k3/8/8/3r1q2/4P3/8/8/4K3 w - - 0 1", "e4", "e4", nullptr, 6, "f5"},
    {"pawn forks: the queen on the left", "4k3/8/8/3q1r2/4P3/8/8/4K3 w - - 0 1", "e4", "e4", nullptr, 6, "d5"},
    {"pawn attacking a pawn", "4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1", "e4", "e4", nullptr, 6, "none"},
    {"pawn checking", "8/8/8/3k4/4P3/8/8/4K3 w - - 0 1", "e4", "e4", nullptr, 11, "d5"},
    {"black pawn forks: the queen on the left", "4k3/8/8/8/3p4/2Q1R3/8/4K3 b - - 0 1", "d4", "d4", nullptr, 6,
     "c3"},
    {"black pawn forks: the queen on the right", "4k3/8/8/8/3p4/2R1Q3/8/4K3 b - - 0 1", "d4", "d4", nullptr, 6,
     "e3"},
    {"black pawn on the 2nd: the promotion square", "4k3/8/8/8/8/8/4p3/K7 b - - 0 1", "e2", "e2", nullptr, 11, "e1"},
    {"a pawn promoting threatens as a queen", "7k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7", "e8", nullptr, 11, "h8"},
    {"knight and defended rook", "4k3/8/1n6/3r4/8/4N3/8/4K3 w - - 0 1", "e3", "e3", nullptr, 6, "d5"},
    {"knight and defended rook, threshold 7", "4k3/8/1n6/3r4/8/4N3/8/4K3 w - - 0 1", "e3", "e3", nullptr, 7, "d5"},
    {"knight and undefended knight", "4k3/8/8/3n4/8/4N3/8/4K3 w - - 0 1", "e3", "e3", nullptr, 6, "none"},
    {"knight and undefended knight, threshold 7", "4k3/8/8/3n4/8/4N3/8/4K3 w - - 0 1", "e3", "e3", nullptr, 7, "d5"},
    {"knight and defended knight", "4k3/8/1n6/3n4/8/4N3/8/4K3 w - - 0 1", "e3", "e3", nullptr, 7, "none"},
    {"knight about to give check", "4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", "g1", "f6", nullptr, 11, "e8"},
    {"knight elsewhere gives none", "4k3/8/8/8/8/8/8/4K1N1 w - - 0 1", "g1", "f3", nullptr, 11, "none"},
    {"bishop blocked by its own pawn", "4k3/8/8/1r6/8/3P4/8/5B1K w - - 0 1", "f1", "f1", nullptr, 6, "none"},
    {"bishop with the pawn left out of the occupancy", "4k3/8/8/1r6/8/3P4/8/5B1K w - - 0 1", "f1", "f1", "d3", 6,
     "b5"},
};

}  // namespace

TEST(Exchange, ThreatTargetTable) {
    ensureEngineReady();
    for (const ThreatCase& c : THREAT_CASES) {
        Position& node = setupFen(c.fen);
        // Works on a copy of the node's occupancy, so clearing a square does not change the node.
        u64 occupancy = node.occupancy;
        if (c.cleared) occupancy &= ~bit88[squareOf(c.cleared)];
        // The man is looked up on its own square, while the square argument may differ, as when a
        // pawn stands on e7 but is tested on e8.
        const Piece* piece = node.pg->squares[squareOf(c.piece)];
        EXPECT_EQ(squareText(findThreatTarget(squareOf(c.square), piece, occupancy, c.threshold)), c.expected)
            << c.name;
    }
}

namespace {

// Is the square attacked by the side not to move? nullptr cleared: the
// occupancy argument is 0, meaning the node's own.
struct AttackCase {
    // The case fields hold the square tested, an optional square removed from a copy of the
    // occupancy, and the expected result.
    const char* name;
    const char* fen;
    const char* square;
    const char* cleared;
    int expected;
};

const AttackCase ATTACK_CASES[] = {
    {"rook along a free file", "4k3/8/8/8/8/8/8/R3K3 b - - 0 1", "a8", nullptr, 1},
    {"the side to move's men do not count", "r3k3/8/8/8/8/8/8/4K3 b - - 0 1", "a1", nullptr, 0},
    {"rook behind a pawn", "4k3/8/8/8/P7/8/8/R3K3 b - - 0 1", "a8", nullptr, 0},
    {"rook with the pawn left out of the occupancy", "4k3/8/8/8/P7/8/8/R3K3 b - - 0 1", "a8", "a4", 1},
    {"white pawn attacks forward", "4k3/8/8/8/4P3/8/8/K7 b - - 0 1", "d5", nullptr, 1},
    {"white pawn does not attack backward", "4k3/8/8/8/4P3/8/8/K7 b - - 0 1", "d3", nullptr, 0},
    {"black pawn attacks downward", "4k3/8/8/4p3/8/8/8/K7 w - - 0 1", "f4", nullptr, 1},
    {"knight jump", "4k3/8/8/8/8/8/8/1N2K3 b - - 0 1", "c3", nullptr, 1},
    {"king step", "4k3/8/8/8/8/8/8/4K3 b - - 0 1", "f2", nullptr, 1},
    {"bishop on a diagonal", "4k3/8/8/8/8/8/8/2B1K3 b - - 0 1", "h6", nullptr, 1},
    {"bishop not on a file", "4k3/8/8/8/8/8/8/2B1K3 b - - 0 1", "c5", nullptr, 0},
};

}  // namespace

TEST(Exchange, SquareAttackedTable) {
    ensureEngineReady();
    for (const AttackCase& c : ATTACK_CASES) {
        Position& node = setupFen(c.fen);
        // With no square cleared the argument is 0, which isSquareAttacked takes as the node's own
        // occupancy.
        u64 occupancy = c.cleared ? node.occupancy & ~bit88[squareOf(c.cleared)] : 0;
        EXPECT_EQ(node.isSquareAttacked(squareOf(c.square), occupancy), c.expected) << c.name;
    }
}

namespace {

// Slow reference: walk the 0x88 array from every man of byColour.
bool slowAttacked(const Board* board, int target, int byColour) {
    // Offsets in 0x88 indices. The king steps list the four orthogonal steps first and the four
    // diagonal ones second, and sliders reuse them as directions.
    static const int KNIGHT_STEPS[] = {18, -18, 14, -14, 33, -33, 31, -31};
    static const int KING_STEPS[] = {1, -1, 16, -16, 15, -15, 17, -17};
    for (int from = 0; from < 128; from++) {
        if (!onBoard(from)) continue;
        const Piece* man = board->squares[from];
        if (man->colour != byColour) continue;
        int kind = man->typeCopy.kind;
        if (kind == KIND_PAWN) {
            // 16 * byColour is one rank in the direction of the colour's sign, plus or minus one
            // file, so a pawn attacks only its two forward diagonals.
            if (target == from + 16 * byColour + 1 || target == from + 16 * byColour - 1) return true;
            continue;
        }
        const int* steps = kind == KIND_KNIGHT ? KNIGHT_STEPS : KING_STEPS;
        for (int i = 0; i < 8; i++) {
            bool diagonal = i >= 4;
            // A queen slides in all eight directions, a rook only in the first four and a bishop
            // only in the last four. Knights and kings take a single step.
            bool slides = kind == KIND_QUEEN || (kind == KIND_ROOK && !diagonal) || (kind == KIND_BISHOP && diagonal);
            if ((kind == KIND_ROOK && diagonal) || (kind == KIND_BISHOP && !diagonal)) continue;
            for (int square = from + steps[i]; onBoard(square); square += steps[i]) {
                // The target is tested before the blocker check, so an occupied target is still
                // attacked.
                if (square == target) return true;
                // Any record other than the header ends a slide, since only empty squares hold the
                // header.
                if (!slides || board->squares[square] != &board->header) break;
            }
        }
    }
    return false;
}

// Compares the shared legality test with the slow walk for every move two
// plies deep (illegal first moves included, so that king captures occur and
// the reused grandchild's stale occupancy would show).
void compareLegality(Position& node, int depth, int* checked, std::string* fault) {
    // One child Position is reused for every move, so stale state left by an earlier move stays in
    // it; the legality test must not read that state.
    Position child(node.pg);
    node.resetMoveLoop();
    Move move;
    // nextMove writes the move and returns its address, and a from-square of NO_SQUARE ends the
    // loop. The loop also stops at the first disagreement.
    while (moveFrom(*node.nextMove(&move)) != NO_SQUARE && fault->empty()) {
        node.makeMove(move, &child);
        // The node's side to move is the side that just moved, and the board is shared, so this
        // reads its king after the move and asks whether otherSide attacks it.
        int kingSquare = node.pg->kings[node.sideToMove + 1]->square;
        bool slow = !slowAttacked(node.pg, kingSquare, node.otherSide);
        if ((isLegalAfterMake(node, child) != 0) != slow) *fault = moveText(move);
        (*checked)++;
        // A terminal child is not searched further; the legality test is still compared there.
        if (depth > 1 && !child.isTerminal()) compareLegality(child, depth - 1, checked, fault);
        child.unmakeMove();
    }
}

}  // namespace

TEST(Exchange, LegalityTestAgreesWithSlowWalk) {
    ensureEngineReady();
    const char* fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "8/8/8/KPp4r/8/8/8/4k3 w - c6 0 1",
        "4k3/8/8/8/3pP3/8/8/4K2q b - e3 0 1",
    };
    for (const char* fen : fens) {
        Position& root = setupFen(fen);
        int checked = 0;
        std::string fault;
        // Two plies from each root; the count guards against a position that generates no moves
        // and so passes without checking anything.
        compareLegality(root, 2, &checked, &fault);
        EXPECT_EQ(fault, "") << fen;
        EXPECT_GT(checked, 0) << fen;
    }
}

// En passant that uncovers the own king: the captured pawn leaves the
// occupancy, so the rook's line opens.
TEST(Exchange, EnPassantIntoADiscoveredCheckIsIllegal) {
    ensureEngineReady();
    // The white king on a5 and the black rook on h5 share rank 5. Taking c5 en passant empties
    // both b5 and c5, so b5c6 must be missing while the plain push b5b6 stays.
    Position& root = setupFen("8/8/8/KPp4r/8/8/8/4k3 w - c6 0 1");
    std::string legal;
    for (Move move : pickerMoves(root, true)) legal += moveText(move) + " ";
    EXPECT_EQ(legal.find("b5c6"), std::string::npos) << legal;
    EXPECT_NE(legal.find("b5b6"), std::string::npos) << legal;
}

// Make stops before writing the child's occupancy when it takes a king; the
// test must not read what an earlier move left in the reused child. Here that
// earlier move opened the a-file to the white king.
TEST(Exchange, LegalityAfterAKingCaptureIgnoresStaleOccupancy) {
    ensureEngineReady();
    Position& root = setupFen("r3k3/8/8/8/B7/8/4R3/K7 w - - 0 1");
    Position child(root.pg);
    // Moving the bishop off a4 opens the a-file from the rook on a8 to the king on a1, so the
    // first move is illegal and leaves that open file in the child's occupancy.
    root.makeMove(moveFromText(root, "a4b5"), &child);
    EXPECT_EQ(isLegalAfterMake(root, child), 0);
    child.unmakeMove();
    // The rook takes the king on e8. That child is terminal, and the test must return 1 without
    // reading the occupancy the earlier move left.
    root.makeMove(moveFromText(root, "e2e8"), &child);
    ASSERT_TRUE(child.isTerminal());
    EXPECT_EQ(isLegalAfterMake(root, child), 1);
    child.unmakeMove();
}
