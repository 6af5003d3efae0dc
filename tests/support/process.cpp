// Pipes to a started program with timed line reads, and a capture of our own
// standard output through a temporary file in place of descriptor 1.
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

using SteadyClock = std::chrono::steady_clock;

// The result is clamped at 0, so a deadline that has passed makes poll return at once instead of
// receiving a negative timeout, which poll takes as waiting without end.
static int millisecondsLeft(SteadyClock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? (int)left : 0;
}

// Setting -1 makes a second close a no-op; both processReadLine and processWait may close the same
// end.
static void closeFd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

// Lowers the soft limit of resource to value, as far as the hard limit allows.
static void lowerLimit(int resource, rlim_t value) {
    rlimit limit;
    if (value == 0 || getrlimit(resource, &limit) != 0) return;
    // The soft limit is set to value, capped at the hard limit. For example, a hard limit of 1 GiB
    // with a value of 2 GiB gives 1 GiB, and an infinite hard limit lets any value through.
    limit.rlim_cur = limit.rlim_max != RLIM_INFINITY && limit.rlim_max < value ? limit.rlim_max : value;
    setrlimit(resource, &limit);
}

// Writes text as the whole file at path; false when it cannot.
static bool writeText(const char* path, const std::string& text) {
    // There is no O_CREAT, so the file must already exist, as the /proc files do. A short write
    // counts as failure.
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    bool written = fd >= 0 && write(fd, text.data(), text.size()) == (ssize_t)text.size();
    if (fd >= 0) close(fd);
    return written;
}

// In the started program before it runs: new user and mount namespaces, this
// user as their root, and a tmpfs of inodes inodes on folder.
static bool mountSmallFolder(const std::string& folder, int inodes) {
    // Each map line is "inside outside count": id 0 in the new namespace maps to our effective id,
    // one id wide.
    std::string uid = "0 " + std::to_string(geteuid()) + " 1", gid = "0 " + std::to_string(getegid()) + " 1";
    std::string options = "size=1m,nr_inodes=" + std::to_string(inodes);
    // An unprivileged process must deny setgroups before it may write gid_map. Making / private
    // keeps the tmpfs mount from propagating out of the new namespace. The && chain stops at the
    // first step that fails.
    return unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeText("/proc/self/setgroups", "deny") &&
           writeText("/proc/self/uid_map", uid) && writeText("/proc/self/gid_map", gid) &&
           mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

bool processStart(ChildProcess* child, const std::string& program, const std::string& workingDirectory,
                  const cpu_set_t* affinity, const std::string& errorFile, const ChildLimits* limits) {
    // A program that has already ended must not end us when we write to it.
    signal(SIGPIPE, SIG_IGN);
    // Every end is close-on-exec; the copies that dup2 makes on 0 and 1 do not carry the flag, so
    // only those copies survive exec.
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0) return false;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return false;
    }
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);  // as from a shell, not as ignored here
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        if (!errorFile.empty()) {
            int errorFd = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            // Failing to open the error file, and failing chdir or exec below, all end the child
            // with status 127.
            if (errorFd < 0) _exit(127);
            dup2(errorFd, STDERR_FILENO);
        }
        // A failure to set the affinity is not checked; the program then runs on our processors.
        if (affinity) sched_setaffinity(0, sizeof(cpu_set_t), affinity);
        if (limits) {
            lowerLimit(RLIMIT_AS, limits->addressSpaceBytes);
            lowerLimit(RLIMIT_STACK, limits->stackBytes);
            lowerLimit(RLIMIT_FSIZE, limits->fileSizeBytes);
            if (limits->fileSizeBytes != 0) signal(SIGXFSZ, SIG_DFL);
            // Under an open-file limit it starts with its standard descriptors alone, as from a shell.
            if (limits->openFiles != 0) close_range(STDERR_FILENO + 1, ~0u, 0);
            lowerLimit(RLIMIT_NOFILE, limits->openFiles);
            // Its own status lets a test tell a system without user namespaces apart from a launch
            // failure (127).
            if (!limits->smallFolder.empty() && !mountSmallFolder(limits->smallFolder, limits->smallFolderInodes))
                _exit(NO_NAMESPACE_STATUS);
        }
        // chdir comes after the mount, so a working directory inside smallFolder resolves to the
        // new tmpfs.
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(127);
#ifdef VELDOR_PROGRAM_LAUNCHER
        execl(VELDOR_PROGRAM_LAUNCHER, VELDOR_PROGRAM_LAUNCHER, program.c_str(), (char*)nullptr);
#else
        execl(program.c_str(), program.c_str(), (char*)nullptr);
#endif
        // _exit runs no atexit handlers and does not flush the stdio buffers copied from our
        // process by fork.
        _exit(127);
    }
    // Closing our copies of the child's ends lets reads see end of output once the child closes
    // its standard output.
    close(toChild[0]);
    close(fromChild[1]);
    if (pid < 0) {
        close(toChild[1]);
        close(fromChild[0]);
        return false;
    }
    child->pid = pid;
    child->inputFd = toChild[1];
    child->outputFd = fromChild[0];
    // A reused ChildProcess would otherwise return output left over from the previous program.
    child->pending.clear();
    return true;
}

