// The evaluation preparation entry (Position::prepare, declared with the node)
// and the stand-in bodies it calls until the middlegame and endgame
// preparations are built.
#pragma once

#include "types.h"

struct Board;

// Stand-ins for prepareMiddlegame and prepareEndgame, with their signatures.
// They do only what every body must: evalBase := randomOffset + 1, the psq
// bases from the piece values (middlegame or endgame values, kings at the
// king's middlegame value), every man's psq := table entry + base with its
// typeCopy refreshed, no half-move damping, lightMaterial 0, no king-square
// map. They return the material balance from White's view.
int prepareMiddlegameStandIn(Board* board, int* stateFlags, int halfmoveClock);
int prepareEndgameStandIn(Board* board, int* stateFlags, int halfmoveClock, int sideToMove);

// Test control of the stand-ins, so that the entry's closing steps can be
// driven with chosen values. Only tests set it.
struct PrepareStandInHook {
    int active;   // 0: the stand-ins behave as described above
    int score;    // returned in place of the material balance (White's view)
    int damping;  // when positive: stored as Board::halfmoveDamping with HALFMOVE_DAMPING set
    // What the last stand-in call saw, written while active.
    int seenEndgame;             // 0 middlegame stand-in, 1 endgame stand-in
    int seenNonPawnMaterial;
    int seenCounts[CODE_COUNT];  // PieceType::count by code
};
extern PrepareStandInHook prepareStandInHook;
