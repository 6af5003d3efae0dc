// The UCI host program's entry.
#include <csignal>
#include <cstdlib>

#include "host/ucitodll.h"

// A write past a file-size limit fails with an error instead of ending the
// program, so that the learning write can cut itself back and the program
// goes on. A write to an output the interface has closed fails the same
// way, so that the end of input still ends the program as quit does, with
// the learning list written and the tablebase view removed. The
// engine-command thread, the engine's workers and a running search may
// still be inside their waits at the end: the process ends at once, without
// running static destructors under them. Output is never buffered in the
// process.
int main() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    std::_Exit(hostMain());
}
