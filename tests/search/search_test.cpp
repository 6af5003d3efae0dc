// The main search node: entry tests, the transposition step (cut-offs,
// repetitions, given-up entries, stores), the end scores, and whole searches
// of small positions at fixed depth.
#include "engine/search/search.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/control/hooks.h"
#include "engine/control/settings.h"
#include "engine/search/hashtable.h"
#include "support/fixtures.h"
#include "support/searchfixtures.h"
#include "support/searchroot.h"

namespace {

// An entry's fields as the table holds them.
struct EntryState {
    u32 flags;
    int score;
    Move move;
    int depth;
    bool operator==(const EntryState&) const = default;
};

EntryState stateOf(const HashEntry* entry) {
    u32 word = entry->flagsScore.load();
    return {wordFlags(word), wordScore(word), entry->move.load(), entry->depth.load()};
}

// Lays an entry for key with the given word (owner byte included).
HashEntry* layEntry(u64 key, u32 flags, int score, Move move, int depthByte) {
    u32 before = 0;
    HashEntry* entry = hashTable.claimEntry(&key, depthByte, 9, &before);
    EXPECT_NE(entry, nullptr);
    entry->move.store(move);
    entry->depth.store((u8)depthByte);
    entry->flagsScore.store(hashWord(flags, score));
    return entry;
}

int searchNode(Position& node, int depth, int beta, int alpha, Move* pv, const Move* excluded = nullptr) {
    Move replies[2] = {NO_MOVE, NO_MOVE};
    pv[0] = NO_MOVE;
    return node.search(depth, beta, alpha, replies, pv, excluded);
}

constexpr int STRANGE_SCORE = 777;  // a stored score no real search of these positions gives

const char* const OPENING = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

// Squares of the moves laid in the table.
constexpr int B8 = 0x71, D7 = 0x63, E7 = 0x64, E5 = 0x44, E4 = 0x34;

}  // namespace

// ---- Entry

TEST(MainSearchEntry, BetaAtTheMateScoreReturnsBeforeAnyProbe) {
    Position& root = prepareSearchRoot(OPENING, 3);
    EntryState before = stateOf(hashTable.probe(&root.hashKey));
    Move pv[PV_BUFFER];
    u64 nodes = mainBoard.nodeCount.load();
    EXPECT_EQ(searchNode(root, 3, root.mateScore, -MAX_SCORE, pv), root.mateScore);
    EXPECT_EQ(mainBoard.nodeCount.load(), nodes);
    EXPECT_EQ(root.cursor, root.moveStack);
    EXPECT_EQ(stateOf(hashTable.probe(&root.hashKey)), before) << "the game mark is not claimed";
}

namespace {
struct PollCall {
    const Position* node;
    int depth, beta, alpha;
};
std::vector<PollCall> polls;
void recordAndStop(Position* node, int depth, int beta, int alpha) {
    polls.push_back({node, depth, beta, alpha});
    stopFlag.store(1);
}
}  // namespace

TEST(MainSearchEntry, PollHookFromDepthFiveEndsAStoppedNode) {
    Position& root = prepareSearchRoot(OPENING, 5);
    Child child(root, "e2e4");
    pollHook.store(recordAndStop);
    Move pv[PV_BUFFER];

    polls.clear();
    EXPECT_EQ(searchNode(child.node, 5, 40, -30, pv), -30);
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_EQ(polls[0].node, &child.node);
    EXPECT_EQ(polls[0].depth, 5);
    EXPECT_EQ(polls[0].beta, 40);
    EXPECT_EQ(polls[0].alpha, -30);
    EXPECT_EQ(child.node.cursor, child.node.moveStack) << "nothing pushed before the poll";

    stopFlag.store(0);
    polls.clear();
    searchNode(child.node, 4, 40, -30, pv);
    EXPECT_TRUE(polls.empty()) << "no poll below depth 5";
    pollHook.store(nullptr);
    stopFlag.store(0);
}

