// The evaluation preparation entry (Position::prepare, declared with the node)
// and the test hook on the body's result. The entry runs one of two bodies:
// prepareMiddlegame (middlegame.h) above middlegameThreshold of non-pawn
// material, prepareEndgame (endgame.h) at or below it.
#pragma once

#include "types.h"

struct Board;

// Test control of the body's result, so that the entry's closing steps can be
// driven with chosen values. Only tests set it. While active, the entry
// records what the body sees right before calling it, lets the body run, and
// then replaces the body's score and damping by the values below.
struct PrepareBodyHook {
    int active;   // 0: the entry uses the body's own results
    int score;    // taken in place of the body's score (White's view)
    int damping;  // when positive: Board::halfmoveDamping with HALFMOVE_DAMPING set;
                  // otherwise no damping
    // What the last body call saw, written while active.
    int seenEndgame;             // 0 middlegame body, 1 endgame body
    int seenNonPawnMaterial;
    int seenCounts[CODE_COUNT];  // PieceType::count by code
};
extern PrepareBodyHook prepareBodyHook;
