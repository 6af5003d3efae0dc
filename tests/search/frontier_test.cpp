// Frontier search under the flat preparation (psq tables 0, bases = piece
// values: pawn 52, knight 225, bishop 247, rook 350, queen 720): static cut,
// futility, checks and evasions, mate and stalemate, the read-only table
// probe and the test of a table move.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/eval/prepared.h"
#include "engine/eval/weights.h"
#include "engine/search/frontier.h"
#include "engine/search/hashtable.h"
#include "engine/search/quiesce.h"
#include "support/fixtures.h"
#include "support/searchfixtures.h"
#include "support/searchroot.h"

namespace {

constexpr int BOTH_GATES = WHITE_GATE | BLACK_GATE;
constexpr int POOR = 100000;  // richMaterialThreshold that no position reaches

// Every frontier test: an empty 1 MiB table and a known material threshold,
// both put back as they were found.
struct FrontierFixture : ::testing::Test {
    int savedThreshold = 0;
    void SetUp() override {
        ensureEngineReady();
        if (hashTable.entries == nullptr) hashTable.allocate(1 << 20);
        hashTable.clear();
        savedThreshold = richMaterialThreshold;
        richMaterialThreshold = POOR;
    }
    void TearDown() override {
        hashTable.clear();
        richMaterialThreshold = savedThreshold;
    }
};

// A table entry for key as a search node would leave it.
void storeEntry(u64 key, int depthByte, u32 flags, int score, Move move) {
    u32 word = 0;
    HashEntry* entry = hashTable.claimEntry(&key, depthByte, 9, &word);
    ASSERT_NE(entry, nullptr);
    entry->move.store(move, std::memory_order_relaxed);
    entry->depth.store((u8)depthByte, std::memory_order_relaxed);
    entry->flagsScore.store(hashWord(flags, score), std::memory_order_relaxed);
}

// One frontier call, its result, line and makes, with the board checked.
struct CallResult {
    int score;
    std::string line;
    u64 makes;
};

CallResult callFrontier(Position& node, int depth, int beta, int alpha, Move* replies) {
    Move line[PV_MAX_MOVES + 1] = {NO_MOVE};
    const BoardSnapshot before = snapshotBoard(node.pg);
    const int eval = node.eval;
    const u64 key = node.hashKey;
    const u64 makesBefore = makesSoFar();
    const int score = node.searchFrontier(depth, beta, alpha, replies, line);
    CallResult result{score, lineText(line), makesSoFar() - makesBefore};
    EXPECT_EQ(diffSnapshots(before, snapshotBoard(node.pg)), "");
    EXPECT_EQ(checkNodeAgainstBoard(node), "");
    EXPECT_EQ(node.eval, eval);
    EXPECT_EQ(node.hashKey, key);
    EXPECT_EQ(node.pg->header.psq, 0) << "the empty square's record is untouched";
    EXPECT_EQ(node.pg->header.square, NO_SQUARE) << "the empty square's record is untouched";
    return result;
}

// Bounds are absolute scores; makes -1 leaves the make count unchecked.
struct FrontierCase {
    const char* name;
    const char* fen;
    int depth;
    int beta;
    int alpha;
    const char* threat;  // the opponent's threat found by the probe, "" for none
    u32 nodeFlags;
    int expected;
    const char* line;
    int makes;
};

const char* const LONE_ROOK = "4k3/8/8/8/8/8/8/R3K3 w - - 0 1";  // eval 350
const char* const MATED = "7k/6Q1/5K2/8/8/8/8/8 b - - 0 1";
const char* const STALEMATE = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1";
const char* const FORK = "r3k3/8/8/1N6/8/8/8/4K3 w - - 0 1";  // eval -125; Nc7+ comes first

const FrontierCase FRONTIER_CASES[] = {
    {"static cut at eval = beta + 8 on a null window", LONE_ROOK, 1, 342, 341, "", 0, 342, "", 0},
    {"no static cut at eval = beta + 7: Ra8+ and Black's five king moves", LONE_ROOK, 1, 343, 342, "", 0, 343, "a1a8",
     6},
    {"no static cut on a wide window; Black's reply follows in the line", LONE_ROOK, 1, 5000, 341, "", 0, 350,
     "a1a8 e8f7", -1},
    {"no static cut under a threat", "4k3/8/8/8/8/1n6/8/R3K3 w - - 0 1", 1, 117, 116, "b3a1", 0, 117, "a1a8", 6},
    {"the same node without the threat cuts", "4k3/8/8/8/8/1n6/8/R3K3 w - - 0 1", 1, 117, 116, "", 0, 117, "", 0},
    {"a winning capture; quiet moves are pruned behind it", "4k3/8/8/3q4/8/8/8/3RK3 w - - 0 1", 1, 5000, -5000, "", 0,
     350, "d1d5", 1},
    {"a losing capture is refused", "4k3/8/4p3/3n4/8/8/8/3QK3 w - - 0 1", 0, 5000, 460, "", 0, 460, "", 2},
    {"mate at depth 1: no move counts and the king is attacked", MATED, 1, 9999, -9999, "g7h8", 0, -MATE_SCORE, "", 6},
    {"mate at depth 0", MATED, 0, 9999, -9999, "g7h8", 0, -MATE_SCORE, "", 6},
    {"mate: a move that does not answer the check is dropped uncounted", "7k/p5Q1/5K2/8/8/8/8/8 b - - 0 1", 1, 9999,
     -9999, "g7h8", 0, -MATE_SCORE, "", 6},
    {"stalemate scores 0", STALEMATE, 1, 5000, -5000, "", 0, 0, "", 6},
    {"moves pruned by futility count: alpha instead of stalemate", STALEMATE, 1, 5000, -100, "", 0, -100, "", 0},
    {"the same at depth 0", STALEMATE, 0, 5000, -100, "", 0, -100, "", 0},
    {"a check followed by a frontier node: the child's line is copied", FORK, 1, 5000, -5000, "", 0, 225,
     "b5c7 e8f8 c7a8", -1},
    {"a cut-off leaves the move alone in the line", FORK, 1, 100, -5000, "", 0, 100, "b5c7", -1},
    {"a recapture-only node drops a capture by a dearer man", "4k3/8/8/8/3n4/8/8/Q3K3 w - - 0 1", 0, 5000, -5000, "",
     RECAPTURE_ONLY, -5000, "", 0},
    {"the same capture at a normal node", "4k3/8/8/8/3n4/8/8/Q3K3 w - - 0 1", 0, 5000, -5000, "", 0, 720, "a1d4", 1},
};

}  // namespace