TEST(MainSearchEntry, DepthByteCarriesTheThreatBitAndStaysBelowTheGameMark) {
    Position& root = prepareSearchRoot(OPENING, 1);
    EXPECT_EQ(nodeDepthByte(&root, 6), 12);
    root.nodeFlags |= THREAT;
    EXPECT_EQ(nodeDepthByte(&root, 6), 13);
    EXPECT_EQ(nodeDepthByte(&root, 127), MAX_NODE_DEPTH_BYTE) << "255 would read as a game mark";
    root.nodeFlags &= ~THREAT;
}

// ---- Transposition step

namespace {

enum EntryOutcome { CUT_OFF, GIVEN_UP, STORED };

// One entry met by a node at ply 1 (after 1.e4, Black to move) searched at depth 2.
struct EntryCase {
    const char* name;
    u32 flags;
    int score;
    Move move;
    int depthByte;
    int beta, alpha;
    u32 nodeFlags;  // set on the node before its search
    EntryOutcome outcome;
    int expected;  // the result of a cut-off
};

const EntryCase ENTRY_CASES[] = {
    {"exact and deep enough", EXACT_BOUND, 37, moveOf(E7, E5), 4, 100, -100, 0, CUT_OFF, 37},
    {"exact from a deeper search", EXACT_BOUND, 37, moveOf(E7, E5), 9, 100, -100, 0, CUT_OFF, 37},
    {"upper bound at alpha", UPPER_BOUND, -50, moveOf(E7, E5), 4, 100, -40, 0, CUT_OFF, -40},
    {"lower bound above beta", LOWER_BOUND, 120, moveOf(E7, E5), 4, 100, -100, 0, CUT_OFF, 120},
    {"reduced node under an upper bound", UPPER_BOUND, 10, moveOf(E7, E5), 2, 100, -100, REDUCED, CUT_OFF, -100},
    {"repetition mark of this thread", ON_PATH | 1, STRANGE_SCORE, NO_MOVE, GAME_MARK_DEPTH, 100, -100, 0, CUT_OFF, 0},
    {"too shallow", EXACT_BOUND, STRANGE_SCORE, moveOf(E7, E5), 3, MAX_SCORE, -MAX_SCORE, 0, STORED, 0},
    {"hash move of the wrong side", EXACT_BOUND, STRANGE_SCORE, moveOf(E4, E5), 4, MAX_SCORE, -MAX_SCORE, 0, GIVEN_UP,
     0},
    {"hash move onto its own man", EXACT_BOUND, STRANGE_SCORE, moveOf(B8, D7), 4, MAX_SCORE, -MAX_SCORE, 0, GIVEN_UP,
     0},
    {"under-promotion byte onto its own man", EXACT_BOUND, STRANGE_SCORE, moveOf(E7, 0x84), 4, MAX_SCORE, -MAX_SCORE, 0,
     GIVEN_UP, 0},
    {"castling without the right", EXACT_BOUND, STRANGE_SCORE, moveOf(0x74, 0x76), 4, MAX_SCORE, -MAX_SCORE, 0,
     GIVEN_UP, 0},
    {"queen through its own pawn", EXACT_BOUND, STRANGE_SCORE, moveOf(0x73, 0x37), 4, MAX_SCORE, -MAX_SCORE, 0,
     GIVEN_UP, 0},
};

}  // namespace

