// The engine-command thread and its mailbox. (Being built.)
#include "host/mailbox.h"

CommandMailbox commandMailbox;
std::atomic<bool> pendingStop{false};
const CommandEntry engineCommands[] = {
    {"waitforidle", 1, 1, cmdWaitforidle},
    {"think", 9, 9, cmdThink},
    {nullptr, 0, 0, nullptr},
};

bool signalCreate(Signal*, int) { return false; }
void signalDestroy(Signal*) {}
bool signalWait(Signal*) { return false; }
bool signalTryLower(Signal*) { return false; }
void signalRaise(Signal*) {}
bool engineStart() { return false; }
void* engineCommandThread(void*) { return nullptr; }
void commandExecute() {}
void commandSend(const char*, ...) {}
void commandPost(const char*) {}
u8 cmdWaitforidle(char*, char**, int) { return 0; }
u8 cmdThink(char*, char**, int) { return 0; }
u8 cmdIsready(char*, char**, int) { return 1; }
u8 cmdStop(char*, char**, int) { return 1; }
u8 cmdPonderhit(char*, char**, int) { return 1; }
void stopRequest() {}
