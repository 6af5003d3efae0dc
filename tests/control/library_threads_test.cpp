// The built engine library, loaded the way the host loads it: found by its
// path, bound through EngineInit alone, searching with its own instance of
// the engine while this program's own instance stays untouched.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/control/settings.h"
#include "engine/control/workers.h"
#include "engine/search/hashtable.h"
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

// The library's EngineInit; null when the library or the entry is missing.
EngineInitFunction libraryEngineInit() {
    void* library = engineLibrary();
    return library ? reinterpret_cast<EngineInitFunction>(dlsym(library, "EngineInit")) : nullptr;
}

TEST(LibraryTest, ExportsOnlyEngineInit) {
    void* library = engineLibrary();
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(dlsym(library, "EngineInit"), nullptr);
    for (const char* hidden : {"rootNode", "mainBoard", "settings", "stopFlag", "hashTable", "gameRecord"})
        EXPECT_EQ(dlsym(library, hidden), nullptr) << hidden;
}

// The defined symbols of the library file's dynamic symbol table, and whether
// it has a version definition section (any versioned symbol needs one).
struct DynamicSymbols {
    std::vector<std::string> defined;
    bool versionDefinitions = false;
    std::string fault;  // why the file could not be read as an ELF object of this build's class
};

DynamicSymbols readDynamicSymbols(const char* path) {
    DynamicSymbols out;
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The library is read with the types of the build's own class (ElfW).
    const int ownClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    if (bytes.size() < sizeof(ElfW(Ehdr)) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
        bytes[EI_CLASS] != ownClass) {
        out.fault = "not an ELF file of this build's class";
        return out;
    }
    auto header = reinterpret_cast<const ElfW(Ehdr)*>(bytes.data());
    if (header->e_shoff + (u64)header->e_shnum * sizeof(ElfW(Shdr)) > bytes.size()) {
        out.fault = "section headers outside the file";
        return out;
    }
    auto sections = reinterpret_cast<const ElfW(Shdr)*>(bytes.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; i++) {
        if (sections[i].sh_type == SHT_GNU_verdef) out.versionDefinitions = true;
        if (sections[i].sh_type != SHT_DYNSYM) continue;
        const ElfW(Shdr)& names = sections[sections[i].sh_link];
        auto symbols = reinterpret_cast<const ElfW(Sym)*>(bytes.data() + sections[i].sh_offset);
        size_t count = sections[i].sh_size / sizeof(ElfW(Sym));
        for (size_t k = 1; k < count; k++)
            if (symbols[k].st_shndx != SHN_UNDEF)
                out.defined.push_back(bytes.data() + names.sh_offset + symbols[k].st_name);
    }
    return out;
}

TEST(LibraryTest, EngineInitIsTheOnlyDefinedDynamicSymbol) {
    DynamicSymbols symbols = readDynamicSymbols(VORN_LIBRARY_PATH);
    ASSERT_EQ(symbols.fault, "");
    EXPECT_EQ(symbols.defined, std::vector<std::string>{"EngineInit"});
    EXPECT_FALSE(symbols.versionDefinitions) << "no symbol of the library carries a version";
}

// A search of the library with four threads, ended by its stop, touches
// neither this program's table, flags and main board nor its worker pool.
TEST(LibraryTest, AThreadedSearchAndItsStopLeaveTheProgramsEngineAlone) {
    EngineStateGuard guard;
    EngineInitFunction init = libraryEngineInit();
    ASSERT_NE(init, nullptr) << dlerror();

    HashEntry* ownEntries = hashTable.entries;
    u64 ownEntryCount = entryCount;
    i8 ownGeneration = hashTable.generation;
    stopFlag.store(5);
    mainBoard.nodeCount.store(12345);
    int ownPoolStarted = poolStarted;

    resetHostRecorder();
    HostRecord host = recordingHost();
    EngineOps ops = {};
    init(&host, &ops);
    EngineSettings librarySettings;
    ops.getDefaultSettings(&librarySettings);
    librarySettings.threads = 4;
    ops.applySettings(&librarySettings);
    ASSERT_EQ(ops.setHashSize(1 << 20, 0), 1u << 20);
    ASSERT_EQ(ops.setPosition(nullptr), 0);
    ops.setLimits(1, 0, 0, 0, 0);
    ops.clearStop();
    std::thread searcher([&ops] { ops.think(1, 1); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto reported = [] {
        std::lock_guard<std::mutex> hold(hostRecorder.lock);
        return !hostRecorder.pvs.empty();
    };
    while (!reported() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ops.stop();
    searcher.join();

    EXPECT_TRUE(reported()) << "the library searched";
    EXPECT_EQ(hashTable.entries, ownEntries);
    EXPECT_EQ(entryCount, ownEntryCount);
    EXPECT_EQ(hashTable.generation, ownGeneration);
    EXPECT_EQ(stopFlag.load(), 5);
    EXPECT_EQ(mainBoard.nodeCount.load(), 12345u);
    EXPECT_EQ(poolStarted, ownPoolStarted) << "the program never started its pool";
}

TEST(LibraryTest, SearchesWithAnInstanceOfItsOwn) {
    EngineStateGuard guard;
    EngineInitFunction init = libraryEngineInit();
    ASSERT_NE(init, nullptr) << dlerror();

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
