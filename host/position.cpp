// The position command. (Being built.)
#include "host/position.h"

std::atomic<bool> hostPositionReady{false};

u8 cmdPosition(char*, char**, int) { return 1; }
bool applyFen(const char*) { return false; }
bool applyMoveText(const char*, bool) { return false; }
Move findMoveByText(const char*) { return NO_MOVE; }
bool moveMatchesText(const Board*, Move, const char*) { return false; }
int countLegalMoves() { return 0; }
bool isLegalRootMove(Move) { return false; }
GameEnd gameState(Position*) { return GAME_GOES_ON; }
bool whiteCannotWin(const Position*) { return false; }
bool blackCannotWin(const Position*) { return false; }
GameEnd playGameMove(Move, bool) { return GAME_GOES_ON; }
const char* resultWord(int) { return "*"; }
const char* gameEndReason(GameEnd) { return ""; }
