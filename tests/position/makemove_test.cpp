// Make and unmake: the board restored exactly under a scattered preparation,
// the flat eval equal to the material, rook values following open files, and
// the line ends, marks, damping and flags that make decides by itself.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/control/settings.h"
#include "engine/eval/prepared.h"
#include "engine/position/gamerecord.h"
#include "support/fixtures.h"

namespace {

// nullptr stands for the start position, as setupFen(nullptr) gives it. The other boards bring in
// castling rights, en-passant squares, promotions and checks.
const char* const WALK_FENS[] = {
    nullptr,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "4k3/8/8/3Pp3/8/8/8/4K3 w - e6",
    "r3k2r/1P4P1/8/2pP4/8/8/1p4p1/R3K2R w KQkq c6",
};

// Calls visit on every legal child of node down to depth, the child made and keyed.
void walk(Position& node, int depth, const std::function<void(Position&, Move)>& visit) {
    // One child per recursion level is reused for every move. Each make is undone before the next
    // move is made from the same node.
    Position child(node.pg);
    for (Move move : pickerMoves(node, true)) {
        node.makeMove(move, &child);
        child.updateHashKey();
        visit(child, move);
        // The visit runs before recursing, so the child is checked while it is freshly made and
        // keyed.
        if (depth > 1) walk(child, depth - 1, visit);
        child.unmakeMove();
    }
}

// Records 2, 3, 29 and 30 count as the fixed rook records. A rook on any other record is treated
// as promoted.
bool isFixedRook(const Board* board, const Piece* piece) {
    return piece == &board->pieces[2] || piece == &board->pieces[3] || piece == &board->pieces[29] ||
           piece == &board->pieces[30];
}

// Every man's psq value as the rules keep it: a fixed rook record has the rook
// value with the open-file bonus, any other man but a promoted rook its table
// entry plus base. "" or the first man that differs.
std::string psqRuleFault(const Board* board) {
    for (const SideRecord* side : {&board->white, &board->black}) {
        // Each side's list starts after its sentinel and ends when it reaches the board's shared
        // header.
        for (const Piece* piece = side->sentinel.next; piece != &board->header; piece = piece->next) {
            int expected = piece->type->psq[piece->square] + piece->type->psqBase;
            int file = fileOf(piece->square);
            if (isFixedRook(board, piece)) {
                // pawnsOnFile is indexed at file + 1. A file is open only when neither side has a
                // pawn on it.
                if (board->white.pawnsOnFile[file + 1] == 0 && board->black.pawnsOnFile[file + 1] == 0)
                    expected += board->prepared.rookOpenFileBonus;
            } else if (piece->type->kind == KIND_ROOK) {
                // Promoted rooks have no rule here and are skipped.
                continue;
            }
            if (piece->psq != expected)
                return "record " + std::to_string(piece - board->pieces) + " psq " + std::to_string(piece->psq) +
                       ", expected " + std::to_string(expected);
        }
    }
    return "";
}

TEST(MakeUnmake, ScatteredPreparationRestoresEveryValue) {
    u32 seed = 1;
    for (const char* fen : WALK_FENS) {
        Position& root = setupFen(fen);
        // The seed grows with each position, so every board gets a different scattered
        // preparation.
        applyScatteredPreparation(root.pg, seed++);
        BoardSnapshot before = snapshotBoard(root.pg);
        std::string fault;
        // perft with checking on writes the first mismatch into fault. Afterwards the snapshot
        // must match the one taken before it, value for value.
        perft(root, 3, true, &fault);
        EXPECT_EQ(fault, "") << (fen ? fen : "start");
        EXPECT_EQ(diffSnapshots(before, snapshotBoard(root.pg)), "") << (fen ? fen : "start");

        std::string psqFault;
        walk(root, 3, [&](Position& child, Move move) {
            // Only the first failing move is kept, so later children are skipped once one has
            // failed.
            if (!psqFault.empty()) return;
            std::string problem = psqRuleFault(child.pg);
            if (!problem.empty()) psqFault = moveText(move) + ": " + problem;
        });
        EXPECT_EQ(psqFault, "") << (fen ? fen : "start");
    }
}

TEST(MakeUnmake, FlatEvalIsTheMaterialBalance) {
    for (const char* fen : WALK_FENS) {
        Position& root = setupFen(fen);
        std::string fault;
        walk(root, 3, [&](Position& child, Move move) {
            // Without a scattered preparation, the incrementally kept eval must equal the material
            // counted from scratch at every node down to depth 3.
            if (fault.empty() && child.eval != materialFromScratch(child))
                fault = moveText(move) + ": eval " + std::to_string(child.eval) + ", material " +
                        std::to_string(materialFromScratch(child));
        });
        EXPECT_EQ(fault, "") << (fen ? fen : "start");
    }
}

TEST(MakeUnmake, KingCaptureEndsTheLineWithoutPromotion) {
    Position& root = setupFen("3k4/4P3/8/8/8/8/8/4K3 w - -");
    BoardSnapshot before = snapshotBoard(root.pg);
    Position child(root.pg);
    // The pawn on e7 takes the king on d8 (0x73), a capture that ends the line.
    root.makeMove(moveFromText(root, "e7d8"), &child);
    EXPECT_TRUE(child.isTerminal());
    EXPECT_EQ(child.eval, -9999);
    // The capturing pawn stays a pawn on d8: no promotion is applied when the king is taken, and
    // SPECIAL_MOVE stays clear.
    EXPECT_EQ(root.pg->squares[0x73]->type->code, WHITE_PAWN);
    EXPECT_FALSE(child.nodeFlags & SPECIAL_MOVE);
    child.unmakeMove();
    EXPECT_EQ(diffSnapshots(before, snapshotBoard(root.pg)), "");
}

// Plays moves along a chain of nodes that point at their parents, as the
// search does; the root's parent is cleared like a search root's.
struct Line {
    // Each node is owned by its unique_ptr. The destructor unmakes from the last node back,
    // because every make built on the node before it.
    Position* root;
    std::vector<std::unique_ptr<Position>> nodes;

