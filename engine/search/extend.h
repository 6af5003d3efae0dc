// The preparation of a child before its search: the parent's threat
// bookkeeping, the exchange test of the move, the child's own evaluation
// tables, the child's threat, and its extensions and reductions.
#pragma once

#include "engine/eval/saved.h"
#include "engine/position/position.h"
#include "types.h"

// What prepareChild returns when the child is to be searched; any other value
// is the child's score and ends the move.
constexpr int CHILD_READY = 0;
// The child's score for a losing move pruned at a reduced node.
constexpr int PRUNED_SCORE = 9998;

// One move of a main node while it is being searched: made into child, it may
// be searched several times; this is what its preparation reads and leaves.
struct MoveSearch {
    Position* child;
    Move move;                // as played: an under-promotion keeps its to-byte
    int to;                   // the real to-square
    Piece* mover;             // the man that made the move
    int moverKind;            // its kind before the move (a promotion changes the record)
    int depth;                // the node's depth
    int childDepth;           // the child's depth: depth - 1, then extended or reduced
    int research;             // 1 while the move is searched again
    SavedPreparation* saved;  // the node's preparation while the child has its own; null when none
};

// Prepares search->child of node for its search and sets search->childDepth and
// the child's flags. Returns CHILD_READY, MAX_SCORE for a king move into a
// losing exchange (illegal) or PRUNED_SCORE for a losing move at a reduced node.
int prepareChild(Position* node, MoveSearch* search);

// Whether either side has a queen on the board.
int queensOnBoard(const Board* board);
