// The engine's one assertion: a broken invariant prints the expression, the
// source tag and the line to standard error and aborts the process.
#pragma once

[[noreturn]] void engineAssertFailed(const char* expression, const char* tag, int line);

#define ENGINE_ASSERT(expr, tag) \
    ((expr) ? (void)0 : engineAssertFailed(#expr, tag, __LINE__))

// Whole-board consistency checks after make and unmake: debug builds only.
#ifdef VELDOR_DEBUG_CHECKS
#define ENGINE_DEBUG_CHECKS 1
#else
#define ENGINE_DEBUG_CHECKS 0
#endif
