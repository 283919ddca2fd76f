#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace corvane::hosting
{
/** A program a test starts (a JACK server, a host, a virtual display, a tool), in a process group
    of its own so that ending it ends whatever it started too.

    It can never outlive the test program: the kernel kills it when the test program dies, however
    that happens (a failed assertion, a crash, CTest's timeout). stop() and the destructor end it
    politely first (SIGTERM, which lets a JACK server remove its files), then with SIGKILL after a
    grace period. Its standard output and error go to a log file of the caller's choice.

    Not thread safe: one thread starts, watches and stops it.
*/
class ChildProcess
{
public:
    /** How to start a program: its command and log, and what else it gets. */
    struct Options
    {
        /** The program (found on PATH when it has no slash) and its arguments; its standard output
            and error go to logFile (truncated first). */
        Options (std::vector<std::string> commandLine, std::string log);

        /** Sets variables for the program on top of the test program's own environment. */
        Options& withEnvironment (std::vector<std::pair<std::string, std::string>> variables);
        /** Gives it a pipe as standard input, kept open until closeInput(); otherwise /dev/null. */
        Options& withInputPipe();
        /** Opens the write end of a pipe in the program as this descriptor; readLine() reads what
            it writes there (Xvfb's -displayfd). */
        Options& withReportDescriptor (int descriptor);

        std::vector<std::string> command;
        std::string logFile;
        std::vector<std::pair<std::string, std::string>> environment;
        bool pipeInput = false;
        std::optional<int> reportDescriptor;
    };

    /** Starts the program; throws std::runtime_error when it cannot be started. */
    explicit ChildProcess (Options options);
    ~ChildProcess();

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    /** True until the program has exited (reaping it when it has). */
    bool isRunning();

    /** Writes to the program's standard input; false when it is no longer read. */
    bool writeInput (const std::string& text);

    /** Closes the program's standard input: an interactive program sees the end of its input. */
    void closeInput();

    /** One line from the report descriptor, without its newline; nothing when the program wrote
        none in time or exited first. */
    std::optional<std::string> readLine (std::chrono::milliseconds timeout);

    /** Waits for the program to exit by itself; its exit status, or nothing when it was still
        running at the deadline (it is then stopped). */
    std::optional<int> waitForExit (std::chrono::milliseconds timeout);

    /** Sends a signal to the program alone, not the rest of its group: a user's or the system's
        request to quit (SIGTERM, SIGINT), which waitForExit() then waits on. */
    void sendSignal (int signal);

    /** Ends the program and everything in its process group: SIGTERM, then SIGKILL to whatever is
        left after the grace period. Does nothing once it has been stopped. */
    void stop (std::chrono::milliseconds grace = std::chrono::milliseconds (3000));

    /** How it ended, for messages: "exit status N", "signal N" or "running". */
    std::string describeEnd();

    /** What the program wrote to its log so far. */
    std::string log() const;

    const std::string& name() const { return programName; }

    /** The program's process id, for reading what /proc says of it. */
    pid_t processId() const { return pid; }

private:
    void reap (int status);

    std::string programName;
    std::string logFile;
    pid_t pid = -1;
    bool reaped = false;
    int endStatus = 0;
    int inputFd = -1;
    int reportFd = -1;
    std::string reportBuffer;
};

/** Runs a program to the end with a deadline; its exit status, with its log when it fails. */
struct RunResult
{
    int exitStatus = -1;
    std::string log;
};
RunResult runToEnd (ChildProcess::Options options, std::chrono::milliseconds timeout);

/** The two argument lists, one after the other. */
std::vector<std::string> joined (std::vector<std::string> first, const std::vector<std::string>& second);

/** Runs the offline renderer quietly with `arguments`, its output going to `logPath`; a minute at
    most. */
RunResult runRenderer (const std::string& renderProgram, const std::vector<std::string>& arguments,
                       const std::string& logPath);
} // namespace corvane::hosting