TEST(MainSearchTable, EntriesCutOffOrAreGivenUpOrStored) {
    for (const EntryCase& c : ENTRY_CASES) {
        SCOPED_TRACE(c.name);
        Position& root = prepareSearchRoot(OPENING, 3);
        Child child(root, "e2e4");
        Position& node = child.node;
        if (c.move == moveOf(0x74, 0x76)) node.stateFlags &= ~CASTLE_BK;
        HashEntry* entry = layEntry(node.hashKey, c.flags, c.score, c.move, c.depthByte);
        EntryState before = stateOf(entry);
        node.nodeFlags |= c.nodeFlags;
        Move pv[PV_BUFFER];
        u64 nodes = mainBoard.nodeCount.load();
        int score = searchNode(node, 2, c.beta, c.alpha, pv);
        EntryState after = stateOf(entry);
        switch (c.outcome) {
            case CUT_OFF:
                EXPECT_EQ(score, c.expected);
                EXPECT_EQ(mainBoard.nodeCount.load(), nodes) << "no move made";
                EXPECT_EQ(after, before) << "the entry is put back as it was";
                if (c.move != NO_MOVE && !(c.nodeFlags & REDUCED)) {
                    EXPECT_EQ(pv[0], c.move);
                    EXPECT_EQ(pv[1], NO_MOVE);
                }
                break;
            case GIVEN_UP:
                EXPECT_NE(score, STRANGE_SCORE);
                EXPECT_EQ(after, before) << "released and never written";
                break;
            case STORED:
                EXPECT_NE(score, STRANGE_SCORE);
                EXPECT_EQ(after.score, score);
                EXPECT_EQ(after.depth, 4);
                EXPECT_EQ(wordOwner(after.flags), 0u);
                break;
        }
    }
}

TEST(MainSearchTable, AnExclusionListOrTheRootTakesNoCutOff) {
    Position& root = prepareSearchRoot(OPENING, 2);
    Move pv[PV_BUFFER];
    {
        Child child(root, "e2e4");
        HashEntry* entry = layEntry(child.node.hashKey, EXACT_BOUND, STRANGE_SCORE, moveOf(E7, E5), 20);
        EntryState before = stateOf(entry);
        const Move empty[1] = {NO_MOVE};
        EXPECT_NE(searchNode(child.node, 2, MAX_SCORE, -MAX_SCORE, pv, &empty[0]), STRANGE_SCORE);
        EXPECT_EQ(stateOf(entry), before) << "an empty list also keeps the node off the table";
    }
    HashEntry* mark = hashTable.probe(&root.hashKey);
    ASSERT_NE(mark, nullptr);
    mark->flagsScore.store(hashWord(EXACT_BOUND | 1, STRANGE_SCORE));
    mark->depth.store(20);
    mark->move.store(moveOf(0x14, 0x34));
    EXPECT_NE(searchRootWithTable(2, pv), STRANGE_SCORE) << "the root takes no cut-off";
}

TEST(MainSearchTable, BackAndForthHashMoveGivesNoCutOff) {
    // 1.Nf3 Nf6: a stored winning line for White that begins by taking Nf3 back.
    Position& root = prepareSearchRoot(OPENING, 3);
    Child first(root, "g1f3");
    Child second(first.node, "g8f6");
    Position& node = second.node;
    node.halfmoveClock = 2;
    HashEntry* entry = layEntry(node.hashKey, EXACT_BOUND, STRANGE_SCORE, moveOf(0x25, 0x06), 20);
    Move pv[PV_BUFFER];
    EXPECT_NE(searchNode(node, 2, MAX_SCORE, -MAX_SCORE, pv), STRANGE_SCORE);
    EXPECT_EQ(wordOwner(stateOf(entry).flags), 0u);

    node.halfmoveClock = 1;
    layEntry(node.hashKey, EXACT_BOUND, STRANGE_SCORE, moveOf(0x25, 0x06), 20);
    EXPECT_EQ(searchNode(node, 2, MAX_SCORE, -MAX_SCORE, pv), STRANGE_SCORE) << "the clock must show two quiet plies";
}

