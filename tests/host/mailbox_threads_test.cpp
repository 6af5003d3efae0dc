// The mailbox with the engine-command thread running: posts wait for the
// command before them, isready answers at once while a command runs, a go
// ends the search before it, and a stop asked for while its waiting for a
// best move ends is never lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/go.h"
#include "host/mailbox.h"
#include "host/reports.h"
#include "support/command_thread.h"
#include "support/fake_engine.h"
#include "support/hostlines.h"
#include "support/hoststate.h"
#include "support/process.h"

namespace {

std::atomic<int> stopCalls{0};
int fakeStop() {
    stopCalls++;
    return 0;
}

TEST(CommandThread, RunsPostsOneAfterAnother) {
    HostStateGuard state;
    ASSERT_TRUE(ensureCommandThread());
    for (int i = 0; i < 200; i++) commandSend("waitforidle");
    commandIdleHold();
    commandIdleRelease();
}

TEST(CommandThread, APostWaitsForTheCommandBeforeIt) {
    HostStateGuard state;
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
    HostStateGuard state;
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

// A go while a search runs: that search is stopped and has written its
// bestmove before the new one starts. A timed search that never finds a best
// move is given the grace to find one and then stopped without, its bestmove
// a legal move of the root.
TEST(CommandThread, AGoEndsTheSearchBeforeIt) {
    HostStateGuard state;
    ASSERT_TRUE(ensureCommandThread());
    const Move e2e4 = moveOf(squareAt(1, 4), squareAt(3, 4));
    const Move e7e5 = moveOf(squareAt(6, 4), squareAt(4, 4));
    struct Case {
        const char* first;
        bool findsAMove;
    };
    const Case cases[] = {
        {"go movetime 30000", true},
        {"go movetime 30000", false},
        {"go infinite", false},
        {"go depth 40", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + (c.findsAMove ? " with a best move" : " without a best move"));
        preparePlayTest();
        setHostPosition(nullptr);
        std::atomic<int> searches{0};
        std::atomic<bool> stopped{false};
        fakeEngine.search = [&] {
            if (++searches > 1) return;
            Move pv[3] = {e2e4, e7e5, NO_MOVE};
            if (c.findsAMove) pvReport(0, 5, 30, 10, 0, pv, 0);
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (fakeEngine.stopCalls.load() == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stopped = fakeEngine.stopCalls.load() > 0;
        };
        std::vector<std::string> lines = capturedLines([&] {
            Tokens first(c.first);
            cmdGo(first.text, first.tokens, first.count);
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (searches.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            Tokens second("go depth 1");
            cmdGo(second.text, second.tokens, second.count);
            commandIdleHold();
            commandIdleRelease();
        });

        EXPECT_TRUE(stopped.load()) << "the first search ran to its own end";
        EXPECT_EQ(searches.load(), 2);
        std::vector<std::string> bestmoves;
        for (const std::string& line : lines)
            if (line.rfind("bestmove ", 0) == 0) bestmoves.push_back(line);
        ASSERT_EQ(bestmoves.size(), 2u) << ::testing::PrintToString(lines);
        if (c.findsAMove) {
            EXPECT_EQ(bestmoves[0], "bestmove e2e4 ponder e7e5");
        } else {
            std::vector<std::string> legal = rootMoveTexts();
            std::string move = bestmoves[0].substr(9);
            EXPECT_NE(std::find(legal.begin(), legal.end(), move), legal.end()) << bestmoves[0];
        }
    }
}

// What ends a stop's waiting for a best move, run against stopRequest: a
// report storing its move and then looking for a pending stop, or a search
// found to have no legal move. Whichever comes second makes the stop.
TEST(StopRequest, IsNotLostToWhatEndsItsWaiting) {
    HostStateGuard state;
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
}

}  // namespace
