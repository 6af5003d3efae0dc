// The search driver: iterative deepening of the root with MultiPV lines, easy
// moves and time rules. (Being built: the iteration is not written yet.)
#include "engine/control/driver.h"

#include "engine/position/position.h"

std::atomic<int> rootDepth{0};
int previousRootScore = -9999;
int easyFactor = 10;
Stopwatch searchClock;

void Position::iterate(Position*, int) {}
