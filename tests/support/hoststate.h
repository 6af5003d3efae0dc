// Test support: the host's shared state a test may change, kept and put back
// by a guard so that tests pass in any order, in one process or each in its
// own; every test binary also checks after each test that it is unchanged.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine_interface.h"
#include "types.h"

// A copy of the host's shared state, each field named after what it copies:
// the engine operations, the started flag, every option value, the applied
// settings (the host's and this process's engine build's copy), the
// tablebase men, the MultiPV count, the stop hand-shake and the best line.
struct HostState {
    EngineOps engineOps;
    bool engineStarted;
    std::vector<std::optional<std::string>> optionValues;  // by option row; null before optionsReset
    EngineSettings hostSettings;
    EngineSettings settings;  // this process's engine build's: settingsApply writes them
    int tablebaseMaxMen;
    int tbhits;
    int multiPvCount;
    bool pendingStop;
    bool stopWaitsForMove;
    Move lastPv[2];  // the best line's first two moves
};

// The engine-command thread, when it runs, must be idle for these: the
// command it runs reads and writes this state.
HostState hostStateCapture();
void hostStateRestore(const HostState& state);

// The names of the fields that differ between two copies ("option Hash" for
// an option value).
std::vector<std::string> hostStateChanges(const HostState& before, const HostState& after);

// Keeps the host state from its construction and puts it back when it goes
// out of scope, after waiting for the engine-command thread to be idle.
struct HostStateGuard {
    HostState kept;

    HostStateGuard();
    ~HostStateGuard();
    HostStateGuard(const HostStateGuard&) = delete;
    HostStateGuard& operator=(const HostStateGuard&) = delete;
};
