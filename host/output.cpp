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

// Bytes below 32 and 127 (a carriage return, a tab, an escape) come only
// from echoed input or file names: written as '?', they can neither break a
// line nor forge one. An empty line after it is written in the same write.
static void sendLine(bool emptyLineAfter, const char* format, va_list arguments) {
    char buffer[OUTPUT_LINE_SIZE + 1];  // the line and its newline, or two
    int length = std::vsnprintf(buffer, OUTPUT_LINE_SIZE, format, arguments);
    if (length < 0) length = 0;
    if (length > OUTPUT_LINE_SIZE - 1) length = OUTPUT_LINE_SIZE - 1;
    for (int i = 0; i < length; i++)
        if ((unsigned char)buffer[i] < 32 || buffer[i] == 127) buffer[i] = '?';
    buffer[length++] = '\n';
    if (emptyLineAfter) buffer[length++] = '\n';
    writeWhole(buffer, (size_t)length);
}

void uciSend(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    sendLine(false, format, arguments);
    va_end(arguments);
}

void uciError(const char* what, const char* detail) { uciSend("info string Error (%s): %s", what, detail); }

static void sendWithEmptyLine(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    sendLine(true, format, arguments);
    va_end(arguments);
}

// _Exit: other host and engine threads may still run, so no static
// destructor is run under them; the lines have already been written.
void assertFailed(const char* sourceFile, int line) {
    sendWithEmptyLine("info string Assert Failed: %s+%d", sourceFile, line);
    std::_Exit(1);
}
