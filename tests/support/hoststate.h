// Test support: a guard that keeps the host's shared state a test changes and
// puts it back when it goes out of scope, so that tests pass in any order,
// in one process or each in its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine_interface.h"
#include "types.h"

// The engine operations, the started flag, every option value, the applied
// settings (the host's and this process's engine build's copy), the
// tablebase men, the MultiPV count, the stop hand-shake and the best line.
// The engine-command thread, when it runs, is waited for first, as the
// command it runs reads this state.
struct HostStateGuard {
    EngineOps ops;
    bool started;
    std::vector<std::optional<std::string>> optionValues;  // by option row; empty before optionsReset
    EngineSettings hostSettingsKept;
    EngineSettings ownSettingsKept;  // settings of this process's engine build: settingsApply writes them
    int tablebaseMen;
    int tbhitsKept;
    int multiPv;
    bool pendingStopKept;
    bool stopWaitsForMoveKept;
    Move bestLine[2];  // lastPv[0] and [1]

    HostStateGuard();
    ~HostStateGuard();
    HostStateGuard(const HostStateGuard&) = delete;
    HostStateGuard& operator=(const HostStateGuard&) = delete;
};
