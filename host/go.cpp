// go, think and bestmove. (Being built.)
#include "host/go.h"

std::atomic<int> multiPvCount{1};

u8 cmdGo(char*, char**, int) { return 1; }
SearchRequest parseGo(const char*, char**, int) { return {0, 6, 0, 0, 0, 0, 0}; }
void goPrepare() {}
void thinkRun(int, int, int, int, int, int) {}
void bestmoveReport(Move, Move) {}
