// The searches a main node of depth 3 or more runs on copies of itself between
// its transposition step and its move loop: null move, singular test, internal
// pre-search or root hint, optimistic beta, first-move probe and path mark.
#pragma once

#include "engine/position/position.h"
#include "engine/search/search.h"
#include "types.h"

// What the pre-loop phase leaves the node to do.
enum PreloopOutcome : int {
    PRELOOP_GO_ON = 0,    // run the move loop
    PRELOOP_CUT_OFF = 1,  // a null-move cut-off: alpha holds the result, go to the end steps
    PRELOOP_STOPPED = 2,  // a stop or a stale epoch after the pre-search: return alpha unstored
};

// Runs the whole sequence on the node of frame; may lower frame->beta, set
// frame->alpha on a cut-off, and push moves on the node's stack.
PreloopOutcome runPreloop(MainNode* frame);

// The node with the move passed to the other side, on the node's Board: sides,
// occupancies and pawns exchanged, eval from the other side, one ply deeper,
// side key toggled, no last move and no pending capture, parent the node. A
// pending capture of the node becomes the child's threat.
void fillNullChild(Position* node, Position* child);
