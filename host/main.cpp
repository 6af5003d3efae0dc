// The UCI host program's entry.
#include <cstdlib>

#include "host/ucitodll.h"

// The engine-command thread, the engine's workers and a running search may
// still be inside their waits: the process ends at once, without running
// static destructors under them. Output is never buffered in the process.
int main() { std::_Exit(hostMain()); }
