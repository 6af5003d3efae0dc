// Quiescence search. (Being built.)
#include "engine/position/position.h"

int Position::quiesce(int, int alpha, Move*, Move* pv) {
    pv[0] = NO_MOVE;
    return alpha;
}
