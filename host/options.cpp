// The host's UCI options and the engine set-up they drive. (Being built.)
#include "host/options.h"

UciOption uciOptions[] = {{nullptr, 0, nullptr, nullptr, nullptr, nullptr}};

void optionsList() {}
void optionsReset() {}
bool optionSet(const char*, const char*) { return false; }
UciOption* optionFind(const char*) { return nullptr; }
void replaceString(char**, const char*) {}
bool equalNoCase(const char*, const char*) { return false; }
i32 textToNumber(const char*) { return 0; }
i32 optionNumber(const char*) { return 0; }
bool optionIsTrue(const char*) { return false; }
const char* optionValue(const char*) { return ""; }
u8 cmdSetoption(char*, char**, int) { return 1; }
void engineSetup() {}
void hashResize(u64, int) {}
void settingsApply() {}
void eloToLevel(int) {}
