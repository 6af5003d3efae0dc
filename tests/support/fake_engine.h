// Test support for the host's play modules: a fake engine behind engineOps
// that records what the host asks of it and runs a scripted search, the host
// build readied for position commands (and the fixture that readies it), and
// captured output split into lines.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "support/hoststate.h"
#include "types.h"

// What the host has asked of the fake engine since installFakeEngine.
struct FakeEngine {
    std::vector<std::string> positions;  // texts given to setPosition
    bool rejectPositions = false;        // setPosition answers -1
    std::vector<Move> playedMoves;       // moves given to playMove
    std::vector<int> limits;             // the last setLimits arguments
    int thinkCalls = 0;
    int thinkMultiPv = -1;
    int thinkMode = -1;
    int clearStopCalls = 0;
    std::atomic<int> stopCalls{0};
    std::atomic<int> timerExpiredCalls{0};
    std::function<void()> search;          // run inside think: the scripted reports
    std::function<void()> onTimerExpired;  // run inside timerExpired
};

extern FakeEngine fakeEngine;

// Clears fakeEngine and points every engineOps slot at it.
void installFakeEngine();

// Readies the host build (keys, tables, mainBoard, a 1 MiB table), resets the
// options with OwnBook off and MultiPV 1, zeroes the contempt, and installs
// the fake engine.
void preparePlayTest();

// Every play test starts from preparePlayTest and leaves the host's state as
// it found it.
class PlayTest : public ::testing::Test {
   protected:
    HostStateGuard hostState;
    void SetUp() override { preparePlayTest(); }
};

// Sets both positions through applyFen; fen null for the start position.
// Fails the test when it is rejected.
void setHostPosition(const char* fen);

// Runs body with standard output captured; returns the lines written.
std::vector<std::string> capturedLines(const std::function<void()>& body);

// The host build root's legal moves as coordinate texts (promotion letter
// upper case), in the picker's order.
std::vector<std::string> rootMoveTexts();

// A move's coordinate text as the host prints it, taking the mover's letter
// from the host build's root.
std::string rootMoveText(Move move);
