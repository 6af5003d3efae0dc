// The engine-command thread of the test process, and holding it "busy".
#include "support/command_thread.h"

#include "engine/control/settings.h"
#include "host/mailbox.h"
#include "host/options.h"

// These do only what callers need back: default settings are copied from defaultSettings, and any
// hash size asked for is reported as granted.
static void idleApplySettings(const EngineSettings*) {}
static void idleDefaultSettings(EngineSettings* out) { *out = defaultSettings; }
static u32 idleSetHashSize(u32 bytes, int) { return bytes; }
static int idleSetPosition(const char*) { return 0; }
static void idleFreeHash() {}
static int idleStop() { return 0; }

// Any empty slot that set-up, setoption or a stop calls does nothing.
static void fillEmptyOperations() {
    if (!engineOps.applySettings) engineOps.applySettings = idleApplySettings;
    if (!engineOps.getDefaultSettings) engineOps.getDefaultSettings = idleDefaultSettings;
    if (!engineOps.setHashSize) engineOps.setHashSize = idleSetHashSize;
    if (!engineOps.freeHash) engineOps.freeHash = idleFreeHash;
    if (!engineOps.setPosition) engineOps.setPosition = idleSetPosition;
    if (!engineOps.stop) engineOps.stop = idleStop;
}

// Set only by commandThreadStart; commandIdleWait treats a thread that never ran as always idle.
static bool threadRuns = false;

// The options are set before engineStart so the start sees them, then reset so every test begins
// from the defaults.
static bool commandThreadStart() {
    optionsReset();
    optionSet("OwnBook", "false");
    optionSet("Use_tablebases", "false");
    optionSet("Hash", "4");
    threadRuns = engineStart();
    optionsReset();
    return threadRuns;
}

bool ensureCommandThread() {
    fillEmptyOperations();
    // A function-local static, so engineStart runs once per process and later calls return that
    // first result.
    static const bool started = commandThreadStart();
    engineStarted = true;
    return started;
}

bool commandIdleWait(int ms) {
    if (!threadRuns) return true;
    // Waiting takes the idle signal, so it is raised again at once to leave the thread marked
    // idle.
    if (!signalWaitFor(&commandMailbox.idleMutex, ms)) return false;
    commandIdleRelease();
    return true;
}

void commandIdleHold() { signalWait(&commandMailbox.idleMutex); }

void commandIdleRelease() { signalRaise(&commandMailbox.idleMutex); }
