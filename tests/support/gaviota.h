// Test support for the Gaviota tablebase layer: Debian's 3-man tables, why a
// test cannot run here, table files' bytes to damage, and the folders the
// layer makes for the library.
#pragma once

#include <string>
#include <vector>

#include "host/tablebase.h"
#include "types.h"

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

// A file's bytes (empty when it cannot be read), and bytes written as a file.
std::vector<u8> fileBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<u8>& bytes);
// count bytes from a generator seeded with seed.
std::vector<u8> randomBytes(size_t count, u32 seed);
// The 32-bit little-endian word at offset, read and written.
u32 wordAt(const std::vector<u8>& bytes, size_t offset);
void setWord(std::vector<u8>& bytes, size_t offset, u32 value);

// A folder of files named as Debian's 3-man tables, each random bytes from seed on.
void writeDamagedTables(const std::string& folder, u32 seed);

// The layer's folders of links for the library in a temporary folder.
std::vector<std::string> viewFolders(const std::string& temporary);

// TMPDIR set to a path for the record's life, then as it was.
struct TmpdirSetting {
    std::string saved;
    bool wasSet;
    explicit TmpdirSetting(const std::string& path);
    ~TmpdirSetting();
};