TEST_F(FrontierFixture, CasesTable) {
    for (const FrontierCase& c : FRONTIER_CASES) {
        Position& root = setupGatedRoot(c.fen, BOTH_GATES);
        if (*c.threat) setThreat(root, c.threat);
        root.nodeFlags |= c.nodeFlags;
        Move replies[2] = {NO_MOVE, NO_MOVE};
        const CallResult result = callFrontier(root, c.depth, c.beta, c.alpha, replies);
        EXPECT_EQ(result.score, c.expected) << c.name;
        EXPECT_EQ(result.line, c.line) << c.name;
        if (c.makes >= 0) {
            EXPECT_EQ(result.makes, (u64)c.makes) << c.name;
        }
    }
}

// A depth below 0 searches as depth 0, down to the make count: the evasion
// mark and the followed check are decided at depth 0 exactly. A threshold of
// 0 makes the material rich, so an evasion extends once per line.
TEST_F(FrontierFixture, NegativeDepthSearchesAsZero) {
    richMaterialThreshold = 0;
    for (const int depth : {0, -1, -3}) {
        Position& root = setupGatedRoot("3qk3/8/8/8/8/8/3q4/Q3K2R w - - 0 1", BOTH_GATES);
        setThreat(root, "d2e1");
        Move replies[2] = {NO_MOVE, NO_MOVE};
        const CallResult result = callFrontier(root, depth, 5000, -5000, replies);
        EXPECT_EQ(result.score, -370) << "depth " << depth;
        EXPECT_EQ(result.line, "e1f1") << "depth " << depth;
        EXPECT_EQ(result.makes, 67u) << "depth " << depth;
    }
}

