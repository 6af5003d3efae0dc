// Test support for the Gaviota tablebase layer: Debian's 3-man tables, and
// why a test cannot run here.
#pragma once

// The folder of Debian's gaviotatb tables in the cp4 scheme.
extern const char* const GAVIOTA_TABLES;

// Why the tests of the Gaviota layer cannot run (a build without the library,
// a machine without the tables); null when they can.
const char* gaviotaMissing();

// Skips the test, with the reason, when gaviotaMissing names one.
#define REQUIRE_GAVIOTA()                                                         \
    do {                                                                          \
        if (const char* missing = gaviotaMissing()) GTEST_SKIP() << missing;      \
    } while (0)
