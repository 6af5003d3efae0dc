// The host's shared state kept for a test and put back after it.
#include "support/hoststate.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/control/settings.h"
#include "host/go.h"
#include "host/mailbox.h"
#include "host/options.h"
#include "host/reports.h"
#include "host/tablebase.h"
#include "host/ucitodll.h"
#include "support/command_thread.h"

HostStateGuard::HostStateGuard()
    : ops(engineOps),
      started(engineStarted),
      hostSettingsKept(hostSettings),
      ownSettingsKept(settings),
      tablebaseMen(tablebaseMaxMen.load()),
      tbhitsKept(tbhits.load()),
      multiPv(multiPvCount.load()),
      pendingStopKept(pendingStop.load()),
      stopWaitsForMoveKept(stopWaitsForMove.load()),
      bestLine{lastPv[0].load(), lastPv[1].load()} {
    for (const UciOption* option = uciOptions; option->name; option++)
        optionValues.push_back(option->value ? std::optional<std::string>(option->value) : std::nullopt);
}

// Generous: a sanitizer build on a busy machine; a command still running
// then is a hang the test has failed by.
constexpr int IDLE_DEADLINE_MS = 120000;

HostStateGuard::~HostStateGuard() {
    if (!commandIdleWait(IDLE_DEADLINE_MS)) ADD_FAILURE() << "the engine-command thread is still busy";
    engineOps = ops;
    engineStarted = started;
    size_t row = 0;
    for (UciOption* option = uciOptions; option->name; option++, row++) {
        if (optionValues[row]) {
            replaceString(&option->value, optionValues[row]->c_str());
        } else {
            std::free(option->value);
            option->value = nullptr;
        }
    }
    hostSettings = hostSettingsKept;
    settings = ownSettingsKept;
    tablebaseMaxMen.store(tablebaseMen);
    tbhits.store(tbhitsKept);
    multiPvCount.store(multiPv);
    pendingStop.store(pendingStopKept);
    stopWaitsForMove.store(stopWaitsForMoveKept);
    lastPv[0].store(bestLine[0]);
    lastPv[1].store(bestLine[1]);
}
