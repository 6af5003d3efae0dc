// The option table and its listing, value reading, setoption's parsing and
// effects before the engine starts, the settings handed to the engine and the
// table sizing probe.
#include "host/options.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "engine/control/init.h"
#include "engine/control/settings.h"
#include "host/position.h"
#include "host/ucitodll.h"
#include "support/hostlines.h"
#include "support/hoststate.h"
#include "support/process.h"

namespace {

// What the fake engine was handed.
EngineSettings appliedSettings;
// Counts calls to fakeApplySettings. SetUp zeroes it, so a test sees only the reapplies its own
// lines caused. One unknown setoption, for example, must leave it at exactly 1.
int applyCount = 0;
// The last byte count and men count handed to fakeSetHashSize. SetUp does not clear them, so a
// test reads them only after a call it made itself.
u32 hashBytesGiven = 0;
int menGiven = -1;
int setHashCount = 0;
// The FEN text last handed to setPosition, or "(null)" when the pointer was null. SetUp clears it.
std::string positionGiven;

// Copies the whole struct, so SettingsFollowTheOptions can compare it byte for byte with the
// engine's own settings.
void fakeApplySettings(const EngineSettings* s) {
    appliedSettings = *s;
    applyCount++;
}
void fakeGetDefaultSettings(EngineSettings* out) { *out = defaultSettings; }
// Returns the byte count it was given. The host's recorded size therefore follows the request: 16
// << 20 bytes becomes hashSizeKb 16 * 1024.
u32 fakeSetHashSize(u32 bytes, int men) {
    hashBytesGiven = bytes;
    menGiven = men;
    setHashCount++;
    return bytes;
}
void fakeFreeHash() {}
int fakeSetPosition(const char* fen) {
    positionGiven = fen ? fen : "(null)";
    return 0;
}

// Each test starts from the default options with only these fakes in engineOps. Every other op is
// left empty by the value-initialisation.
struct OptionsTest : testing::Test {
    HostStateGuard hostState;
    void SetUp() override {
        engineOps = {};
        engineOps.applySettings = fakeApplySettings;
        engineOps.getDefaultSettings = fakeGetDefaultSettings;
        engineOps.setHashSize = fakeSetHashSize;
        engineOps.freeHash = fakeFreeHash;
        engineOps.setPosition = fakeSetPosition;
        // With the engine not started, setoption only stores values. This is the path
        // EngineSetupTakesTheOptions relies on when it expects no setHashSize call.
        engineStarted = false;
        // Pins the Threads option's listed default and range. The listing and the threads setting
        // handed to the engine are then the same on every run.
        std::strcpy(threadsDefaultText, "3");
        std::strcpy(threadsExtraText, "min 1 max 3");
        // Puts each option back to its default text before the host and fake counters are cleared
        // below.
        optionsReset();
        hostSettings = defaultSettings;
        applyCount = 0;
        setHashCount = 0;
        positionGiven.clear();
    }
};

// The listing follows table order, one line per option, and each default field shows the current
// value.
TEST_F(OptionsTest, ListsEveryOptionWithItsCurrentValue) {
    outputCaptureBegin();
    optionsList();
    std::string output = outputCaptureEnd();
    EXPECT_EQ(output,
              "option name Hash type spin default 16 min 4 max 4095\n"
              "option name Ponder type check default false\n"
              "option name OwnBook type check default true\n"
              "option name Book_file type string default vd13.bin\n"
              "option name Book_selectivity type spin default 15 min 0 max 30\n"
              "option name Book_learning type check default true\n"
              "option name MultiPV type spin default 1 min 1 max 50\n"
              "option name Contempt type spin default 0 min -500 max 500\n"
              "option name Use_tablebases type check default true\n"
              "option name NalimovPath type string default C:\\TBs\n"
              "option name NalimovCache type spin default 32 min 1 max 256\n"
              "option name UCI_LimitStrength type check default false\n"
              "option name UCI_ELO type spin default 3000 min 1200 max 3000\n"
              "option name Clear_hash type check default false\n"
              "option name Threads type spin default 3 min 1 max 3\n");
}

TEST_F(OptionsTest, UciAnswerListsAChangedValueAsTheDefault) {
    executeLine("setoption name Hash value 128");
    outputCaptureBegin();
    char line[] = "uci";
    char* tokens[] = {line};
    // cmdUci returns 1 and writes the id lines, the option listing and then uciok. A Hash of 128
    // set just before appears as its default.
    EXPECT_EQ(cmdUci(line, tokens, 1), 1);
    std::string output = outputCaptureEnd();
    // The answer must open with the id name and author lines exactly.
    std::string identity = std::string("id name ") + PROGRAM_ID_NAME + "\nid author Arno Vex / Selo Markvin\n";
    EXPECT_EQ(output.compare(0, identity.size(), identity), 0);
    EXPECT_NE(output.find("\noption name Hash type spin default 128 min 4 max 4095\n"), std::string::npos);
    // "uciok\n" is six characters, so the last six of the output must be exactly that line.
    EXPECT_EQ(output.substr(output.size() - 6), "uciok\n");
}

TEST(OptionText, NamesCompareIgnoringCase) {
    // Lengths must agree both ways: a name that is a prefix of the other does not match.
    EXPECT_TRUE(equalNoCase("Hash", "hASH"));
    EXPECT_TRUE(equalNoCase("", ""));
    EXPECT_FALSE(equalNoCase("Hash", "Hashx"));
    EXPECT_FALSE(equalNoCase("Hashx", "Hash"));
    EXPECT_FALSE(equalNoCase("Hash", ""));
    // Index 12 is UCI_ELO in the listing's order, counting Hash as 0. The lookup ignores case but
    // does not treat a space as an underscore.
    EXPECT_EQ(optionFind("uci_elo"), &uciOptions[12]);
    EXPECT_EQ(optionFind("UCI ELO"), nullptr);
    // An unknown name stores nothing and reports false.
    EXPECT_FALSE(optionSet("NoSuchOption", "1"));
}

TEST(OptionText, ReadsNumbersAndFlags) {
    HostStateGuard hostState;
    struct Case {
        const char* text;
        i32 number;
    };
    // textToNumber skips leading whitespace, takes one optional sign and reads digits up to the
    // first non-digit. It gives 0 when no digit follows the sign, as in "- 3". Values beyond the
    // int range are held to INT_MAX or INT_MIN.
    const Case cases[] = {
        {"64", 64},
        {"  42", 42},
        {"\t7", 7},
        {"-500", -500},
        {"+5", 5},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"- 3", 0},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"1 2", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(textToNumber(c.text), c.number) << '"' << c.text << '"';
    // Only the word true, in any case, counts as true. A trailing space or "1" reads as false.
    optionSet("Ponder", "TRUE");
    EXPECT_TRUE(optionIsTrue("Ponder"));
    optionSet("Ponder", "true ");
    EXPECT_FALSE(optionIsTrue("Ponder"));
    optionSet("Ponder", "1");
    EXPECT_FALSE(optionIsTrue("Ponder"));
    // An unknown name reads as false, 0 and the empty string.
    EXPECT_FALSE(optionIsTrue("NoSuchOption"));
    EXPECT_EQ(optionNumber("NoSuchOption"), 0);
    EXPECT_STREQ(optionValue("NoSuchOption"), "");
    optionSet("Ponder", "false");
}

TEST_F(OptionsTest, SetoptionStoresTheJoinedValue) {
    struct Case {
        const char* line;
        const char* name;
        const char* value;
    };
    // The value tokens are joined with single spaces, with no space at either end. Nothing after
    // "value" stores an empty string. The name matches ignoring case but is stored under the
    // table's spelling. Text is stored as given, even below a spin's minimum or with trailing
    // words.
    const Case cases[] = {
        {"setoption name NalimovPath value", "NalimovPath", ""},
        {"setoption name NalimovPath value  /tb/a   /tb/b ", "NalimovPath", "/tb/a /tb/b"},
        {"setoption name multipv value 4", "MultiPV", "4"},
        {"setoption name Hash value 3", "Hash", "3"},
        {"setoption name Contempt value -20 cp", "Contempt", "-20 cp"},
    };
    for (const Case& c : cases) {
        u8 result = 0;
        // executeLine returns the captured output, empty here, and result receives the command's
        // return of 1.
        EXPECT_EQ(executeLine(c.line, &result), "") << c.line;
        EXPECT_EQ(result, 1) << c.line;
        EXPECT_STREQ(optionValue(c.name), c.value) << c.line;
    }
}

TEST_F(OptionsTest, SetoptionCutsTheValueTo499Characters) {
    // Two 300-character words joined make 601 characters. Only the first OPTION_VALUE_MAX of them
    // are kept.
    std::string word(300, 'a');
    executeLine("setoption name NalimovPath value " + word + " " + word);
    std::string expected = word + " " + word;
    EXPECT_EQ(std::string(optionValue("NalimovPath")), expected.substr(0, OPTION_VALUE_MAX));
}

TEST_F(OptionsTest, SetoptionOfAnUnknownNameChangesNothingButReapplies) {
    u8 result = 0;
    // The unknown name is answered silently. The settings are still handed to the engine once, and
    // Hash keeps its default 16.
    EXPECT_EQ(executeLine("setoption name Style value solid", &result), "");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(applyCount, 1);
    EXPECT_STREQ(optionValue("Hash"), "16");
}

TEST_F(OptionsTest, BookFileThatCannotBeOpenedTurnsOwnBookOff) {
    TemporaryFolder folder;
    std::string name = folder.path + "/my book.bin";
    // The name with a space is kept whole. The failed open prints the system's error text and
    // switches OwnBook off, but the file name is still stored.
    EXPECT_EQ(executeLine("setoption name Book_file value " + name), "No such file or directory\n");
    EXPECT_STREQ(optionValue("Book_file"), name.c_str());
    EXPECT_STREQ(optionValue("OwnBook"), "false");
    // With OwnBook off a new name is only stored.
    EXPECT_EQ(executeLine("setoption name Book_learning value false"), "");
}

TEST_F(OptionsTest, SettingsFollowTheOptions) {
    // Each setoption hands the engine a fresh settings struct, so appliedSettings always shows the
    // latest values.
    executeLine("setoption name Threads value 2");
    EXPECT_EQ(appliedSettings.threads, 2);
    executeLine("setoption name Contempt value -35");
    EXPECT_EQ(appliedSettings.contempt, -35);
    executeLine("setoption name Clear_hash value TRUE");
    EXPECT_EQ(appliedSettings.clearHash, 1);
    // Any value other than true clears the flag, "no" included.
    executeLine("setoption name Clear_hash value no");
    EXPECT_EQ(appliedSettings.clearHash, 0);
    executeLine("setoption name UCI_LimitStrength value true");
    // Limiting strength at the default ELO 3000 falls in the top band, whose depth is 60. 1800
    // gives 5 and 2659 gives 11, matching EloToLevel's bands.
    EXPECT_EQ(appliedSettings.maxDepth, 60);  // UCI_ELO 3000
    executeLine("setoption name UCI_ELO value 1800");
    EXPECT_EQ(appliedSettings.maxDepth, 5);
    executeLine("setoption name UCI_ELO value 2659");
    EXPECT_EQ(appliedSettings.maxDepth, 11);
    executeLine("setoption name UCI_LimitStrength value false");
    EXPECT_EQ(appliedSettings.maxDepth, 60);
    // The settings the engine last received equal its global settings, padding bytes included.
    EXPECT_EQ(std::memcmp(&settings, &appliedSettings, sizeof settings), 0);
}

// Contempt is added to scores in the engine and taken out of reported ones:
// a value beyond the option's range is held to it.
TEST_F(OptionsTest, ContemptIsHeldToItsRange) {
    struct Case {
        std::string value;
        int contempt;
    };
    // 501 and both int extremes are held to ±500. 499 nines first read as INT_MAX through
    // textToNumber, then are held to 500.
    const Case cases[] = {
        {"500", 500},        {"-500", -500},        {"501", 500},
        {"2147483647", 500}, {"-2147483648", -500}, {std::string(499, '9'), 500},
    };
    for (const Case& c : cases) {
        executeLine("setoption name Contempt value " + c.value);
        EXPECT_EQ(appliedSettings.contempt, c.contempt) << c.value;
        // The host's copy and the copy handed to the engine both carry the held value.
        EXPECT_EQ(hostSettings.contempt, c.contempt) << c.value;
    }
}

TEST(EloToLevel, LevelsByEloBands) {
    HostStateGuard hostState;
    // Each pair is an ELO and the maxDepth it gives. Both edges of each band are checked, for
    // example 1539 gives 3 and 1540 gives 4. Values below the first band, even negative ones, give
    // 3, and 2660 and above give 60.
    const int bands[][2] = {{0, 3},     {1539, 3},  {1540, 4},  {1659, 4},  {1660, 5},  {1839, 5},  {1840, 6},
                            {2059, 6},  {2060, 7},  {2179, 7},  {2180, 8},  {2299, 8},  {2300, 9},  {2419, 9},
                            {2420, 10}, {2539, 10}, {2540, 11}, {2659, 11}, {2660, 60}, {3000, 60}, {-5, 3}};
    for (const auto& band : bands) {
        eloToLevel(band[0]);
        EXPECT_EQ(hostSettings.maxDepth, band[1]) << band[0];
    }
}

TEST_F(OptionsTest, HashResizeLeavesTheHostItsOwnMegabyte) {
    outputCaptureBegin();
    // The byte and men counts reach setHashSize unchanged and nothing is printed. The returned
    // size is kept in KB: (16 << 20) / 1024 = 16384.
    hashResize(16ull << 20, 5);
    std::string output = outputCaptureEnd();
    EXPECT_EQ(output, "");
    EXPECT_EQ(hashBytesGiven, 16u << 20);
    EXPECT_EQ(menGiven, 5);
    EXPECT_EQ(hashSizeKb, 16 * 1024);
    EXPECT_EQ(tablebaseMaxMen.load(), 5);
}

TEST_F(OptionsTest, HashResizeOfZeroOnlyHandsOverTheMen) {
    outputCaptureBegin();
    // Zero bytes still call setHashSize, so the men count of 4 reaches the engine. The recorded
    // size then becomes 0.
    hashResize(0, 4);
    std::string output = outputCaptureEnd();
    EXPECT_EQ(output, "");
    EXPECT_EQ(hashBytesGiven, 0u);
    EXPECT_EQ(menGiven, 4);
    EXPECT_EQ(hashSizeKb, 0);
}

TEST_F(OptionsTest, EngineSetupTakesTheOptions) {
    executeLine("setoption name OwnBook value false");
    executeLine("setoption name Use_tablebases value false");
    executeLine("setoption name Hash value 8");
    EXPECT_EQ(setHashCount, 0);  // stored only before the start
    outputCaptureBegin();
    // The stored Hash of 8 sizes the table at 8 MiB. Use_tablebases off hands 0 men, Threads gives
    // the fixture's 3, and the start position is set on both sides.
    engineSetup();
    std::string output = outputCaptureEnd();
    EXPECT_EQ(output, "");
    EXPECT_EQ(hashBytesGiven, 8u << 20);
    EXPECT_EQ(menGiven, 0);
    EXPECT_EQ(appliedSettings.threads, 3);
    EXPECT_EQ(positionGiven, START_FEN) << "a go before any position searches the start";
    EXPECT_EQ(countLegalMoves(), 20);
}

TEST_F(OptionsTest, EngineSetupGivesATableForAHashBelowTheRange) {
    executeLine("setoption name OwnBook value false");
    // A Hash of 0, below the minimum of 4, is stored as text. engineSetup still builds a 4 MiB
    // table.
    executeLine("setoption name Hash value 0");
    outputCaptureBegin();
    engineSetup();
    outputCaptureEnd();
    EXPECT_EQ(hashBytesGiven, 4u << 20);
}

TEST_F(OptionsTest, EngineSetupReportsAMissingBook) {
    TemporaryFolder folder;
    executeLine("setoption name OwnBook value false");
    // The book name is stored while OwnBook is off. Only engineSetup then tries to open the
    // missing file, prints the error and switches OwnBook off.
    executeLine("setoption name Book_file value " + folder.path + "/none.bin");
    executeLine("setoption name OwnBook value true");
    outputCaptureBegin();
    engineSetup();
    std::string output = outputCaptureEnd();
    EXPECT_EQ(output, "No such file or directory\n");
    EXPECT_STREQ(optionValue("OwnBook"), "false");
}

}  // namespace
