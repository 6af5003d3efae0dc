// A stand-in host for tests of the engine library: callbacks that record every
// report, timer request and tablebase probe, a guard that puts back the
// engine's hooks, settings, limits, flags and clock after a test, and the
// fixture that starts each test from EngineInit with both.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "engine/control/clock.h"
#include "engine/control/hooks.h"
#include "engine/control/veldr.h"
#include "engine_interface.h"

// One principal-variation report as the host received it.
struct PvReportRecord {
    int line;
    int depth;
    int score;
    int elapsedMs;
    int hashfullPermille;
    std::vector<Move> pv;  // up to the first from-square NO_SQUARE, at most PV_MAX_MOVES
    int flag;
};

struct CurrentMoveRecord {
    int depth;
    Move move;
    int flags;
};

struct TablebaseProbeRecord {
    signed char board[64];
    int side;
    int epSquare;
};

// Everything the recording callbacks saw, in arrival order. The callbacks may
// come from several searching threads: each takes the lock.
struct HostRecorder {
    std::mutex lock;
    std::vector<char> order;  // 'N' node total, 'P' variation, 'C' current move, 'T' timer, 'B' probe
    std::vector<u64> nodes;
    std::vector<PvReportRecord> pvs;
    std::vector<CurrentMoveRecord> currentMoves;
    std::vector<int> timers;
    std::vector<TablebaseProbeRecord> probes;
    int probeAnswer = 0;  // what probeTablebase returns
    int probeResult = 0;  // written to *result on a hit
};

extern HostRecorder hostRecorder;

// Empties the recorder and resets the probe answer to a miss.
void resetHostRecorder();

// A HostRecord whose slots 2 to 6 all record into hostRecorder.
HostRecord recordingHost();

// Keeps the engine's global state that the library tests change and puts it
// back when it goes out of scope; a latched ponderhit is dropped.
struct EngineStateGuard {
    PvHook pv;
    CurrentMoveHook currentMove;
    TimerHook timer;
    TablebaseHook tablebase;
    PollHook poll;
    EngineSettings savedSettings;
    int limits[5];
    int flags[4];  // stopFlag, timeUpFlag, rootStable, ponderState
    int savedMoveNumber;
    int savedTablebaseMaxMen;
    i32 savedExtraTimeMs;
    u32 (*savedClock)();

    EngineStateGuard();
    ~EngineStateGuard();
};

// Each test starts from a fresh EngineInit with the recording host and leaves
// the engine's globals as it found them.
class RecordingEngineTest : public ::testing::Test {
   protected:
    EngineStateGuard guard;
    HostRecord host = recordingHost();
    EngineOps ops = {};

    void SetUp() override {
        resetHostRecorder();
        EngineInit(&host, &ops);
    }
};