TEST(MainSearchTable, GamePositionInsideTheSearchScoresZero) {
    // 1.Nf3 Nf6 2.Ng1 Ng8: the start position again, and 1.Nf3's position a game mark.
    Position& root = prepareSearchRoot(OPENING, 3, {"g1f3", "g8f6", "f3g1", "f6g8"});
    Move pv[PV_BUFFER];
    {
        Child child(root, "g1f3");
        HashEntry* mark = hashTable.probe(&child.node.hashKey);
        ASSERT_NE(mark, nullptr);
        EntryState before = stateOf(mark);
        EXPECT_EQ(before.flags, GAME_MARK_ONCE);
        EXPECT_EQ(searchNode(child.node, 3, 200, 50, pv), 0) << "a repetition scores 0 whatever the window";
        EXPECT_EQ(stateOf(mark), before);
    }
    HashEntry* rootMark = hashTable.probe(&root.hashKey);
    ASSERT_NE(rootMark, nullptr);
    EXPECT_EQ(stateOf(rootMark).flags, GAME_MARK_TWICE);
    searchRootWithTable(3, pv);
    EXPECT_NE(pv[0], NO_MOVE) << "the root's own mark is no repetition";
    EXPECT_EQ(wordOwner(stateOf(rootMark).flags), 1u);
    EXPECT_EQ(stateOf(rootMark).depth, GAME_MARK_DEPTH);
    EXPECT_TRUE(stateOf(rootMark).flags & SEEN_TWICE);
}

TEST(MainSearchTable, AStoredResultCutsTheSameSearchShort) {
    Position& root = prepareSearchRoot(OPENING, 3);
    Child child(root, "e2e4");
    Move pv[PV_BUFFER];
    int score = searchNode(child.node, 3, MAX_SCORE, -MAX_SCORE, pv);
    HashEntry* entry = hashTable.probe(&child.node.hashKey);
    ASSERT_NE(entry, nullptr);
    EntryState stored = stateOf(entry);
    EXPECT_EQ(stored.score, score);
    EXPECT_EQ(stored.depth, 6);
    EXPECT_EQ(wordOwner(stored.flags), 0u);
    EXPECT_EQ(stored.flags & ON_PATH, 0u);
    EXPECT_EQ(stored.flags & EXACT_BOUND, EXACT_BOUND) << "a move scored inside the full window";
    EXPECT_EQ(stored.move, pv[0]);

    u64 nodes = mainBoard.nodeCount.load();
    Move again[PV_BUFFER];
    EXPECT_EQ(searchNode(child.node, 3, MAX_SCORE, -MAX_SCORE, again), score);
    EXPECT_EQ(mainBoard.nodeCount.load(), nodes);
    EXPECT_EQ(again[0], pv[0]);
}

// The held entry is deeper than the node but has no move and does not cut. The
// node's pre-search, a copy of it three plies shallower, misses the mate in
// two, fails low and stores its bound into that entry; the node itself then
// finds the mate inside its window. Its result replaces the pre-search's, as
// it would any shallower entry's.
TEST(MainSearchTable, TheNodeStoresOverItsPreSearchsShallowerResult) {
    Position& root = prepareSearchRoot("6k1/8/8/8/8/8/R7/1R4K1 b - -", 1);
    Child child(root, "g8h8");
    Position& node = child.node;
    const int upper = MAX_SCORE - 1;  // at the mate bound or above: no null move
    HashEntry* entry = layEntry(node.hashKey, UPPER_BOUND, upper, NO_MOVE, 20);
    Move pv[PV_BUFFER];
    int score = searchNode(node, 6, MAX_SCORE, 2000, pv);
    EXPECT_GT(score, MATE_BOUND);
    EXPECT_LT(score, upper);
    EXPECT_EQ(moveText(pv[0]), "a2a7");
    EntryState stored = stateOf(entry);
    EXPECT_EQ(stored.flags, EXACT_BOUND);
    EXPECT_EQ(stored.score, score);
    EXPECT_EQ(stored.depth, nodeDepthByte(&node, 6));
    EXPECT_EQ(stored.move, pv[0]);
}

// ---- End of the node

