// The host's UCI options: the table and its texts, setoption with each
// option's immediate effect, the engine's set-up at its start, the table
// sizing probe on the host build, and the settings handed to the engine.
#include "host/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/control/init.h"
#include "engine/control/settings.h"
#include "engine/search/hashtable.h"
#include "host/book.h"
#include "host/mailbox.h"
#include "host/output.h"
#include "host/position.h"
#include "host/tablebase.h"
#include "host/ucitodll.h"

UciOption uciOptions[] = {
    {"Hash", 1, "16", "spin", "min 4 max 4095", nullptr},
    {"Ponder", 1, "false", "check", "", nullptr},
    {"OwnBook", 1, "true", "check", "", nullptr},
    {"Book_file", 1, "vd13.bin", "string", "", nullptr},
    {"Book_selectivity", 1, "15", "spin", "min 0 max 30", nullptr},
    {"Book_learning", 1, "true", "check", "", nullptr},
    {"MultiPV", 1, "1", "spin", "min 1 max 50", nullptr},
    {"Contempt", 1, "0", "spin", "min -500 max 500", nullptr},
    {"Use_tablebases", 1, "true", "check", "", nullptr},
    {"NalimovPath", 1, "C:\\TBs", "string", "", nullptr},
    {"NalimovCache", 1, "32", "spin", "min 1 max 256", nullptr},
    {"UCI_LimitStrength", 1, "false", "check", "", nullptr},
    {"UCI_ELO", 1, "3000", "spin", "min 1200 max 3000", nullptr},
    {"Clear_hash", 1, "false", "check", "", nullptr},
    {"Threads", 1, threadsDefaultText, "spin", threadsExtraText, nullptr},
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr},
};

constexpr int HASH_MIN_MB = 4;  // the Hash option's own lower bound

void optionsList() {
    for (const UciOption* option = uciOptions; option->name; option++) {
        if (!option->visible) continue;
        const char* value = option->value ? option->value : "";
        if (option->extra[0] != '\0')
            uciSend("option name %s type %s default %s %s", option->name, option->type, value, option->extra);
        else
            uciSend("option name %s type %s default %s", option->name, option->type, value);
    }
}

void optionsReset() {
    for (const UciOption* option = uciOptions; option->name; option++) optionSet(option->name, option->defaultValue);
}

bool optionSet(const char* name, const char* text) {
    UciOption* option = optionFind(name);
    if (!option) return false;
    replaceString(&option->value, text);
    return true;
}

UciOption* optionFind(const char* name) {
    for (UciOption* option = uciOptions; option->name; option++)
        if (equalNoCase(option->name, name)) return option;
    return nullptr;
}

void replaceString(char** slot, const char* text) {
    std::free(*slot);
    *slot = strdup(text);
}

bool equalNoCase(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (std::tolower((unsigned char)*a) != std::tolower((unsigned char)*b)) return false;
    return *a == *b;
}

i32 textToNumber(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' || *text == '\f') text++;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') text++;
    i64 magnitude = 0;
    for (; *text >= '0' && *text <= '9'; text++)
        if (magnitude <= (i64)INT_MAX + 1) magnitude = magnitude * 10 + (*text - '0');
    i64 number = negative ? -magnitude : magnitude;
    if (number > INT_MAX) return INT_MAX;
    if (number < INT_MIN) return INT_MIN;
    return (i32)number;
}

i32 optionNumber(const char* name) { return textToNumber(optionValue(name)); }

i32 contemptOption() { return std::clamp(optionNumber("Contempt"), -CONTEMPT_LIMIT, CONTEMPT_LIMIT); }

bool optionIsTrue(const char* name) { return equalNoCase(optionValue(name), "true"); }

const char* optionValue(const char* name) {
    const UciOption* option = optionFind(name);
    return option && option->value ? option->value : "";
}

// Joins tokens from the fifth on with single spaces, cut to OPTION_VALUE_MAX characters.
static void joinValue(char* value, char** tokens, int count) {
    int length = 0;
    value[0] = '\0';
    for (int i = 4; i < count && length < OPTION_VALUE_MAX; i++) {
        if (i > 4) value[length++] = ' ';
        for (const char* c = tokens[i]; *c && length < OPTION_VALUE_MAX; c++) value[length++] = *c;
        value[length] = '\0';
    }
}

// Opens the book of the current options; a failed open writes the system's
// text for the error and turns OwnBook off. The learning list starts afresh.
static void bookReopen() {
    book.open(optionValue("Book_file"), optionIsTrue("Book_learning"));
    if (!book.file) {
        int error = errno;
        uciSend("%s", std::strerror(error));
        optionSet("OwnBook", "false");
    }
    learningList.reset();
}

// Reads the tablebase folders when Use_tablebases is on and hands the code a
// new cache of NalimovCache MiB (it frees the one it replaces; a size that
// cannot be had keeps the old one); returns the most men found, 0 when off.
static int tablebasesOpen() {
    if (!optionIsTrue("Use_tablebases")) return 0;
    int men = tbInit(optionValue("NalimovPath"));
    i64 cacheBytes = (i64)optionNumber("NalimovCache") << 20;
    void* buffer = cacheBytes > 0 && cacheBytes <= UINT32_MAX ? std::malloc((size_t)cacheBytes) : nullptr;
    if (buffer) tbSetCache(buffer, (u32)cacheBytes);
    return men;
}

