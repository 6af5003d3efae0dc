// setoption once the engine has started: each option's effect on the engine's
// table and tablebases, and the wait for a running command before a value is
// stored.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "engine/control/init.h"
#include "engine/control/settings.h"
#include "host/mailbox.h"
#include "host/options.h"
#include "host/reports.h"
#include "support/command_thread.h"
#include "support/hoststate.h"
#include "support/process.h"

namespace {

// Atomic, because the fakes that write these run on the command thread while the test thread reads
// them.
std::atomic<int> setHashCalls{0};
std::atomic<u32> hashBytesGiven{0};
std::atomic<int> menGiven{-1};
std::atomic<int> freeHashCalls{0};
std::atomic<int> stopCalls{0};

void fakeApplySettings(const EngineSettings*) {}
void fakeGetDefaultSettings(EngineSettings* out) { *out = defaultSettings; }
u32 fakeSetHashSize(u32 bytes, int men) {
    hashBytesGiven = bytes;
    menGiven = men;
    setHashCalls++;
    return bytes;
}
void fakeFreeHash() { freeHashCalls++; }
int fakeStop() {
    stopCalls++;
    return 0;
}

struct StartedOptionsTest : testing::Test {
    HostStateGuard hostState;
    // Each test needs the command thread running. OwnBook is off so no book file is opened, and
    // lastPv and pendingStop start cleared.
    void SetUp() override {
        ASSERT_TRUE(ensureCommandThread());
        engineOps = {};
        engineOps.applySettings = fakeApplySettings;
        engineOps.getDefaultSettings = fakeGetDefaultSettings;
        engineOps.setHashSize = fakeSetHashSize;
        engineOps.freeHash = fakeFreeHash;
        engineOps.stop = fakeStop;
        optionsReset();
        optionSet("OwnBook", "false");
        setHashCalls = 0;
        freeHashCalls = 0;
        stopCalls = 0;
        lastPv[0] = NO_MOVE;
        pendingStop = false;
    }
};

// Copies the input into a writable buffer of UCI_LINE_SIZE, as uciExecuteLine takes a char
// pointer. Longer input is cut by snprintf. Returns whatever the line printed.
std::string setoption(const std::string& input) {
    char line[UCI_LINE_SIZE];
    std::snprintf(line, sizeof line, "%s", input.c_str());
    outputCaptureBegin();
    uciExecuteLine(line);
    return outputCaptureEnd();
}

TEST_F(StartedOptionsTest, HashResizesOnlyWhenTheSizeChanges) {
    // Once started, a new size frees the old table and builds one of 8 MiB. The lower-case name
    // still matches.
    EXPECT_EQ(setoption("setoption name hash value 8"), "");
    EXPECT_EQ(setHashCalls.load(), 1);
    EXPECT_EQ(freeHashCalls.load(), 1);
    EXPECT_EQ(hashBytesGiven.load(), 8u << 20);
    EXPECT_EQ(hashSizeKb, 8 * 1024);
    // The same size again makes no call. A 3 below the minimum is stored as text, but the table
    // stays at 8 MiB.
    EXPECT_EQ(setoption("setoption name Hash value 8"), "");
    EXPECT_EQ(setHashCalls.load(), 1);
    EXPECT_EQ(setoption("setoption name Hash value 3"), "");
    EXPECT_EQ(setHashCalls.load(), 1);
    EXPECT_STREQ(optionValue("Hash"), "3");
    EXPECT_EQ(hashSizeKb, 8 * 1024);
}

TEST_F(StartedOptionsTest, TablebasesOffHandsTheEngineNoMen) {
    // Starts from a 4 MiB table with 5 men. Turning tablebases off calls setHashSize(0, 0): zero
    // bytes leave the table size alone and hand over 0 men.
    hashResize(4u << 20, 5);
    setHashCalls = 0;
    EXPECT_EQ(setoption("setoption name Use_tablebases value false"), "");
    EXPECT_EQ(setHashCalls.load(), 1);
    EXPECT_EQ(hashBytesGiven.load(), 0u);
    EXPECT_EQ(menGiven.load(), 0);
    EXPECT_EQ(tablebaseMaxMen.load(), 0);
    // With tablebases off, a new path makes no call to the engine.
    EXPECT_EQ(setoption("setoption name NalimovPath value /tables"), "");
    EXPECT_EQ(setHashCalls.load(), 1);
}

TEST_F(StartedOptionsTest, AValueIsStoredOnlyAfterTheRunningCommandEnds) {
    // A stored best move, so the stop that setoption sends is not held back waiting for one.
    lastPv[0] = moveOf(squareAt(1, 4), squareAt(3, 4));
    // Keeps the command thread busy until commandIdleRelease. The setoption must wait for it.
    commandIdleHold();
    std::atomic<bool> done{false};
    std::thread uciThread([&] {
        char line[] = "setoption name MultiPV value 3";
        uciExecuteLine(line);
        done = true;
    });
    // The setoption stops the search before it waits for its end.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (stopCalls.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // After the stop, setoption is still waiting on the held command, so nothing has been stored
    // yet and exactly one stop was sent.
    EXPECT_FALSE(done.load());
    EXPECT_EQ(stopCalls.load(), 1);
    commandIdleRelease();
    uciThread.join();
    EXPECT_STREQ(optionValue("MultiPV"), "3");
    // Returns only once the command thread is idle again.
    commandIdleHold();
    commandIdleRelease();
}

}  // namespace
