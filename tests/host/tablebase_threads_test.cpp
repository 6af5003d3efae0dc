// Tablebase probes from several searching threads, each under one mutex as
// the engine holds its engine mutex, while another thread reads the hit
// counter as the search reports do; and the whole chain from the engine
// library's search through the host's probe to a tablebase layer.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/go.h"
#include "host/options.h"
#include "host/position.h"
#include "host/tablebase.h"
#include "host/ucitodll.h"
#include "support/command_thread.h"
#include "support/fake_engine.h"
#include "support/hostlines.h"

namespace {

pthread_mutex_t engineMutexStandIn = PTHREAD_MUTEX_INITIALIZER;
std::atomic<int> inside{0};
std::atomic<int> overlaps{0};

// A layer that notices when two probes are inside it at once.
int findTable(const int*) {
    if (inside.fetch_add(1) != 0) overlaps++;
    return 1;
}
bool registered(int, int) { return true; }
u64 index(const int*, const int*, int, int) { return 0; }
const TableDescriptor TABLE = {{index, index}};
const TableDescriptor* descriptor(int) { return &TABLE; }
int probeEntry(int, int, u64) {
    inside.fetch_sub(1);
    return 0;
}
const TablebaseCode COUNTING_CODE = {findTable, registered, descriptor, probeEntry};

TEST(TablebaseThreads, ProbesUnderTheEngineMutexCountEveryHit) {
    HostStateGuard hostState;
    constexpr int THREADS = 4, PROBES = 2000;
    tablebaseCode = &COUNTING_CODE;
    tbhits = 0;
    signed char board[64];
    std::memset(board, EMPTY_CODE, sizeof board);
    board[4] = WHITE_KING;
    board[60] = BLACK_KING;
    std::atomic<bool> done{false};
    std::thread reporter([&] {
        int last = 0;
        while (!done.load()) {
            int now = tbhits.load(std::memory_order_relaxed);
            EXPECT_GE(now, last);
            last = now;
        }
    });
    std::vector<std::thread> searchers;
    for (int t = 0; t < THREADS; t++)
        searchers.emplace_back([&board] {
            for (int i = 0; i < PROBES; i++) {
                int result = 1;
                pthread_mutex_lock(&engineMutexStandIn);
                int hit = probeTablebase(board, (i & 1) ? WHITE : BLACK, 0, &result);
                pthread_mutex_unlock(&engineMutexStandIn);
                EXPECT_EQ(hit, 1);
                EXPECT_EQ(result, 0);
            }
        });
    for (std::thread& t : searchers) t.join();
    done = true;
    reporter.join();
    tablebaseCode = &ownTablebaseCode;
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(tbhits.load(), THREADS * PROBES);
}

// A layer that holds one table, king and queen against king, with an entry
// only for Black to move: Black is mated in 8 (stored value -32760). It
// counts its answers, notes the threads that probe it, and notices when two
// probes are inside it at once. With claimsAll it finds a table for any
// material and reads no entry: every probe misses.
struct KqkLayer {
    std::atomic<bool> claimsAll{false};
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> answers{0};
    std::mutex threadsLock;
    std::set<std::thread::id> threads;
};
KqkLayer kqk;

constexpr int WHITE_QUEEN_SLOT = 4;  // of the material counts

// Marks one call of the layer from entry to return, and keeps the call
// inside for a few microseconds, so that unguarded probes would meet.
struct InsideLayer {
    InsideLayer() {
        if (kqk.inside.fetch_add(1) != 0) kqk.overlaps++;
        auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
        while (std::chrono::steady_clock::now() < until) {}
    }
    ~InsideLayer() { kqk.inside.fetch_sub(1); }
};

int kqkFind(const int counts[TB_MATERIAL_COUNTS]) {
    InsideLayer mark;
    {
        std::lock_guard<std::mutex> hold(kqk.threadsLock);
        kqk.threads.insert(std::this_thread::get_id());
    }
    if (kqk.claimsAll) return 1;
    for (int i = 0; i < TB_MATERIAL_COUNTS; i++)
        if (counts[i] != (i == WHITE_QUEEN_SLOT ? 1 : 0)) return 0;
    return 1;
}
bool kqkRegistered(int, int sideIndex) {
    InsideLayer mark;
    return kqk.claimsAll || sideIndex == 1;
}
u64 kqkIndex(const int*, const int*, int, int) { return 0; }
const TableDescriptor KQK_TABLE = {{kqkIndex, kqkIndex}};
const TableDescriptor* kqkDescriptor(int) {
    InsideLayer mark;
    return &KQK_TABLE;
}
int kqkProbe(int, int, u64) {
    InsideLayer mark;
    kqk.answers++;
    return kqk.claimsAll ? TB_NO_VALUE : -32760;
}
const TablebaseCode KQK_CODE = {kqkFind, kqkRegistered, kqkDescriptor, kqkProbe};

using EngineInitFunction = void (*)(HostRecord*, EngineOps*);

// The host bound to the engine library as hostMain binds it, with a 4 MiB
// table, and the KQK layer found with its 3 men, passed on to the engine as
// the tablebase options pass tbInit's count on.
class TablebaseChain : public ::testing::Test {
protected:
    HostStateGuard hostState;
    void SetUp() override {
        kqk.claimsAll = false;
        kqk.overlaps = 0;
        kqk.answers = 0;
        kqk.threads.clear();
        preparePlayTest();
        // The library's worker threads never end, so it is never unloaded.
        static void* library = dlopen(VORN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto init = reinterpret_cast<EngineInitFunction>(dlsym(library, "EngineInit"));
        ASSERT_NE(init, nullptr);
        hostRecordFill();
        init(&hostRecord, &engineOps);
        engineOps.getDefaultSettings(&hostSettings);
        hashResize(4 << 20, 0);
        tablebaseCode = &KQK_CODE;
        hashResize(0, 3);
    }
    void TearDown() override { tablebaseCode = &ownTablebaseCode; }

    // A search of fen to depth 12 with four threads: it ends on a bestmove,
    // at least two threads probed the layer, and never two at once.
    static void searchOnFourThreads(const char* fen) {
        optionSet("Threads", "4");
        settingsApply();
        setHostPosition(fen);
        std::vector<std::string> lines = goDepth(12);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("bestmove ", 0), 0u) << lines.back();
        EXPECT_GE(kqk.threads.size(), 2u) << "only one thread probed";
        EXPECT_GT(kqk.answers.load(), 0);
        EXPECT_EQ(kqk.overlaps.load(), 0);
    }

