// The library interface without threads: EngineInit's table, the four hooks,
// the flag operations (stop, clearStop, ponderHit, timerExpired), settings,
// and the guards of operations called before the engine is initialised.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/control/clock.h"
#include "engine/control/driver.h"
#include "engine/control/hooks.h"
#include "engine/control/ponder.h"
#include "engine/control/settings.h"
#include "engine/control/veldr.h"
#include "engine/position/gamerecord.h"
#include "engine/search/hashtable.h"
#include "support/fixtures.h"
#include "support/hostrecorder.h"

namespace {

// Adds nothing to RecordingEngineTest; every test below drives the engine through its recording
// host and operation table and reads what the host was sent.
class VeldrTest : public RecordingEngineTest {};

// Copies the settings' bytes into 26 ints, so two settings compare field by field with one vector
// equality; the expected list in DefaultsStayDefaultAfterApplySettings has 13 + 12 + 1 = 26
// entries to match.
std::vector<int> settingsValues(const EngineSettings& s) {
    std::vector<int> values(26);
    std::memcpy(values.data(), &s, sizeof s);
    return values;
}

TEST_F(VeldrTest, EngineInitFillsEverySlotButEightAndInstallsTheHooks) {
    EngineOps fresh;
    // Every slot starts at null, so any slot EngineInit leaves unset fails the non-null check
    // below.
    std::memset(&fresh, 0, sizeof fresh);
    void* marker = &fresh;
    // Slot 8 gets a marker rather than null, so the test can see that EngineInit leaves it alone.
    fresh.unused8 = marker;
    // Non-default values that EngineInit must undo: resignThreshold back to -9999, pollHook
    // cleared and settings overwritten by defaultSettings.
    resignThreshold = 0;
    pollHook.store([](Position*, int, int, int) {});
    settings.maxDepth = 7;
    EngineInit(&host, &fresh);

    // Reads the table as 15 pointer slots, the same layout the host receives.
    void* slots[15];
    std::memcpy(slots, &fresh, sizeof slots);
    for (int i = 0; i < 15; i++) {
        if (i == 8)
            EXPECT_EQ(slots[i], marker) << "slot 8 is the host's";
        else
            EXPECT_NE(slots[i], nullptr) << "slot " << i;
    }
    EXPECT_EQ(resignThreshold, -9999);
    EXPECT_EQ(pollHook.load(), nullptr);
    EXPECT_EQ(settingsValues(settings), settingsValues(defaultSettings));
    EXPECT_EQ(pvHook.load(), engineReportPv);
    EXPECT_EQ(currentMoveHook.load(), engineReportCurrentMove);
    EXPECT_EQ(timerHook.load(), engineArmTimer);
    EXPECT_EQ(tablebaseHook.load(), engineProbeTablebase);
}

TEST_F(VeldrTest, PvReportSendsNodesFirstAndNothingForAnEmptyVariation) {
    // Both reports carry node total 1234; the first sends N then P, while the empty variation
    // sends only N, which gives the order "NPN".
    mainBoard.nodeCount.store(1234);
    multiPvLine.store(2);
    // The variation ends at NO_MOVE, so the record holds just the two moves before it.
    Move pv[PV_MAX_MOVES] = {moveOf(0x14, 0x34), moveOf(0x64, 0x44), NO_MOVE};
    engineReportPv(7, 35, pv, 1);
    Move empty[2] = {NO_MOVE, NO_MOVE};
    engineReportPv(8, 40, empty, 0);
    multiPvLine.store(0);

    EXPECT_EQ(std::string(hostRecorder.order.begin(), hostRecorder.order.end()), "NPN");
    EXPECT_EQ(hostRecorder.nodes, (std::vector<u64>{1234, 1234}));
    ASSERT_EQ(hostRecorder.pvs.size(), 1u);
    const PvReportRecord& r = hostRecorder.pvs[0];
    EXPECT_EQ(r.line, 2);
    EXPECT_EQ(r.depth, 7);
    EXPECT_EQ(r.score, 35);
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.pv, (std::vector<Move>{pv[0], pv[1]}));
}

