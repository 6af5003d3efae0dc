// Frontier search. (Being built.)
#include "engine/position/position.h"

int Position::searchFrontier(int, int beta, int alpha, Move* replies, Move* pv) {
    return quiesce(beta, alpha, replies, pv);
}
