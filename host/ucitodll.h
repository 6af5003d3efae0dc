// The UCI host: start-up and binding of the engine library, the shared host
// records, and the read loop with its command table.
#pragma once

#include <cstdio>

#include "engine_interface.h"

// A line holds a position command with the longest FEN and a full game
// record of moves (about 6,500 characters); a longer line is dropped whole.
constexpr int UCI_LINE_SIZE = 16384;  // a read line, terminator included
constexpr int MAX_TOKENS = 2048;      // tokens of one UCI line
constexpr int LONG_LINE_SHOWN = 64;   // characters of a dropped line quoted in its error line
constexpr int THREADS_TEXT_SIZE = 20;

// The 32-bit pair differs from the 64-bit one in its name and its library's.
constexpr bool PAIR_32_BIT = sizeof(void*) == 4;
constexpr const char* PROGRAM_ID_NAME = PAIR_32_BIT ? "Veldor 13.3 (Win32)" : "Veldor 13.3";
// The platform's file for "vorn13.3.x64.dll" (or .w32), loaded by its bare name.
constexpr const char* ENGINE_LIBRARY_NAME = PAIR_32_BIT ? "vorn13.3.w32.so" : "vorn13.3.x64.so";
constexpr const char* ENGINE_ENTRY_NAME = "EngineInit";

// A handler gets the whole line, its tokens and their count; for the UCI
// table a result of 0 ends the read loop.
using CommandHandler = u8 (*)(char* line, char** tokens, int count);

// One row of a command table; a row with a null name ends the table.
struct CommandEntry {
    const char* name;
    i32 minTokens;           // fewest tokens, the command word included
    i32 maxTokens;           // most tokens, -1 for no limit
    CommandHandler handler;  // null: the command is accepted and does nothing
};

extern const CommandEntry uciCommands[];

// Shared host records, all written on the UCI thread.
extern HostRecord hostRecord;                       // callbacks handed to EngineInit, kept for the run
extern EngineOps engineOps;                         // filled by EngineInit
extern EngineSettings hostSettings;                 // what the host applies; written while no search runs
extern bool engineStarted;                          // engineStart has been attempted (UCI thread only)
extern char threadsDefaultText[THREADS_TEXT_SIZE];  // the Threads option's default: processor count
extern char threadsExtraText[THREADS_TEXT_SIZE];    // the Threads option's range text

// The program's body: 1 when the read loop has ended, -1 when the engine
// library or its entry point is missing.
int hostMain();

// Sets hostRecord to the host's callbacks, as hostMain hands them to EngineInit.
void hostRecordFill();

// Reads standard input line by line until a handler returns 0 or the input
// ends; the end of input ends the program as quit does.
void uciReadLoop();
// Reads one line of at most size - 1 characters into line; a longer line is
// read to its end and dropped, with its start kept in line and *tooLong set.
// False at the end of input.
bool readInputLine(char* line, int size, std::FILE* input, bool* tooLong);
// Steps of one read line: cut, split, look up, check the counts, run.
// Returns the handler's result, 1 when no handler ran.
u8 uciExecuteLine(char* line);

// Splits text in place at spaces (code 32 only), storing at most capacity
// tokens; returns how many tokens the text holds, which may exceed capacity.
int tokenize(char* text, char** tokens, int capacity = MAX_TOKENS);
// Ends text at its first newline; returns the length up to it.
int cutAtNewline(char* text);
// The first row of table whose name equals word exactly, or null.
const CommandEntry* findCommand(const CommandEntry* table, const char* word);
// Whether count lies within the row's token limits.
bool commandCountFits(const CommandEntry* entry, int count);

u8 cmdUci(char* line, char** tokens, int count);
