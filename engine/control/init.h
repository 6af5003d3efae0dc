// Bringing the engine's global state into being: keys, attack tables, the main
// board and the transposition table, and releasing the table before a resize.
#pragma once

#include "types.h"

// Requested table size in kilobytes (bytes >> 10); the host reads its build's value.
extern i32 hashSizeKb;

// Draws the keys, builds the attack tables and takes a table of the given
// size; wires mainBoard and rootNode on the first call only. Returns the bytes
// of table obtained, 0 when none could be had.
u64 initEngine(u64 bytes);

void freeHashTable();
