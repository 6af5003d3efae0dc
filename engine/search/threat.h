// The threat probe (Position::findThreat) and the root alternative search
// (Position::findRootAlternative), both declared with the node; here the null
// child that the probe searches.
#pragma once

#include "engine/position/position.h"

// Fills nullChild (a record on node's Board) as node with the move passed to
// the opponent: sides, occupancies and pawns exchanged, the probe bits set,
// node's own threat handed down as the null child's pending capture, and
// node's pending capture as the threat against it.
// Fields it does not name keep what the record holds (a fresh record's defaults).
void fillProbeChild(Position* node, Position* nullChild);