namespace {

// A node with no move to search: its result by the window and its flags.
struct EndCase {
    const char* name;
    const char* fen;   // the root; the node is its child after move, or the root itself
    const char* move;  // null: search the root
    int depth, beta, alpha;
    u32 nodeFlags;
    int expected;  // 1 for the node's own mate score
};

constexpr int MATED = 1;

const EndCase END_CASES[] = {
    {"stalemate", "7k/5Q2/6K1/8/8/8/8/8 b - -", nullptr, 2, MAX_SCORE, -MAX_SCORE, 0, 0},
    {"stalemate at depth 4", "7k/5Q2/6K1/8/8/8/8/8 b - -", nullptr, 4, MAX_SCORE, -MAX_SCORE, 0, 0},
    {"checkmate", "7k/6Q1/6K1/8/8/8/8/8 b - -", nullptr, 2, MAX_SCORE, -MAX_SCORE, 0, MATED},
    {"checkmate at depth 4", "7k/6Q1/6K1/8/8/8/8/8 b - -", nullptr, 4, MAX_SCORE, -MAX_SCORE, 0, MATED},
    {"stalemate whose moves fall to futility", "7k/5Q2/6K1/8/8/8/8/8 b - -", nullptr, 2, -20, -60, 0, -60},
    {"stalemate below a narrow window", "7k/5Q2/6K1/8/8/8/8/8 b - -", nullptr, 3, -20, -60, 0, 0},
    {"recapture-only node never scores stalemate", "7k/5Q2/6K1/8/8/8/8/8 b - -", nullptr, 2, MAX_SCORE, -50,
     RECAPTURE_ONLY, -50},
    {"futility-pruned moves count: no stalemate", "k7/8/8/8/8/8/8/7K b - -", "a8b8", 2, MAX_SCORE, 500, 0, 500},
};

}  // namespace

TEST(MainSearchEnd, MateStalemateAndCountedMoves) {
    for (const EndCase& c : END_CASES) {
        SCOPED_TRACE(c.name);
        Position& root = prepareSearchRoot(c.fen, c.depth);
        Move pv[PV_BUFFER];
        if (c.move == nullptr) {
            root.nodeFlags |= c.nodeFlags;
            int expected = c.expected == MATED ? root.mateScore : c.expected;
            EXPECT_EQ(searchNode(root, c.depth, c.beta, c.alpha, pv), expected);
            continue;
        }
        Child child(root, c.move);
        child.node.nodeFlags |= c.nodeFlags;
        int expected = c.expected == MATED ? child.node.mateScore : c.expected;
        EXPECT_EQ(searchNode(child.node, c.depth, c.beta, c.alpha, pv), expected);
    }
}

// ---- Whole searches

namespace {

// A root searched at a fixed depth: its score and the first move of its line.
struct RootCase {
    const char* name;
    const char* fen;
    int depth;
    int lowest, highest;  // the score's range
    const char* best[2];  // accepted first moves; null when none is
};

const RootCase ROOT_CASES[] = {
    {"mate in one", "6k1/5ppp/8/8/8/8/8/R5K1 w - -", 3, MATE_SCORE - 1, MATE_SCORE - 1, {"a1a8", nullptr}},
    {"mate in two", "7k/8/8/8/8/8/R7/1R4K1 w - -", 7, MATE_SCORE - 3, MATE_SCORE - 3, {"a2a7", "b1b7"}},
    {"mated", "7k/6Q1/6K1/8/8/8/8/8 b - -", 3, -MATE_SCORE, -MATE_SCORE, {nullptr, nullptr}},
    {"stalemated", "7k/5Q2/6K1/8/8/8/8/8 b - -", 3, 0, 0, {nullptr, nullptr}},
    {"hanging queen", "4k3/8/8/3q4/8/8/3R4/4K3 w - -", 3, 300, MATE_BOUND - 1, {"d2d5", nullptr}},
    {"mate in one among many moves",
     "r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5Q2/PPPP1PPP/RNB1K1NR w KQkq -",
     4,
     MATE_SCORE - 1,
     MATE_SCORE - 1,
     {"f3f7", nullptr}},
};

}  // namespace

