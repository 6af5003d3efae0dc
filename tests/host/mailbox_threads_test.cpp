// The mailbox with the engine-command thread running: posts wait for the
// command before them, isready answers at once while a command runs, and a
// stop asked for while a report stores its best move is never lost.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "host/mailbox.h"
#include "host/reports.h"
#include "support/command_thread.h"
#include "support/process.h"

namespace {

std::atomic<int> stopCalls{0};
int fakeStop() {
    stopCalls++;
    return 0;
}

TEST(CommandThread, RunsPostsOneAfterAnother) {
    ASSERT_TRUE(ensureCommandThread());
    for (int i = 0; i < 200; i++) commandSend("waitforidle");
    commandIdleHold();
    commandIdleRelease();
}

TEST(CommandThread, APostWaitsForTheCommandBeforeIt) {
    ASSERT_TRUE(ensureCommandThread());
    commandIdleHold();
    std::atomic<bool> posted{false};
    std::thread poster([&] {
        commandSend("waitforidle");
        posted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(posted.load());
    commandIdleRelease();
    poster.join();
    EXPECT_TRUE(posted.load());
    commandIdleHold();
    commandIdleRelease();
}

TEST(CommandThread, IsreadyAnswersAtOnceWhileACommandRuns) {
    ASSERT_TRUE(ensureCommandThread());
    commandIdleHold();
    char line[] = "isready";
    char* tokens[] = {line};
    outputCaptureBegin();
    EXPECT_EQ(cmdIsready(line, tokens, 1), 1);
    std::string output = outputCaptureEnd();
    EXPECT_EQ(output, "readyok\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(signalTryLower(&commandMailbox.idleMutex));  // nothing was posted to run
    commandIdleRelease();

    outputCaptureBegin();
    EXPECT_EQ(cmdIsready(line, tokens, 1), 1);
    output = outputCaptureEnd();
    EXPECT_EQ(output, "readyok\n");
    commandIdleHold();  // the posted waitforidle has run
    commandIdleRelease();
}

// A report that stores the best move and then looks for a pending stop, run
// against stopRequest: whichever comes second makes the stop.
TEST(StopRequest, IsNotLostToAReportStoringItsMove) {
    ASSERT_TRUE(ensureCommandThread());
    engineOps.stop = fakeStop;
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
