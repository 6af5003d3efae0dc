// The engine-command thread of the test process, and holding it "busy".
#include "support/command_thread.h"

#include "engine/control/settings.h"
#include "host/mailbox.h"
#include "host/options.h"

static void idleApplySettings(const EngineSettings*) {}
static void idleDefaultSettings(EngineSettings* out) { *out = defaultSettings; }
static u32 idleSetHashSize(u32 bytes, int) { return bytes; }
static int idleSetPosition(const char*) { return 0; }

static bool commandThreadStart() {
    if (!engineOps.applySettings) engineOps.applySettings = idleApplySettings;
    if (!engineOps.getDefaultSettings) engineOps.getDefaultSettings = idleDefaultSettings;
    if (!engineOps.setHashSize) engineOps.setHashSize = idleSetHashSize;
    if (!engineOps.setPosition) engineOps.setPosition = idleSetPosition;
    optionsReset();
    optionSet("OwnBook", "false");
    optionSet("Use_tablebases", "false");
    optionSet("Hash", "4");
    bool started = engineStart();
    engineStarted = true;
    optionsReset();
    return started;
}

bool ensureCommandThread() {
    static const bool started = commandThreadStart();
    return started;
}

void commandIdleHold() { signalWait(&commandMailbox.idleMutex); }

void commandIdleRelease() { signalRaise(&commandMailbox.idleMutex); }
