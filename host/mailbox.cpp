// The engine-command thread and its one-slot mailbox: the UCI thread posts a
// command text, the engine-command thread runs it (a search as the engine's
// main thread) while the UCI thread reads on; isready, stop and ponderhit.
#include "host/mailbox.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/control/settings.h"
#include "engine/position/position.h"
#include "host/go.h"
#include "host/options.h"
#include "host/output.h"
#include "host/reports.h"
#include "host/timers.h"

CommandMailbox commandMailbox;
bool commandThreadRunning = false;
static bool engineSetUp = false;  // engineSetup has run (UCI thread only)
std::atomic<bool> pendingStop{false};
std::atomic<bool> stopWaitsForMove{true};
HeldAnswer heldAnswer = {0, NO_MOVE};

const CommandEntry engineCommands[] = {
    {"waitforidle", 1, 1, cmdWaitforidle},
    {"think", 9, 9, cmdThink},
    {nullptr, 0, 0, nullptr},
};

// The engine-command thread is the search's main thread: its stack is set
// here rather than inherited from whatever limit the shell had.
constexpr size_t COMMAND_THREAD_STACK = 8u << 20;

// The condition runs on the monotonic clock, so that a timed wait is not
// lengthened or cut short by a change of the calendar time.
bool signalCreate(Signal* signal, int raised) {
    if (pthread_mutex_init(&signal->lock, nullptr) != 0) return false;
    pthread_condattr_t attributes;
    bool made = pthread_condattr_init(&attributes) == 0;
    if (made) {
        made = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
               pthread_cond_init(&signal->raisedCondition, &attributes) == 0;
        pthread_condattr_destroy(&attributes);
    }
    if (!made) {
        pthread_mutex_destroy(&signal->lock);
        return false;
    }
    signal->raised = raised;
    signal->created = true;
    return true;
}

void signalDestroy(Signal* signal) {
    if (!signal->created) return;
    signal->created = false;
    pthread_cond_destroy(&signal->raisedCondition);
    pthread_mutex_destroy(&signal->lock);
}

bool signalWait(Signal* signal) {
    if (!signal->created || pthread_mutex_lock(&signal->lock) != 0) return false;
    bool waited = true;
    while (!signal->raised && waited) waited = pthread_cond_wait(&signal->raisedCondition, &signal->lock) == 0;
    if (waited) signal->raised = 0;
    pthread_mutex_unlock(&signal->lock);
    return waited;
}

bool signalWaitFor(Signal* signal, int ms) {
    if (!signal->created || pthread_mutex_lock(&signal->lock) != 0) return false;
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    long long ns = until.tv_nsec + (long long)(ms % 1000) * 1000000;
    until.tv_sec += ms / 1000 + (time_t)(ns / 1000000000);
    until.tv_nsec = (long)(ns % 1000000000);
    int failure = 0;
    while (!signal->raised && failure == 0)
        failure = pthread_cond_timedwait(&signal->raisedCondition, &signal->lock, &until);
    bool raised = signal->raised != 0;
    signal->raised = 0;
    pthread_mutex_unlock(&signal->lock);
    return raised;
}

bool signalTryLower(Signal* signal) {
    if (!signal->created || pthread_mutex_lock(&signal->lock) != 0) return false;
    bool wasRaised = signal->raised != 0;
    signal->raised = 0;
    pthread_mutex_unlock(&signal->lock);
    return wasRaised;
}

void signalRaise(Signal* signal) {
    if (!signal->created || pthread_mutex_lock(&signal->lock) != 0) return;
    signal->raised = 1;
    pthread_cond_signal(&signal->raisedCondition);
    pthread_mutex_unlock(&signal->lock);
}

// 0, or the error that kept the thread from starting.
static int commandThreadStart() {
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error != 0) return error;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, COMMAND_THREAD_STACK);
    pthread_t thread;
    error = pthread_create(&thread, &attributes, engineCommandThread, nullptr);
    pthread_attr_destroy(&attributes);
    return error;
}

// Each step is done once: a start that failed (the system gave no thread, as
// under a process or address-space limit) is taken up again where it stopped,
// so the signals stay and the set-up is not repeated. The timer thread starts
// here too, as a search that cannot arm its timers would never end.
bool engineStart() {
    if (!commandMailbox.commandMutex.created && !signalCreate(&commandMailbox.commandMutex, 0)) return false;
    if (!commandMailbox.idleMutex.created && !signalCreate(&commandMailbox.idleMutex, 1)) return false;
    if (!engineSetUp) {
        engineSetup();
        engineSetUp = true;
    }
    if (commandThreadRunning) return true;
    int error = timerQueueStart();
    if (error == 0) error = commandThreadStart();
    if (error != 0) {
        uciError("Engine threads cannot be started", std::strerror(error));
        return false;
    }
    commandThreadRunning = true;
    return true;
}

void* engineCommandThread(void*) {
    for (;;) commandExecute();
}

