/*
 * Starts a program with fork and exec in a process group of its own, talks to it through pipes,
 * and ends it together with that group. The constructor prepares strings and descriptors before
 * the fork, then waits on a pipe that tells whether exec worked. Afterwards isRunning() only peeks
 * at the exit, while stop() collects it, after a last SIGKILL to the group. waitForExit(), the
 * destructor and a failed exec all go through stop(), so the process id stays reserved until then.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvane::hosting
{
namespace
{
// Searched here because execve takes a path and never consults PATH. A name with a slash is
// returned unchecked, so a wrong one shows up only as an exec error.
std::string findProgram (const std::string& name)
{
    if (name.find ('/') != std::string::npos)
        return name;
    const char* path = std::getenv ("PATH");
    std::istringstream folders (path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline (folders, folder, ':');)
    {
        // An empty entry means the current directory: "/usr/bin::/bin" tries "./name" second.
        const auto candidate = (folder.empty() ? std::string (".") : folder) + "/" + name;
        if (access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    throw std::runtime_error ("cannot start " + name + ": not found on PATH");
}

// Drops the inherited variables that extra names, then appends extra, so the old value cannot
// shadow the new one: DISPLAY=:0 inherited and DISPLAY set to ":5" leave only DISPLAY=:5.
std::vector<std::string> mergedEnvironment (const std::vector<std::pair<std::string, std::string>>& extra)
{
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string variable (*entry);
        const auto name = variable.substr (0, variable.find ('='));
        bool overridden = false;
        for (const auto& [extraName, value] : extra)
            overridden = overridden || extraName == name;
        if (!overridden)
            merged.push_back (variable);
    }
    for (const auto& [name, value] : extra)
        merged.push_back (name + "=" + value);
    return merged;
}

// The pointers lead into the strings' own buffers, so the vector must outlive them and stay
// unchanged until exec. The null at the end is how execve finds the end of the list.
std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (auto& string : strings)
        pointers.push_back (string.data());
    pointers.push_back (nullptr);
    return pointers;
}

// Resetting to -1 makes a second call harmless; otherwise it could close an unrelated descriptor
// that has since been given the same number.
void closeIfOpen (int& fd)
{
    if (fd >= 0)
        close (fd);
    fd = -1;
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void becomeProgram (const char* path, char* const* argv, char* const* envp, pid_t parent,
                                 int inputFd, int logFd, int reportWriteFd, int reportTarget, int errorFd)
{
    setpgid (0, 0);
    // Linux sends this signal when the thread that forked ends, so a ChildProcess must be created
    // on a thread that outlives the program.
    prctl (PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) // the test program died before the line above
        _exit (127);

    // The signal mask survives exec: a SIGTERM blocked in the calling thread would stay blocked in
    // the program.
    sigset_t none;
    sigemptyset (&none);
    sigprocmask (SIG_SETMASK, &none, nullptr);
    signal (SIGPIPE, SIG_DFL); // the parent ignores it; an ignored signal would survive exec

    // The copies dup2 makes lack the close-on-exec flag, so they stay open in the program while
    // the originals close.
    dup2 (inputFd, STDIN_FILENO);
    dup2 (logFd, STDOUT_FILENO);
    dup2 (logFd, STDERR_FILENO);
    if (reportWriteFd >= 0)
    {
        // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
        // cleared by hand.
        if (reportWriteFd == reportTarget)
            fcntl (reportTarget, F_SETFD, 0);
        else
            dup2 (reportWriteFd, reportTarget);
    }

    execve (path, argv, envp);
    const int error = errno;
    [[maybe_unused]] auto written = write (errorFd, &error, sizeof error);
    // _exit skips the exit handlers and stream buffers copied from the test program, which exit()
    // would run and flush a second time.
    _exit (127);
}
} // namespace

ChildProcess::Options::Options (std::vector<std::string> commandLine, std::string log)
    : command (std::move (commandLine))
    , logFile (std::move (log))
{
}

ChildProcess::Options&
    ChildProcess::Options::withEnvironment (std::vector<std::pair<std::string, std::string>> variables)
{
    environment = std::move (variables);
    return *this;
}

ChildProcess::Options& ChildProcess::Options::withInputPipe()
{
    pipeInput = true;
    return *this;
}

ChildProcess::Options& ChildProcess::Options::withReportDescriptor (int descriptor)
{
    reportDescriptor = descriptor;
    return *this;
}

// An empty command throws std::out_of_range from at (0), before anything is opened.
ChildProcess::ChildProcess (Options options)
    : programName (options.command.at (0))
    , logFile (options.logFile)
{
    // All that allocates memory happens before the fork, since the child may not do so safely.
    const auto path = findProgram (programName);
    auto arguments = options.command;
    auto environment = mergedEnvironment (options.environment);
    auto argv = pointersTo (arguments);
    auto envp = pointersTo (environment);

    std::signal (SIGPIPE, SIG_IGN); // a host that has exited must not take the test with it

    int logFd = open (logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int childInputFd = -1;
    if (options.pipeInput)
    {
        int ends[2];
        // Close-on-exec keeps the write end out of other programs started meanwhile; one holding a
        // copy would keep this program from seeing the end of its input.
        if (pipe2 (ends, O_CLOEXEC) != 0)
            throw std::runtime_error ("pipe: " + std::string (std::strerror (errno)));
        childInputFd = ends[0];
        inputFd = ends[1];
    }
    else
    {
        childInputFd = open ("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    int reportWriteFd = -1;
    if (options.reportDescriptor)
    {
        int ends[2];
        if (pipe2 (ends, O_CLOEXEC) != 0)
            throw std::runtime_error ("pipe: " + std::string (std::strerror (errno)));
        reportFd = ends[0];
        reportWriteFd = ends[1];
    }
    int errorPipe[2];
    if (logFd < 0 || childInputFd < 0 || pipe2 (errorPipe, O_CLOEXEC) != 0)
        throw std::runtime_error ("cannot start " + programName + ": " + std::strerror (errno));

    const auto parent = getpid();
    pid = fork();
    if (pid == 0)
        becomeProgram (path.c_str(), argv.data(), envp.data(), parent, childInputFd, logFd, reportWriteFd,
                       options.reportDescriptor.value_or (-1), errorPipe[1]);

    // Saved at once, because the close calls below may change errno.
    const int forkError = errno;
    if (pid > 0)
        setpgid (pid, pid); // also here, so that a stop() straight away reaches the whole group
    close (logFd);
    close (childInputFd);
    // The parent must give up its copies of both write ends: while it held them, reading these
    // pipes would never report their end, and the read below would block for good after a
    // successful exec.
    closeIfOpen (reportWriteFd);
    close (errorPipe[1]);
    if (pid < 0)
    {
        close (errorPipe[0]);
        throw std::runtime_error ("cannot start " + programName + ": " + std::strerror (forkError));
    }

    // The error pipe closes on a successful exec and carries errno on a failed one.
    int execError = 0;
    const auto got = read (errorPipe[0], &execError, sizeof execError);
    close (errorPipe[0]);
    if (got == sizeof execError)
    {
        // A constructor that throws gets no destructor call, so the child is collected and the
        // pipes are closed here.
        stop();
        closeIfOpen (inputFd);
        closeIfOpen (reportFd);
        throw std::runtime_error ("cannot start " + path + ": " + std::strerror (execError));
    }
}

ChildProcess::~ChildProcess()
{
    stop();
    closeIfOpen (inputFd);
    closeIfOpen (reportFd);
}

bool ChildProcess::isRunning()
{
    if (reaped)
        return false;
    // Seen but not reaped: while the leader is a zombie its group id cannot be reused, so stop()
    // can still sweep the group safely.
    siginfo_t info {};
    if (waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false;
    // With WNOHANG, waitid also succeeds when nothing has ended; si_pid then stays zero.
    return info.si_pid == 0;
}

// A pipe may take only part of the text, so each round goes on from what was written. The call
// blocks while the pipe is full and the program does not read.
bool ChildProcess::writeInput (const std::string& text)
{
    if (inputFd < 0)
        return false;
    for (size_t done = 0; done < text.size();)
    {
        const auto written = write (inputFd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += (size_t) written;
    }
    return true;
}

void ChildProcess::closeInput()
{
    closeIfOpen (inputFd);
}

std::optional<std::string> ChildProcess::readLine (std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (reportFd >= 0)
    {
        // Buffered text comes first: if one read brings "99\n100\n", this call returns "99" and
        // the next "100" without touching the pipe.
        if (const auto newline = reportBuffer.find ('\n'); newline != std::string::npos)
        {
            auto line = reportBuffer.substr (0, newline);
            reportBuffer.erase (0, newline + 1);
            return line;
        }
        // Recomputed each round, so a line arriving in pieces cannot stretch the total wait. Less
        // than a millisecond rounds down to none.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd request { reportFd, POLLIN, 0 };
        if (poll (&request, 1, (int) left.count()) <= 0)
            continue;
        char chunk[256];
        const auto got = read (reportFd, chunk, sizeof chunk);
        // At the end of the pipe, text without a newline stays in the buffer and is not returned.
        if (got <= 0)
            return std::nullopt;
        reportBuffer.append (chunk, (size_t) got);
    }
    return std::nullopt;
}

std::optional<int> ChildProcess::waitForExit (std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (isRunning())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            stop();
            return std::nullopt;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    // The program has ended but is not yet collected: stop() clears the rest of its group and
    // fills endStatus.
    stop();
    // Death by a signal follows the shell's convention: SIGKILL, number 9, gives 137.
    return WIFEXITED (endStatus) ? WEXITSTATUS (endStatus) : 128 + WTERMSIG (endStatus);
}

void ChildProcess::sendSignal (int signal)
{
    if (isRunning())
        kill (pid, signal);
}

void ChildProcess::stop (std::chrono::milliseconds grace)
{
    // Besides making repeated calls harmless, this keeps an unset pid away from kill: -pid would
    // be 1 for a pid of -1, another process altogether.
    if (reaped || pid <= 0)
        return;
    closeInput();
    if (isRunning())
    {
        kill (-pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + grace;
        // The grace period watches the group's leader alone; once it has gone, its remaining
        // children get SIGKILL without further waiting.
        while (isRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    // Whatever the program left behind in its group goes too, before the group id is released.
    kill (-pid, SIGKILL);
    int status = 0;
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    reap (status);
}

void ChildProcess::reap (int status)
{
    reaped = true;
    endStatus = status;
}

std::string ChildProcess::describeEnd()
{
    // Before collection the answer comes from siginfo_t, whose si_status is already the plain exit
    // code or signal number; endStatus is encoded and needs the wait macros.
    if (!reaped)
    {
        siginfo_t info {};
        if (waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
            return "running";
        return info.si_code == CLD_EXITED ? "exit status " + std::to_string (info.si_status)
                                          : "signal " + std::to_string (info.si_status);
    }
    return WIFEXITED (endStatus) ? "exit status " + std::to_string (WEXITSTATUS (endStatus))
                                 : "signal " + std::to_string (WTERMSIG (endStatus));
}

std::string ChildProcess::log() const
{
    std::ifstream file (logFile, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

RunResult runToEnd (ChildProcess::Options options, std::chrono::milliseconds timeout)
{
    ChildProcess child (std::move (options));
    // The log is read only after this returns, when the whole group has been killed and adds no
    // more to it. A run past its deadline yields -1.
    const auto status = child.waitForExit (timeout);
    return { status.value_or (-1), child.log() };
}
std::vector<std::string> joined (std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert (first.end(), second.begin(), second.end());
    return first;
}

RunResult runRenderer (const std::string& renderProgram, const std::vector<std::string>& arguments,
                       const std::string& logPath)
{
    return runToEnd (ChildProcess::Options (joined ({ renderProgram, "-q" }, arguments), logPath),
                     std::chrono::seconds (60));
}
} // namespace corvane::hosting
