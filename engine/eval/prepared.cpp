// Globals shared by every preparation.
#include "engine/eval/prepared.h"

i16 emptyPsq[PSQ_SQUARES];
std::atomic<int> evalBase{0};
std::atomic<int> marginBase{0};
