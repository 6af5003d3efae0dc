// The search reports called from several searching threads at once, as a
// split root does: every line comes out whole and the best line stays one of
// the reported ones.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "host/go.h"
#include "host/reports.h"
#include "support/fake_engine.h"

namespace {

constexpr int REPORTS_PER_THREAD = 200;

Move coordinate(const char* text) {
    return moveOf(squareAt(text[1] - '1', text[0] - 'a'), squareAt(text[3] - '1', text[2] - 'a'));
}

const char* const FIRST_MOVES[4] = {"e2e4", "d2d4", "g1f3", "c2c4"};

// Each of the four workers reports 200 times: a node count, its current move, and a line-0 score
// of 10 × worker ending in e7e5. The worker index arrives cast into the thread argument pointer.
void* reportFromWorker(void* index) {
    int worker = (int)(intptr_t)index;
    Move pv[3] = {coordinate(FIRST_MOVES[worker]), coordinate("e7e5"), NO_MOVE};
    for (int i = 0; i < REPORTS_PER_THREAD; i++) {
        nodesReport((u64)(worker * 100000 + i));
        currentMoveReport(4, pv[0], 0);
        pvReport(0, 4, 10 * worker, 100, 0, pv, 0);
    }
    return nullptr;
}

TEST(ReportsFromThreads, LinesStayWholeAndTheBestLineIsOneThatWasReported) {
    HostStateGuard state;
    preparePlayTest();
    setHostPosition(nullptr);
    std::vector<std::string> lines = capturedLines([] {
        pthread_t threads[4];
        for (int i = 0; i < 4; i++) pthread_create(&threads[i], nullptr, reportFromWorker, (void*)(intptr_t)i);
        for (pthread_t thread : threads) pthread_join(thread, nullptr);
    });
    // Every iteration prints one currmove line and one score line: 4 × 200 × 2 = 1600 lines.
    ASSERT_EQ(lines.size(), 4u * REPORTS_PER_THREAD * 2);
    int scoreLines = 0;
    for (const std::string& line : lines) {
        bool currentMove = line.rfind("info currmove ", 0) == 0;
        // A score line that another thread broke or interleaved would fail one of these prefix, "
        // pv  " or " e7e5" ending checks.
        bool score = line.rfind("info score cp ", 0) == 0 && line.find(" pv  ") != std::string::npos &&
                     line.substr(line.size() - 5) == " e7e5";
        EXPECT_TRUE(currentMove || score) << line;
        scoreLines += score;
    }
    EXPECT_EQ(scoreLines, 4 * REPORTS_PER_THREAD);
    // Whichever worker reported last, the stored best move must be one of the four first moves,
    // and the second stored move must be e7e5.
    Move best = lastPv[0].load();
    bool known = false;
    for (const char* text : FIRST_MOVES) known = known || best == coordinate(text);
    EXPECT_TRUE(known);
    EXPECT_EQ(lastPv[1].load(), coordinate("e7e5"));
}

}  // namespace