// The read-only probe on the lone rook at depth 0, window (-5000, 5000),
// whose search gives 350 with Ra8+ first. owner is the entry's owner byte.
TEST_F(FrontierFixture, TableProbeTable) {
    struct Case {
        const char* name;
        int depthByte;  // 0: no entry
        u32 flags;
        int score;
        const char* move;
        u32 nodeFlags;
        int expected;
        const char* line;
    };
    const Case cases[] = {
        {"no entry", 0, 0, 0, "", 0, 350, "a1a8"},
        {"depth byte 2 is ignored", 2, EXACT_BOUND, 777, "", 0, 350, "a1a8"},
        {"depth byte 3 is used", 3, EXACT_BOUND, 777, "", 0, 777, ""},
        {"the hash move enters the line", 3, EXACT_BOUND, 777, "a1a5", 0, 777, "a1a5"},
        {"a game mark is a repetition", GAME_MARK_DEPTH, GAME_MARK_ONCE, 0, "", 0, 0, ""},
        {"a repetition keeps its move in the line", GAME_MARK_DEPTH, ON_PATH | 1, 0, "a1a5", 0, 0, "a1a5"},
        {"another thread's path mark is no repetition", 3, ON_PATH | 7, 0, "", 0, 350, "a1a8"},
        {"a move of the wrong colour discards even a repetition", GAME_MARK_DEPTH, ON_PATH | 1, 0, "e8d8", 0, 350,
         "a1a8"},
        {"a move onto an own man discards the entry", 3, EXACT_BOUND, 777, "a1e1", 0, 350, "a1a8"},
        {"a lower bound at beta returns", 3, LOWER_BOUND, 6000, "a1a2", 0, 6000, "a1a2"},
        {"a lower bound inside the window raises alpha", 3, LOWER_BOUND, 400, "", 0, 400, ""},
        {"a recapture-only node takes no bound from a quiet hash move", 3, LOWER_BOUND, 400, "a1a5", RECAPTURE_ONLY,
         -5000, "a1a5"},
        {"an upper bound below alpha returns alpha", 3, UPPER_BOUND, -6000, "", 0, -5000, ""},
        {"an upper bound lowers beta", 3, UPPER_BOUND, 200, "", 0, 200, "a1a8"},
        {"a reduced node returns alpha on an upper bound below beta", 3, UPPER_BOUND, 200, "", REDUCED, -5000, ""},
        {"a castling step without rook or right discards the entry", 3, LOWER_BOUND, 100, "e1g1", 0, 350, "a1a8"},
        {"a rook move through the king discards the entry", 3, LOWER_BOUND, 100, "a1f1", 0, 350, "a1a8"},
    };
    for (const Case& c : cases) {
        hashTable.clear();
        Position& root = setupGatedRoot(LONE_ROOK, BOTH_GATES);
        root.nodeFlags |= c.nodeFlags;
        if (c.depthByte > 0)
            storeEntry(root.hashKey, c.depthByte, c.flags, c.score, *c.move ? moveFromText(root, c.move) : NO_MOVE);
        Move replies[2] = {NO_MOVE, NO_MOVE};
        const CallResult result = callFrontier(root, 0, 5000, -5000, replies);
        EXPECT_EQ(result.score, c.expected) << c.name;
        EXPECT_EQ(result.line, c.line) << c.name;
    }
}

