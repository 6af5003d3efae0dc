// The threat probe's null child, the threats it records on small positions,
// and the root alternative search.
#include "engine/search/threat.h"

#include <gtest/gtest.h>

#include "engine/control/settings.h"
#include "engine/eval/prepared.h"
#include "engine/position/keys.h"
#include "support/fixtures.h"
#include "support/searchroot.h"

namespace {

// rootNode on fen, prepared, as the driver leaves a search root, with no
// threatened man and no stop raised.
Position& setupProbeRoot(const char* fen) {
    // Pointing threatened at the board's header entry rather than at a square's man is the "none"
    // state, and the stop flag is cleared so a stop left by an earlier test does not carry into
    // these probes.
    Position& root = setupSearchRoot(fen);
    root.threatened = &root.pg->header;
    stopFlag.store(0);
    return root;
}

// One fillProbeChild case: threat and pending are move texts read against the row's own position,
// and expectKind is only checked when expectFlags holds THREAT.
struct ProbeChildCase {
    const char* name;
    const char* fen;
    const char* threat;   // the node's threatMove with THREAT, or null
    const char* pending;  // the node's pendingThreat, or null
    u32 expectFlags;      // the null child's nodeFlags
    int expectKind;       // its threatKind when it is threatened
};

// The first two rows have no pending capture, so their child is not threatened; in the second, the
// node's threat only reappears as the child's pendingThreat. The last three rows give only a
// pending capture and expect a threatened child, with the kind column following the mover and
// target named in each row.
const ProbeChildCase PROBE_CHILD_CASES[] = {
    {"plain node", "k7/8/8/3p4/8/2N5/8/K7 w - - 0 1", nullptr, nullptr, 0, 0},
    {"the node's threat becomes the opponent's pending capture", "k7/8/8/3p4/2N5/8/8/K7 w - - 0 1", "d5c4", nullptr, 0,
     0},
    {"a pawn's pending capture of a queen threatens with kind 0", "k7/8/8/3q4/4P3/8/8/K7 w - - 0 1", nullptr, "e4d5",
     THREAT, 0},
    {"a queen's pending capture of a rook threatens with kind 1", "k7/8/8/3r4/8/8/8/K2Q4 w - - 0 1", nullptr, "d1d5",
     THREAT, 1},
    {"a knight takes a bishop: equal value class, kind 1", "k7/8/8/3b4/8/2N5/8/K7 w - - 0 1", nullptr, "c3d5", THREAT,
     1},
};

// The child must mirror the node as if a null move had been made: for example eval 40 gives
// evalBase - 40, halfmoveClock 3 gives 4, the hash key flips by sideKey, and mateScore grows by
// one.
TEST(ProbeChild, IsTheNodeWithTheMovePassed) {
    for (const ProbeChildCase& row : PROBE_CHILD_CASES) {
        SCOPED_TRACE(row.name);
        Position& node = setupProbeRoot(row.fen);
        // The root position is reused row after row, so flags are cleared first and THREAT comes
        // only from the row.
        node.nodeFlags = 0;
        if (row.threat != nullptr) {
            node.nodeFlags |= THREAT;
            node.threatMove = moveFromText(node, row.threat);
        }
        // With no pending text the field is set to moveOf(0, NO_SQUARE), a different value from
        // NO_MOVE.
        node.pendingThreat = row.pending != nullptr ? moveFromText(node, row.pending) : moveOf(0, NO_SQUARE);
        // Values other than the defaults, so that the child's derived eval, halfmove clock and
        // carried CASTLE_WK can each be told apart from untouched fields.
        node.eval = 40;
        node.halfmoveClock = 3;
        node.stateFlags |= CASTLE_WK;

        // The child is built on the node's board, so fillProbeChild fills it without a second
        // board.
        Position child(node.pg);
        fillProbeChild(&node, &child);
        EXPECT_EQ(child.sideToMove, node.otherSide);
        EXPECT_EQ(child.otherSide, node.sideToMove);
        EXPECT_EQ(child.ownOccupancy, node.enemyOccupancy);
        EXPECT_EQ(child.enemyOccupancy, node.ownOccupancy);
        EXPECT_EQ(child.occupancy, node.occupancy);
        EXPECT_EQ(child.ownPawns, node.enemyPawns);
        EXPECT_EQ(child.enemyPawns, node.ownPawns);
        EXPECT_EQ(child.eval, evalBase.load() - 40);
        EXPECT_EQ(child.moverPsq, 0);
        EXPECT_EQ(child.mateScore, node.mateScore + 1);
        EXPECT_EQ(child.captured, &node.pg->header);
        EXPECT_EQ(child.hashKey, node.hashKey ^ sideKey);
        EXPECT_EQ(child.halfmoveClock, 4);
        EXPECT_EQ(child.reversalCount, 0u);
        // The node's state flags, here including CASTLE_WK, must survive into the child alongside
        // PROBE_BITS.
        EXPECT_EQ(child.stateFlags, node.stateFlags | PROBE_BITS);
        EXPECT_EQ(child.ownSide, node.pg->sides[node.otherSide + 1]);
        // The child starts with an empty move stack, no last move, and its piece cursor at the
        // sentinel of the side now moving.
        EXPECT_EQ(child.pieceCursor, &child.ownSide->sentinel);
        EXPECT_EQ(child.cursor, child.moveStack);
        EXPECT_EQ(child.lastMove, NO_MOVE);
        EXPECT_EQ(child.parent, &node);
        EXPECT_EQ(child.pendingThreat, row.threat != nullptr ? node.threatMove : NO_MOVE);
        EXPECT_EQ(child.nodeFlags, row.expectFlags);
        // threatMove, threatened and threatKind are only defined for a threatened child, so they
        // are checked only then.
        if (row.expectFlags & THREAT) {
            EXPECT_EQ(child.threatMove, node.pendingThreat);
            EXPECT_EQ(child.threatened, node.pg->squares[moveTo(node.pendingThreat)]);
            EXPECT_EQ(child.threatKind, row.expectKind);
        }
    }
}

// One findThreat case; expectKind and expectMate are only checked when a threat is expected.
struct ThreatCase {
    const char* name;
    const char* fen;           // the node to probe, its side to move
    int depth;                 // probe: 0 quiescence, 1 frontier, more a main search
    const char* expectThreat;  // the recorded threatMove, or null for none
    int expectKind;
    bool expectMate;
};

// The queen and rook rows are probed at depth 0 and at depth 1 and must record the same threat.
// The back-rank mate is only given at depth 2, and the check row expects the king as target
// together with the mate flag.
const ThreatCase THREAT_CASES[] = {
    {"nothing to gain", "k7/8/8/8/8/8/8/4K3 w - - 0 1", 0, nullptr, 0, false},
    {"a pawn attacks the queen", "k7/8/8/3p4/4Q3/8/8/4K3 w - - 0 1", 0, "d5e4", 0, false},
    {"a pawn attacks the queen, frontier probe", "k7/8/8/3p4/4Q3/8/8/4K3 w - - 0 1", 1, "d5e4", 0, false},
    {"the queen takes an undefended rook", "k7/8/8/8/8/8/1q6/2R4K w - - 0 1", 0, "b2c1", 1, false},
    {"the queen takes an undefended rook, frontier probe", "k7/8/8/8/8/8/1q6/2R4K w - - 0 1", 1, "b2c1", 1, false},
    {"in check: the king is the target", "k7/8/8/8/8/8/8/r3K3 w - - 0 1", 0, "a1e1", 0, true},
    {"a back-rank mate threat", "1k2r3/8/8/8/8/8/5PPP/6K1 w - - 0 1", 2, "e8e1", 1, true},
};

// The snapshot comparison requires findThreat to leave the board exactly as it found it, whatever
// it searched.
TEST(FindThreat, RecordsWhatTheOpponentWouldGain) {
    for (const ThreatCase& row : THREAT_CASES) {
        SCOPED_TRACE(row.name);
        Position& node = setupProbeRoot(row.fen);
        node.nodeFlags |= THREAT;  // a stale threat, to be replaced or cleared
        BoardSnapshot before = snapshotBoard(node.pg);
        node.findThreat(-MAX_SCORE, row.depth);
        EXPECT_EQ(diffSnapshots(before, snapshotBoard(node.pg)), "");
        if (row.expectThreat == nullptr) {
            EXPECT_FALSE(node.nodeFlags & THREAT);
            continue;
        }
        // ASSERT so that the move and target checks never read a threat that was not recorded.
        ASSERT_TRUE(node.nodeFlags & THREAT);
        EXPECT_EQ(moveText(node.threatMove), row.expectThreat);
        EXPECT_EQ(node.threatened, node.pg->squares[moveTo(node.threatMove)]);
        EXPECT_EQ(node.threatKind, row.expectKind);
        EXPECT_EQ((node.nodeFlags & MATE_THREAT) != 0, row.expectMate);
    }
}

// A finished leaf is not probed: not even a stale threat changes.
TEST(FindThreat, LeavesATerminalNodeAlone) {
    // The terminal flag alone must stop the probe: the stale threat fields set below survive, and
    // the unchanged node count shows that no node was searched.
    Position& node = setupProbeRoot("k7/8/8/3p4/4Q3/8/8/4K3 w - - 0 1");
    node.stateFlags |= TERMINAL;
    node.nodeFlags |= THREAT;
    node.threatMove = moveOf(0x00, 0x11);
    node.threatKind = 3;
    u64 nodes = node.pg->nodeCount.load();
    node.findThreat(-MAX_SCORE, 0);
    EXPECT_TRUE(node.nodeFlags & THREAT);
    EXPECT_EQ(node.threatMove, moveOf(0x00, 0x11));
    EXPECT_EQ(node.threatKind, 3);
    EXPECT_EQ(node.pg->nodeCount.load(), nodes);
}

// One findRootAlternative case: fallen goes in replies[0], and expectQueued is the single move
// expected at the start of the move stack.
struct AlternativeCase {
    const char* name;
    const char* fen;
    const char* fallen;        // replies[0]: the move that fell
    const char* expectQueued;  // null: nothing queued
};

const AlternativeCase ALTERNATIVE_CASES[] = {
    {"the other capture of the queen", "k7/8/8/3q4/1N6/8/7K/3R4 w - - 0 1", "d1d5", "b4d5"},
    {"no other legal move: nothing queued", "k7/8/8/8/8/8/8/K1q5 w - - 0 1", "a1a2", nullptr},
};

TEST(FindRootAlternative, QueuesTheBestOtherMove) {
    for (const AlternativeCase& row : ALTERNATIVE_CASES) {
        SCOPED_TRACE(row.name);
        Position& root = setupProbeRoot(row.fen);
        // Resetting the move loop puts cursor at moveStack, so after the call cursor - moveStack
        // is the number of moves queued.
        root.resetMoveLoop();
        BoardSnapshot before = snapshotBoard(root.pg);
        Move replies[2] = {moveFromText(root, row.fallen), NO_MOVE};
        root.findRootAlternative(5, MAX_SCORE, -MAX_SCORE, replies);
        EXPECT_EQ(diffSnapshots(before, snapshotBoard(root.pg)), "");
        if (row.expectQueued == nullptr) {
            EXPECT_EQ(root.cursor, root.moveStack);
            continue;
        }
        ASSERT_EQ(root.cursor - root.moveStack, 1);
        EXPECT_EQ(moveText(root.moveStack[0]), row.expectQueued);
    }
}

}  // namespace
