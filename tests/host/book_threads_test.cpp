// quit against a search that ends meanwhile: the learning list's flush on the
// UCI thread and the list updates at the end of a search on the
// engine-command thread.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "host/book.h"
#include "tests/support/process.h"

namespace {

long fileSize(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (long)info.st_size : -1;
}

TEST(BookThreads, NoLearningRecordIsWrittenAfterQuit) {
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    std::string bookPath = folder.path + "/book.bin";
    FILE* file = fopen(bookPath.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fclose(file);
    book.open(bookPath.c_str(), true);
    ASSERT_NE(book.file, nullptr);
    learningClosed = false;
    learningList.reset();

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
