// The UCI host's chief file: start-up and binding of the engine library, and
// the read loop with its command table.
#include "host/ucitodll.h"

#include <cstdio>
#include <cstring>

#include "engine/control/settings.h"
#include "host/book.h"
#include "host/go.h"
#include "host/mailbox.h"
#include "host/options.h"
#include "host/output.h"
#include "host/platform.h"
#include "host/position.h"
#include "host/reports.h"
#include "host/tablebase.h"
#include "host/timers.h"

HostRecord hostRecord = {};
EngineOps engineOps = {};
EngineSettings hostSettings = defaultSettings;
bool engineStarted = false;
char threadsDefaultText[THREADS_TEXT_SIZE];
char threadsExtraText[THREADS_TEXT_SIZE];

const CommandEntry uciCommands[] = {
    {"uci", 1, 1, cmdUci},
    {"debug", 1, 2, nullptr},
    {"isready", 1, 1, cmdIsready},
    {"setoption", 3, -1, cmdSetoption},
    {"ucinewgame", 1, 1, cmdUcinewgame},
    {"position", 2, -1, cmdPosition},
    {"quit", 1, 1, cmdQuit},
    {"go", 1, -1, cmdGo},
    {"stop", 1, 1, cmdStop},
    {"ponderhit", 1, 1, cmdPonderhit},
    {nullptr, 0, 0, nullptr},
};

using EngineInitFunction = void (*)(HostRecord* host, EngineOps* ops);

// An empty or unreadable mask would offer "min 1 max 0"; one processor is
// listed instead, so the range holds its default. The count is at most 40.
static void threadsTextsWrite() {
    int processors = affinityProcessorCount();
    if (processors < 1 || processors > 999) processors = 1;
    std::snprintf(threadsDefaultText, sizeof threadsDefaultText, "%d", processors);
    std::snprintf(threadsExtraText, sizeof threadsExtraText, "min 1 max %d", processors);
}

void hostRecordFill() {
    hostRecord = {};
    hostRecord.timerSet = timerSet;
    hostRecord.pvReport = pvReport;
    hostRecord.currentMoveReport = currentMoveReport;
    hostRecord.nodesReport = nodesReport;
    hostRecord.probeTablebase = probeTablebase;
}

int hostMain() {
    engineStarted = false;
    threadsTextsWrite();
    optionsReset();
    void* library = libraryLoad(ENGINE_LIBRARY_NAME);
    if (!library) {
        uciError("Cannot find engine module", "");
        return -1;
    }
    auto engineInit = reinterpret_cast<EngineInitFunction>(libraryFind(library, ENGINE_ENTRY_NAME));
    if (!engineInit) {
        uciError("Engine entry point not found", "");
        return -1;
    }
    hostRecordFill();
    engineInit(&hostRecord, &engineOps);
    uciReadLoop();
    tbClose();
    return 1;
}

// Standard input is read as a text stream: a carriage return before the
// newline belongs to the line ending, as in text mode elsewhere.
static void textModeEnding(char* line) {
    size_t length = std::strlen(line);
    if (length >= 2 && line[length - 2] == '\r' && line[length - 1] == '\n') {
        line[length - 2] = '\n';
        line[length - 1] = '\0';
    }
}

// A line that fills the buffer without its newline is longer than the host
// reads, unless the newline or the end of input follows at once. The rest is
// read and thrown away, so that no piece of it runs as a command.
bool readInputLine(char* line, int size, std::FILE* input, bool* tooLong) {
    *tooLong = false;
    if (!std::fgets(line, size, input)) return false;
    size_t length = std::strlen(line);
    if ((int)length < size - 1 || line[length - 1] == '\n') return true;
    int next = std::fgetc(input);
    if (next == EOF || next == '\n') {
        if (next == '\n' && line[length - 1] == '\r') line[length - 1] = '\0';
        return true;
    }
    while (next != EOF && next != '\n') next = std::fgetc(input);
    *tooLong = true;
    return true;
}

void uciReadLoop() {
    static char line[UCI_LINE_SIZE];
    bool tooLong;
    while (readInputLine(line, sizeof line, stdin, &tooLong)) {
        if (tooLong) {
            line[LONG_LINE_SHOWN] = '\0';
            uciError("line too long", line);
            continue;
        }
        textModeEnding(line);
        if (uciExecuteLine(line) == 0) return;
    }
    char quit[] = "quit";
    char* tokens[] = {quit};
    cmdQuit(quit, tokens, 1);
}

u8 uciExecuteLine(char* line) {
    static char copy[UCI_LINE_SIZE];
    char* tokens[MAX_TOKENS];
    cutAtNewline(line);
    std::snprintf(copy, sizeof copy, "%s", line);
    int count = tokenize(copy, tokens, MAX_TOKENS);
    if (count == 0) return 1;
    const CommandEntry* entry = findCommand(uciCommands, tokens[0]);
    if (!entry) {
        uciError("Unknown command", tokens[0]);
        return 1;
    }
    if (!entry->handler) return 1;
    if (count < entry->minTokens) {
        uciError("too few parameters", line);
        return 1;
    }
    // More tokens than the array holds are refused like any count above the limit.
    if ((entry->maxTokens != -1 && count > entry->maxTokens) || count > MAX_TOKENS) {
        uciError("too many parameters", line);
        return 1;
    }
    return entry->handler(line, tokens, count);
}

int tokenize(char* text, char** tokens, int capacity) {
    int count = 0;
    char* p = text;
    for (;;) {
        while (*p == ' ') p++;
        if (*p == '\0') return count;
        if (count < capacity) tokens[count] = p;
        count++;
        while (*p != ' ' && *p != '\0') p++;
        if (*p == ' ') *p++ = '\0';
    }
}

int cutAtNewline(char* text) {
    char* newline = std::strchr(text, '\n');
    if (!newline) return (int)std::strlen(text);
    *newline = '\0';
    return (int)(newline - text);
}

const CommandEntry* findCommand(const CommandEntry* table, const char* word) {
    for (const CommandEntry* entry = table; entry->name; entry++)
        if (std::strcmp(entry->name, word) == 0) return entry;
    return nullptr;
}

bool commandCountFits(const CommandEntry* entry, int count) {
    return count >= entry->minTokens && (entry->maxTokens == -1 || count <= entry->maxTokens);
}

u8 cmdUci(char*, char**, int count) {
    HOST_ASSERT(count == 1);
    uciSend("id name %s", PROGRAM_ID_NAME);
    uciSend("id author Arno Vex / Selo Markvin");
    optionsList();
    uciSend("uciok");
    return 1;
}
