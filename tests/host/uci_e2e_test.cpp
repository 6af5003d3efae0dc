// Scripted UCI sessions against the program itself: the exact lines it
// answers and its exit code.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sched.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const std::string PROGRAM = VELDOR_PROGRAM_PATH;
const char* const ENGINE_FILE = "vorn13.3.x64.so";

// A copy of the program alone in a fresh folder, so that its runpath finds
// only what the test puts beside it.
struct LoneProgram {
    TemporaryFolder folder;
    std::string program;
    LoneProgram() {
        program = folder.path + "/" + fs::path(PROGRAM).filename().string();
        fs::copy_file(PROGRAM, program);
    }
};

TEST(Session, WithoutTheEngineLibraryWritesOneErrorAndEndsWithMinusOne) {
    LoneProgram lone;
    SessionResult result = runSession(lone.program, {"uci", "isready"}, lone.folder.path);
    EXPECT_EQ(result.lines, Lines{"info string Error (Cannot find engine module): "});
    EXPECT_EQ(result.exitCode, 255);
}

TEST(Session, ALibraryWithoutTheEntryPointEndsWithMinusOne) {
    LoneProgram lone;
    // Any shared library without EngineInit will do: the maths library.
    void* library = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    Dl_info info = {};
    ASSERT_NE(dladdr(dlsym(library, "cos"), &info), 0);
    fs::copy_file(info.dli_fname, lone.folder.path + "/" + ENGINE_FILE);
    SessionResult result = runSession(lone.program, {"uci"}, lone.folder.path);
    EXPECT_EQ(result.lines, Lines{"info string Error (Engine entry point not found): "});
    EXPECT_EQ(result.exitCode, 255);
}

}  // namespace