TEST_F(VeldrTest, HooksCallNoNullCallback) {
    // All callbacks null: each hook must return without calling the host.
    HostRecord silent = {};
    EngineInit(&silent, &ops);
    Move pv[2] = {moveOf(0x14, 0x34), NO_MOVE};
    engineReportPv(5, 0, pv, 0);
    engineReportCurrentMove(10, nullptr, 0);
    // With no timer callback, engineArmTimer keeps 77 instead of storing max minus target (here
    // 300 - 100 = 200).
    extraTimeMs.store(77);
    engineArmTimer(100, 300);
    // The sentinel must survive, since a missing probe callback answers 0 without writing the
    // result.
    int result = -5;
    EXPECT_EQ(engineProbeTablebase(&mainBoard, WHITE, 0, &result), 0);
    EXPECT_EQ(result, -5);
    EXPECT_EQ(extraTimeMs.load(), 77) << "no timer armed, no extra time kept";

    // Node totals alone do not make a variation report.
    HostRecord nodesOnly = {};
    // Only the node-total callback is set, and even that is not called: the recorder's order stays
    // empty.
    nodesOnly.nodesReport = recordingHost().nodesReport;
    EngineInit(&nodesOnly, &ops);
    engineReportPv(5, 0, pv, 0);
    EXPECT_TRUE(hostRecorder.order.empty());
}

TEST_F(VeldrTest, CurrentMoveFlagsCarryTheLetterOfSpecialMoves) {
    struct Case {
        const char* fen;
        const char* move;
        int researched;
        int flags;
    };
    // Bit 0x80 marks a researched move; bits 8 and up hold a letter for a special move: the king
    // letter for castling, 'P' for en passant, and the promoted man otherwise, upper case for
    // white and lower for black. For example, e8c8 researched gives 0x80 | ('k' << 8).
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/4K3 w - -", "e1e2", 0, 0},
        {"4k3/8/8/8/8/8/8/4K3 w - -", "e1e2", 1, 0x80},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1g1", 0, 'K' << 8},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "e8c8", 1, 0x80 | ('k' << 8)},
        {"4k3/8/8/3Pp3/8/8/8/4K3 w - e6", "d5e6", 0, 'P' << 8},
        {"8/4P1k1/8/8/8/8/8/4K3 w - -", "e7e8", 0, 'Q' << 8},
        {"8/4P1k1/8/8/8/8/8/4K3 w - -", "e7e8n", 1, 0x80 | ('N' << 8)},
        {"4k3/8/8/8/8/8/3p4/7K b - -", "d2d1r", 0, 'r' << 8},
        {"4k3/8/8/8/8/8/3p4/7K b - -", "d2d1b", 0, 'b' << 8},
    };
    for (const Case& c : cases) {
        resetHostRecorder();
        Position& node = setupFen(c.fen);
        Move move = moveFromText(node, c.move);
        // The child is made from the node, reported while it holds the move, and then unmade, so
        // each case starts from a fresh setup.
        Position child(node.pg);
        node.makeMove(move, &child);
        engineReportCurrentMove(12, &child, c.researched);
        child.unmakeMove();
        ASSERT_EQ(hostRecorder.currentMoves.size(), 1u) << c.fen;
        EXPECT_EQ(hostRecorder.currentMoves[0].depth, 12);
        EXPECT_EQ(hostRecorder.currentMoves[0].move, move) << c.move;
        EXPECT_EQ(hostRecorder.currentMoves[0].flags, c.flags) << c.fen << " " << c.move;
    }
    resetHostRecorder();
    // A null position reports NO_MOVE and flags 0 even when marked researched, keeping the depth.
    engineReportCurrentMove(14, nullptr, 1);
    ASSERT_EQ(hostRecorder.currentMoves.size(), 1u);
    EXPECT_EQ(hostRecorder.currentMoves[0].move, NO_MOVE);
    EXPECT_EQ(hostRecorder.currentMoves[0].flags, 0);
    EXPECT_EQ(hostRecorder.currentMoves[0].depth, 14);
}

TEST_F(VeldrTest, ArmTimerKeepsTheExtraTimeAndZeroCancels) {
    // Target 1000 and maximum 2500 keep 2500 - 1000 = 1500 as extra time; the (0, 0) cancel resets
    // it to 0, and the host sees both calls.
    engineArmTimer(1000, 2500);
    EXPECT_EQ(extraTimeMs.load(), 1500);
    engineArmTimer(0, 0);
    EXPECT_EQ(extraTimeMs.load(), 0);
    EXPECT_EQ(hostRecorder.timers, (std::vector<int>{1000, 0}));
}