    // Clearing the parent stops any walk up the chain at this root, as at a search root.
    explicit Line(Position& start) : root(&start) { start.parent = nullptr; }
    Position& last() { return nodes.empty() ? *root : *nodes.back(); }
    Position& play(const char* text) {
        Position& from = last();
        // Every node shares the one board, so moves must be undone in reverse order.
        nodes.push_back(std::make_unique<Position>(from.pg));
        from.makeMove(moveFromText(from, text), nodes.back().get());
        return *nodes.back();
    }
    ~Line() {
        while (!nodes.empty()) {
            nodes.back()->unmakeMove();
            nodes.pop_back();
        }
    }
};

TEST(MakeUnmake, SixthBackAndForthMoveIsADraw) {
    Position& root = setupFen(nullptr);
    BoardSnapshot before = snapshotBoard(root.pg);
    {
        Line line(root);
        const char* moves[] = {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1"};
        // The first two moves leave home, and each later return adds one: f3g1 makes 1, and f3g1
        // again makes 5. The next return would be the sixth, and it ends the line with eval 0.
        const u32 counts[] = {0, 0, 1, 2, 3, 4, 5};
        for (int i = 0; i < 7; i++) {
            Position& node = line.play(moves[i]);
            EXPECT_EQ(node.reversalCount, counts[i]) << moves[i];
            EXPECT_FALSE(node.isTerminal()) << moves[i];
        }
        Position& last = line.play("f6g8");
        EXPECT_TRUE(last.isTerminal());
        EXPECT_EQ(last.eval, 0);
    }
    EXPECT_EQ(diffSnapshots(before, snapshotBoard(root.pg)), "");
}

TEST(MakeUnmake, ReturnAcrossTheOpponentsSlideDoesNotCount) {
    for (bool across : {true, false}) {
        Position& root = setupFen("k7/8/8/8/8/7K/8/r2R4 w - -");
        root.halfmoveClock = 10;
        Line line(root);
        // The white rook leaves d1. Black then slides either across d1 (a1h1) or away from it
        // (a1a2), and White returns.
        line.play("d1d2");
        line.play(across ? "a1h1" : "a1a2");
        Position& back = line.play("d2d1");
        // A return whose square the opponent's slide crossed does not count, so the count stays 0.
        // After a1a2 the return counts as 1.
        EXPECT_EQ(back.reversalCount, across ? 0u : 1u) << (across ? "a1h1" : "a1a2");
    }
}

TEST(MakeUnmake, HalfmoveClockAtHundredMarksTheOpponent) {
    Position& root = setupFen("r3k3/8/8/8/8/8/4P3/4KN2 w - -");
    root.halfmoveClock = 99;
    Position child(root.pg);
    // A quiet knight move takes the clock from 99 to 100 and marks Black, the side that did not
    // move, as unable to win.
    root.makeMove(moveFromText(root, "f1g3"), &child);
    EXPECT_EQ(child.halfmoveClock, 100);
    EXPECT_EQ(child.stateFlags & (WHITE_CANNOT_WIN | BLACK_CANNOT_WIN), BLACK_CANNOT_WIN);
    child.unmakeMove();
    // A pawn move resets the clock to 0 and sets no mark.
    root.makeMove(moveFromText(root, "e2e3"), &child);
    EXPECT_EQ(child.halfmoveClock, 0);
    EXPECT_EQ(child.stateFlags & (WHITE_CANNOT_WIN | BLACK_CANNOT_WIN), 0);
    child.unmakeMove();
}

TEST(MakeUnmake, EnPassantTakesThePawnBehindAndReadsPassersAtTheTarget) {
    Position& root = setupFen("4k3/8/8/3Pp3/8/8/8/4K3 w - e6");
    SideRecord& black = root.pg->black;
    // Passer values sit at the target e6 (0x54) and 0x54+8, and other values sit at the victim's
    // square e5 (0x44). The expected eval, material - 110, shows that only the 100 and 10 at the
    // target are read.
    black.passerSquares[0x54] = 100;
    black.passerSquares[0x54 + 8] = 10;
    black.passerSquares[0x44] = 7777;
    black.passerSquares[0x44 + 8] = 5555;
    BoardSnapshot before = snapshotBoard(root.pg);
    Piece* victim = root.pg->squares[0x44];
    Position child(root.pg);
    root.makeMove(moveFromText(root, "d5e6"), &child);
    EXPECT_EQ(child.captured, victim);
    // The test expects the captured pawn's record on 0x44+8, while e5 itself is left holding the
    // header.
    EXPECT_EQ(victim->square, 0x44 + 8);
    EXPECT_EQ(root.pg->squares[0x44], &root.pg->header);
    EXPECT_TRUE(child.nodeFlags & SPECIAL_MOVE);
    EXPECT_EQ(child.eval, materialFromScratch(child) - 110);
    EXPECT_EQ(checkNodeAgainstBoard(child), "");
    child.unmakeMove();
    EXPECT_EQ(diffSnapshots(before, snapshotBoard(root.pg)), "");
}

TEST(MakeUnmake, CastlingMovesTheRookAndEndsTheRights) {
    Position& root = setupFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
    // Seed 7 scatters the tables, so the rook's value on f1 is rebuilt by hand: the table entry
    // plus base, plus the open-file bonus, since this board has no pawns.
    applyScatteredPreparation(root.pg, 7);
    const Board* board = root.pg;
    Piece* rook = board->squares[0x07];
    int rookValueOnF1 = board->prepared.psqTables[PSQ_ROW_OF_CODE[WHITE_ROOK]][0x05] +
                        board->types[WHITE_ROOK].psqBase + board->prepared.rookOpenFileBonus;
    BoardSnapshot before = snapshotBoard(root.pg);
    Position child(root.pg);
    root.makeMove(moveFromText(root, "e1g1"), &child);
    EXPECT_EQ(board->squares[0x05], rook);
    EXPECT_EQ(rook->square, 0x05);
    EXPECT_EQ(board->squares[0x07], &board->header);
    EXPECT_EQ(rook->psq, rookValueOnF1);
    // Castling clears both white rights and leaves both black ones.
    EXPECT_EQ(child.stateFlags & CASTLE_ALL, CASTLE_BK | CASTLE_BQ);
    EXPECT_TRUE(child.nodeFlags & SPECIAL_MOVE);
    EXPECT_EQ(checkNodeAgainstBoard(child), "");
    child.unmakeMove();
    EXPECT_EQ(diffSnapshots(before, snapshotBoard(root.pg)), "");
}

TEST(MakeUnmake, RookOnAnOpenFileGetsTheBonus) {
    Position& root = setupFen("4k3/8/8/8/8/8/2P5/R3K3 w - -");
    // The c-file holds the c2 pawn, so a rook on b1 stands on an open file and a rook on c1 does
    // not.
    root.pg->prepared.rookOpenFileBonus = 30;
    Position child(root.pg);
    root.makeMove(moveFromText(root, "a1b1"), &child);
    int open = child.eval;
    child.unmakeMove();
    root.makeMove(moveFromText(root, "a1c1"), &child);
    int closed = child.eval;
    child.unmakeMove();
    // White's bonus makes the child's eval 30 lower, the same sign the king capture takes with
    // -9999 in the child.
    EXPECT_EQ(open, closed - 30);
}

TEST(MakeUnmake, DampingLeavesAtTheFirstCaptureOrPawnMove) {
    Position& root = setupFen(nullptr);
    root.pg->halfmoveDamping = 40;
    engineSide = WHITE;
    for (bool pawnFirst : {true, false}) {
        // The damping flag is set again on each pass, because the root is reused by both Lines.
        root.stateFlags |= HALFMOVE_DAMPING;
        Line line(root);
        Position& child = line.play(pawnFirst ? "e2e4" : "g1f3");
        // After e2e4 the 40 leaves at once and the flag clears. After g1f3 the eval is unchanged
        // and the flag stays.
        EXPECT_EQ(child.eval, materialFromScratch(child) - (pawnFirst ? 40 : 0));
        EXPECT_EQ((child.stateFlags & HALFMOVE_DAMPING) == 0, pawnFirst);
        Position& grandchild = line.play("e7e5");
        // On both roads the grandchild ends 40 above material, so the term is applied exactly
        // once, whichever side's first capture or pawn move ends it.
        EXPECT_EQ(grandchild.eval, materialFromScratch(grandchild) + 40) << "the term leaves once";
        EXPECT_FALSE(grandchild.stateFlags & HALFMOVE_DAMPING);
    }
}

// One capture and the pawnEnding and cannot-win bits the child must show afterwards.
struct CaptureCase {
    const char* fen;
    const char* move;
    u32 pawnEnding;
    int marks;
};

TEST(MakeUnmake, CapturesSetPawnEndingAndCannotWinMarks) {
    // Row by row: a pawn takes the knight, leaving king and pawn against king; a second knight
    // makes it no pawn ending; a lone knight or two knights against a bare king mark both sides; a
    // black pawn lifts the marks; bishop and knight mark only Black.
    const CaptureCase cases[] = {
        {"4k3/8/8/3n4/4P3/8/8/4K3 w - -", "e4d5", PAWN_ENDING, BLACK_CANNOT_WIN},
        {"4k3/8/8/3n4/4P3/8/8/3NK3 w - -", "e4d5", 0, BLACK_CANNOT_WIN},
        {"4k3/8/5r2/8/4N3/8/8/4K3 w - -", "e4f6", 0, WHITE_CANNOT_WIN | BLACK_CANNOT_WIN},
        {"4k3/8/5r2/8/4N3/8/8/3NK3 w - -", "e4f6", 0, WHITE_CANNOT_WIN | BLACK_CANNOT_WIN},
        {"4k3/7p/5r2/8/4N3/8/8/3NK3 w - -", "e4f6", 0, 0},  // two knights against a pawn
        {"4k3/8/5r2/8/4N3/8/8/3BK3 w - -", "e4f6", 0, BLACK_CANNOT_WIN},
    };
    for (const CaptureCase& c : cases) {
        Position& root = setupFen(c.fen);
        // Any marks from setup are cleared, so only the ones the capture sets are seen.
        root.stateFlags &= ~(WHITE_CANNOT_WIN | BLACK_CANNOT_WIN);
        Position child(root.pg);
        root.makeMove(moveFromText(root, c.move), &child);
        EXPECT_EQ(child.nodeFlags & PAWN_ENDING, c.pawnEnding) << c.fen;
        EXPECT_EQ(child.stateFlags & (WHITE_CANNOT_WIN | BLACK_CANNOT_WIN), c.marks) << c.fen;
        // Every capture resets the halfmove clock.
        EXPECT_EQ(child.halfmoveClock, 0) << c.fen;
        child.unmakeMove();
    }
}

TEST(MakeUnmake, EveryMakeCountsANode) {
    Position& root = setupFen(nullptr);
    root.pg->nodeCount.store(0, std::memory_order_relaxed);
    u64 nodes = perft(root, 2, false, nullptr);
    EXPECT_EQ(nodes, 400u);
    // perft returns only the 400 leaves, but every makeMove counts a node, including the 20 moves
    // at depth 1.
    EXPECT_EQ(root.pg->nodeCount.load(std::memory_order_relaxed), 20u + 400u);
}

void playTexts(std::initializer_list<const char*> moves) {
    for (const char* text : moves) playGameMove(moveFromText(rootNode, text));
}

// A second board at namespace scope, used as the target of copyWithBoard.
Board copiedBoard;

TEST(MakeUnmake, CopiedBoardMovesLikeItsSource) {
    // A game with captures and promotions: b7xa8=Q, g2xh1=N, e4xd5.
    setupFen("rn4k1/1P1pp2r/8/8/8/8/3PP1p1/R3K2R w KQ -");
    // b7a8 promotes to a queen, because a four-letter promotion move gives a queen as e7e8 does in
    // the hash tests. g2h1n under-promotes.
    playTexts({"b7a8", "g2h1n", "e2e4", "d7d5", "e4d5", "h7h2"});
    // Flat tables and a recomputed eval give both boards the same plain starting values.
    applyFlatPreparation(rootNode.pg);
    rootNode.eval = materialFromScratch(rootNode);
    BoardSnapshot source = snapshotBoard(rootNode.pg);

    Position copy(&copiedBoard);
    // copyWithBoard copies rootNode's board and node state into the board copy points at.
    copy.copyWithBoard(rootNode);
    EXPECT_EQ(diffSnapshots(source, snapshotBoard(&copiedBoard)), "");
    EXPECT_EQ(checkNodeAgainstBoard(copy), "");
    EXPECT_EQ(keyFromScratch(copy), rootNode.hashKey);
    EXPECT_EQ(pickerMoves(copy, false), pickerMoves(rootNode, false));

    std::string fault;
    u64 copyNodes = perft(copy, 3, true, &fault);
    EXPECT_EQ(fault, "");
    // perft on the copy must leave the source board unchanged, so the two boards share no state
    // that moves write.
    EXPECT_EQ(diffSnapshots(source, snapshotBoard(rootNode.pg)), "") << "the source is untouched";
    EXPECT_EQ(diffSnapshots(source, snapshotBoard(&copiedBoard)), "");
    EXPECT_EQ(copyNodes, perft(rootNode, 3, false, nullptr));
}

}  // namespace
