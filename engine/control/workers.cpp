// The worker pool and split points. (Being built: no node is split yet.)
#include "engine/control/workers.h"

void startThreadPool(int) {}

int trySplit(Position*, int, int*, int*, Move*, Move*, Move, Position*, const Move*) { return 0; }

void endSplit(Position*) {}