TEST_F(VeldrTest, TablebaseBoardRunsA1ToH8AndEnPassantBecomesBitNumber) {
    setupFen("r3k3/8/8/8/4pP2/8/8/4K2N b - f3");
    hostRecorder.probeAnswer = 1;
    hostRecorder.probeResult = 42;
    struct Case {
        int ep0x88;
        int expected;
    };
    // A 0x88 square holds the rank in its high nibble and the file in its low one. The bit number
    // is rank * 8 + file: 0x25 gives 2 * 8 + 5 = 21, 0x52 gives 5 * 8 + 2 = 42, and 0 stays 0.
    const Case cases[] = {{0x25, 21}, {0x24, 20}, {0, 0}, {0x52, 42}};
    for (const Case& c : cases) {
        int result = 0;
        EXPECT_EQ(engineProbeTablebase(&mainBoard, BLACK, c.ep0x88, &result), 1);
        EXPECT_EQ(result, 42);
        EXPECT_EQ(hostRecorder.probes.back().epSquare, c.expected) << std::hex << c.ep0x88;
        EXPECT_EQ(hostRecorder.probes.back().side, BLACK);
    }
    const signed char* men = hostRecorder.probes.back().board;
    EXPECT_EQ(men[0], EMPTY_CODE);          // a1
    EXPECT_EQ(men[4], WHITE_KING);          // e1
    EXPECT_EQ(men[7], WHITE_KNIGHT);        // h1
    EXPECT_EQ(men[3 * 8 + 4], BLACK_PAWN);  // e4
    EXPECT_EQ(men[3 * 8 + 5], WHITE_PAWN);  // f4
    EXPECT_EQ(men[56], BLACK_ROOK);         // a8
    EXPECT_EQ(men[60], BLACK_KING);         // e8
    EXPECT_EQ(men[63], EMPTY_CODE);         // h8
    int placed = 0;
    // Six men are set up: two kings, the knight, the rook and two pawns; nothing else may appear
    // on the board sent to the host.
    for (int i = 0; i < 64; i++) placed += men[i] != EMPTY_CODE;
    EXPECT_EQ(placed, 6);

    // When the host declines, the probe returns 0 and leaves the result as it was.
    hostRecorder.probeAnswer = 0;
    int untouched = -1;
    EXPECT_EQ(engineProbeTablebase(&mainBoard, BLACK, 0, &untouched), 0);
    EXPECT_EQ(untouched, -1);
}

TEST_F(VeldrTest, ZeroHashSizeOnlySetsTheTablebaseMen) {
    HashEntry* entries = hashTable.entries;
    u64 count = entryCount;
    // A zero size returns 0 and stores only the men count; the table pointer and entry count stay
    // unchanged.
    EXPECT_EQ(ops.setHashSize(0, 5), 0u);
    EXPECT_EQ(tablebaseMaxMen.load(), 5);
    EXPECT_EQ(hashTable.entries, entries);
    EXPECT_EQ(entryCount, count);
}

TEST_F(VeldrTest, TimerExpiryStopsOrGrantsTheExtraTimeOnce) {
    struct Case {
        int stable;
        int extra;
        int stopsAtOnce;
    };
    // Only an unstable root with extra time left is granted more time; a stable root, or an empty
    // extra, stops at once. In every case extraTimeMs is cleared, so the grant happens once.
    const Case cases[] = {{1, 800, 1}, {1, 0, 1}, {0, 0, 1}, {0, 800, 0}};
    for (const Case& c : cases) {
        resetHostRecorder();
        stopFlag.store(0);
        rootStable.store(c.stable);
        extraTimeMs.store(c.extra);
        ops.timerExpired();
        EXPECT_EQ(stopFlag.load(), c.stopsAtOnce) << c.stable << " " << c.extra;
        EXPECT_EQ(extraTimeMs.load(), 0);
        if (c.stopsAtOnce) {
            EXPECT_TRUE(hostRecorder.timers.empty());
            continue;
        }
        // The grant reaches the host as a negative time: 800 ms of extra time is recorded as -800.
        EXPECT_EQ(hostRecorder.timers, std::vector<int>{-c.extra});
        ops.timerExpired();
        EXPECT_EQ(stopFlag.load(), 1) << "the extra time's expiry stops the search";
        EXPECT_EQ(hostRecorder.timers.size(), 1u);
    }
}

