// Reporting of failed engine assertions.
#include "engine/position/check.h"

#include <cstdio>
#include <cstdlib>

void engineAssertFailed(const char* expression, const char* tag, int line) {
    std::fprintf(stderr, "Assertion failed: %s (%s, line %d)\n", expression, tag, line);
    // Flushing first makes sure the message is written, since abort may end the process without
    // flushing stdio streams.
    std::fflush(stderr);
    // Abort ends the process without returning, as the noreturn declaration requires.
    std::abort();
}
