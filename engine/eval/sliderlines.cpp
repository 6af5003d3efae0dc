// The endgame's x-rays of line men through one man at a more valuable one.
#include "engine/eval/sliderlines.h"

#include "engine/position/board.h"

void prepareSliderLines(Board* board) {
    if (board->nonPawnMaterial == 0) return;
}