TEST_F(VeldrTest, TimerExpiryWithoutTimerCallbackStops) {
    HostRecord noTimer = recordingHost();
    noTimer.timerSet = nullptr;
    EngineInit(&noTimer, &ops);
    stopFlag.store(0);
    rootStable.store(0);
    // The root is unstable with 500 ms left, but with no timer callback nothing can be armed, so
    // the expiry stops the search.
    extraTimeMs.store(500);
    ops.timerExpired();
    EXPECT_EQ(stopFlag.load(), 1);
}

// A timer hook that records like the host and, at its first arm, closes the
// timing phase, as a search ending while a ponderhit's arm is on its way would.
void armWhileTheSearchEnds(int targetMs, int maxMs) {
    // A positive target is an arm: the phase closes just before the real arm, while a cancel (0)
    // passes straight through.
    if (targetMs > 0) closeTimingPhase();
    engineArmTimer(targetMs, maxMs);
}

TEST_F(VeldrTest, PonderHitArmsOnlyWhenItEndsThePonderingInsideTheTimingPhase) {
    enum Phase { CLOSED, OPEN, CLOSES_DURING_ARM };
    struct Case {
        int state;  // ponderState before the hit
        Phase phase;
        int stable;
        int timeUp;
        int target;
        int stops;
        int stateAfter;
        std::vector<int> timers;
    };
    // A hit moves state 2 to 1 and arms the target only while the timing phase is open. A stable
    // root whose time is up stops at once. In CLOSES_DURING_ARM the arm met a closed phase, so a
    // cancel (0) follows it.
    const Case cases[] = {
        {2, OPEN, 1, 1, 4000, 1, 1, {4000}},           // a finished ponder search stops
        {2, OPEN, 1, 0, 4000, 0, 1, {4000}},
        {2, OPEN, 0, 1, 4000, 0, 1, {4000}},
        {2, OPEN, 0, 0, 0, 0, 1, {}},                  // no time budget, no timer
        {2, CLOSED, 0, 0, 4000, 0, 1, {}},             // the search has closed its timers
        {2, CLOSES_DURING_ARM, 0, 0, 4000, 0, 1, {4000, 0}},
        {1, OPEN, 1, 1, 4000, 0, 1, {}},               // already timed: armed by the driver or a hit before
        {0, CLOSED, 1, 1, 4000, 0, 0, {}},             // no search: only latched
    };
    for (const Case& c : cases) {
        resetHostRecorder();
        stopFlag.store(0);
        ponderState.store(c.state);
        rootStable.store(c.stable);
        timeUpFlag.store(c.timeUp);
        targetTimeMs.store(c.target);
        // A maximum of three times the target leaves extra time of 3 * 4000 - 4000 = 8000, which
        // is 2 * target, as checked below.
        maxTimeMs.store(c.target * 3);
        if (c.phase != CLOSED) openTimingPhase();
        if (c.phase == CLOSES_DURING_ARM) timerHook.store(armWhileTheSearchEnds);
        ops.ponderHit();
        // Closing the phase and restoring the real timer hook puts every case back at the same
        // starting point.
        closeTimingPhase();
        timerHook.store(engineArmTimer);
        SCOPED_TRACE(testing::Message() << "state " << c.state << " phase " << c.phase << " stable " << c.stable
                                        << " timeUp " << c.timeUp << " target " << c.target);
        EXPECT_EQ(stopFlag.load(), c.stops);
        EXPECT_EQ(ponderState.load(), c.stateAfter);
        EXPECT_EQ(hostRecorder.timers, c.timers);
        if (!c.timers.empty() && c.timers.back() != 0) {
            EXPECT_EQ(extraTimeMs.load(), 2 * c.target);
        }
    }
}

