// Searching one move, the threat probe and the child's extensions. (Being built.)
#include "engine/position/position.h"

void Position::searchMove(int, int*, int*, Move*, Move*, Move, Position*, const Move*) {}
void Position::findThreat(int, int) {}
void Position::findRootAlternative(int, int, int, Move*) {}
