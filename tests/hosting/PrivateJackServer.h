#pragma once

#include "ChildProcess.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace corvane::hosting
{
/** A JACK server of a test's own: jackd with the dummy driver at 48 kHz, its sound card ("system")
    two capture and two playback ports, no realtime, named corvane-test-<pid> so that a user's
    server is never touched.

    It runs in synchronous mode: each cycle waits for the whole graph, so a machine busy with other
    builds makes a test slower, never wrong. It stops with the object, politely first, so that it
    removes its files.
*/
class PrivateJackServer
{
public:
    /** Starts the server and waits until it answers a client; throws std::runtime_error, with the
        server's log, when it does not. */
    PrivateJackServer (const std::filesystem::path& logFile, int periodFrames);

    const std::string& name() const { return serverName; }

    /** What a program needs to play on this server and never start one of its own. */
    std::vector<std::pair<std::string, std::string>> clientEnvironment() const;

private:
    std::string serverName;
    ChildProcess jackd;
};
} // namespace corvane::hosting
