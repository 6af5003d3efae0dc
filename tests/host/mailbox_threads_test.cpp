// The mailbox with the engine-command thread running: posts wait for the
// command before them, isready answers at once while a command runs, and a
// stop asked for while its waiting for a best move ends is never lost.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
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

// What ends a stop's waiting for a best move, run against stopRequest: a
// report storing its move and then looking for a pending stop, or a search
// found to have no legal move. Whichever comes second makes the stop.
TEST(StopRequest, IsNotLostToWhatEndsItsWaiting) {
    ASSERT_TRUE(ensureCommandThread());
    engineOps.stop = fakeStop;
    const Move e2e4 = moveOf(squareAt(1, 4), squareAt(3, 4));
    struct Case {
        const char* name;
        std::function<void()> endWaiting;
    };
    const Case cases[] = {
        {"a report",
         [&] {
             lastPv[0].store(e2e4);
             if (pendingStop.load()) stopRequest();
         }},
        {"no legal move", [] { stopWaitingOff(); }},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 100; round++) {
            lastPv[0] = NO_MOVE;
            pendingStop = false;
            stopWaitsForMove = true;
            stopCalls = 0;
            std::thread ender(c.endWaiting);
            stopRequest();
            ender.join();
            ASSERT_GE(stopCalls.load(), 1) << c.name << ", round " << round;
        }
    }
    lastPv[0] = NO_MOVE;
    pendingStop = false;
    stopWaitsForMove = true;
}

}  // namespace
