// The host's one output writer: each line is formatted into a buffer of its
// own and written whole, with its newline, in a single write.
#include "host/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// One write(2) of the whole line: nothing is buffered in the process, and a
// line of at most 2048 bytes reaches a pipe whole even when threads write at once.
static void writeWhole(const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t written = ::write(STDOUT_FILENO, bytes, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes += written;
        length -= (size_t)written;
    }
}

void uciSend(const char* format, ...) {
    char buffer[OUTPUT_LINE_SIZE + 1];  // the line and its newline
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(buffer, OUTPUT_LINE_SIZE, format, arguments);
    va_end(arguments);
    if (length < 0) length = 0;
    if (length > OUTPUT_LINE_SIZE - 1) length = OUTPUT_LINE_SIZE - 1;
    buffer[length] = '\n';
    writeWhole(buffer, (size_t)length + 1);
}

void uciError(const char* what, const char* detail) { uciSend("info string Error (%s): %s", what, detail); }

// _Exit: other host and engine threads may still run, so no static
// destructor is run under them; the line has already been written.
void assertFailed(const char* sourceFile, int line) {
    uciSend("info string Assert Failed: %s+%d\n", sourceFile, line);
    std::_Exit(1);
}
