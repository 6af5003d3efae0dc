// The main search node. (Being built.)
#include "engine/position/position.h"

int Position::search(int, int beta, int alpha, Move* replies, Move* pv, const Move*) {
    return searchFrontier(1, beta, alpha, replies, pv);
}