    // "go depth n" on this thread as the engine-command thread runs it: the
    // lines written.
    static std::vector<std::string> goDepth(int depth) {
        return capturedLines([depth] {
            goPrepare();
            thinkRun(0, 0, depth, 0, 0, 0);
        });
    }
};

// The tbhits field of an info line, -1 without one.
int tbhitsOf(const std::string& line) {
    size_t at = line.find(" tbhits ");
    return at == std::string::npos ? -1 : std::stoi(line.substr(at + 8));
}

TEST_F(TablebaseChain, TheLayersAnswerReachesTheReportAsAMate) {
    settingsApply();
    setHostPosition("4k3/8/8/8/8/8/8/3QK3 w - - 0 1");
    std::vector<std::string> lines = goDepth(10);
    const std::string* mate = nullptr;
    for (const std::string& line : lines)
        if (line.find("score mate ") != std::string::npos) mate = &line;
    ASSERT_NE(mate, nullptr) << "no mate reported";
    EXPECT_GE(tbhitsOf(*mate), 1) << *mate;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("bestmove ", 0), 0u) << lines.back();
    EXPECT_EQ(kqk.overlaps.load(), 0);
}

// With four threads a split root hands its moves to workers, whose children
// and grandchildren are probed as the main thread's are: under the engine
// mutex, one at a time, every answer counted once. Black moves first, so that
// most probes come from below the root's moves.
TEST_F(TablebaseChain, WorkersAtASplitRootProbeOneAtATimeAndEveryHitIsCounted) {
    searchOnFourThreads("4k3/8/8/8/8/8/8/3QK3 b - - 0 1");
    EXPECT_EQ(tbhits.load(), kqk.answers.load());
}

// Tables claimed for every material, 32 men, so that every move of a
// middlegame-sized search far enough from the leaves probes: none meets another inside
// the layer, and every probe misses.
TEST_F(TablebaseChain, ProbesOfEveryNodeFromFourThreadsNeverMeet) {
    kqk.claimsAll = true;
    hashResize(0, 32);
    searchOnFourThreads("2r3k1/5ppp/8/8/8/8/5PPP/2R3K1 w - - 0 1");
    EXPECT_EQ(tbhits.load(), 0);
}

// Each setoption of a tablebase option hands the layer a new cache buffer; the
// one it replaces is freed, so the address sanitizer's leak check at the end
// of the process finds none of them.
TEST(TablebaseOptions, RepeatedCacheSizesLeaveNoBufferBehind) {
    HostStateGuard state;
    ASSERT_TRUE(ensureCommandThread());
    for (int i = 0; i < 50; i++) executeLine("setoption name NalimovCache value 8");
}

}  // namespace
