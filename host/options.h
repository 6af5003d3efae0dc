// The host's UCI option table, the setoption handler, the engine's set-up at
// its start, the sizing of its transposition table and the settings it gets.
#pragma once

#include "types.h"

constexpr int OPTION_VALUE_MAX = 499;        // characters of a stored setoption value
constexpr u64 HASH_CAP = 4095ull << 20;      // largest table hashResize asks for
constexpr u64 HOST_HASH_BYTES = 1ull << 20;  // the host build's own table

// One UCI option; every value is kept as a heap text.
struct UciOption {
    const char* name;
    u8 visible;  // listed by optionsList
    const char* defaultValue;
    const char* type;   // "spin", "check" or "string"
    const char* extra;  // listed after the default (the range); may be empty
    char* value;        // heap copy, current value; null before optionsReset
};

// The table in listing order, ended by a row with a null name. Values are
// written on the UCI thread while no engine command runs.
extern UciOption uciOptions[];

void optionsList();
void optionsReset();
bool optionSet(const char* name, const char* text);
UciOption* optionFind(const char* name);
void replaceString(char** slot, const char* text);
bool equalNoCase(const char* a, const char* b);

// Reading values: a decimal integer (leading blanks, optional sign, digits;
// no digits give 0; saturating at the 32-bit limits), a flag true exactly
// when the text is "true" ignoring case.
i32 textToNumber(const char* text);
i32 optionNumber(const char* name);         // 0 when no option has that name
i32 contemptOption();                       // the Contempt number held to its range
bool optionIsTrue(const char* name);        // false when no option has that name
const char* optionValue(const char* name);  // "" when no option has that name

u8 cmdSetoption(char* line, char** tokens, int count);
void engineSetup();
void hashResize(u64 bytes, int tablebaseMen);
void settingsApply();
void eloToLevel(int elo);
