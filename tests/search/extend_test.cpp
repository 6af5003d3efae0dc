// The child's preparation: extensions, reductions, the exchange test and the
// re-preparation, each on a small position, with the board checked unchanged.
#include "engine/search/extend.h"

#include <gtest/gtest.h>

#include "engine/control/settings.h"
#include "engine/eval/prepared.h"
#include "engine/eval/saved.h"
#include "support/fixtures.h"
#include "support/searchfixtures.h"
#include "support/searchroot.h"

namespace {

// One row: the node (the root, or its child after preMove), the move, and
// what the preparation must leave.
struct ExtendCase {
    const char* name;
    const char* fen;
    const char* preMove;  // played from the root first so that the node has a parent; null: the node is the root
    int depth;
    u32 nodeFlags;       // added to the node
    const char* threat;  // the node's threatMove (with THREAT in nodeFlags), or null
    int inCheck;
    const char* bestMove;  // null: none
    int movesSearched;
    const char* move;
    int expectScore;  // CHILD_READY, MAX_SCORE or PRUNED_SCORE
    int expectDepth;  // checked when the child is ready
    u32 expectSet;    // child nodeFlags that must be set
    u32 expectClear;  // child nodeFlags that must be clear
};

const ExtendCase EXTEND_CASES[] = {
    // Checks.
    {"check extends", "4k3/8/8/8/8/8/8/R5K1 w - - 0 1", nullptr, 2, 0, nullptr, 0, nullptr, 0, "a1a8", CHILD_READY, 2,
     EXTENDED | THREAT, REDUCED},
    {"check found by the threat probe extends", "4k3/8/8/8/8/8/8/R5K1 w - - 0 1", nullptr, 4, 0, nullptr, 0, nullptr, 0,
     "a1a8", CHILD_READY, 4, EXTENDED | THREAT | MATE_THREAT, REDUCED},
    {"no extension below an extended node", "4k3/8/8/8/8/8/8/R5K1 w - - 0 1", nullptr, 2, EXTENDED, nullptr, 0, nullptr,
     0, "a1a8", CHILD_READY, 1, THREAT, EXTENDED},
    // Captures of queens.
    {"capture of the last queen extends", "k7/8/8/3q4/8/8/8/3RK3 w - - 0 1", nullptr, 2, 0, nullptr, 0, nullptr, 0,
     "d1d5", CHILD_READY, 2, EXTENDED, REDUCED},
    {"capture of one queen of two does not", "k7/8/8/3q4/8/8/8/3RK2Q w - - 0 1", nullptr, 2, 0, nullptr, 0, nullptr, 0,
     "d1d5", CHILD_READY, 1, 0, EXTENDED | REDUCED},
    // Recaptures.
    {"recapture of the best move extends", "3r2k1/8/8/8/3N4/8/8/3R2K1 b - - 0 1", "d8d4", 4, 0, nullptr, 0, "d1d4", 0,
     "d1d4", CHILD_READY, 4, EXTENDED, REDUCED},
    {"recapture that is not the best move does not", "3r2k1/8/8/8/3N4/8/8/3R2K1 b - - 0 1", "d8d4", 4, 0, nullptr, 0,
     nullptr, 0, "d1d4", CHILD_READY, 3, 0, EXTENDED | REDUCED},
    {"root capture of the threatening man extends to full depth", "k7/8/8/3n4/8/8/8/3RK3 w - - 0 1", nullptr, 2, THREAT,
     "d5c3", 0, nullptr, 0, "d1d5", CHILD_READY, 2, EXTENDED, REDUCED},
    // Pawn to the seventh rank: a threat to promote, reduced only late.
    {"pawn to the seventh early", "4k3/8/1P6/8/8/8/8/4K3 w - - 0 1", nullptr, 2, 0, nullptr, 0, nullptr, 0, "b6b7",
     CHILD_READY, 1, THREAT, REDUCED | EXTENDED},
    {"pawn to the seventh late", "4k3/8/1P6/8/8/8/8/4K3 w - - 0 1", nullptr, 2, 0, nullptr, 0, nullptr, 4, "b6b7",
     CHILD_READY, 0, THREAT | REDUCED, EXTENDED},
    // Quiet late moves.
    {"fourth quiet move threatening nothing: two plies less, null window", "r3k3/8/8/8/8/8/8/1R2K3 b - - 0 1", "e8d8",
     4, 0, nullptr, 0, nullptr, 3, "e1f1", CHILD_READY, 1, REDUCED, EXTENDED | THREAT},
    {"the same move as best move: one ply less, full window", "r3k3/8/8/8/8/8/8/1R2K3 b - - 0 1", "e8d8", 4, 0, nullptr,
     0, "e1f1", 3, "e1f1", CHILD_READY, 2, 0, REDUCED | EXTENDED},
    {"quiet move tried early", "r3k3/8/8/8/8/8/8/1R2K3 b - - 0 1", "e8d8", 4, 0, nullptr, 0, nullptr, 1, "e1f1",
     CHILD_READY, 2, 0, REDUCED | EXTENDED},
    {"late capture loses a ply", "r3k3/8/8/8/8/8/1p6/1R2K3 b - - 0 1", "e8d8", 4, 0, nullptr, 0, nullptr, 4, "b1b2",
     CHILD_READY, 2, REDUCED, EXTENDED},
    // Check evasions.
    {"best evasion at full depth", "4k3/8/8/8/8/8/8/r3K3 w - - 0 1", nullptr, 2, THREAT, "a1e1", 1, "e1e2", 0, "e1e2",
     CHILD_READY, 2, EXTENDED, REDUCED},
    {"other evasion keeps depth - 1 with a null window", "4k3/8/8/8/8/8/8/r3K3 w - - 0 1", nullptr, 2, THREAT, "a1e1",
     1, "e1d2", 0, "e1e2", CHILD_READY, 1, REDUCED, EXTENDED},
    // Singular moves.
    {"singular best move extends", "r3k3/8/8/8/8/8/8/1R2K3 w - - 0 1", nullptr, 2, SINGULAR, nullptr, 0, "e1f1", 0,
     "e1f1", CHILD_READY, 2, EXTENDED, REDUCED},
    {"singular best move below an extended node does not", "r3k3/8/8/8/8/8/8/1R2K3 w - - 0 1", nullptr, 2,
     SINGULAR | EXTENDED, nullptr, 0, "e1f1", 0, "e1f1", CHILD_READY, 1, 0, EXTENDED},
    // The exchange test.
    {"king into a lost exchange is illegal", "4k3/8/8/8/8/5p2/8/4K3 w - - 0 1", nullptr, 3, 0, nullptr, 0, nullptr, 0,
     "e1e2", MAX_SCORE, 0, 0, 0},
    {"losing move at a reduced node is pruned", "4k3/8/8/8/8/5p2/8/3QK3 w - - 0 1", nullptr, 3, REDUCED, nullptr, 0,
     nullptr, 0, "d1e2", PRUNED_SCORE, 0, 0, 0},
    {"losing move elsewhere is searched for recaptures only", "4k3/8/8/8/8/5p2/8/3QK3 w - - 0 1", nullptr, 3, 0,
     nullptr, 0, nullptr, 0, "d1e2", CHILD_READY, 1, REDUCED | RECAPTURE_ONLY | THREAT, EXTENDED},
};

TEST(PrepareChild, ExtensionAndReductionTable) {
    for (const ExtendCase& row : EXTEND_CASES) {
        SCOPED_TRACE(row.name);
        Position& root = setupClearedSearchRoot(row.fen);
        PreparedSnapshot before = snapshotPrepared(root.pg);
        Position preChild(root.pg);
        Position* node = &root;
        if (row.preMove != nullptr) {
            root.makeMove(moveFromText(root, row.preMove), &preChild);
            preChild.updateHashKey();
            preChild.mateScore = root.mateScore + 1;
            preChild.bestScore = -MAX_SCORE;
            node = &preChild;
        }
        node->nodeFlags |= row.nodeFlags;
        if (row.threat != nullptr) {
            node->threatMove = moveFromText(*node, row.threat);
            node->threatened = node->pg->squares[moveTo(node->threatMove)];
        }
        node->inCheck = row.inCheck;
        node->bestMove = row.bestMove != nullptr ? moveFromText(*node, row.bestMove) : NO_MOVE;
        node->movesSearched = row.movesSearched;

        Move move = moveFromText(*node, row.move);
        Piece* mover = node->pg->squares[moveFrom(move)];
        Position child(node->pg);
        node->makeMove(move, &child);
        child.mateScore = node->mateScore + 1;
        MoveSearch search = {
            &child, move, realToSquare(moveTo(move)), mover, mover->type->kind, row.depth, row.depth - 1, 0, nullptr};
        int score = prepareChild(node, &search);

        EXPECT_EQ(score, row.expectScore);
        if (row.expectScore == CHILD_READY) {
            EXPECT_EQ(search.childDepth, row.expectDepth);
            EXPECT_EQ(child.nodeFlags & row.expectSet, row.expectSet) << std::hex << child.nodeFlags;
            EXPECT_EQ(child.nodeFlags & row.expectClear, 0u) << std::hex << child.nodeFlags;
        }
        if (search.saved != nullptr) restorePrepared(node->pg, search.saved);
        child.unmakeMove();
        if (row.preMove != nullptr) preChild.unmakeMove();
        EXPECT_EQ(diffPrepared(before, snapshotPrepared(root.pg)), "");
        EXPECT_EQ(heldSlots(), 0);
    }
}

// The exchange capture that refutes a losing move is queued on the child's
// stack, to be taken after its own candidates.
TEST(PrepareChild, LosingMoveQueuesTheRefutation) {
    Position& root = setupClearedSearchRoot("4k3/8/8/8/8/5p2/8/3QK3 w - - 0 1");
    Move move = moveFromText(root, "d1e2");
    Piece* mover = root.pg->squares[moveFrom(move)];
    Position child(root.pg);
    root.makeMove(move, &child);
    MoveSearch search = {&child, move, realToSquare(moveTo(move)), mover, KIND_QUEEN, 3, 2, 0, nullptr};
    ASSERT_EQ(prepareChild(&root, &search), CHILD_READY);
    ASSERT_EQ(child.cursor - child.moveStack, 1);
    EXPECT_EQ(moveText(child.moveStack[0]), "f3e2");
    child.unmakeMove();
}

// At the root, a recapture on the square of the game's last move is searched
// at full depth.
TEST(PrepareChild, RootRecaptureOfTheLastMove) {
    Position& root = setupClearedSearchRoot("k7/8/8/3n4/8/8/8/3RK3 w - - 0 1");
    root.lastMove = moveOf(squareAt(6, 2), squareAt(4, 3));
    Move move = moveFromText(root, "d1d5");
    Piece* mover = root.pg->squares[moveFrom(move)];
    Position child(root.pg);
    root.makeMove(move, &child);
    MoveSearch search = {&child, move, realToSquare(moveTo(move)), mover, KIND_ROOK, 3, 2, 0, nullptr};
    ASSERT_EQ(prepareChild(&root, &search), CHILD_READY);
    EXPECT_EQ(search.childDepth, 3);
    EXPECT_TRUE(child.nodeFlags & EXTENDED);
    child.unmakeMove();
}

// A mutual threat: the move leaves a capture pending and makes a real threat.
TEST(PrepareChild, MutualThreatWhenBothSidesThreaten) {
    Position& root = setupClearedSearchRoot("6k1/8/5n2/8/1p2P3/2N5/8/6K1 w - - 0 1");
    root.nodeFlags |= THREAT;
    root.threatMove = moveFromText(root, "b4c3");
    root.threatened = root.pg->squares[moveTo(root.threatMove)];
    root.unansweredThreat = root.threatMove;
    Move move = moveFromText(root, "e4e5");
    Piece* mover = root.pg->squares[moveFrom(move)];
    Position child(root.pg);
    root.makeMove(move, &child);
    MoveSearch search = {&child, move, realToSquare(moveTo(move)), mover, KIND_PAWN, 2, 1, 0, nullptr};
    ASSERT_EQ(prepareChild(&root, &search), CHILD_READY);
    EXPECT_EQ(child.pendingThreat, root.threatMove);
    EXPECT_EQ(moveText(child.threatMove), "e5f6");
    EXPECT_EQ(child.threatKind, 0);
    EXPECT_TRUE(child.nodeFlags & MUTUAL_THREAT);
    child.unmakeMove();
}

// A pawn move four plies from the leaves gets the child its own tables; the
// node's are kept in a slot. With the pool full the child keeps the node's.
TEST(PrepareChild, RePreparationKeepsTheNodeTablesOrSkipsWhenThePoolIsFull) {
    struct Row {
        const char* name;
        bool poolFull;
    };
    static Board stranger;
    for (Row row : {Row{"slot free", false}, Row{"pool full", true}}) {
        SCOPED_TRACE(row.name);
        Position& root = setupClearedSearchRoot("4k3/pppp4/8/8/8/8/PPPP4/4K3 w - - 0 1");
        applyScatteredPreparation(root.pg, 7);
        PreparedSnapshot before = snapshotPrepared(root.pg);
        if (row.poolFull)
            for (SavedPreparation& slot : savedPreparations) slot.owner.store(&stranger);
        evalBase.store(77);

        Move move = moveFromText(root, "a2a3");
        Piece* mover = root.pg->squares[moveFrom(move)];
        Position child(root.pg);
        root.makeMove(move, &child);
        MoveSearch search = {&child, move, realToSquare(moveTo(move)), mover, KIND_PAWN, 5, 4, 0, nullptr};
        ASSERT_EQ(prepareChild(&root, &search), CHILD_READY);
        if (row.poolFull) {
            EXPECT_EQ(search.saved, nullptr);
            EXPECT_EQ(evalBase.load(), 77) << "prepared without a slot";
        } else {
            EXPECT_NE(search.saved, nullptr);
            EXPECT_NE(evalBase.load(), 77) << "no preparation";
            restorePrepared(root.pg, search.saved);
        }
        child.unmakeMove();
        releaseAllPrepared();
        EXPECT_EQ(diffPrepared(before, snapshotPrepared(root.pg)), "");
    }
}

}  // namespace