// An entry whose move takes back the parent's move with a positive score and
// a halfmove clock of 2 or more is not believed unless it marks a repetition.
TEST_F(FrontierFixture, BackAndForthEntry) {
    struct Case {
        const char* name;
        u32 flags;
        int score;
        int halfmoveClock;
        int expected;
        const char* line;
    };
    const Case cases[] = {
        {"a positive score is ignored", EXACT_BOUND, 777, 2, 350, "a4a8"},
        {"a halfmove clock of 1 keeps it", EXACT_BOUND, 777, 1, 777, "a4a1"},
        {"a score of 0 or less keeps it", EXACT_BOUND, -777, 2, -777, "a4a1"},
        {"a repetition keeps it", ON_PATH | 1 | EXACT_BOUND, 777, 2, 0, "a4a1"},
    };
    for (const Case& c : cases) {
        hashTable.clear();
        Position& root = setupGatedRoot(LONE_ROOK, BOTH_GATES);
        const BoardSnapshot before = snapshotBoard(root.pg);
        Position child(root.pg);
        Position grandchild(root.pg);
        root.makeMove(moveFromText(root, "a1a4"), &child);
        child.updateHashKey();
        child.makeMove(moveFromText(child, "e8d8"), &grandchild);
        grandchild.updateHashKey();
        grandchild.mateScore = root.mateScore + 2;
        ASSERT_EQ(grandchild.halfmoveClock, 2);
        grandchild.halfmoveClock = c.halfmoveClock;
        storeEntry(grandchild.hashKey, 3, c.flags, c.score, moveFromText(grandchild, "a4a1"));
        Move replies[2] = {NO_MOVE, NO_MOVE};
        const CallResult result = callFrontier(grandchild, 0, 5000, -5000, replies);
        EXPECT_EQ(result.score, c.expected) << c.name;
        EXPECT_EQ(result.line, c.line) << c.name;
        grandchild.unmakeMove();
        child.unmakeMove();
        EXPECT_EQ(diffSnapshots(before, snapshotBoard(root.pg)), "") << c.name;
    }
}

// The table move test: one row per rule, including the moves that the plain
// ownership test would let through although make cannot play them.
TEST_F(FrontierFixture, TableMoveTestTable) {
    struct Case {
        const char* name;
        const char* fen;
        const char* move;
        int expected;
    };
    const Case cases[] = {
        {"a rook move over empty squares", LONE_ROOK, "a1a8", 1},
        {"a man of the wrong colour", LONE_ROOK, "e8d8", 0},
        {"onto an own man", LONE_ROOK, "a1e1", 0},
        {"a rook cannot jump", "4k3/8/8/8/P7/8/8/R3K3 w - - 0 1", "a1a8", 0},
        {"a pawn does not move sideways", "4k3/8/8/8/P7/8/8/R3K3 w - - 0 1", "a4b4", 0},
        {"castling with right, rook and free squares", "4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", 1},
        {"castling without the right", "4k3/8/8/8/8/8/8/4K2R w - - 0 1", "e1g1", 0},
        {"castling without a rook on the corner", LONE_ROOK, "e1g1", 0},
        {"castling with a knight on the corner", "4k3/8/8/8/8/8/8/4K2N w K - 0 1", "e1g1", 0},
        {"castling over an occupied square", "4k3/8/8/8/8/8/8/4KN1R w K - 0 1", "e1g1", 0},
        {"castling over an attacked square", "4k3/8/8/8/8/8/5r2/4K2R w K - 0 1", "e1g1", 0},
        {"queen-side castling", "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", "e1c1", 1},
        {"black castling", "r3k3/8/8/8/8/8/8/4K3 b q - 0 1", "e8c8", 1},
        {"en passant", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 1},
        {"a diagonal pawn step onto an empty square without en passant", "4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1", "e5d6", 0},
        {"an under-promotion by a pawn", "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7b8n", 1},
        {"an under-promotion capture", "2r1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", "b7c8r", 1},
        {"a black under-promotion", "4k3/8/8/8/8/8/1p6/4K3 b - - 0 1", "b2b1b", 1},
    };
    for (const Case& c : cases) {
        Position& node = setupGatedRoot(c.fen, BOTH_GATES);
        EXPECT_EQ(isHashMovePlayable(&node, moveFromText(node, c.move)), c.expected) << c.name << " " << c.move;
    }
    Position& node = setupGatedRoot(LONE_ROOK, BOTH_GATES);
    EXPECT_EQ(isHashMovePlayable(&node, moveOf(0x00, 0x70 + UNDERPROMOTE_KNIGHT)), 0)
        << "an under-promotion byte on a rook move";
    EXPECT_EQ(isHashMovePlayable(&node, moveOf(0x00, 0x08)), 0) << "a to-byte off the board";
}

