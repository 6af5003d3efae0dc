// Searching one move: excluded, illegal, finished and tablebase moves, the
// root reports, history after a quiet cut-off, the worker's epoch, and the
// board and saved preparations left as they were on every way out.
#include "engine/search/searchmove.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/control/driver.h"
#include "engine/control/hooks.h"
#include "engine/control/settings.h"
#include "engine/eval/prepared.h"
#include "engine/eval/saved.h"
#include "engine/search/hashtable.h"
#include "engine/search/history.h"
#include "support/fixtures.h"
#include "support/searchfixtures.h"
#include "support/searchroot.h"

namespace {

constexpr int NO_TABLEBASE = 1000;  // a row's distance when the hook is not installed

// What the fake hooks saw.
struct HookLog {
    int tablebaseCalls;
    Board* tablebaseBoard;
    int tablebaseSide;
    int tablebaseEp;
    int tablebaseHit;       // what the fake probe returns
    int tablebaseDistance;  // and the distance it reports on a hit
    int currentCalls;
    int currentDepth;
    Position* currentNode;
    int currentFlag;
    int pvCalls;
    int pvDepth;
    int pvScore;
    int pvFlag;
    Move pvLine[PV_MAX_MOVES + 1];
    const PreparedSnapshot* rootTables;  // when set, the pv report compares the board with it
    std::string boardAtReport;
};
HookLog hookLog;

int fakeTablebase(Board* board, int side, int epSquare, int* result) {
    hookLog.tablebaseCalls++;
    hookLog.tablebaseBoard = board;
    hookLog.tablebaseSide = side;
    hookLog.tablebaseEp = epSquare;
    if (hookLog.tablebaseHit == 1) *result = hookLog.tablebaseDistance;
    return hookLog.tablebaseHit;
}

void fakeCurrentMove(int depth, Position* node, int flag) {
    hookLog.currentCalls++;
    hookLog.currentDepth = depth;
    hookLog.currentNode = node;
    hookLog.currentFlag = flag;
}

void fakePv(int depth, int score, const Move* pv, int flag) {
    hookLog.pvCalls++;
    hookLog.pvDepth = depth;
    hookLog.pvScore = score;
    hookLog.pvFlag = flag;
    for (int i = 0; i < PV_MAX_MOVES; i++) {
        hookLog.pvLine[i] = pv[i];
        if (moveFrom(pv[i]) == NO_SQUARE) break;
    }
    if (hookLog.rootTables != nullptr)
        hookLog.boardAtReport = diffPrepared(*hookLog.rootTables, snapshotPrepared(&mainBoard));
}

// Every test starts from a quiet engine: no hooks, no stop, no iteration.
class SearchMoveTest : public ::testing::Test {
   protected:
    void SetUp() override {
        hookLog = HookLog{};
        tablebaseHook.store(nullptr);
        currentMoveHook.store(nullptr);
        pvHook.store(nullptr);
        stopFlag.store(0);
        rootDepth.store(0);
        previousRootScore = -MAX_SCORE;
        rootStable.store(1);
        tablebaseMaxMen.store(5);
        searchEpoch.store(1);
    }
    void TearDown() override {
        tablebaseHook.store(nullptr);
        currentMoveHook.store(nullptr);
        pvHook.store(nullptr);
        stopFlag.store(0);
        rootDepth.store(0);
        tablebaseMaxMen.store(0);
        mainBoard.master = &mainBoard;
    }

    // rootNode on fen, prepared, as the driver leaves a search root.
    static Position& setupRootForMoves(const char* fen) {
        Position& root = setupMoveLoopRoot(fen);
        root.boundFlags = 0;
        mainBoard.epoch.store(searchEpoch.load());
        return root;
    }

