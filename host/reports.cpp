// The search reports. (Being built.)
#include "host/reports.h"

std::atomic<u64> reportedNodes{0};
std::atomic<Move> lastPv[PV_MAX_MOVES];
std::atomic<int> lastScore{0};
char pvTexts[MAX_MULTIPV][PV_TEXT_SIZE];
int pvScores[MAX_MULTIPV];

void pvReport(int, int, int, int, int, const Move*, int) {}
void currentMoveReport(int, Move, int) {}
void nodesReport(u64 nodes) { reportedNodes.store(nodes, std::memory_order_relaxed); }
void moveToText(char* text, Move, char) { text[0] = '\0'; }