// A table move passes exactly when the generator makes it: every man of the
// side to move against every to-byte, on the perft roots with either side to
// move and on pawns that promote with and without a capture. Make reads the
// promoted type from the raw byte, so a byte that decodes to the right square
// but names the other colour's piece must fail.
TEST_F(FrontierFixture, TableMoveMatchesTheGenerator) {
    const char* const roots[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 0 1",
        "R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1",
        "4k3/8/8/8/8/8/2p5/4K3 b - - 0 1",
        "4k3/2P5/8/8/8/8/8/4K3 w - - 0 1",
        "1r2k3/P7/8/8/8/8/8/4K3 w - - 0 1",
        "4k3/8/8/8/8/8/p7/1R2K3 b - - 0 1",
    };
    for (const char* root : roots) {
        for (const char side : {'w', 'b'}) {
            std::string fen = root;
            fen[fen.find(' ') + 1] = side;
            Position& node = setupGatedRoot(fen.c_str(), BOTH_GATES);
            const std::vector<Move> generated = pickerMoves(node, false);
            int mismatches = 0;
            for (int from = 0; from < 128; from++) {
                if (!onBoard(from) || node.pg->squares[from]->colour != node.sideToMove) continue;
                for (int toByte = 0; toByte < 256; toByte++) {
                    const Move move = moveOf(from, toByte);
                    const bool made = std::find(generated.begin(), generated.end(), move) != generated.end();
                    if ((isHashMovePlayable(&node, move) != 0) == made) continue;
                    if (++mismatches <= 3)
                        ADD_FAILURE() << fen << ": from 0x" << std::hex << from << " to-byte 0x" << toByte << std::dec
                                      << (made ? " is generated but refused" : " is accepted but not generated");
                }
            }
        }
    }
    Position& node = setupGatedRoot("4k3/8/8/8/8/8/2p5/4K3 b - - 0 1", BOTH_GATES);
    EXPECT_EQ(isHashMovePlayable(&node, moveOf(0x12, 0xC2)), 0) << "a White knight's byte from a black pawn";
}

// With psq entries that make every quiet move lose 40, the margin decides:
// at -20 a depth-1 node tries every move, at -19 only moves that gain more,
// en-passant captures and checks; depth 0 never tries a quiet check. Black's
// king and pawns box him in, so no white move gives check (first position),
// and the second position's only check is Ra8 mate.
TEST_F(FrontierFixture, FutilityMargin) {
    struct Case {
        const char* name;
        const char* fen;
        int depth;
        int margin;
        int makes;
    };
    const Case cases[] = {
        {"margin -20 at depth 1: every move", "6nk/6pp/8/8/8/8/8/R6K w - - 0 1", 1, -20, 16},
        {"margin -19 at depth 1: no move gains", "6nk/6pp/8/8/8/8/8/R6K w - - 0 1", 1, -19, 0},
        {"margin -20 at depth 0: no move gains", "6nk/6pp/8/8/8/8/8/R6K w - - 0 1", 0, -20, 0},
        {"margin -19 at depth 1: the check, the king's reply and its capture", "7k/6pp/8/8/8/8/8/R6K w - - 0 1", 1, -19,
         3},
        {"margin -19 at depth 0: no quiet check", "7k/6pp/8/8/8/8/8/R6K w - - 0 1", 0, -19, 0},
        {"margin -19 at depth 1: en passant", "4k3/8/8/3pP3/8/8/8/7K w - d6 0 1", 1, -19, 1},
    };
    for (const Case& c : cases) {
        Position& root = setupGatedRoot(c.fen, BOTH_GATES);
        i16(*tables)[PSQ_SQUARES] = root.pg->prepared.psqTables;
        tables[PSQ_ROW_OF_CODE[WHITE_ROOK]][0x00] = 40;
        tables[PSQ_ROW_OF_CODE[WHITE_KING]][0x07] = 40;
        tables[PSQ_ROW_OF_CODE[WHITE_PAWN]][0x44] = 40;
        for (Piece& piece : root.pg->pieces)
            if (piece.colour != 0 && onBoard(piece.square))
                piece.psq = piece.type->psq[piece.square] + piece.type->psqBase;
        root.eval = materialFromScratch(root);
        const int alpha = root.eval + c.margin + 9;
        Move replies[2] = {NO_MOVE, NO_MOVE};
        const CallResult result = callFrontier(root, c.depth, alpha + 2, alpha, replies);
        EXPECT_EQ(result.makes, (u64)c.makes) << c.name;
    }
}

