// The evaluation preparation entry (Position::prepare, declared with the node),
// the endgame stand-in it calls until the endgame preparation is built, and
// the test hook on the body's result.
#pragma once

#include "types.h"

struct Board;

// Stand-in for prepareEndgame, with its signature. It does only what every
// body must: evalBase := randomOffset + 1, the psq bases from the endgame
// piece values (kings at the king's middlegame value), every man's psq :=
// table entry + base with its typeCopy refreshed, no half-move damping,
// lightMaterial 0, no king-square map. It returns the material balance from
// White's view. The middlegame body is prepareMiddlegame (middlegame.h).
int prepareEndgameStandIn(Board* board, int* stateFlags, int halfmoveClock, int sideToMove);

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
