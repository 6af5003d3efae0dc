// The host's one output writer: every line the host writes, from any thread,
// goes through uciSend; the error line and the end on a broken expectation.
#pragma once

constexpr int OUTPUT_LINE_SIZE = 2048;  // one formatted output line, terminator included

// Formats one line (at most OUTPUT_LINE_SIZE - 1 characters) and writes it
// with its newline in one write; safe from any thread.
void uciSend(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "info string Error (what): detail"; never ends the program.
void uciError(const char* what, const char* detail);
// Writes "info string Assert Failed: sourceFile+line" and an empty line, then
// ends the process with 1.
[[noreturn]] void assertFailed(const char* sourceFile, int line);

// A handler's broken expectation: names this source file and line, ends with 1.
#define HOST_ASSERT(expr) ((expr) ? (void)0 : assertFailed(__FILE_NAME__, __LINE__))
