// The mailbox on one thread: the raised/lowered signals, posts made before the
// engine-command thread exists, dropped command texts, isready's post and the
// stop request.
#include "host/mailbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/reports.h"
#include "support/hoststate.h"
#include "support/process.h"

namespace {

// Counts the engine's stop calls, so the StopRequest test can tell a stop that was passed on from
// one that was held back.
int stopCalls = 0;
int fakeStop() {
    stopCalls++;
    return 0;
}

// The signal is created raised, with a count of 1. Two raises in a row still leave one lowering,
// so the count never goes above one.
TEST(Signal, CountsZeroOrOne) {
    Signal signal = {};
    ASSERT_TRUE(signalCreate(&signal, 1));
    EXPECT_TRUE(signalTryLower(&signal));
    EXPECT_FALSE(signalTryLower(&signal));
    signalRaise(&signal);
    signalRaise(&signal);
    EXPECT_TRUE(signalWait(&signal));
    EXPECT_FALSE(signalTryLower(&signal));
    signalDestroy(&signal);
}

// A zeroed Signal that was never created fails every wait, and raising it does not make it
// waitable.
TEST(Signal, OneThatDoesNotExistFailsItsWaits) {
    Signal signal = {};
    EXPECT_FALSE(signalWait(&signal));
    EXPECT_FALSE(signalTryLower(&signal));
    signalRaise(&signal);
    EXPECT_FALSE(signalWait(&signal));
}

// A timed wait lowers a raised signal at once, and gives up on a lowered one
// when its time has passed.
TEST(Signal, ATimedWaitTakesARaisedSignalOrEndsAtItsTime) {
    // A zero timeout still takes a raised signal.
    Signal signal = {};
    EXPECT_FALSE(signalWaitFor(&signal, 10));
    ASSERT_TRUE(signalCreate(&signal, 1));
    EXPECT_TRUE(signalWaitFor(&signal, 10));
    EXPECT_FALSE(signalWaitFor(&signal, 10));
    signalRaise(&signal);
    EXPECT_TRUE(signalWaitFor(&signal, 0));
    EXPECT_FALSE(signalTryLower(&signal));
    signalDestroy(&signal);
}

// With no command thread the text is still stored, but the wait for it fails and prints an error
// line with an empty detail.
TEST(Mailbox, APostBeforeTheStartStoresTheTextAndReportsItsWait) {
    outputCaptureBegin();
    commandSend("think %d %d %d %d %d %d %d %d", 0, 6, 1, 2, 3, 4, 5, 0);
    std::string output = outputCaptureEnd();
    EXPECT_EQ(output, "info string Error (Wait error): \n");
    EXPECT_STREQ(commandMailbox.text, "think 0 6 1 2 3 4 5 0");
}

// commandSend stops at the first newline and keeps at most COMMAND_TEXT_SIZE - 1 characters,
// leaving room for the terminator. commandPost keeps the newline.
TEST(Mailbox, APostIsCutAtItsNewlineAndToTheMailbox) {
    outputCaptureBegin();
    commandSend("waitforidle\nthink");
    std::string longText(3000, 'w');
    commandSend("%s", longText.c_str());
    outputCaptureEnd();
    EXPECT_EQ(std::strlen(commandMailbox.text), (size_t)COMMAND_TEXT_SIZE - 1);
    commandPost("waitforidle\n");
    EXPECT_STREQ(commandMailbox.text, "waitforidle\n");
}

// Runs one posted text on this thread with freshly made signals; returns
// what it wrote and whether the idle signal was raised afterwards.
std::string executeText(const char* text, bool* idleRaised) {
    // Both signals start lowered, so the idle check afterwards shows only what commandExecute
    // raised. They are destroyed again so each call starts fresh.
    signalCreate(&commandMailbox.commandMutex, 0);
    signalCreate(&commandMailbox.idleMutex, 0);
    commandPost(text);
    outputCaptureBegin();
    commandExecute();
    std::string output = outputCaptureEnd();
    *idleRaised = signalTryLower(&commandMailbox.idleMutex);
    signalDestroy(&commandMailbox.commandMutex);
    signalDestroy(&commandMailbox.idleMutex);
    return output;
}

TEST(Mailbox, DroppedTextsStillLeaveTheThreadIdle) {
    struct Case {
        const char* text;
        const char* output;
    };
    // Only the exact word waitforidle, or a blank text, passes silently. Anything else, including
    // think with too few numbers, an extra word or a different case, prints an internal error.
    // Every case still ends with idle raised.
    const Case cases[] = {
        {"waitforidle", ""},
        {"", ""},
        {"   ", ""},
        {"bogus 1 2", "info string Error (internal error): bogus 1 2\n"},
        {"think 1 2", "info string Error (internal error): think 1 2\n"},
        {"waitforidle now", "info string Error (internal error): waitforidle now\n"},
        {"WaitForIdle", "info string Error (internal error): WaitForIdle\n"},
    };
    for (const Case& c : cases) {
        bool idleRaised = false;
        EXPECT_EQ(executeText(c.text, &idleRaised), c.output) << '"' << c.text << '"';
        EXPECT_TRUE(idleRaised) << '"' << c.text << '"';
    }
}

TEST(Mailbox, AnOverlongTextIsDropped) {
    std::string text = "think";
    // Adds COMMAND_TOKENS numbers after think, one token more than the limit.
    for (int i = 0; i < COMMAND_TOKENS; i++) text += " 1";
    bool idleRaised = false;
    std::string output = executeText(text.c_str(), &idleRaised);
    // The 36 characters are the whole prefix "info string Error (internal error): ".
    EXPECT_EQ(output.compare(0, 36, "info string Error (internal error): "), 0);
    EXPECT_TRUE(idleRaised);
}

TEST(Isready, PostsOnlyWhenTheThreadIsIdle) {
    HostStateGuard state;
    engineStarted = true;
    const bool threadRunning = commandThreadRunning;
    commandThreadRunning = true;
    signalCreate(&commandMailbox.commandMutex, 0);
    // The idle signal starts raised, so the first isready finds the thread idle and posts
    // waitforidle, raising the command signal.
    signalCreate(&commandMailbox.idleMutex, 1);
    char line[] = "isready";
    char* tokens[] = {line};
    outputCaptureBegin();
    EXPECT_EQ(cmdIsready(line, tokens, 1), 1);
    std::string output = outputCaptureEnd();
    EXPECT_EQ(output, "readyok\n");
    EXPECT_TRUE(signalTryLower(&commandMailbox.commandMutex));
    EXPECT_STREQ(commandMailbox.text, "waitforidle");

    // Nothing raises idle between the two calls. The second isready still answers readyok, but it
    // posts nothing and the mailbox keeps the search's text.
    std::strcpy(commandMailbox.text, "think 2 1 0 0 0 0 0 0");  // a search runs: idle stays lowered
    outputCaptureBegin();
    EXPECT_EQ(cmdIsready(line, tokens, 1), 1);
    output = outputCaptureEnd();
    EXPECT_EQ(output, "readyok\n");
    EXPECT_FALSE(signalTryLower(&commandMailbox.commandMutex));
    EXPECT_STREQ(commandMailbox.text, "think 2 1 0 0 0 0 0 0");
    signalDestroy(&commandMailbox.commandMutex);
    signalDestroy(&commandMailbox.idleMutex);
    commandThreadRunning = threadRunning;
}

// A stop waits for a best move only while the search is one that will report.
TEST(StopRequest, WaitsForABestMoveOnlyWhenOneWillCome) {
    HostStateGuard state;
    engineOps = {};
    engineOps.stop = fakeStop;
    const Move e2e4 = moveOf(squareAt(1, 4), squareAt(3, 4));
    struct Case {
        bool waitsForMove;
        Move best;
        int stops;
        bool pending;
    };
    // The cases are: waiting with no best move yet, which holds the stop as pending; waiting with
    // a best move, which passes it on; and not waiting, which passes it on at once.
    const Case cases[] = {
        {true, NO_MOVE, 0, true},
        {true, e2e4, 1, false},
        {false, NO_MOVE, 1, false},
    };
    for (const Case& c : cases) {
        stopCalls = 0;
        pendingStop = false;
        stopWaitsForMove = c.waitsForMove;
        lastPv[0] = c.best;
        stopRequest();
        EXPECT_EQ(stopCalls, c.stops) << c.waitsForMove << " " << c.best;
        EXPECT_EQ(pendingStop.load(), c.pending) << c.waitsForMove << " " << c.best;
    }
    // Puts back the values goPrepare leaves, so later tests start from the state a new search has.
    lastPv[0] = NO_MOVE;
    pendingStop = false;
    stopWaitsForMove = true;
}

}  // namespace
