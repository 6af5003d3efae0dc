// Test support for the Gaviota tablebase layer: Debian's 3-man tables, and
// why a test cannot run here.
#pragma once

#include "host/tablebase.h"

// The folder of Debian's gaviotatb tables in the cp4 scheme.
extern const char* const GAVIOTA_TABLES;

// Why the tests of the Gaviota layer cannot run: a build without the library
// (the 32-bit build leaves it out), or a machine without Debian's tables.
// Null when they can.
const char* gaviotaMissing();

// Skips the test in a build without the Gaviota layer; fails it where the
// layer is built in but the tables are missing, so that a machine short of
// the gaviotatb package never passes by skipping.
#define REQUIRE_GAVIOTA()                                                         \
    do {                                                                          \
        if (const char* missing = gaviotaMissing()) {                             \
            if (!TABLEBASE_LIBRARY) GTEST_SKIP() << missing;                      \
            GTEST_FAIL() << missing;                                              \
        }                                                                         \
    } while (0)