// The loop continues past partial writes and retries EINTR. With SIGPIPE ignored, a program that
// has gone gives EPIPE, and the function returns false.
bool processWriteLine(ChildProcess* child, const std::string& text) {
    std::string bytes = text + "\n";
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = write(child->inputFd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += (size_t)written;
    }
    return true;
}

void processCloseInput(ChildProcess* child) { closeFd(&child->inputFd); }

// A line already buffered is returned without polling. The deadline covers the whole call, across
// as many reads as it takes.
bool processReadLine(ChildProcess* child, std::string* line, int timeoutMs) {
    auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t newline = child->pending.find('\n');
        if (newline != std::string::npos) {
            *line = child->pending.substr(0, newline);
            child->pending.erase(0, newline + 1);
            return true;
        }
        if (child->outputFd < 0) return false;
        pollfd watch = {child->outputFd, POLLIN, 0};
        int ready = poll(&watch, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        // A timeout returns false but leaves the descriptor open, so a later call can resume
        // reading.
        if (ready <= 0) return false;
        char buffer[4096];
        ssize_t got = read(child->outputFd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // End of output or a read error closes the descriptor; from then on, calls return false
        // once pending is empty.
        if (got <= 0) {
            closeFd(&child->outputFd);
            if (child->pending.empty()) return false;
            *line = child->pending;  // a last line without its newline
            child->pending.clear();
            return true;
        }
        child->pending.append(buffer, (size_t)got);
    }
}

// One deadline covers all the lines. An empty prefix matches the first line read.
std::vector<std::string> processReadUntil(ChildProcess* child, const std::string& prefix, int timeoutMs) {
    auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::string> lines;
    std::string line;
    while (processReadLine(child, &line, millisecondsLeft(deadline))) {
        lines.push_back(line);
        if (line.compare(0, prefix.size(), prefix) == 0) break;
    }
    return lines;
}

std::vector<std::string> processReadAll(ChildProcess* child, int timeoutMs) {
    auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::string> lines;
    std::string line;
    while (processReadLine(child, &line, millisecondsLeft(deadline))) lines.push_back(line);
    return lines;
}

// Closing our ends first gives the program end of input, and EPIPE instead of a block on a full
// pipe. Its state is then polled every 5 ms with WNOHANG.
int processWait(ChildProcess* child, int timeoutMs) {
    closeFd(&child->inputFd);
    closeFd(&child->outputFd);
    auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(child->pid, &status, WNOHANG);
        if (done == child->pid) break;
        if (done < 0 && errno != EINTR) return -1000;
        if (millisecondsLeft(deadline) == 0) {
            kill(child->pid, SIGKILL);
            waitpid(child->pid, &status, 0);
            child->pid = -1;
            return -1000;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    child->pid = -1;
    // A program ended by a signal also gives -1000.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1000;
}

// timeoutMs applies once to reading and again to waiting, so the default 20000 allows up to about
// 40 s in all.
SessionResult runSession(const std::string& program, const std::vector<std::string>& input,
                         const std::string& workingDirectory, int timeoutMs) {
    ChildProcess child;
    // A failed start gives no lines and -1000.
    if (!processStart(&child, program, workingDirectory)) return {{}, -1000};
    for (const std::string& line : input)
        if (!processWriteLine(&child, line)) break;
    processCloseInput(&child);
    SessionResult result;
    result.lines = processReadAll(&child, timeoutMs);
    result.exitCode = processWait(&child, timeoutMs);
    return result;
}

// mkdtemp fills in the XXXXXX in place; on failure path stays empty, and the destructor removes
// nothing.
TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veldor-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

// There is one capture at a time: each outputCaptureBegin must be followed by outputCaptureEnd
// before the next begins.
static int savedStdout = -1;
static std::FILE* captureFile = nullptr;

void outputCaptureBegin() {
    // Flushing before the switch sends output already buffered to the real standard output instead
    // of the capture.
    std::fflush(stdout);
    captureFile = std::tmpfile();
    savedStdout = dup(STDOUT_FILENO);
    dup2(fileno(captureFile), STDOUT_FILENO);
}

std::string outputCaptureEnd() {
    // This flush pushes captured text still in stdio's buffer into the file before descriptor 1 is
    // restored.
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
    savedStdout = -1;
    std::string text;
    // The capture is read from its start, since writing left the position at its end.
    std::rewind(captureFile);
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, captureFile)) > 0) text.append(buffer, got);
    std::fclose(captureFile);
    captureFile = nullptr;
    return text;
}

const char* procUnreadable() {
    std::error_code error;
    // A listing that cannot be opened, or that shows no entry, means /proc is not the real one for
    // this process.
    std::filesystem::directory_iterator fds("/proc/self/fd", error);
    if (error || fds == std::filesystem::directory_iterator()) return "/proc/self/fd lists no open file";
    std::ifstream stat("/proc/self/task/" + std::to_string(gettid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // In a thread's stat line, ") " follows the command name; without it the text is missing or
    // not a stat line.
    if (text.find(") ") == std::string::npos) return "/proc/self/task shows no thread's state";
    return nullptr;
}
