// The transposition table shared by every searching thread, and the game
// history of position keys since the last irreversible move.
#pragma once

#include "types.h"

// Keys of the game's positions since the last capture or pawn move, by
// halfmove clock; written while no search runs.
constexpr int GAME_KEY_CAPACITY = 101;
extern u64 gameKeys[GAME_KEY_CAPACITY];
extern int gameKeyCount;  // newest index + 1; may pass the capacity, readers cap it