TEST(MainSearchRoot, FixedDepthScoresAndBestMoves) {
    for (const RootCase& c : ROOT_CASES) {
        SCOPED_TRACE(c.name);
        Position& root = prepareSearchRoot(c.fen, c.depth);
        BoardSnapshot before = snapshotBoard(&mainBoard);
        u64 key = root.hashKey;
        int eval = root.eval;
        Move pv[PV_BUFFER];
        int score = searchRoot(c.depth, pv);
        EXPECT_GE(score, c.lowest);
        EXPECT_LE(score, c.highest);
        if (c.best[0] == nullptr) {
            EXPECT_EQ(pv[0], NO_MOVE);
        } else {
            std::string first = moveText(pv[0]);
            EXPECT_TRUE(first == c.best[0] || (c.best[1] != nullptr && first == c.best[1])) << first;
        }
        EXPECT_EQ(diffSnapshots(before, snapshotBoard(&mainBoard)), "");
        EXPECT_EQ(checkNodeAgainstBoard(root), "");
        EXPECT_EQ(root.hashKey, key);
        EXPECT_EQ(root.eval, eval);
    }
}

// In check (the threat probe's THREAT on a king), moves that neither take the
// checker, move the king nor block are skipped unsearched: the same result
// from fewer nodes than when each is refuted by the capture of the king. (At
// depth 3 and more the evasions' own extension outweighs the saving.)
TEST(MainSearchRoot, InCheckOnlyEvasionsAreSearched) {
    const char* fen = "4k3/4r3/8/8/8/8/8/R3K2R w - -";
    int scores[2];
    u64 nodes[2];
    Move best[2];
    for (int threat = 0; threat < 2; threat++) {
        Position& root = prepareSearchRoot(fen, 2);
        root.nodeFlags &= ~(THREAT | MATE_THREAT);
        if (threat) {
            root.nodeFlags |= THREAT;
            root.threatMove = moveOf(0x64, 0x04);
            root.threatened = mainBoard.squares[0x04];
            root.threatKind = 0;
        }
        Move pv[PV_BUFFER];
        u64 before = mainBoard.nodeCount.load();
        scores[threat] = searchRoot(2, pv);
        nodes[threat] = mainBoard.nodeCount.load() - before;
        best[threat] = pv[0];
    }
    EXPECT_EQ(scores[1], scores[0]);
    EXPECT_LT(nodes[1], nodes[0]);
    for (Move move : best) EXPECT_EQ(moveFrom(move), 0x04) << "a king move: " << moveText(move);
}

// ---- Stops

