// Target values and the knight and slider terms of the endgame's pawn support.
#include "engine/eval/pawnsupport.h"

#include "engine/position/board.h"

void preparePawnSupport(Board* board) {
    if (board->nonPawnMaterial == 0) return;
}
