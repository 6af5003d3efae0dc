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

// What every null child shares (the threat probe's and the null move's): the
// move passed to the opponent, sides, occupancies and pawns exchanged, eval
// from the other side, no capture, the side key, one more halfmove, an empty
// picker and node as its parent.
void passTurn(const Position* node, Position* child);

// The node's pending capture, if any, as the threat the null child faces:
// THREAT set, with kind 1 when the attacker is worth at least its target.
void threatenWithPending(const Position* node, Position* child);
