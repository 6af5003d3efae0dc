// Test support for the host's command lines: a line split into tokens the way
// the read loop splits it, and one line run through the command table.
#pragma once

#include <cstring>
#include <string>

#include "host/ucitodll.h"
#include "types.h"

// A command line split into tokens the way the read loop does.
struct Tokens {
    char text[UCI_LINE_SIZE];
    char* tokens[MAX_TOKENS];
    int count;
    explicit Tokens(const std::string& line) {
        std::strncpy(text, line.c_str(), sizeof text - 1);
        text[sizeof text - 1] = '\0';
        count = tokenize(text, tokens);
    }
};

// Runs one line through the command table and returns what it wrote; result,
// when given, receives the table's answer.
std::string executeLine(const std::string& input, u8* result = nullptr);