// Runs one copied command text when its word and count are in the table.
static void commandRun(char* text, char** tokens, int count) {
    const CommandEntry* entry = findCommand(engineCommands, tokens[0]);
    if (!entry || !commandCountFits(entry, count) || count > COMMAND_TOKENS) {
        uciError("internal error", text);
        return;
    }
    if (entry->handler) entry->handler(text, tokens, count);
}

// idleMutex is raised after every turn, a dropped text included: otherwise
// the next post would wait for ever.
void commandExecute() {
    if (!signalWait(&commandMailbox.commandMutex)) uciError("Wait error", "");
    char text[COMMAND_TEXT_SIZE];
    char copy[COMMAND_TEXT_SIZE];
    std::memcpy(text, commandMailbox.text, COMMAND_TEXT_SIZE);
    std::memcpy(copy, commandMailbox.text, COMMAND_TEXT_SIZE);
    char* tokens[COMMAND_TOKENS];
    int count = tokenize(copy, tokens, COMMAND_TOKENS);
    if (count > 0) commandRun(text, tokens, count);
    signalRaise(&commandMailbox.idleMutex);
}

void commandWaitIdle() {
    if (!signalWait(&commandMailbox.idleMutex)) uciError("Wait error", "");
}

// Once the signals exist but the engine-command thread could not start,
// nothing would ever take the post: the only text posted this way,
// waitforidle, then has nothing to wait for. Before the signals exist the
// failed wait is reported as before.
void commandSend(const char* format, ...) {
    if (commandMailbox.idleMutex.created && !commandThreadRunning) return;
    commandWaitIdle();
    char buffer[COMMAND_FORMAT_SIZE];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    cutAtNewline(buffer);
    commandPost(buffer);
}

// A text longer than the mailbox is cut to it.
void commandPost(const char* text) {
    std::snprintf(commandMailbox.text, COMMAND_TEXT_SIZE, "%s", text);
    signalRaise(&commandMailbox.commandMutex);
}

u8 cmdWaitforidle(char*, char**, int count) {
    HOST_ASSERT(count == 1);
    return 0;
}

u8 cmdThink(char*, char** tokens, int count) {
    HOST_ASSERT(count == 9);
    int side = rootNode.sideToMove;
    engineSide = side;
    int values[9] = {};
    for (int i = 1; i <= 8; i++) values[i] = textToNumber(tokens[i]);
    int ownTime = side > 0 ? values[3] : values[4];
    int ownIncrement = side > 0 ? values[6] : values[7];
    thinkRun(values[1], values[2], ownTime, values[5], ownIncrement, values[8]);
    return 0;
}

bool engineEnsureStarted(const char* line) {
    if (engineStarted && commandThreadRunning) return true;
    bool started = engineStart();
    if (!started) uciError("Engine initialization failed", line);
    engineStarted = true;
    return started;
}

u8 cmdIsready(char* line, char**, int count) {
    HOST_ASSERT(count == 1);
    if (!commandThreadRunning) {
        if (engineEnsureStarted(line)) commandSend("waitforidle");
    } else if (signalTryLower(&commandMailbox.idleMutex)) {
        commandPost("waitforidle");
    }
    uciSend("readyok");
    return 1;
}

u8 cmdStop(char* line, char**, int count) {
    HOST_ASSERT(count == 1);
    engineEnsureStarted(line);
    heldAnswerGive(false);
    stopRequest();
    return 1;
}

u8 cmdPonderhit(char*, char**, int count) {
    HOST_ASSERT(count == 1);
    if (heldAnswerGive(true)) return 1;
    engineOps.ponderHit();
    return 1;
}

bool heldAnswerGive(bool byPonderhit) {
    if (heldAnswer.mode == 0 || (byPonderhit && heldAnswer.mode != 1)) return false;
    heldAnswer.mode = 0;
    bestmoveReport(heldAnswer.move, NO_MOVE);
    return true;
}

static bool stopMustWait() { return stopWaitsForMove.load() && lastPv[0].load() == NO_MOVE; }

// The flag is raised before the best move and the waiting are looked at
// again: a report that stores its move, or thinkRun finding no legal move,
// either sees the flag or is seen here, so a stop asked for at that moment is
// never lost.
void stopRequest() {
    if (stopMustWait()) {
        pendingStop.store(true);
        if (stopMustWait()) return;
    }
    engineOps.stop();
}

// Cleared before pendingStop is read, the mirror of stopRequest's order.
void stopWaitingOff() {
    stopWaitsForMove.store(false);
    if (pendingStop.load()) engineOps.stop();
}

// The waiting for a best move is bounded: a search that has found none
// within the grace is stopped without one, and bestmove then gives the
// root's first legal move.
bool commandEndRunning() {
    if (signalTryLower(&commandMailbox.idleMutex)) return true;
    stopRequest();
    if (signalWaitFor(&commandMailbox.idleMutex, STOP_GRACE_MS)) return true;
    stopWaitingOff();
    return signalWait(&commandMailbox.idleMutex);
}

// The idle signal is raised again after the wait, so that the state stays
// that of an idle thread; without the thread there is nothing to wait for.
void commandFinishForQuit() {
    if (commandThreadRunning && commandEndRunning()) signalRaise(&commandMailbox.idleMutex);
}
