// A fake engine for the host's play tests, and the host build readied for them.
#include "support/fake_engine.h"

#include <gtest/gtest.h>

#include <sstream>

#include "engine/control/init.h"
#include "engine/position/board.h"
#include "engine/position/position.h"
#include "engine/search/hashtable.h"
#include "host/go.h"
#include "host/options.h"
#include "host/position.h"
#include "host/reports.h"
#include "host/ucitodll.h"
#include "support/process.h"

FakeEngine fakeEngine;

static void fakeApplySettings(const EngineSettings*) {}
static void fakeGetDefaultSettings(EngineSettings*) {}
static void fakeNewGame() {}
static u32 fakeSetHashSize(u32 bytes, int) { return bytes; }
static void fakeFreeHash() {}
// Each position is recorded even when rejectPositions makes the call fail with -1.
static int fakeSetPosition(const char* fen) {
    fakeEngine.positions.push_back(fen);
    return fakeEngine.rejectPositions ? -1 : 0;
}
static int fakePlayMove(Move move, int) {
    fakeEngine.playedMoves.push_back(move);
    return 0;
}
static void fakeSetLimits(int type, int time, int moves, int increment, int periodMoves) {
    fakeEngine.limits = {type, time, moves, increment, periodMoves};
}
static void fakeSetMoveNumber(int) {}
static void fakeClearStop() { fakeEngine.clearStopCalls++; }
// The test's search callback runs inside this call, on the calling thread, before think returns.
static void fakeThink(int multiPv, int mode) {
    fakeEngine.thinkCalls++;
    fakeEngine.thinkMultiPv = multiPv;
    fakeEngine.thinkMode = mode;
    if (fakeEngine.search) fakeEngine.search();
}
static void fakePonderHit() {}
static int fakeStop() {
    fakeEngine.stopCalls++;
    return 0;
}
static void fakeTimerExpired() {
    fakeEngine.timerExpiredCalls++;
    if (fakeEngine.onTimerExpired) fakeEngine.onTimerExpired();
}

// All recorded calls are cleared so nothing from one test shows in the next.
void installFakeEngine() {
    fakeEngine.positions.clear();
    fakeEngine.rejectPositions = false;
    fakeEngine.playedMoves.clear();
    fakeEngine.limits.clear();
    fakeEngine.thinkCalls = 0;
    fakeEngine.thinkMultiPv = fakeEngine.thinkMode = -1;
    fakeEngine.clearStopCalls = 0;
    fakeEngine.stopCalls = 0;
    fakeEngine.timerExpiredCalls = 0;
    fakeEngine.search = nullptr;
    fakeEngine.onTimerExpired = nullptr;
    // Slots are filled by position and must follow the field order of EngineOps; the ninth slot is
    // left null.
    engineOps = EngineOps{fakeApplySettings, fakeGetDefaultSettings,
                          fakeNewGame,       fakeSetHashSize,
                          fakeFreeHash,      fakeSetPosition,
                          fakePlayMove,      fakeSetLimits,
                          nullptr,           fakeSetMoveNumber,
                          fakeClearStop,     fakeThink,
                          fakePonderHit,     fakeStop,
                          fakeTimerExpired};
}

// initEngine runs once per process; the hash table is allocated again if an earlier test freed it.
void preparePlayTest() {
    static bool engineReady = false;
    if (!engineReady) {
        initEngine(1 << 20);
        engineReady = true;
    }
    if (hashTable.entries == nullptr) hashTable.allocate(1 << 20);
    optionsReset();
    optionSet("OwnBook", "false");
    hostSettings.contempt = 0;
    multiPvCount.store(1);
    installFakeEngine();
}

void setHostPosition(const char* fen) {
    // A null fen means the start position; a rejected position fails the test but lets it go on.
    const char* text = fen ? fen : START_FEN;
    if (!applyFen(text)) ADD_FAILURE() << "position rejected: " << text;
}

// Output written during body is split into lines without their newlines, and a final line with no
// newline is kept.
std::vector<std::string> capturedLines(const std::function<void()>& body) {
    outputCaptureBegin();
    body();
    std::string text = outputCaptureEnd();
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) lines.push_back(line);
    return lines;
}

std::string rootMoveText(Move move) {
    char text[8];
    moveToText(text, move, (char)pieceLetterAt(rootNode.pg, moveFrom(move)));
    return text;
}

// Works on a copy of rootNode so that generating moves does not move rootNode's own move loop.
std::vector<std::string> rootMoveTexts() {
    Position node(rootNode.pg);
    node.copyState(rootNode);
    std::vector<Move> generated;
    node.resetMoveLoop();
    Move move;
    while (moveFrom(*node.nextMove(&move)) != NO_SQUARE) generated.push_back(move);
    std::vector<std::string> texts;
    for (Move candidate : generated)
        if (isLegalMove(node, candidate)) texts.push_back(rootMoveText(candidate));
    return texts;
}
