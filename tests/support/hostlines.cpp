// Test support for the host's command lines: one line through the command table.
#include "support/hostlines.h"

#include <cstdio>

#include "support/process.h"

std::string executeLine(const std::string& input, u8* result) {
    char line[UCI_LINE_SIZE];
    std::snprintf(line, sizeof line, "%s", input.c_str());
    outputCaptureBegin();
    u8 handled = uciExecuteLine(line);
    std::string output = outputCaptureEnd();
    if (result) *result = handled;
    return output;
}
