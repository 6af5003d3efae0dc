// Frontier search (Position::searchFrontier, declared with the node) and the
// test that a move read from the shared transposition table fits the node.
#pragma once

#include "types.h"
#include "engine/position/position.h"

// Whether a move read from the table may be played in node: the from-square
// holds a man of the side to move, a plain to-square holds none of his, and
// the man really makes that move here: a step the candidate test allows, an
// en-passant capture, an under-promotion by a pawn to a piece of its own
// colour, or a castling that the move generator would produce. An entry's
// move may belong to another position (a key and a move written by different
// stores), and make trusts the geometry and the promotion byte of the move
// it is given.
int isHashMovePlayable(Position* node, Move move);
