// quit against a search that ends meanwhile: the learning list's flush on the
// UCI thread and the list updates at the end of a search on the
// engine-command thread; the learning write of the program itself, with and
// without room for it under a file-size limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/book.h"
#include "host/go.h"
#include "host/mailbox.h"
#include "host/reports.h"
#include "host/ucitodll.h"
#include "tests/support/bookfiles.h"
#include "tests/support/command_thread.h"
#include "tests/support/fake_engine.h"
#include "tests/support/hostlines.h"
#include "tests/support/hoststate.h"
#include "tests/support/process.h"

namespace {

constexpr u64 START_KEY = 0x8A728BF864136298ull;
constexpr Move E2E3 = moveOf(0x14, 0x24);
constexpr Move E2E4 = moveOf(0x14, 0x34);
constexpr Move E7E5 = moveOf(0x64, 0x44);

long fileSize(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (long)info.st_size : -1;
}

// An empty book with learning on, in folder, and an empty learning list.
void openLearningBook(const TemporaryFolder& folder) {
    std::string bookPath = folder.path + "/book.bin";
    writeFile(bookPath, {});
    book.open(bookPath.c_str(), true);
    ASSERT_NE(book.file, nullptr);
    learningClosed = false;
    learningList.reset();
}

// The host build at the start position with the fake engine, an empty
// learning book in folder, and e2e4 on the list as White's book move.
void startWithABookMove(const TemporaryFolder& folder) {
    preparePlayTest();
    setHostPosition(nullptr);
    openLearningBook(folder);
    learningAddBookMove(WHITE, START_KEY, E2E4);
}

// quit while an infinite search runs whose score wins the game: quit stops
// it, and its bestmove and learning record are written before quit returns,
// whether the search had its best move before the stop or finds it after.
TEST(BookThreads, QuitLetsTheSearchWriteItsLearningRecord) {
    HostStateGuard state;
    ASSERT_TRUE(ensureCommandThread());
    for (bool movedBeforeQuit : {true, false}) {
        SCOPED_TRACE(movedBeforeQuit ? "best move before quit" : "best move after quit");
        TemporaryFolder folder;
        startWithABookMove(folder);
        std::atomic<bool> searching{false};
        fakeEngine.search = [&] {
            Move pv[3] = {E2E4, E7E5, NO_MOVE};
            if (movedBeforeQuit) pvReport(0, 5, 400, 10, 0, pv, 0);
            searching = true;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (fakeEngine.stopCalls.load() == 0 && std::chrono::steady_clock::now() < deadline) {
                if (pendingStop.load()) pvReport(0, 5, 400, 10, 0, pv, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        outputCaptureBegin();
        Tokens go("go infinite");
        cmdGo(go.text, go.tokens, go.count);
        auto searchDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!searching.load() && std::chrono::steady_clock::now() < searchDeadline) std::this_thread::yield();
        Tokens quit("quit");
        u8 result = cmdQuit(quit.text, quit.tokens, quit.count);
        std::vector<u8> learnt = readFile(book.learningFileName);
        commandIdleHold();
        commandIdleRelease();
        std::string output = outputCaptureEnd();

        EXPECT_TRUE(searching.load()) << "the search did not start";
        EXPECT_EQ(result, 0);
        EXPECT_EQ(learnt, learningRecord(START_KEY, E2E4, 1));
        EXPECT_NE(output.find("bestmove e2e4 ponder e7e5\n"), std::string::npos) << output;
        book.open(nullptr, false);
        learningClosed = false;
    }
}

// Our standard output led into a pipe while it lives: a line written to it
// waits while the pipe is full and goes out once the pipe is read.
struct OutputPipe {
    int readFd = -1;
    int writeFd = -1;
    int savedStdout = -1;

    OutputPipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        readFd = ends[0];
        writeFd = ends[1];
        std::fflush(stdout);
        savedStdout = dup(STDOUT_FILENO);
        dup2(writeFd, STDOUT_FILENO);
    }
    ~OutputPipe() {
        if (savedStdout >= 0) {
            dup2(savedStdout, STDOUT_FILENO);
            close(savedStdout);
        }
        close(readFd);
        close(writeFd);
    }
    // Fills the pipe with dots: the next line written waits for a read.
    void fill() {
        int flags = fcntl(writeFd, F_GETFL);
        fcntl(writeFd, F_SETFL, flags | O_NONBLOCK);
        char dots[4096];
        std::memset(dots, '.', sizeof dots);
        for (size_t size : {sizeof dots, (size_t)1})
            while (write(writeFd, dots, size) > 0) {
            }
        fcntl(writeFd, F_SETFL, flags);
    }
    // What the pipe holds, read up to the first newline after text, or up to
    // the deadline.
    std::string readThrough(const std::string& wanted, int timeoutMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string text;
        for (;;) {
            size_t at = text.find(wanted);
            if (at != std::string::npos && text.find('\n', at) != std::string::npos) return text;
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd watch = {readFd, POLLIN, 0};
            if (left.count() <= 0 || poll(&watch, 1, (int)left.count()) <= 0) return text;
            char buffer[4096];
            ssize_t got = read(readFd, buffer, sizeof buffer);
            if (got <= 0) return text;
            text.append(buffer, (size_t)got);
        }
    }
};

// Whether thread tid of this process sleeps in a wait, as /proc shows it;
// false when that cannot be read.
bool threadSleeps(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t nameEnd = text.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < text.size() && text[nameEnd + 2] == 'S';
}

// Our standard input at its end while it lives, as when the interface
// closes the program's input.
struct EndedInput {
    int savedStdin = -1;

    EndedInput() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        close(ends[1]);
        savedStdin = dup(STDIN_FILENO);
        dup2(ends[0], STDIN_FILENO);
        close(ends[0]);
        std::clearerr(stdin);
    }
    ~EndedInput() {
        if (savedStdin < 0) return;
        dup2(savedStdin, STDIN_FILENO);
        close(savedStdin);
        std::clearerr(stdin);
    }
};

// The two ways an interface ends the program: quit, or the end of its input,
// which the read loop meets.
u8 endByQuit() {
    Tokens quit("quit");
    return cmdQuit(quit.text, quit.tokens, quit.count);
}

// The program ends once the read loop returns: from then on nothing more is
// written, which closing the learning list stands in for here.
u8 endByEndOfInput() {
    EndedInput input;
    if (input.savedStdin < 0) return 2;
    uciReadLoop();
    pthread_mutex_lock(&learningLock);
    learningClosed = true;
    pthread_mutex_unlock(&learningLock);
    return 0;
}

// The program ends the moment a won search has written bestmove, before the
// engine-command thread has updated the learning list: the thread is held in
// the bestmove write (standard output is a full pipe) until the ending has
// stopped the search and sleeps waiting for its end, or has returned. Only
// then is the pipe read, so an ending that did not wait closes the list
// first, every time.
TEST(BookThreads, AnEndRightAfterBestmoveKeepsTheLearningRecord) {
    if (const char* unreadable = procUnreadable()) GTEST_SKIP() << unreadable;
    HostStateGuard state;
    ASSERT_TRUE(ensureCommandThread());
    struct Case {
        const char* name;
        u8 (*end)();
    };
    const Case cases[] = {{"quit", endByQuit}, {"end of input", endByEndOfInput}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        startWithABookMove(folder);

        std::atomic<bool> searched{false};
        std::atomic<bool> endReturned{false};
        std::string written;
        u8 result;
        {
            OutputPipe output;
            fakeEngine.search = [&] {
                Move pv[3] = {E2E4, E7E5, NO_MOVE};
                pvReport(0, 5, 400, 10, 0, pv, 0);
                output.fill();
                searched = true;
            };
            Tokens go("go depth 5");
            cmdGo(go.text, go.tokens, go.count);
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!searched.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();

            const pid_t endingThread = gettid();
            std::thread reader([&] {
                auto waitDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!endReturned.load() && !(fakeEngine.stopCalls.load() > 0 && threadSleeps(endingThread)) &&
                       std::chrono::steady_clock::now() < waitDeadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                written = output.readThrough("bestmove", 20000);
            });
            result = c.end();
            endReturned = true;
            reader.join();
        }
        commandIdleHold();
        commandIdleRelease();

        EXPECT_TRUE(searched.load()) << "the search did not run";
        EXPECT_EQ(result, 0);
        EXPECT_NE(written.find(".bestmove e2e4 ponder e7e5\n"), std::string::npos)
            << written.substr(written.rfind('.') + 1);
        EXPECT_EQ(readFile(book.learningFileName), learningRecord(START_KEY, E2E4, 1));
        book.open(nullptr, false);
        learningClosed = false;
    }
}

#ifdef VELDOR_ENGINE_LIBRARY
// The program itself, with a book that answers the start position with e2e3
// and a learning file of 62 records: a won search after the book move appends
// its record. Under a file-size limit that leaves room for half a record, the
// write fails part-way and is cut back; the program goes on, answers isready
// and ends with quit as usual, and the file keeps only whole records.
TEST(BookThreads, ALearningWritePastAFileSizeLimitIsCutBack) {
    struct Case {
        rlim_t fileSizeBytes;  // 0: no limit
        bool recordFits;
    };
    const Case cases[] = {{0, true}, {62 * LEARNING_RECORD_BYTES + 8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("file-size limit " + std::to_string(c.fileSizeBytes));
        TemporaryFolder folder;
        writeFile(folder.path + "/book.bin", bookRecord(START_KEY, E2E3, 1000));
        std::vector<u8> learnt;
        for (u64 i = 0; i < 62; i++) {
            std::vector<u8> record = learningRecord(0x1111111111111111ull + i, 0, 0);
            learnt.insert(learnt.end(), record.begin(), record.end());
        }
        writeFile(folder.path + "/book.bin.lrn", learnt);

        ChildLimits limits;
        limits.fileSizeBytes = c.fileSizeBytes;
        ChildProcess child;
        ASSERT_TRUE(processStart(&child, VELDOR_PROGRAM_PATH, folder.path, nullptr, "", &limits));
        processWriteLine(&child,
                         "setoption name Book_file value book.bin\nsetoption name Threads value 1\nisready\n"
                         "position startpos\ngo depth 3");
        std::vector<std::string> lines = processReadUntil(&child, "bestmove", 20000);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "bestmove e2e3");
        processWriteLine(&child, "position startpos moves e2e3 e7e5 d1h5 d8g5\ngo depth 6");
        lines = processReadUntil(&child, "bestmove", 30000);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("bestmove h5g5", 0), 0u) << lines.back();
        processWriteLine(&child, "isready");
        lines = processReadUntil(&child, "readyok", 20000);
        EXPECT_TRUE(!lines.empty() && lines.back() == "readyok") << "no readyok after the learning write";
        processWriteLine(&child, "quit");
        EXPECT_EQ(processWait(&child, 10000), 1);
        if (c.recordFits) {
            std::vector<u8> record = learningRecord(START_KEY, E2E3, 1);
            learnt.insert(learnt.end(), record.begin(), record.end());
        }
        EXPECT_EQ(readFile(folder.path + "/book.bin.lrn"), learnt);
    }
}
#endif

TEST(BookThreads, NoLearningRecordIsWrittenAfterQuit) {
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    openLearningBook(folder);

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread engineCommands([&] {
        for (u64 i = 0; !stop.load(); i++) {
            learningAddBookMove(WHITE, i, moveOf(0x14, 0x34));
            learningAfterSearch(i % 3 == 0 ? 0 : 400);
            rounds++;
        }
    });
    while (rounds.load() < 200) std::this_thread::yield();
    char line[] = "quit";
    char* tokens[] = {line};
    EXPECT_EQ(cmdQuit(line, tokens, 1), 0);
    long sizeAtQuit = fileSize(book.learningFileName);
    int roundsAtQuit = rounds.load();
    while (rounds.load() < roundsAtQuit + 200) std::this_thread::yield();
    stop = true;
    engineCommands.join();

    EXPECT_GT(sizeAtQuit, 0);
    EXPECT_EQ(sizeAtQuit % LEARNING_RECORD_BYTES, 0);
    EXPECT_EQ(fileSize(book.learningFileName), sizeAtQuit);
    book.open(nullptr, false);
    learningClosed = false;
}

}  // namespace
