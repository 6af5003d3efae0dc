// Test support for the opening book and its learning file.
#include "support/bookfiles.h"

#include <gtest/gtest.h>

#include <cstdio>

// Lowest byte first: key 0x0102 gives 02 01 followed by six zero bytes.
std::vector<u8> keyBytes(u64 key) {
    std::vector<u8> bytes;
    for (int i = 0; i < 8; i++) bytes.push_back((u8)(key >> (8 * i)));
    return bytes;
}

// Layout: 8 key bytes, then the move's 2 bytes low first, then the weight's 2 bytes low first; the
// u16 cast means a weight of -1 is written as FF FF.
std::vector<u8> bookRecord(u64 key, Move move, int weight) {
    std::vector<u8> bytes = keyBytes(key);
    bytes.push_back((u8)move);
    bytes.push_back((u8)(move >> 8));
    bytes.push_back((u8)weight);
    bytes.push_back((u8)((u16)weight >> 8));
    return bytes;
}

std::vector<u8> learningRecord(u64 key, Move move, int result, u32 reserved) {
    std::vector<u8> bytes = bookRecord(key, move, result);
    for (int i = 0; i < 4; i++) bytes.push_back((u8)(reserved >> (8 * i)));
    return bytes;
}

void writeFile(const std::string& path, const std::vector<u8>& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    // An empty vector still creates or truncates the file to zero bytes.
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

std::vector<u8> readFile(const std::string& path) {
    std::vector<u8> bytes;
    FILE* file = fopen(path.c_str(), "rb");
    // A missing file and an empty file both give an empty vector.
    if (file == nullptr) return bytes;
    int c;
    while ((c = fgetc(file)) != EOF) bytes.push_back((u8)c);
    fclose(file);
    return bytes;
}
