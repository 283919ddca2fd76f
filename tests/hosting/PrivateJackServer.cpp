/*
 * Runs jackd as a child process named after this process's id, and holds the constructor until a
 * client gets an answer. Programs given the environment from here reach that same server by
 * default.
 */
#include "PrivateJackServer.h"

#include "JackClickProbe.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace corvane::hosting
{
using namespace std::chrono_literals;

// The command line uses serverName, so that member must stay declared before jackd. If the wait
// below throws, the already built jackd member is still destroyed.
PrivateJackServer::PrivateJackServer (const std::filesystem::path& logFile, int periodFrames)
    : serverName ("corvane-test-" + std::to_string (getpid()))
    , jackd (ChildProcess::Options ({ JACKD_PROGRAM, "--no-realtime", "--sync", "--timeout", "5000", "--name",
                                      serverName, "-d", "dummy", "-r", "48000", "-p",
                                      std::to_string (periodFrames), "-C", "2", "-P", "2" },
                                    logFile.string()))
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!jackServerAnswers (serverName))
    {
        // Checked in each round, so a server that exits early is reported at once with its log
        // instead of after the full 20 s.
        if (!jackd.isRunning())
            throw std::runtime_error ("jackd ended (" + jackd.describeEnd() + "):\n" + jackd.log());
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error ("jackd does not answer:\n" + jackd.log());
        std::this_thread::sleep_for (20ms);
    }
}

std::vector<std::pair<std::string, std::string>> PrivateJackServer::clientEnvironment() const
{
    return { { "JACK_DEFAULT_SERVER", serverName }, { "JACK_NO_START_SERVER", "1" } };
}
} // namespace corvane::hosting
