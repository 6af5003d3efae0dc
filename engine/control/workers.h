// The worker pool and the split protocol of the main search.
#pragma once

#include "types.h"

struct Position;

// Starts the worker threads at the first call; later calls re-size the thread count.
void startThreadPool(int threads);

// Called by the main search for each move after its own tests: when the split
// rules allow, hands the move to an idle worker and returns 1; otherwise 0, and
// the node searches the move itself. beta and alpha are the node's shared bounds.
int trySplit(Position* node, int depth, int* beta, int* alpha, Move* replies, Move* pv, Move move,
             Position* child, const Move* excludedMoves);

// Called when the node's move loop ends while its Board's splitPoint is the
// node: waits until every worker of the split has merged its result.
void endSplit(Position* node);
