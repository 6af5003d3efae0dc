// Make against a fresh re-sum of the Board's own tables: for moves that touch
// no passer entry, the child's eval follows the mover's change in the sum.
#include <gtest/gtest.h>

#include <string>

#include "engine/control/settings.h"
#include "engine/eval/prepared.h"
#include "engine/position/position.h"
#include "support/fixtures.h"
#include "support/middlegamesteps.h"

namespace {

using IncrementalConsistency = MiddlegameSteps;

// A named test move: a FEN and the move in from-square/to-square text, as moveFromText reads it.
struct MoveCase {
    const char* name;
    const char* fen;
    const char* move;
};

const char* const OPEN_GAME = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/2N2N2/PPPP1PPP/R1BQK2R w KQkq -";
const char* const BLACK_TO_MOVE = "r3k2r/ppp2ppp/2n1bn2/3qp3/3P4/2N1BN2/PPPQ1PPP/R3K2R b KQkq -";
const char* const OPEN_FILES = "2r1k2r/pp3ppp/2n1bn2/8/8/2N1BN2/PP3PPP/2R1K2R w Kk -";
const char* const OPEN_CENTRE = "r3k2r/pp3ppp/2n1bn2/8/8/2N1BN2/PP3PPP/R3K2R w KQkq -";

TEST_F(IncrementalConsistency, MakeFollowsTheResumOfItsTables) {
    // The mirrored open-file positions give Black-to-move versions of the same rook moves, built
    // once so their c_str() pointers stay valid through the loop.
    const std::string mirroredOpenFiles = mirrorFen(OPEN_FILES);
    const std::string mirroredOpenCentre = mirrorFen(OPEN_CENTRE);
    const MoveCase cases[] = {
        {"quiet knight", OPEN_GAME, "c3b5"},
        {"quiet bishop", OPEN_GAME, "c4b5"},
        {"short castling", OPEN_GAME, "e1g1"},
        {"knight takes a pawn", OPEN_GAME, "f3e5"},
        {"pawn step", OPEN_GAME, "d2d3"},
        {"black rook", BLACK_TO_MOVE, "h8g8"},
        {"black long castling", BLACK_TO_MOVE, "e8c8"},
        {"black queen takes a pawn", BLACK_TO_MOVE, "d5d4"},
        {"rook along an open file", OPEN_FILES, "c1c2"},
        {"rook onto an open file", OPEN_FILES, "h1d1"},
        {"black rook to an open file", mirroredOpenFiles.c_str(), "h8d8"},
        {"a capture leaves a pawn isolated", "r1bqkb1r/p1p2ppp/2n2n2/3p4/8/2N1PN2/PPP2PPP/R1BQKB1R w KQkq -", "c3d5"},
        {"long castling onto an open file", OPEN_CENTRE, "e1c1"},
        {"black long castling onto an open file", mirroredOpenCentre.c_str(), "e8c8"},
    };
    // Each case sets up its own position and prepares it with White as the engine.
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        Position& parent = setupFen(c.fen);
        engineSide = WHITE;
        parent.prepare(1);
        ASSERT_EQ(parent.stateFlags & HALFMOVE_DAMPING, 0) << "the fixture must carry no damping";
        Move move = moveFromText(parent, c.move);
        int from = moveFrom(move), to = moveTo(move);
        // sideToMove is +1 or -1, so the mover and the opponent take the side records at either
        // end of sides, index 0 or 2.
        const SideRecord* mover = mainBoard.sides[parent.sideToMove + 1];
        const SideRecord* other = mainBoard.sides[-parent.sideToMove + 1];
        // The opponent's entry at the target square and the one 8 above it in the 0x88 layout must
        // both be clear.
        ASSERT_EQ(other->passerSquares[to] | other->passerSquares[to + 8], 0) << "the victim's square is a passer entry";
        // A pawn move must also leave the mover's own passer entries at both ends untouched.
        if (mainBoard.squares[from]->type->kind == KIND_PAWN) {
            ASSERT_EQ(mover->passerSquares[from] | mover->passerSquares[to], 0) << "the pawn's squares are passer entries";
        }

        // The table sum and evalBase before make, to measure what make changes.
        int before = resumFromTables(&mainBoard);
        int base = evalBase.load();
        Position child(&mainBoard);
        parent.makeMove(move, &child);
        // Signed for the mover: if Black moves and the sum falls by 20, change is -1 * -20 = 20.
        int change = parent.sideToMove * (resumFromTables(&mainBoard) - before);
        // So the child's eval is evalBase less the parent's eval less change: with base 0, parent
        // 10 and change 20, the child holds -30.
        EXPECT_EQ(child.eval + parent.eval - base, -change);
        child.unmakeMove();
    }
}

}  // namespace
