// The host's shared state kept for a test and put back after it, and the
// check, added to every test binary, that each test leaves it as it found it.
#include "support/hoststate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "engine/control/settings.h"
#include "host/go.h"
#include "host/mailbox.h"
#include "host/options.h"
#include "host/reports.h"
#include "host/tablebase.h"
#include "host/ucitodll.h"
#include "support/command_thread.h"

HostState hostStateCapture() {
    HostState state{.engineOps = engineOps,
                    .engineStarted = engineStarted,
                    .optionValues = {},
                    .hostSettings = hostSettings,
                    .settings = settings,
                    .tablebaseMaxMen = tablebaseMaxMen.load(),
                    .tbhits = tbhits.load(),
                    .multiPvCount = multiPvCount.load(),
                    .pendingStop = pendingStop.load(),
                    .stopWaitsForMove = stopWaitsForMove.load(),
                    .lastPv = {lastPv[0].load(), lastPv[1].load()}};
    for (const UciOption* option = uciOptions; option->name; option++)
        state.optionValues.push_back(option->value ? std::optional<std::string>(option->value) : std::nullopt);
    return state;
}

void hostStateRestore(const HostState& state) {
    engineOps = state.engineOps;
    engineStarted = state.engineStarted;
    size_t row = 0;
    for (UciOption* option = uciOptions; option->name; option++, row++) {
        if (state.optionValues[row]) {
            replaceString(&option->value, state.optionValues[row]->c_str());
        } else {
            std::free(option->value);
            option->value = nullptr;
        }
    }
    hostSettings = state.hostSettings;
    settings = state.settings;
    tablebaseMaxMen.store(state.tablebaseMaxMen);
    tbhits.store(state.tbhits);
    multiPvCount.store(state.multiPvCount);
    pendingStop.store(state.pendingStop);
    stopWaitsForMove.store(state.stopWaitsForMove);
    lastPv[0].store(state.lastPv[0]);
    lastPv[1].store(state.lastPv[1]);
}

// Both records are arrays of plain 32-bit or pointer slots, without padding.
template <typename Record>
static bool sameBytes(const Record& a, const Record& b) {
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

std::vector<std::string> hostStateChanges(const HostState& before, const HostState& after) {
    std::vector<std::string> changed;
    auto note = [&changed](bool same, const std::string& name) {
        if (!same) changed.push_back(name);
    };
    note(sameBytes(before.engineOps, after.engineOps), "engineOps");
    note(before.engineStarted == after.engineStarted, "engineStarted");
    size_t row = 0;
    for (const UciOption* option = uciOptions; option->name; option++, row++)
        note(before.optionValues[row] == after.optionValues[row], std::string("option ") + option->name);
    note(sameBytes(before.hostSettings, after.hostSettings), "hostSettings");
    note(sameBytes(before.settings, after.settings), "settings");
    note(before.tablebaseMaxMen == after.tablebaseMaxMen, "tablebaseMaxMen");
    note(before.tbhits == after.tbhits, "tbhits");
    note(before.multiPvCount == after.multiPvCount, "multiPvCount");
    note(before.pendingStop == after.pendingStop, "pendingStop");
    note(before.stopWaitsForMove == after.stopWaitsForMove, "stopWaitsForMove");
    note(before.lastPv[0] == after.lastPv[0] && before.lastPv[1] == after.lastPv[1], "lastPv");
    return changed;
}

// Generous: a sanitizer build on a busy machine; a command still running
// then is a hang the test has failed by.
constexpr int IDLE_DEADLINE_MS = 120000;

static bool commandThreadIdle() {
    if (commandIdleWait(IDLE_DEADLINE_MS)) return true;
    ADD_FAILURE() << "the engine-command thread is still busy";
    return false;
}

HostStateGuard::HostStateGuard() : kept(hostStateCapture()) {}

HostStateGuard::~HostStateGuard() {
    commandThreadIdle();
    hostStateRestore(kept);
}

// Fails the test that just ran, by name, for each field of the host state it
// left changed (a failure raised at its end counts against that test), then
// puts the state back, so that the tests after it are not failed in its stead.
struct HostStateCheck : ::testing::EmptyTestEventListener {
    std::optional<HostState> atStart;  // none when the engine-command thread stayed busy

    void OnTestStart(const ::testing::TestInfo&) override {
        atStart.reset();
        if (commandThreadIdle()) atStart = hostStateCapture();
    }
    void OnTestEnd(const ::testing::TestInfo& test) override {
        if (!atStart || !commandThreadIdle()) return;
        std::vector<std::string> changed = hostStateChanges(*atStart, hostStateCapture());
        for (const std::string& field : changed)
            ADD_FAILURE() << test.test_suite_name() << "." << test.name() << " left " << field << " changed";
        if (!changed.empty()) hostStateRestore(*atStart);
    }
};

// Adds the check once, at the first set-up of the environment: by then
// GoogleTest has put in its result printer, which must hear of a test's end
// after the check has failed it.
struct HostStateCheckSetUp : ::testing::Environment {
    void SetUp() override {
        static bool added = false;
        if (added) return;
        ::testing::UnitTest::GetInstance()->listeners().Append(new HostStateCheck);
        added = true;
    }
};

static ::testing::Environment* const hostStateCheckSetUp = ::testing::AddGlobalTestEnvironment(new HostStateCheckSetUp);
