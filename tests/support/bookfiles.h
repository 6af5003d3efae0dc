// Test support for the opening book and its learning file: records written
// byte by byte as the files hold them, and whole files written and read.
#pragma once

#include <string>
#include <vector>

#include "types.h"

// A key's 8 bytes as the files store them, lowest first.
std::vector<u8> keyBytes(u64 key);
// The 12 bytes of a book record.
std::vector<u8> bookRecord(u64 key, Move move, int weight);
// The 16 bytes of a learning record: a book record's with the result in place
// of the weight, then the 4 reserved bytes.
std::vector<u8> learningRecord(u64 key, Move move, int result, u32 reserved = 0);

// Writes bytes as the whole file at path; fails the test when it cannot.
void writeFile(const std::string& path, const std::vector<u8>& bytes);
// The file's bytes; none when it cannot be read.
std::vector<u8> readFile(const std::string& path);
