// The UCI host's start-up and read loop. (Being built.)
#include "host/ucitodll.h"

int hostMain() { return 1; }
