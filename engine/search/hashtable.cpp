// The transposition table and the game history.
#include "engine/search/hashtable.h"

u64 gameKeys[GAME_KEY_CAPACITY];
int gameKeyCount = 0;