namespace {

// A whole root search as the host sees it: its result and every report.
struct SearchRecord {
    int score = 0;
    std::string line;
    u64 nodes = 0;
    std::vector<std::pair<int, std::string>> reports;  // score and line, in order
    int stopsRaised = 0;                               // by the poll hook
};

SearchRecord* recording = nullptr;

void recordReport(int, int score, const Move* pv, int) { recording->reports.push_back({score, lineText(pv)}); }

void stopAtDepthFive(Position*, int depth, int, int) {
    if (depth != 5) return;
    stopFlag.store(1);
    recording->stopsRaised++;
}

enum StopPath { NO_STOP, POLLED_STOP, STOP_BEFORE_START };

// Searches fen's root at depth the driver's way; the stop as path says.
SearchRecord recordRootSearch(const char* fen, int depth, StopPath path) {
    prepareSearchRoot(fen, depth);
    if (path == POLLED_STOP) pollHook.store(stopAtDepthFive);
    if (path == STOP_BEFORE_START) stopFlag.store(1);
    SearchRecord record;
    recording = &record;
    pvHook.store(recordReport);
    u64 nodes = mainBoard.nodeCount.load();
    Move pv[PV_BUFFER];
    record.score = searchRoot(depth, pv);
    record.nodes = mainBoard.nodeCount.load() - nodes;
    record.line = lineText(pv);
    pvHook.store(nullptr);
    pollHook.store(nullptr);
    stopFlag.store(0);
    recording = nullptr;
    return record;
}

std::string recordText(const SearchRecord& record) {
    std::string text =
        std::to_string(record.score) + " [" + record.line + "] " + std::to_string(record.nodes) + " nodes, reports:";
    for (const auto& [score, line] : record.reports) text += " {" + std::to_string(score) + " " + line + "}";
    return text;
}

// Depth-3 roots whose pawn-ending children search at depth 4 and 5: a stop
// inside such a child must not hand the root a score of the cut-short child.
struct ShallowStopCase {
    const char* name;
    const char* fen;
    const char* best;  // the first move of the unstopped search
};

const ShallowStopCase SHALLOW_STOP_CASES[] = {
    {"pawn race after a queen trade", "6k1/8/8/8/8/8/4pP1q/6K1 w - - 0 1", "g1h2"},
    {"promotion mate beside a queen capture", "7k/5Ppp/8/8/8/3q4/4P3/K7 w - - 0 1", "f7f8"},
};

}  // namespace

// The unstopped search is the reference; a stop raised inside an exempt
// child, whether seen by the poll or already set at the start, changes
// nothing the host sees.
TEST(MainSearchStop, AShallowRootSearchesOnAsIfUnstopped) {
    for (const ShallowStopCase& c : SHALLOW_STOP_CASES) {
        SCOPED_TRACE(c.name);
        SearchRecord plain = recordRootSearch(c.fen, 3, NO_STOP);
        ASSERT_EQ(plain.line.substr(0, 4), c.best) << recordText(plain);
        ASSERT_LT(plain.score, MAX_SCORE);
        for (StopPath path : {POLLED_STOP, STOP_BEFORE_START}) {
            SCOPED_TRACE(path == POLLED_STOP ? "stop from the poll" : "stop raised before the search");
            SearchRecord stopped = recordRootSearch(c.fen, 3, path);
            if (path == POLLED_STOP) {
                EXPECT_GT(stopped.stopsRaised, 0);
            }
            EXPECT_EQ(recordText(stopped), recordText(plain));
            for (const auto& [score, line] : stopped.reports) EXPECT_NE(score, MAX_SCORE) << line;
        }
    }
}

namespace {

// The table's results scored +-score.
std::vector<EntryState> entriesHolding(int score) {
    std::vector<EntryState> found;
    for (u64 i = 0; i < entryCount; i++) {
        EntryState state = stateOf(&hashTable.entries[i]);
        if (state.depth != 0 && std::abs(state.score) == score) found.push_back(state);
    }
    return found;
}

}  // namespace

// A depth-4 root whose depth-3 child meets the stop in a lifted grandchild:
// no bound of the stopped subtree reaches the table.
TEST(MainSearchStop, NoStoppedScoreReachesTheTable) {
    const char* fen = "1k6/p7/3q4/8/8/6P1/5P2/5K2 b - - 0 1";
    recordRootSearch(fen, 4, NO_STOP);
    Position& root = rootNode;
    EntryState plainEntry;
    {
        Child child(root, "d6g3");
        HashEntry* entry = hashTable.probe(&child.node.hashKey);
        ASSERT_NE(entry, nullptr);
        plainEntry = stateOf(entry);
    }
    ASSERT_NE(std::abs(plainEntry.score), MAX_SCORE);

    EXPECT_GT(recordRootSearch(fen, 4, POLLED_STOP).stopsRaised, 0);
    EXPECT_EQ(entriesHolding(MAX_SCORE).size(), 0u);
    Child child(root, "d6g3");
    HashEntry* entry = hashTable.probe(&child.node.hashKey);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(stateOf(entry), plainEntry);
}
