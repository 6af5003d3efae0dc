// The read loop's line handling: splitting, cutting, the command table's
// lookup and token limits, and the output writer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/output.h"
#include "host/platform.h"
#include "host/ucitodll.h"
#include "support/hostlines.h"
#include "support/process.h"

namespace {

struct TokenizeCase {
    const char* text;
    std::vector<std::string> tokens;
};

TEST(Tokenize, SplitsAtSpacesOnly) {
    // Only spaces separate tokens: a tab or carriage return stays inside its token, and runs of
    // spaces, leading or trailing, give no empty tokens.
    const TokenizeCase cases[] = {
        {"", {}},
        {"     ", {}},
        {"uci", {"uci"}},
        {"  go   depth  3  ", {"go", "depth", "3"}},
        {"go\tinfinite", {"go\tinfinite"}},
        {"setoption name Book_file value my book.bin", {"setoption", "name", "Book_file", "value", "my", "book.bin"}},
        {"a\rb c", {"a\rb", "c"}},
    };
    for (const TokenizeCase& c : cases) {
        // tokenize must end each token inside the text it is given, since each token compares
        // equal to a piece of the line, so every case is copied into a writable buffer; each case
        // fits in 128 bytes.
        char text[128];
        std::strcpy(text, c.text);
        char* tokens[MAX_TOKENS];
        int count = tokenize(text, tokens);
        ASSERT_EQ(count, (int)c.tokens.size()) << '"' << c.text << '"';
        for (int i = 0; i < count; i++) EXPECT_EQ(tokens[i], c.tokens[i]) << '"' << c.text << '"';
    }
}

TEST(Tokenize, CountsTokensBeyondTheArrayWithoutStoringThem) {
    char text[] = "a b c d e";
    char* tokens[4] = {nullptr, nullptr, nullptr, nullptr};
    // With room for 3, all five tokens are still counted but only three are stored, and tokens[3]
    // stays null.
    EXPECT_EQ(tokenize(text, tokens, 3), 5);
    EXPECT_STREQ(tokens[2], "c");
    EXPECT_EQ(tokens[3], nullptr);
}

// The returned length runs up to the first newline, which is replaced by the end of the string; a
// carriage return is kept, so "go\r" gives 3.
TEST(CutAtNewline, EndsTheTextAtItsFirstNewline) {
    struct Case {
        const char* text;
        const char* cut;
        int length;
    };
    const Case cases[] = {
        {"isready\n", "isready", 7}, {"isready", "isready", 7}, {"a\nb\n", "a", 1}, {"\n", "", 0}, {"", "", 0},
        {"go\r", "go\r", 3},
    };
    for (const Case& c : cases) {
        char text[32];
        std::strcpy(text, c.text);
        EXPECT_EQ(cutAtNewline(text), c.length);
        EXPECT_STREQ(text, c.cut);
    }
}

// Every one of these lines leaves the loop going (result 1), and the raw line is echoed with its
// spaces as given, without its trailing newline.
TEST(CommandTable, AnswersLinesThatNoHandlerTakes) {
    struct Case {
        const char* line;
        const char* output;
    };
    const Case cases[] = {
        {"isready extra", "info string Error (too many parameters): isready extra\n"},
        {"UCI", "info string Error (Unknown command): UCI\n"},
        {"debug on", ""},
        {"debug", ""},
        {"debug a b c", ""},
        {"setoption name", "info string Error (too few parameters): setoption name\n"},
        {"", ""},
        {"      ", ""},
        {"\n", ""},
        {"go\tinfinite", "info string Error (Unknown command): go?infinite\n"},
        {"  uci   now  ", "info string Error (too many parameters):   uci   now  \n"},
        {"position", "info string Error (too few parameters): position\n"},
        {"ponderhit x\n", "info string Error (too many parameters): ponderhit x\n"},
        {"stopp", "info string Error (Unknown command): stopp\n"},
    };
    for (const Case& c : cases) {
        // Starting at 0 shows that executeLine wrote the 1 itself.
        u8 result = 0;
        EXPECT_EQ(executeLine(c.line, &result), c.output) << '"' << c.line << '"';
        EXPECT_EQ(result, 1) << '"' << c.line << '"';
    }
}

TEST(CommandTable, RefusesMoreTokensThanTheArrayHolds) {
    std::string line = "go";
    // MAX_TOKENS copies of " x" after "go" make one token more than the array holds.
    for (int i = 0; i < MAX_TOKENS; i++) line += " x";
    std::string error = "info string Error (too many parameters): " + line;
    // The echoed error is cut so that it and its newline fill at most OUTPUT_LINE_SIZE bytes.
    EXPECT_EQ(executeLine(line), error.substr(0, OUTPUT_LINE_SIZE - 1) + "\n");
}

// Lines read through a buffer of 8 bytes: 7 characters fit, a longer line is
// read to its end and dropped, and the next line is read whole.
TEST(ReadLoop, ALineLongerThanTheBufferIsDroppedWhole) {
    struct Case {
        const char* input;
        std::vector<std::string> lines;  // each line read, a dropped one as "long:" and its start
    };
    // A line of exactly 7 characters fills the buffer and loses its newline ("isready" then
    // "stop\n"), while a shorter one keeps it; "12345678" overflows, so its first 7 characters
    // come back marked long and the rest is dropped.
    const Case cases[] = {
        {"stop\n", {"stop\n"}},
        {"isready", {"isready"}},
        {"isready\nstop\n", {"isready", "stop\n"}},
        {"isready bogus", {"long:isready"}},
        {"12345678\nstop\n", {"long:1234567", "stop\n"}},
        {"isready bogus\nstop", {"long:isready", "stop"}},
        {"123456\r\nstop\n", {"123456", "stop\n"}},
    };
    for (const Case& c : cases) {
        std::string text = c.input;
        // fmemopen lets readInputLine read the case from memory as from any stream.
        std::FILE* input = fmemopen(text.data(), text.size(), "r");
        ASSERT_NE(input, nullptr);
        std::vector<std::string> lines;
        char line[8];
        bool tooLong;
        while (readInputLine(line, sizeof line, input, &tooLong))
            lines.push_back((tooLong ? "long:" : "") + std::string(line));
        std::fclose(input);
        EXPECT_EQ(lines, c.lines) << c.input;
    }
}

// Without the lowercase keywords "name" and "value" in that order, setoption prints nothing and
// sets result to 0, unlike a bare "setoption name", which is answered as too few parameters;
// result starts at 1 so the change shows.
TEST(CommandTable, SetoptionWithoutItsKeywordsEndsTheLoop) {
    const char* lines[] = {"setoption name Hash", "setoption NAME Hash value 64", "setoption name Hash VALUE 64",
                           "setoption Hash value 64 name"};
    for (const char* line : lines) {
        u8 result = 1;
        EXPECT_EQ(executeLine(line, &result), "") << line;
        EXPECT_EQ(result, 0) << line;
    }
}

TEST(CommandTable, FindsExactNamesInTableOrder) {
    // Lookup is exact and case-sensitive, with no prefix match; ponderhit sits at index 9, and the
    // entry at index 10 with a null name ends the table.
    EXPECT_EQ(findCommand(uciCommands, "uci"), &uciCommands[0]);
    EXPECT_EQ(findCommand(uciCommands, "ponderhit"), &uciCommands[9]);
    EXPECT_EQ(findCommand(uciCommands, "Uci"), nullptr);
    EXPECT_EQ(findCommand(uciCommands, "uc"), nullptr);
    EXPECT_EQ(uciCommands[10].name, nullptr);
}

TEST(UciSend, WritesOneFlushedLinePerCall) {
    // Between begin and end, everything written is collected; each call adds exactly one newline,
    // and %lld carries a count beyond 32 bits.
    outputCaptureBegin();
    uciSend("readyok");
    uciSend("info depth %d nodes %lld", 3, 1234567890123LL);
    uciError("Unknown command", "xyz");
    std::string output = outputCaptureEnd();
    EXPECT_EQ(output, "readyok\ninfo depth 3 nodes 1234567890123\ninfo string Error (Unknown command): xyz\n");
}

// Control bytes of an echoed text cannot break, colour or forge a line;
// bytes from 128 up (UTF-8 texts) are written as they are.
TEST(UciSend, WritesControlBytesOfAnEchoedTextAsQuestionMarks) {
    struct Case {
        std::string line;
        std::string output;
    };
    const Case cases[] = {
        {"is\rready", "info string Error (Unknown command): is?ready\n"},
        {"\x1b[31mbestmove", "info string Error (Unknown command): ?[31mbestmove\n"},
        {"\x01\x1f\x7f~", "info string Error (Unknown command): ???~\n"},
        {"\xc3\xa9t\xc3\xa9", "info string Error (Unknown command): \xc3\xa9t\xc3\xa9\n"},
        {"isready \x07", "info string Error (too many parameters): isready ?\n"},
    };
    // Bytes below 32 and byte 127 become '?', while bytes from 128 up pass unchanged, so
    // "\xc3\xa9t\xc3\xa9" is echoed as given.
    for (const Case& c : cases) EXPECT_EQ(executeLine(c.line), c.output) << c.line;

    outputCaptureBegin();
    // The same replacement applies to text formatted into uciSend, so a newline or tab in an
    // argument cannot start a new line.
    uciSend("info string %s", "one\ntwo\tthree");
    std::string output = outputCaptureEnd();
    EXPECT_EQ(output, "info string one?two?three\n");
}

TEST(UciSend, CutsALongLineToTheBuffer) {
    std::string detail(5000, 'x');
    outputCaptureBegin();
    // A 5000-byte detail overflows the buffer: the output is cut to exactly OUTPUT_LINE_SIZE
    // bytes, still ending in a newline, and keeps its 37-byte prefix.
    uciError("Unknown command", detail.c_str());
    std::string output = outputCaptureEnd();
    ASSERT_EQ(output.size(), (size_t)OUTPUT_LINE_SIZE);
    EXPECT_EQ(output.back(), '\n');
    EXPECT_EQ(output.compare(0, 37, "info string Error (Unknown command): "), 0);
}

TEST(AssertFailed, WritesTheLineAndAnEmptyOneThenEndsWithOne) {
    TemporaryFolder folder;
    std::string path = folder.path + "/out.txt";
    // EXPECT_EXIT runs the block in a child process; its stdout goes to a file so that this
    // process can read what assertFailed wrote before exiting with 1.
    EXPECT_EXIT(
        {
            std::freopen(path.c_str(), "w", stdout);
            assertFailed("go.cpp", 42);
        },
        testing::ExitedWithCode(1), "");
    std::FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char text[128] = {};
    size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    EXPECT_EQ(std::string(text, got), "info string Assert Failed: go.cpp+42\n\n");
}

TEST(ProcessorCount, CountsTheLowFortyBitsOfTheMask) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (int cpu : {0, 1, 3, 39, 40, 63, 100}) CPU_SET(cpu, &mask);
    // Of bits 0, 1, 3, 39, 40, 63 and 100, only the first four lie below bit 40, and only 0, 1 and
    // 3 lie below bit 32.
    EXPECT_EQ(countMaskProcessors(&mask, 40), 4);
    EXPECT_EQ(countMaskProcessors(&mask, 32), 3);
    CPU_ZERO(&mask);
    EXPECT_EQ(countMaskProcessors(&mask, 40), 0);
    // Any process running this test may use at least one processor.
    EXPECT_GE(affinityProcessorCount(), 1);
}

}  // namespace