// Only a hit with no search running is kept for the next ponder search, and
// clearStop forgets it.
TEST_F(VeldrTest, PonderHitBeforeThinkIsLatchedUntilClearStop) {
    struct Case {
        bool hit;
        bool clearAfterHit;
        int waitMode;
        int startState;
    };
    // With waitMode 1, a latched hit starts the search in state 1, already timed, instead of 2;
    // clearStop after the hit drops the latch. WaitMode 0 starts in state 1 either way.
    const Case cases[] = {
        {false, false, 1, 2}, {true, false, 1, 1}, {true, true, 1, 2}, {true, false, 0, 1}, {false, false, 0, 1},
    };
    for (const Case& c : cases) {
        ponderState.store(0);
        ops.clearStop();
        if (c.hit) ops.ponderHit();
        if (c.clearAfterHit) ops.clearStop();
        beginPonderState(c.waitMode);
        EXPECT_EQ(ponderState.load(), c.startState) << c.hit << c.clearAfterHit << c.waitMode;
        endPonderState();
        // A second ponder search starts in state 2, so one search uses up the latch.
        beginPonderState(1);
        EXPECT_EQ(ponderState.load(), 2) << "the latch is used up by one search";
        endPonderState();
    }
    // Latching and clearing never arm a host timer.
    EXPECT_TRUE(hostRecorder.timers.empty());
}

TEST_F(VeldrTest, StopAndClearStopWriteTheSearchFlags) {
    ponderState.store(2);
    // Stop returns 1, sets stopFlag and turns a pondering state 2 into 1.
    EXPECT_EQ(ops.stop(), 1);
    EXPECT_EQ(stopFlag.load(), 1);
    EXPECT_EQ(ponderState.load(), 1);
    timeUpFlag.store(1);
    rootStable.store(1);
    ops.clearStop();
    EXPECT_EQ(stopFlag.load(), 0);
    EXPECT_EQ(timeUpFlag.load(), 0);
    EXPECT_EQ(rootStable.load(), 0);
    EXPECT_EQ(ponderState.load(), 1) << "clearStop leaves the ponder state";

    ponderState.store(0);
    ops.stop();
    EXPECT_EQ(ponderState.load(), 0) << "a stop between searches hides no later ponderhit from the latch";
}

TEST_F(VeldrTest, DefaultsStayDefaultAfterApplySettings) {
    EngineSettings changed = defaultSettings;
    changed.contempt = 25;
    changed.maxDepth = 9;
    changed.weightPercent[4] = 70;
    ops.applySettings(&changed);
    EXPECT_EQ(settingsValues(settings), settingsValues(changed));

    EngineSettings out;
    // The 0x55 fill makes sure getDefaultSettings writes every one of the 26 ints.
    std::memset(&out, 0x55, sizeof out);
    ops.getDefaultSettings(&out);
    std::vector<int> expected = {0, 0, 1, 0, 0, -9999, 0, 4, 1, 1, 1, 1, 1};
    // Thirteen leading values, then twelve entries of 100 and a final 60: 26 in all.
    expected.insert(expected.end(), 12, 100);
    expected.push_back(60);
    EXPECT_EQ(settingsValues(out), expected);
}

TEST_F(VeldrTest, LimitsAndMoveNumberAreStored) {
    // The five arguments are stored in order, with no check or rescaling.
    ops.setLimits(5, 7200, 40, 3600, 20);
    EXPECT_EQ(limitType, 5);
    EXPECT_EQ(limitTime, 7200);
    EXPECT_EQ(limitMoves, 40);
    EXPECT_EQ(limitIncrement, 3600);
    EXPECT_EQ(limitPeriodMoves, 20);
    ops.setMoveNumber(41);
    EXPECT_EQ(moveNumber, 41);
}

// This binary never gives the engine a non-zero hash size, so the library's
// operations still see an uninitialised engine here.
TEST_F(VeldrTest, PositionsAndSearchesBeforeInitialisationAreRefused) {
    ponderState.store(0);
    // With no hash size given, setting a position and playing a move both return -1.
    EXPECT_EQ(ops.setPosition(nullptr), -1);
    EXPECT_EQ(ops.playMove(moveOf(0x14, 0x34), 0), -1);
    ops.clearStop();
    // A depth-3 limit is set, so any search that did run would send reports; the empty order shows
    // none did.
    ops.setLimits(0, 3, 0, 0, 0);
    ops.think(1, 1);  // returns at once: no search, and no wait for a stop
    EXPECT_TRUE(hostRecorder.order.empty());
    EXPECT_EQ(ponderState.load(), 0);
}

}  // namespace