// A killer update never stores the pending threat or a move onto the last
// move's square, except at a frontier node without a parent; quiescence
// never stores a move onto the last move's square.
TEST_F(FrontierFixture, KillerUpdate) {
    struct Case {
        const char* name;
        bool frontier;
        bool hasParent;
        const char* killerAfter;
    };
    const Case cases[] = {
        {"frontier node with a parent", true, true, ""},
        {"frontier node without a parent", true, false, "e6d5"},
        {"quiescence with a parent", false, true, ""},
        {"quiescence without a parent", false, false, ""},
    };
    for (const Case& c : cases) {
        Position& root = setupGatedRoot("4k3/8/4p3/3n4/8/8/8/3RK3 w - - 0 1", BOTH_GATES);
        const BoardSnapshot before = snapshotBoard(root.pg);
        Position child(root.pg);
        root.makeMove(moveFromText(root, "d1d5"), &child);
        child.updateHashKey();
        child.mateScore = root.mateScore + 1;
        if (!c.hasParent) child.parent = nullptr;
        Move replies[2] = {NO_MOVE, NO_MOVE};
        Move line[PV_MAX_MOVES + 1] = {NO_MOVE};
        const int score = c.frontier ? child.searchFrontier(0, 5000, -5000, replies, line)
                                     : child.quiesce(5000, -5000, replies, line);
        EXPECT_EQ(score, 52) << c.name;
        EXPECT_EQ(lineText(line), "e6d5") << c.name;
        EXPECT_EQ(replies[0] == NO_MOVE ? "" : moveText(replies[0]), c.killerAfter) << c.name;
        child.parent = &root;
        child.unmakeMove();
        EXPECT_EQ(diffSnapshots(before, snapshotBoard(root.pg)), "") << c.name;
    }
}

// Candidates come before the picker: killers (quiet ones too, unlike in
// quiescence) and the newer threat reply for the threatened square, each
// when it passes the candidate test. The first move reaches beta, so the
// line shows which move came first.
TEST_F(FrontierFixture, CandidatesComeFirst) {
    struct Case {
        const char* name;
        const char* fen;
        const char* killer;
        const char* olderKiller;
        const char* threat;
        const char* threatReply;
        int beta;
        const char* line;
    };
    const char* const knights = "4k3/8/8/n6n/8/8/8/R3K2Q w - - 0 1";       // eval 620
    const char* const threatened = "3k4/8/8/n6n/8/1n6/8/R3K2Q w - - 0 1";  // eval 395
    const Case cases[] = {
        {"the picker alone takes the rook's capture first", knights, "", "", "", "", 600, "a1a5"},
        {"a capturing killer", knights, "h1h5", "", "", "", 600, "h1h5"},
        {"a quiet killer is tried", knights, "h1h3", "", "", "", 600, "h1h3"},
        {"the older killer when the newer fails the test", knights, "a1b2", "h1h5", "", "", 600, "h1h5"},
        {"the threatened rook's moves follow the captures", threatened, "", "", "b3a1", "", 390, "a1a4"},
        {"the newer threat reply comes first", threatened, "", "", "b3a1", "a1a2", 390, "a1a2"},
    };
    for (const Case& c : cases) {
        Position& root = setupGatedRoot(c.fen, BOTH_GATES);
        if (*c.threat) setThreat(root, c.threat);
        if (*c.threatReply)
            root.pg->white.threatReplies[moveTo(root.threatMove) + 8] = moveFromText(root, c.threatReply);
        Move replies[2] = {*c.killer ? moveFromText(root, c.killer) : NO_MOVE,
                           *c.olderKiller ? moveFromText(root, c.olderKiller) : NO_MOVE};
        EXPECT_EQ(callFrontier(root, 1, c.beta, -5000, replies).line, c.line) << c.name;
    }
}
