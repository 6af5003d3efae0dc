// Test support for the host's input and output: a program run with pipes on
// its standard input and output (scripted UCI sessions), and a capture of
// this process's own standard output (what uciSend writes).
#pragma once

#include <sched.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

// How many times slower a program runs under the sanitizers: deadlines set
// for the optimised build are stretched by it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int SANITIZER_SLOWDOWN = 5;
#else
constexpr int SANITIZER_SLOWDOWN = 1;
#endif

// A started program: its id and our ends of its input and output pipes.
struct ChildProcess {
    pid_t pid = -1;
    int inputFd = -1;     // writes reach the program's standard input
    int outputFd = -1;    // the program's standard output
    std::string pending;  // output read but not yet returned as a line
};

// Resource limits a started program runs under; 0 leaves ours.
struct ChildLimits {
    rlim_t addressSpaceBytes = 0;  // RLIMIT_AS
    rlim_t stackBytes = 0;         // RLIMIT_STACK: also the stack of a thread started with default attributes
    rlim_t fileSizeBytes = 0;      // RLIMIT_FSIZE; the program starts with SIGXFSZ's default action, as from a shell
    rlim_t openFiles = 0;          // RLIMIT_NOFILE; the program then starts with no descriptor but 0, 1 and 2
    // A tmpfs of so many inodes (its root counted) mounted on smallFolder, seen
    // by the program alone: it runs in user and mount namespaces of its own.
    std::string smallFolder;
    int smallFolderInodes = 0;
};

// The exit status of a program whose namespaces or small folder could not be
// set up (the system allows no user namespace): the test cannot run here.
constexpr int NO_NAMESPACE_STATUS = 126;

// Starts program with no arguments in workingDirectory (empty: ours), on the
// processors of affinity when given, under limits when given. Its standard
// error goes to the file errorFile when one is named, else it is left as
// ours. It starts with SIGPIPE's default action, as from a shell, though we
// ignore it. A test build that runs under an emulator (VELDOR_PROGRAM_LAUNCHER)
// starts program under it.
bool processStart(ChildProcess* child, const std::string& program, const std::string& workingDirectory = "",
                  const cpu_set_t* affinity = nullptr, const std::string& errorFile = "",
                  const ChildLimits* limits = nullptr);
// Writes text and a newline to the program's input; false when it is gone.
bool processWriteLine(ChildProcess* child, const std::string& text);
// Ends the program's input.
void processCloseInput(ChildProcess* child);
// The next output line without its newline; false on end of output or when
// timeoutMs passes first.
bool processReadLine(ChildProcess* child, std::string* line, int timeoutMs);
// Output lines up to and including the first one that begins with prefix;
// the lines read so far when the output ends or timeoutMs passes first.
std::vector<std::string> processReadUntil(ChildProcess* child, const std::string& prefix, int timeoutMs);
// Every remaining output line up to the end of output (or timeoutMs).
std::vector<std::string> processReadAll(ChildProcess* child, int timeoutMs);
// The program's exit status 0..255 (a return of -1 reads 255), after closing
// our ends; a program still running after timeoutMs is killed and gives -1000.
int processWait(ChildProcess* child, int timeoutMs);

// Runs program on the given input lines, closes its input and returns all
// its output lines and its exit code.
struct SessionResult {
    std::vector<std::string> lines;
    int exitCode;
};
SessionResult runSession(const std::string& program, const std::vector<std::string>& input,
                         const std::string& workingDirectory = "", int timeoutMs = 20000);

// A fresh empty folder under the system's temporary folder, removed by the
// destructor of TemporaryFolder.
struct TemporaryFolder {
    std::string path;
    TemporaryFolder();
    ~TemporaryFolder();
};

// Why this process cannot read its open files and its threads' states under
// /proc (not mounted, or hidden by a sandbox); null when it can. A test that
// reads them is skipped there, as it would pass without looking.
const char* procUnreadable();

// Captures what this process writes to its standard output (file descriptor
// 1) between outputCaptureBegin and outputCaptureEnd, which returns it.
void outputCaptureBegin();
std::string outputCaptureEnd();