    static void useTablebase(int distance) {
        hookLog.tablebaseHit = 1;
        hookLog.tablebaseDistance = distance;
        tablebaseHook.store(fakeTablebase);
    }
};

// Moves that end without a search of the child.
struct QuickCase {
    const char* name;
    const char* fen;
    int depth;
    int alpha;
    int beta;
    int presearchBeta;
    const char* move;
    const char* excluded;  // the one move of the exclusion list, or null for none
    int tablebase;         // the probe's distance, NO_TABLEBASE: no hook
    int expectAlpha;
    int expectBeta;
    int expectMovesSearched;
    u32 expectBound;  // boundFlags; 0: unchanged
    bool expectPv;    // pv = [move, NO_MOVE]; else pv untouched
    int expectProbes;
};

const QuickCase QUICK_CASES[] = {
    {"excluded move", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 2, -50, 50, 50, "a1a2", "a1a2", NO_TABLEBASE, -50, 50, 0, 0,
     false, 0},
    {"illegal move at depth 9 scores -9999", "4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1", 9, -9999, 9999, 9999, "e2d3", nullptr,
     0, -9999, 9999, 0, 0, false, 0},
    {"illegal move above alpha's floor", "4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1", 9, -100, 100, 100, "e2d3", nullptr, 0,
     -100, 100, 0, 0, false, 0},
    {"king captured: a finished child", "4k3/8/8/8/8/8/8/4RK2 w - - 0 1", 2, -50, 50, 50, "e1e8", nullptr, NO_TABLEBASE,
     9999, 50, 1, LOWER_BOUND, true, 0},
    {"fail-high at depth 2 is a cut-off even below presearchBeta", "4k3/8/8/8/8/8/8/4RK2 w - - 0 1", 2, -50, 50, 9999,
     "e1e8", nullptr, NO_TABLEBASE, 9999, 50, 1, LOWER_BOUND, true, 0},
    {"a side that cannot win scores 0 without a search", "k7/8/8/8/8/8/8/KN6 w - - 0 1", 2, 5, 50, 50, "b1c3", nullptr,
     NO_TABLEBASE, 5, 50, 1, 0, false, 0},
    {"tablebase draw", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 9, -100, 100, 100, "a1a2", nullptr, 0, 0, 100, 1, EXACT_BOUND,
     true, 1},
    {"tablebase win in 1 for the child: the node's mate score + 1", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 9, -9999, 9999,
     9999, "a1a2", nullptr, 1, -9997, 9999, 1, EXACT_BOUND, true, 1},
    {"tablebase win in 3 for the child below alpha", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 9, -100, 100, 100, "a1a2",
     nullptr, 3, -100, 100, 1, 0, false, 1},
    {"tablebase loss in 2 for the child: cut-off", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 9, -100, 100, 100, "a1a2", nullptr,
     -2, 9996, 100, 1, LOWER_BOUND, true, 1},
    {"fail-high against a lowered beta: again with presearchBeta", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", 9, -100, 100, 9999,
     "a1a2", nullptr, -1, 9998, 9999, 1, 0, true, 2},
};

TEST_F(SearchMoveTest, MovesScoredWithoutAChildSearch) {
    for (const QuickCase& row : QUICK_CASES) {
        SCOPED_TRACE(row.name);
        SetUp();
        Position& node = setupRootForMoves(row.fen);
        if (row.tablebase != NO_TABLEBASE) useTablebase(row.tablebase);
        node.presearchBeta = row.presearchBeta;
        BoardSnapshot before = snapshotBoard(node.pg);
        u64 nodes = node.pg->nodeCount.load();
        Move excluded[2] = {NO_MOVE, row.excluded != nullptr ? moveFromText(node, row.excluded) : NO_MOVE};
        Move replies[2] = {NO_MOVE, NO_MOVE};
        Move pv[PV_MAX_MOVES + 1] = {NO_MOVE};
        int alpha = row.alpha;
        int beta = row.beta;
        Move move = moveFromText(node, row.move);
        Position child(node.pg);

        node.searchMove(row.depth, &beta, &alpha, replies, pv, move, &child,
                        row.excluded != nullptr ? &excluded[1] : nullptr);

        EXPECT_EQ(alpha, row.expectAlpha);
        EXPECT_EQ(beta, row.expectBeta);
        EXPECT_EQ(node.movesSearched, row.expectMovesSearched);
        EXPECT_EQ(node.boundFlags, row.expectBound);
        EXPECT_EQ(pv[0], row.expectPv ? move : NO_MOVE);
        if (row.expectPv) {
            EXPECT_EQ(pv[1], NO_MOVE);
        }
        EXPECT_EQ(hookLog.tablebaseCalls, row.expectProbes);
        EXPECT_EQ(node.pg->nodeCount.load() - nodes, 1u) << "the child was searched";
        EXPECT_EQ(diffSnapshots(before, snapshotBoard(node.pg)), "");
        TearDown();
    }
}

// A king move into a lost exchange is illegal and not counted; a losing move
// at a reduced node is pruned, scored -9998 and counted.
TEST_F(SearchMoveTest, LostExchanges) {
    struct Row {
        const char* name;
        const char* fen;
        u32 nodeFlags;
        const char* move;
        int expectMovesSearched;
    };
    for (Row row : {Row{"king into a lost exchange", "4k3/8/8/8/8/5p2/8/4K3 w - - 0 1", 0, "e1e2", 0},
                    Row{"losing move at a reduced node", "4k3/8/8/8/8/5p2/8/3QK3 w - - 0 1", REDUCED, "d1e2", 1}}) {
        SCOPED_TRACE(row.name);
        SetUp();
        Position& node = setupRootForMoves(row.fen);
        node.nodeFlags |= row.nodeFlags;
        u64 nodes = node.pg->nodeCount.load();
        int alpha = -100;
        int beta = 100;
        Move replies[2] = {NO_MOVE, NO_MOVE};
        Move pv[PV_MAX_MOVES + 1] = {NO_MOVE};
        Position child(node.pg);
        node.searchMove(3, &beta, &alpha, replies, pv, moveFromText(node, row.move), &child, nullptr);
        EXPECT_EQ(alpha, -100);
        EXPECT_EQ(node.movesSearched, row.expectMovesSearched);
        EXPECT_EQ(node.pg->nodeCount.load() - nodes, 1u) << "the child was searched";
        TearDown();
    }
}

// A reduced quiet move searched with a null window that beats alpha is
// searched again at full depth with the full window: the last pass leaves the
// child unreduced.
TEST_F(SearchMoveTest, ReducedMoveThatBeatsAlphaIsSearchedAgain) {
    Position& root = setupRootForMoves("r3k3/8/8/8/8/8/8/1R2K3 b - - 0 1");
    BoardSnapshot before = snapshotBoard(root.pg);
    Position node(root.pg);
    root.makeMove(moveFromText(root, "e8d8"), &node);
    node.updateHashKey();
    node.mateScore = root.mateScore + 1;
    node.bestMove = NO_MOVE;
    node.bestScore = -MAX_SCORE;
    node.margin = -MAX_SCORE;
    node.movesSearched = 3;
    node.presearchBeta = 100;
    int alpha = -100;
    int beta = 100;
    Move replies[2] = {NO_MOVE, NO_MOVE};
    Move pv[PV_MAX_MOVES + 1] = {NO_MOVE};
    Position child(root.pg);
    node.searchMove(4, &beta, &alpha, replies, pv, moveFromText(node, "e1f1"), &child, nullptr);
    EXPECT_GT(alpha, -100);
    EXPECT_FALSE(child.nodeFlags & REDUCED);
    EXPECT_EQ(moveText(pv[0]), "e1f1");
    node.unmakeMove();
    EXPECT_EQ(diffSnapshots(before, snapshotBoard(root.pg)), "");
}

// The child is one ply further from the root than the node: a mate found at
// once scores the node's mate distance.
TEST_F(SearchMoveTest, MateInOneScoresFromTheChildsPly) {
    Position& node = setupRootForMoves("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
    int alpha = -MAX_SCORE;
    int beta = MAX_SCORE;
    Move replies[2] = {NO_MOVE, NO_MOVE};
    Move pv[PV_MAX_MOVES + 1] = {NO_MOVE};
    Position child(node.pg);
    node.searchMove(2, &beta, &alpha, replies, pv, moveFromText(node, "a1a8"), &child, nullptr);
    EXPECT_EQ(child.mateScore, node.mateScore + 1);
    EXPECT_EQ(alpha, -(node.mateScore + 1));
    EXPECT_EQ(moveText(pv[0]), "a1a8");
}

// The probe gets the child's board, side and en-passant square; the square
// only when a pawn of the child's side stands ready to take there.
struct ProbeCase {
    const char* name;
    const char* fen;
    const char* move;
    int expectSide;
    int expectEp;
};

const ProbeCase PROBE_CASES[] = {
    {"no en passant", "4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a2", BLACK, 0},
    {"white double push, black pawn beside", "4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1", "e2e4", BLACK, 0x24},
    {"white double push, no pawn beside", "4k3/8/8/8/p7/8/4P3/4K3 w - - 0 1", "e2e4", BLACK, 0},
    {"black double push, white pawn beside", "4k3/3p4/8/4P3/8/8/8/4K3 b - - 0 1", "d7d5", WHITE, 0x53},
    {"double push on the edge file", "4k3/8/8/8/6p1/8/7P/4K3 w - - 0 1", "h2h4", BLACK, 0x27},
};

TEST_F(SearchMoveTest, TablebaseProbeArguments) {
    for (const ProbeCase& row : PROBE_CASES) {
        SCOPED_TRACE(row.name);
        SetUp();
        Position& node = setupRootForMoves(row.fen);
        useTablebase(0);
        int alpha = -100;
        int beta = 100;
        Move replies[2] = {NO_MOVE, NO_MOVE};
        Move pv[PV_MAX_MOVES + 1] = {NO_MOVE};
        Position child(node.pg);
        node.searchMove(9, &beta, &alpha, replies, pv, moveFromText(node, row.move), &child, nullptr);
        EXPECT_EQ(hookLog.tablebaseCalls, 1);
        EXPECT_EQ(hookLog.tablebaseBoard, node.pg);
        EXPECT_EQ(hookLog.tablebaseSide, row.expectSide);
        EXPECT_EQ(hookLog.tablebaseEp, row.expectEp);
        EXPECT_EQ(alpha, 0);
        TearDown();
    }
}

// A miss leaves the move to the normal search; below depth 9, or with more
// men than the tablebases hold, no probe is made.
TEST_F(SearchMoveTest, TablebaseMissesSearchNormally) {
    struct Row {
        const char* name;
        int depth;
        int maxMen;
        int hit;
        int expectProbes;
    };
    for (Row row : {Row{"miss at depth 9", 9, 5, 0, 1}, Row{"depth 8", 8, 5, 1, 0}, Row{"too many men", 9, 2, 1, 0}}) {
        SCOPED_TRACE(row.name);
        SetUp();
        Position& node = setupRootForMoves("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
        hookLog.tablebaseHit = row.hit;
        tablebaseMaxMen.store(row.maxMen);
        tablebaseHook.store(fakeTablebase);
        BoardSnapshot before = snapshotBoard(node.pg);
        u64 nodes = node.pg->nodeCount.load();
        int alpha = -MAX_SCORE;
        int beta = MAX_SCORE;
        Move replies[2] = {NO_MOVE, NO_MOVE};
        Move pv[PV_MAX_MOVES + 1] = {NO_MOVE};
        Position child(node.pg);
        node.searchMove(row.depth, &beta, &alpha, replies, pv, moveFromText(node, "a1a7"), &child, nullptr);
        EXPECT_EQ(hookLog.tablebaseCalls, row.expectProbes);
        EXPECT_GT(node.pg->nodeCount.load() - nodes, 1u) << "the child was not searched";
        EXPECT_EQ(moveText(pv[0]), "a1a7");
        EXPECT_EQ(diffSnapshots(before, snapshotBoard(node.pg)), "");
        TearDown();
    }
}

// At the root of an iteration: the current-move report (depth 10 and more,
// first line only), the new line's report, and the stability of the best move.
struct RootCase {
    const char* name;
    int depth;
    int rootDepthValue;
    const char* excluded;  // null: no list; "": an empty list; else its one move
    bool moveIsBest;
    int previousScore;
    const char* move;
    bool expectCurrent;
    bool expectPvReport;
    int expectStable;
    int expectAlpha;
};

const RootCase ROOT_CASES[] = {
    {"best move falls by 18: unstable", 10, 10, "", true, 18, "a1a2", true, true, 0, 0},
    {"best move falls by 17: stable", 10, 10, "", true, 17, "a1a2", true, true, 1, 0},
    {"another move below the last score: unstable", 10, 10, "", false, 1, "a1a2", true, true, 0, 0},
    {"another move at the last score: stable", 10, 10, "", false, 0, "a1a2", true, true, 1, 0},
    {"best move falls by 49: the alternative search runs", 10, 10, "", true, 49, "a1a2", true, true, 0, 0},
    {"later line: no reports", 10, 10, "a1b1", true, 100, "a1a2", false, false, 1, 0},
    {"depth 9: no current move, the line is reported", 9, 9, "", true, 0, "a1a2", false, true, 1, 0},
    {"not the iteration's depth: no reports", 10, 11, "", true, 100, "a1a2", false, false, 1, 0},
    {"illegal root move: no report", 10, 10, "", true, 100, "e2d3", false, false, 1, -100},
};

TEST_F(SearchMoveTest, RootReportsAndStability) {
    for (const RootCase& row : ROOT_CASES) {
        SCOPED_TRACE(row.name);
        SetUp();
        Position& node = setupRootForMoves("4k3/4r3/8/8/8/8/4B3/R3K3 w - - 0 1");
        useTablebase(0);
        tablebaseMaxMen.store(5);
        currentMoveHook.store(fakeCurrentMove);
        pvHook.store(fakePv);
        rootDepth.store(row.rootDepthValue);
        previousRootScore = row.previousScore;
        Move move = moveFromText(node, row.move);
        node.bestMove = row.moveIsBest ? move : moveFromText(node, "a1b1");
        node.resetMoveLoop();
        BoardSnapshot before = snapshotBoard(node.pg);
        Move excluded[2] = {NO_MOVE, NO_MOVE};
        if (row.excluded != nullptr && row.excluded[0] != '\0') excluded[1] = moveFromText(node, row.excluded);
        const Move* list = row.excluded == nullptr ? nullptr : (row.excluded[0] != '\0' ? &excluded[1] : &excluded[0]);
        int alpha = -100;
        int beta = 100;
        Move replies[2] = {NO_MOVE, NO_MOVE};
        Move pv[PV_MAX_MOVES + 1] = {NO_MOVE};
        Position child(node.pg);

        node.searchMove(row.depth, &beta, &alpha, replies, pv, move, &child, list);

        EXPECT_EQ(alpha, row.expectAlpha);
        EXPECT_EQ(hookLog.currentCalls, row.expectCurrent ? 1 : 0);
        if (row.expectCurrent) {
            EXPECT_EQ(hookLog.currentDepth, row.depth);
            EXPECT_EQ(hookLog.currentNode, &child);
            EXPECT_EQ(hookLog.currentFlag, 0);
            EXPECT_EQ(rootMoveIsBest.load(), row.moveIsBest ? 1 : 0);
        }
        EXPECT_EQ(hookLog.pvCalls, row.expectPvReport ? 1 : 0);
        if (row.expectPvReport) {
            EXPECT_EQ(hookLog.pvDepth, row.depth);
            EXPECT_EQ(hookLog.pvScore, 0);
            EXPECT_EQ(hookLog.pvFlag, 0);
            EXPECT_EQ(hookLog.pvLine[0], move);
            EXPECT_EQ(hookLog.pvLine[1], NO_MOVE);
        }
        EXPECT_EQ(rootStable.load(), row.expectStable);
        EXPECT_LE(node.cursor - node.moveStack, 1) << "the alternative search queues at most one move";
        EXPECT_EQ(diffSnapshots(before, snapshotBoard(node.pg)), "");
        TearDown();
    }
}

// The cut-off of a quiet move at a node with ALL_QUIET credits the move and
// debits the quiet moves tried before it (above the cursor, up to quietEnd),
// each by the piece that makes it in the node's position.
struct HistoryCase {
    const char* name;
    u32 nodeFlags;
    const char* move;
    int expectCredit;  // the cut-off move's counter
    int expectDebit;   // the counters of the tried moves above the cursor
};

const HistoryCase HISTORY_CASES[] = {
    {"quiet cut-off under ALL_QUIET", ALL_QUIET, "a1a2", 81, -81},
    {"quiet cut-off without ALL_QUIET", 0, "a1a2", 0, 0},
    {"capture cut-off", ALL_QUIET, "a1a8", 0, 0},
};

TEST_F(SearchMoveTest, QuietCutoffHistory) {
    for (const HistoryCase& row : HISTORY_CASES) {
        SCOPED_TRACE(row.name);
        SetUp();
        Position& node = setupRootForMoves("r3k3/8/8/8/8/8/8/R3K3 w - - 0 1");
        useTablebase(-1);
        clearHistory(&historyTable);
        node.presearchBeta = 100;
        node.nodeFlags |= row.nodeFlags;
        Move move = moveFromText(node, row.move);
        // The stack as the picker leaves it: the move was just taken from
        // index 1; index 0 waits below it; 2 and 3 were taken before it.
        node.moveStack[0] = moveFromText(node, "e1f1");
        node.moveStack[1] = move;
        node.moveStack[2] = moveFromText(node, "e1d1");
        node.moveStack[3] = moveFromText(node, "a1b1");
        node.cursor = node.moveStack + 1;
        node.quietEnd = node.moveStack + 4;
        int alpha = -100;
        int beta = 100;
        Move replies[2] = {NO_MOVE, NO_MOVE};
        Move pv[PV_MAX_MOVES + 1] = {NO_MOVE};
        Position child(node.pg);

        node.searchMove(9, &beta, &alpha, replies, pv, move, &child, nullptr);

        EXPECT_EQ(node.boundFlags, LOWER_BOUND);
        int to = realToSquare(moveTo(move));
        EXPECT_EQ(historyScore(&historyTable, WHITE_ROOK, to), row.expectCredit);
        EXPECT_EQ(historyScore(&historyTable, WHITE_KING, squareAt(0, 3)), row.expectDebit);
        EXPECT_EQ(historyScore(&historyTable, WHITE_ROOK, squareAt(0, 1)), row.expectDebit);
        EXPECT_EQ(historyScore(&historyTable, WHITE_KING, squareAt(0, 5)), 0) << "below the cursor";
        EXPECT_EQ(historyScore(&historyTable, EMPTY_CODE, squareAt(0, 1)), 0);
        TearDown();
    }
}

// The reply pair takes a move that raises alpha, newest first, unless it is
// the newest already; a threat's answers are kept by the threatened square.
TEST_F(SearchMoveTest, RepliesAndThreatAnswers) {
    Position& node = setupRootForMoves("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    useTablebase(0);
    Move move = moveFromText(node, "a1a2");
    Move older = moveFromText(node, "e1d1");
    node.nodeFlags |= THREAT;
    node.threatMove = moveOf(squareAt(7, 4), squareAt(0, 4));
    int target = squareAt(0, 4);
    node.ownSide->threatReplies[target] = NO_MOVE;
    node.ownSide->threatReplies[target + 8] = older;
    Move replies[2] = {older, NO_MOVE};
    Move pv[PV_MAX_MOVES + 1] = {NO_MOVE};
    for (int pass = 0; pass < 2; pass++) {
        int alpha = -100;
        int beta = 100;
        Position child(node.pg);
        node.searchMove(9, &beta, &alpha, replies, pv, move, &child, nullptr);
        EXPECT_EQ(alpha, 0);
        EXPECT_EQ(replies[0], move);
        EXPECT_EQ(replies[1], older) << "a repeated move does not push the pair again";
        EXPECT_EQ(node.ownSide->threatReplies[target + 8], move);
        EXPECT_EQ(node.ownSide->threatReplies[target], pass == 0 ? older : move);
    }
}

// A worker that raises the shared alpha moves the epoch on, for itself and
// its master, so that the split's other workers search again.
TEST_F(SearchMoveTest, WorkerRaiseMovesTheEpoch) {
    Position& node = setupRootForMoves("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    useTablebase(0);
    static Board master;
    initBoard(&master);
    master.epoch.store(1);
    mainBoard.master = &master;
    node.nodeFlags |= WORKER_NODE;
    int alpha = -100;
    int beta = 100;
    Move replies[2] = {NO_MOVE, NO_MOVE};
    Move pv[PV_MAX_MOVES + 1] = {NO_MOVE};
    Position child(node.pg);
    node.searchMove(9, &beta, &alpha, replies, pv, moveFromText(node, "a1a2"), &child, nullptr);
    EXPECT_EQ(alpha, 0);
    EXPECT_EQ(searchEpoch.load(), 2);
    EXPECT_EQ(mainBoard.epoch.load(), 2);
    EXPECT_EQ(master.epoch.load(), 2);
}

// A stop or a stale epoch drops the child's result. A worker whose window is
// still open takes the epoch and the new alpha and searches again; anything
// else finishes the move without counting it. Inside a search that must end
// normally a stop drops nothing, a stale epoch still does.
struct DropCase {
    const char* name;
    bool worker;
    bool stop;
    bool behind;
    bool exempt;              // the node lies inside a search that ignores stops
    int expectMovesSearched;  // 0: the result was dropped; 1: counted below alpha
};

const DropCase DROP_CASES[] = {
    {"stopped", false, true, false, false, 0},
    {"stopped worker", true, true, false, false, 0},
    {"behind, not a worker", false, false, true, false, 0},
    {"behind worker searches again", true, false, true, false, 1},
    {"neither stopped nor behind", false, false, false, false, 1},
    {"stopped inside an exempt search", false, true, false, true, 1},
    {"stopped worker inside an exempt search", true, true, false, true, 1},
    {"stopped and behind inside an exempt search", false, true, true, true, 0},
};

TEST_F(SearchMoveTest, DroppedResults) {
    static Board master;
    for (const DropCase& row : DROP_CASES) {
        SCOPED_TRACE(row.name);
        SetUp();
        Position& node = setupRootForMoves("r3k3/8/8/8/8/8/8/R3K3 w - - 0 1");
        initBoard(&master);
        searchEpoch.store(10);
        mainBoard.epoch.store(row.behind ? 5 : 10);
        master.epoch.store(row.behind ? 8 : 5);
        mainBoard.master = &master;
        if (row.worker) node.nodeFlags |= WORKER_NODE;
        stopFlag.store(row.stop ? 1 : 0);
        node.pg->stopExemptions = row.exempt ? 1 : 0;
        node.bestScore = -500;
        node.margin = 0;
        BoardSnapshot before = snapshotBoard(node.pg);
        int alpha = 9000;
        int beta = 9999;
        Move replies[2] = {NO_MOVE, NO_MOVE};
        Move pv[PV_MAX_MOVES + 1] = {NO_MOVE};
        Position child(node.pg);
        node.searchMove(5, &beta, &alpha, replies, pv, moveFromText(node, "a1a2"), &child, nullptr);
        node.pg->stopExemptions = 0;
        EXPECT_EQ(node.movesSearched, row.expectMovesSearched);
        EXPECT_EQ(alpha, 9000);
        EXPECT_EQ(pv[0], NO_MOVE);
        if (row.worker && row.behind) {
            EXPECT_EQ(mainBoard.epoch.load(), 10);
            EXPECT_EQ(node.bestScore, 9000) << "refreshed with the shared alpha";
            EXPECT_EQ(node.margin, marginBase.load() + 9000 - node.eval);
        } else {
            EXPECT_EQ(node.bestScore, -500);
            EXPECT_EQ(node.margin, 0);
        }
        EXPECT_EQ(diffSnapshots(before, snapshotBoard(node.pg)), "");
        TearDown();
    }
}

// A move back to where the piece came from two plies earlier: with beta > 0
// and alpha >= 0 it scores 0 without a search; the sixth in a row is a drawn
// leaf scoring 0.
TEST_F(SearchMoveTest, BackAndForth) {
    struct Row {
        const char* name;
        u32 reversals;  // the node's count before the move
        int alpha;
        int expectAlpha;
        u32 expectBound;
    };
    for (Row row : {Row{"repeated back-and-forth at alpha 10", 0, 10, 10, 0u},
                    Row{"sixth reversal: drawn leaf", 5, -10, 0, EXACT_BOUND}}) {
        SCOPED_TRACE(row.name);
        SetUp();
        Position& root = setupRootForMoves("k7/8/5n2/8/8/5N2/8/K7 w - - 0 1");
        BoardSnapshot before = snapshotBoard(root.pg);
        Position away(root.pg);
        root.makeMove(moveFromText(root, "f3g1"), &away);
        away.updateHashKey();
        away.mateScore = root.mateScore + 1;
        Position node(root.pg);
        away.makeMove(moveFromText(away, "f6g8"), &node);
        node.updateHashKey();
        node.mateScore = away.mateScore + 1;
        node.reversalCount = row.reversals;
        node.bestMove = NO_MOVE;
        node.bestScore = -MAX_SCORE;
        node.margin = -MAX_SCORE;
        u64 nodes = root.pg->nodeCount.load();
        int alpha = row.alpha;
        int beta = 50;
        Move replies[2] = {NO_MOVE, NO_MOVE};
        Move pv[PV_MAX_MOVES + 1] = {NO_MOVE};
        Position child(root.pg);
        node.searchMove(2, &beta, &alpha, replies, pv, moveFromText(node, "g1f3"), &child, nullptr);
        EXPECT_EQ(alpha, row.expectAlpha);
        EXPECT_EQ(node.movesSearched, 1);
        EXPECT_EQ(node.boundFlags, row.expectBound);
        EXPECT_EQ(root.pg->nodeCount.load() - nodes, 1u) << "the child was searched";
        node.unmakeMove();
        away.unmakeMove();
        EXPECT_EQ(diffSnapshots(before, snapshotBoard(root.pg)), "");
        TearDown();
    }
}

// A pawn move five plies from the leaves re-prepares the child. Whichever way
// the move ends, the node's tables are back and the slot is free; with the
// pool full no preparation is made.
struct RestoreCase {
    const char* name;
    int alpha;
    int beta;
    bool stop;
    bool poolFull;
    bool rootLine;  // the root of the iteration's first line
};

const RestoreCase RESTORE_CASES[] = {
    {"fail-low", 9000, 9999, false, false, false},         {"cut-off", -9999, -9000, false, false, false},
    {"full window", -9999, 9999, false, false, false},     {"stopped", -9999, 9999, true, false, false},
    {"root line report", -9999, 9999, false, false, true}, {"pool full", -9999, 9999, false, true, false},
};

TEST_F(SearchMoveTest, PreparationRestoredOnEveryPath) {
    static Board stranger;
    for (const RestoreCase& row : RESTORE_CASES) {
        SCOPED_TRACE(row.name);
        SetUp();
        Position& node = setupRootForMoves("4k3/pppp4/8/8/8/8/PPPP4/4K3 w - - 0 1");
        applyScatteredPreparation(node.pg, 11);
        node.presearchBeta = row.beta;
        PreparedSnapshot before = snapshotPrepared(node.pg);
        if (row.poolFull)
            for (SavedPreparation& slot : savedPreparations) slot.owner.store(&stranger);
        if (row.rootLine) {
            rootDepth.store(5);
            previousRootScore = MAX_SCORE;
            node.bestMove = moveFromText(node, "a2a3");
            pvHook.store(fakePv);
            hookLog.rootTables = &before;
        }
        stopFlag.store(row.stop ? 1 : 0);
        evalBase.store(77);
        Move excluded[1] = {NO_MOVE};
        int alpha = row.alpha;
        int beta = row.beta;
        Move replies[2] = {NO_MOVE, NO_MOVE};
        Move pv[PV_MAX_MOVES + 1] = {NO_MOVE};
        Position child(node.pg);

        node.searchMove(5, &beta, &alpha, replies, pv, moveFromText(node, "a2a3"), &child,
                        row.rootLine ? &excluded[0] : nullptr);

        if (row.poolFull) {
            EXPECT_EQ(evalBase.load(), 77) << "prepared without a slot";
            releaseAllPrepared();
        } else {
            EXPECT_NE(evalBase.load(), 77) << "the child was not prepared";
        }
        if (row.rootLine) {
            EXPECT_EQ(hookLog.pvCalls, 1);
            EXPECT_EQ(hookLog.boardAtReport, "") << "the root's line was reported under the child's tables";
        }
        EXPECT_EQ(heldSlots(), 0);
        EXPECT_EQ(diffPrepared(before, snapshotPrepared(node.pg)), "");
        TearDown();
    }
}

}  // namespace
