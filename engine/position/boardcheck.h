// Whole-board consistency checks: the lists, the 0x88 array, the counts and a
// node's bitboards against each other. Debug builds run them after make and unmake.
#pragma once

struct Board;
struct Position;

// Null when the Board agrees with itself (lists, squares, type counts, men,
// pawns per file, non-pawn material), else a description of the first fault.
const char* findBoardFault(const Board* board);

// The same, then the node's side fields and bitboards against its Board. The
// total occupancy of a decided node (king taken, draw) is not checked: make
// leaves it unwritten there.
const char* findNodeFault(const Position* node);
