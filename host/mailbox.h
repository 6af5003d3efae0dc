// The engine-command thread and its one-slot mailbox, the engine start that
// creates them, and the UCI handlers that reach a running search.
#pragma once

#include <pthread.h>

#include <atomic>

#include "host/ucitodll.h"

constexpr int COMMAND_TEXT_SIZE = 2048;
constexpr int COMMAND_TOKENS = 256;  // tokens of one engine command
constexpr int COMMAND_FORMAT_SIZE = 4096;
// How long a stop that ends the running command for a go or quit lets a
// search find its first best move before it is stopped without one.
constexpr int STOP_GRACE_MS = 1000;

// A signal that is raised or lowered (a semaphore counting 0 or 1). Neither
// thread owns it: one lowers it, the other raises it.
struct Signal {
    pthread_mutex_t lock;
    pthread_cond_t raisedCondition;
    int raised;    // guarded by lock
    bool created;  // written on the UCI thread before the engine-command thread exists
};

bool signalCreate(Signal* signal, int raised);
void signalDestroy(Signal* signal);
// Waits until raised and lowers it; false when the signal does not exist.
bool signalWait(Signal* signal);
// signalWait for at most ms milliseconds; false also when they pass first.
bool signalWaitFor(Signal* signal, int ms);
// Lowers a raised signal without waiting; false when it was lowered or does not exist.
bool signalTryLower(Signal* signal);
void signalRaise(Signal* signal);

// The one-slot mailbox between the UCI thread and the engine-command thread.
struct CommandMailbox {
    Signal commandMutex;           // raised: a command has been posted; created lowered
    Signal idleMutex;              // raised: the engine-command thread is idle; created raised
    char text[COMMAND_TEXT_SIZE];  // written only while idleMutex is lowered by the poster
};

extern CommandMailbox commandMailbox;
// engineStart has started the engine-command thread and the timer thread;
// read and written on the UCI thread only.
extern bool commandThreadRunning;
extern const CommandEntry engineCommands[];
// A stop was asked for before the running search had a best move; read and
// written whole by the UCI thread and the searching threads.
extern std::atomic<bool> pendingStop;
// Whether a stop asked for before the running search has a best move waits
// for one (pendingStop). Set by goPrepare; cleared by cmdGo for a fixed-depth
// search, whose first report may be far off, and by thinkRun for a root
// without a legal move, which never reports. Read by stopRequest on any thread.
extern std::atomic<bool> stopWaitsForMove;

// Makes the mailbox signals, sets the engine up and starts the engine-command
// thread, each step only once; true when the thread runs. A thread that
// cannot start writes the reason and is tried again at the next call.
bool engineStart();
// The start made by isready, position, stop and go while the engine-command
// thread does not run: engineStart, "Engine initialization failed" with line
// when it fails, and engineStarted set either way. Returns whether the thread runs.
bool engineEnsureStarted(const char* line);
void* engineCommandThread(void* unused);
void commandExecute();
void commandSend(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Step 1 of a post: waits until the engine-command thread is idle and keeps
// idleMutex lowered; a failed wait writes "Wait error".
void commandWaitIdle();
// Steps 2 and 3 of a post: store the text and raise commandMutex.
void commandPost(const char* text);

u8 cmdWaitforidle(char* text, char** tokens, int count);
u8 cmdThink(char* text, char** tokens, int count);
u8 cmdIsready(char* line, char** tokens, int count);
u8 cmdStop(char* line, char** tokens, int count);
u8 cmdPonderhit(char* line, char** tokens, int count);
void stopRequest();
// For a go or quit: a search still running is stopped as stop stops it, and
// the command the engine-command thread runs is let finish (its bestmove and
// learning update). A search without a best move gets STOP_GRACE_MS to find
// one and is then stopped at once. Returns with idleMutex lowered; false when
// the signals do not exist.
bool commandEndRunning();
// quit: commandEndRunning, leaving the thread idle. Nothing is waited for
// before the start.
void commandFinishForQuit();
// From now on a stop reaches the running search at once; one that already
// waits for a best move is made now.
void stopWaitingOff();

// A go ponder or go infinite answered while the engine-command thread cannot
// start: its forced answer waits, as that search would, for the command that
// ends it. Read and written on the UCI thread only.
struct HeldAnswer {
    int mode;  // the held search's: 1 ponder, 2 infinite; 0 when none is held
    Move move;
};
extern HeldAnswer heldAnswer;
// Writes the held answer's bestmove and clears it; a ponderhit ends only a
// ponder search's answer. False when none was written.
bool heldAnswerGive(bool byPonderhit);