static void hashOptionApply() {
    i64 megabytes = optionNumber("Hash");
    if (megabytes < HASH_MIN_MB) return;
    // Sizes from 4096 MiB on are asked for as the cap, so repeating one changes nothing.
    i64 cappedKb = (i64)std::min<u64>((u64)megabytes << 20, HASH_CAP) >> 10;
    if (cappedKb == hashSizeKb) return;
    freeHashTable();
    engineOps.freeHash();
    hashResize((u64)megabytes << 20, tablebaseMaxMen.load(std::memory_order_relaxed));
}

// A change of men only: both builds learn the count (a size of 0 tells the
// engine nothing else); neither hash table is touched.
static void tablebaseOptionApply() {
    int men = tablebasesOpen();
    if (men == tablebaseMaxMen.load(std::memory_order_relaxed)) return;
    engineOps.setHashSize(0, men);
    tablebaseMaxMen.store(men, std::memory_order_relaxed);
}

// A running search is stopped and waited for before the value is stored:
// the engine-command thread reads option values while it runs a command.
u8 cmdSetoption(char* line, char** tokens, int count) {
    (void)line;
    if (count < 4 || std::strcmp(tokens[1], "name") != 0 || std::strcmp(tokens[3], "value") != 0) return 0;
    const char* name = tokens[2];
    char value[OPTION_VALUE_MAX + 1];
    joinValue(value, tokens, count);
    if (engineStarted) {
        heldAnswerGive(false);
        stopRequest();
        commandSend("waitforidle");
    }
    optionSet(name, value);
    if (engineStarted && equalNoCase(name, "Hash")) hashOptionApply();
    if ((equalNoCase(name, "Book_file") || equalNoCase(name, "Book_learning")) && optionIsTrue("OwnBook")) bookReopen();
    if (engineStarted &&
        (equalNoCase(name, "Use_tablebases") || equalNoCase(name, "NalimovPath") || equalNoCase(name, "NalimovCache")))
        tablebaseOptionApply();
    tbhits = 0;
    settingsApply();
    return 1;
}

// Hash values below the option's minimum would leave the engine without a
// table, keys or threads (a zero size sets up nothing), so the start uses 4.
// Both boards then hold the start position, so that a go before any position
// command searches it.
void engineSetup() {
    if (optionIsTrue("OwnBook")) bookReopen();
    engineOps.getDefaultSettings(&hostSettings);
    int men = tablebasesOpen();
    tbhits = 0;
    i64 megabytes = std::max<i64>(optionNumber("Hash"), HASH_MIN_MB);
    hashResize((u64)megabytes << 20, men);
    settingsApply();
    applyFen(START_FEN);
}

// Sizes are 64-bit: the capped request plus the host's 1 MiB is 2^32 bytes,
// which a 32-bit count would wrap to 0. The probe takes the memory and gives
// it back untouched. A probe that gets no more than the host's own table
// still gives the engine a non-zero request of 1 MiB, since a zero size would
// leave it without keys, boards and threads. The engine may still get less
// than the probe found (its worker threads' stacks come out of the same
// address space): that is a reduced table too.
void hashResize(u64 bytes, int tablebaseMen) {
    bytes = std::min(bytes, HASH_CAP);
    u64 obtained = tableBytesAvailable((i64)(bytes + HOST_HASH_BYTES));
    initEngine(HOST_HASH_BYTES);
    u64 engineBytes = obtained > HOST_HASH_BYTES ? obtained - HOST_HASH_BYTES : 0;
    if (bytes > 0 && engineBytes == 0) engineBytes = HOST_HASH_BYTES;
    u64 granted = engineOps.setHashSize((u32)engineBytes, tablebaseMen);
    bool reduced = (i64)engineBytes < (i64)bytes - (i64)HOST_HASH_BYTES || granted < engineBytes;
    tablebaseMaxMen.store(tablebaseMen, std::memory_order_relaxed);
    hashSizeKb = (i32)(std::min(granted, engineBytes) / 1024);
    if (reduced) uciError("Hash size was reduced", "");
}

void settingsApply() {
    hostSettings.threads = optionFind("Threads") ? optionNumber("Threads") : 0;
    hostSettings.contempt = contemptOption();
    hostSettings.clearHash = optionIsTrue("Clear_hash") ? 1 : 0;
    if (optionIsTrue("UCI_LimitStrength"))
        eloToLevel(optionNumber("UCI_ELO"));
    else
        hostSettings.maxDepth = 60;
    engineOps.applySettings(&hostSettings);
    settings = hostSettings;
}

// Lowest elo of each level from 4 on; below the first: level 3; from the last: 60.
static const int LEVEL_ELO_FLOORS[] = {1540, 1660, 1840, 2060, 2180, 2300, 2420, 2540, 2660};

void eloToLevel(int elo) {
    int level = 3;
    for (int floor : LEVEL_ELO_FLOORS)
        if (elo >= floor) level++;
    hostSettings.maxDepth = level == 12 ? 60 : level;
}
