// The mailbox with the engine-command thread running: posts wait for the
// command before them, isready answers at once while a command runs, and a
// stop asked for while a report stores its best move is never lost.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "engine/control/settings.h"
#include "host/mailbox.h"
#include "host/options.h"
#include "host/reports.h"
#include "support/process.h"

namespace {

std::atomic<int> stopCalls{0};
int fakeStop() {
    stopCalls++;
    return 0;
}
void fakeApplySettings(const EngineSettings*) {}
void fakeGetDefaultSettings(EngineSettings* out) { *out = defaultSettings; }
u32 fakeSetHashSize(u32 bytes, int) { return bytes; }

// Starts the engine-command thread on a fake engine, once per process: the
// thread never ends and the signals cannot be made twice under it.
void ensureCommandThread() {
    static bool started = [] {
        engineOps = {};
        engineOps.applySettings = fakeApplySettings;
        engineOps.getDefaultSettings = fakeGetDefaultSettings;
        engineOps.setHashSize = fakeSetHashSize;
        engineOps.stop = fakeStop;
        optionsReset();
        optionSet("OwnBook", "false");
        optionSet("Use_tablebases", "false");
        optionSet("Hash", "4");
        bool ok = engineStart();
        engineStarted = true;
        return ok;
    }();
    ASSERT_TRUE(started);
}

// Waits until the engine-command thread is idle and keeps it marked busy.
void holdIdle() { ASSERT_TRUE(signalWait(&commandMailbox.idleMutex)); }

TEST(CommandThread, RunsPostsOneAfterAnother) {
    ensureCommandThread();
    for (int i = 0; i < 200; i++) commandSend("waitforidle");
    holdIdle();
    signalRaise(&commandMailbox.idleMutex);
}

TEST(CommandThread, APostWaitsForTheCommandBeforeIt) {
    ensureCommandThread();
    holdIdle();
    std::atomic<bool> posted{false};
    std::thread poster([&] {
        commandSend("waitforidle");
        posted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(posted.load());
    signalRaise(&commandMailbox.idleMutex);
    poster.join();
    EXPECT_TRUE(posted.load());
    holdIdle();
    signalRaise(&commandMailbox.idleMutex);
}

TEST(CommandThread, IsreadyAnswersAtOnceWhileACommandRuns) {
    ensureCommandThread();
    holdIdle();
    char line[] = "isready";
    char* tokens[] = {line};
    outputCaptureBegin();
    EXPECT_EQ(cmdIsready(line, tokens, 1), 1);
    std::string output = outputCaptureEnd();
    EXPECT_EQ(output, "readyok\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(signalTryLower(&commandMailbox.idleMutex));  // nothing was posted to run
    signalRaise(&commandMailbox.idleMutex);

    outputCaptureBegin();
    EXPECT_EQ(cmdIsready(line, tokens, 1), 1);
    output = outputCaptureEnd();
    EXPECT_EQ(output, "readyok\n");
    holdIdle();  // the posted waitforidle has run
    signalRaise(&commandMailbox.idleMutex);
}

// A report that stores the best move and then looks for a pending stop, run
// against stopRequest: whichever comes second makes the stop.
TEST(StopRequest, IsNotLostToAReportStoringItsMove) {
    ensureCommandThread();
    const Move e2e4 = moveOf(squareAt(1, 4), squareAt(3, 4));
    for (int round = 0; round < 100; round++) {
        lastPv[0] = NO_MOVE;
        pendingStop = false;
        stopCalls = 0;
        std::thread reporter([&] {
            lastPv[0].store(e2e4);
            if (pendingStop.load()) stopRequest();
        });
        stopRequest();
        reporter.join();
        ASSERT_GE(stopCalls.load(), 1) << "round " << round;
    }
    lastPv[0] = NO_MOVE;
    pendingStop = false;
}

}  // namespace
