// The built engine library, loaded the way the host loads it: found by its
// path, bound through EngineInit alone, searching with its own instance of
// the engine while this program's own instance stays untouched.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/control/settings.h"
#include "engine/position/gamerecord.h"
#include "engine/position/position.h"
#include "support/fixtures.h"
#include "support/hostrecorder.h"

namespace {

using EngineInitFunction = void (*)(HostRecord*, EngineOps*);

// The library's worker threads never end, so it is never unloaded.
void* engineLibrary() {
    static void* library = dlopen(VORN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    return library;
}

TEST(LibraryTest, ExportsOnlyEngineInit) {
    void* library = engineLibrary();
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(dlsym(library, "EngineInit"), nullptr);
    for (const char* hidden : {"rootNode", "mainBoard", "settings", "stopFlag", "hashTable", "gameRecord"})
        EXPECT_EQ(dlsym(library, hidden), nullptr) << hidden;
}

TEST(LibraryTest, SearchesWithAnInstanceOfItsOwn) {
    EngineStateGuard guard;
    void* library = engineLibrary();
    ASSERT_NE(library, nullptr) << dlerror();
    auto init = reinterpret_cast<EngineInitFunction>(dlsym(library, "EngineInit"));
    ASSERT_NE(init, nullptr);

    resetHostRecorder();
    HostRecord host = recordingHost();
    EngineOps ops = {};
    init(&host, &ops);
    EXPECT_EQ(ops.setHashSize(1 << 20, 0), 1u << 20);
    EngineSettings librarySettings;
    ops.getDefaultSettings(&librarySettings);
    librarySettings.maxDepth = 9;
    librarySettings.contempt = 30;
    ops.applySettings(&librarySettings);
    ASSERT_EQ(ops.setPosition("6k1/5ppp/8/8/8/8/5PPP/R5K1 w - -"), 0);

    // This program's own engine, changed between the library's set-up and its
    // search: another position and a depth cap of 2.
    const char* ownFen = "4k3/8/8/8/8/8/4P3/4K3 w - -";
    setupFen(ownFen);
    u64 ownKey = rootNode.hashKey;
    std::string ownText = gameRecord.text;
    size_t ownMoves = pickerMoves(rootNode, true).size();
    settings.maxDepth = 2;
    int ownContempt = settings.contempt;

    ops.setLimits(0, 4, 0, 0, 0);
    ops.clearStop();
    ops.think(1, 0);

    // Nothing of it reached this program's engine.
    EXPECT_EQ(rootNode.hashKey, ownKey);
    EXPECT_EQ(std::string(gameRecord.text), ownText);
    EXPECT_EQ(settings.maxDepth, 2);
    EXPECT_EQ(settings.contempt, ownContempt);
    EXPECT_EQ(pickerMoves(rootNode, true).size(), ownMoves) << "own root still " << ownFen;

    // The library searched its own position at depth 4: its cap is 9, not this program's 2.
    ASSERT_FALSE(hostRecorder.pvs.empty());
    const PvReportRecord& last = hostRecorder.pvs.back();
    EXPECT_EQ(last.depth, 4);
    EXPECT_EQ(last.score, 9997);
    ASSERT_FALSE(last.pv.empty());
    EXPECT_EQ(last.pv[0], moveOf(0x00, 0x70));
    EXPECT_FALSE(hostRecorder.nodes.empty());
    EXPECT_GT(hostRecorder.nodes.back(), 0u);
}

}  // namespace
