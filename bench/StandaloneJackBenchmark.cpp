// What the standalone application costs the machine while it plays, as a user's task manager
// shows it: the built application, its editor at 1100 x 640, on a JACK server of its own (the dummy
// driver at 48 kHz in 256-frame periods, no realtime) and a virtual display of its own, first with
// silence at its inputs and then with pink noise at -18 dBFS RMS from a JACK client of the
// benchmark's. The figures are CPU time over each stretch as a share of one core: the whole
// process, its message thread (the editor's drawing; the rest is the JACK thread running the
// processor and the response builder) and the X server, which puts the drawing on the screen.
//
//   build/release/bench/corvane-standalone-jack-bench [--seconds N]   (default 30 per stretch)
//
// It needs jackd and Xvfb (scripts/install-deps) and starts and stops everything itself; a user's
// JACK server and display are never touched.
#include "PrivateJackServer.h"
#include "StandaloneSettings.h"
#include "VirtualDisplay.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using namespace corvane::hosting;
using namespace std::chrono_literals;

/** A JACK client that plays pink noise, the same on both its outputs, or silence. */
class PinkNoisePlayer
{
public:
    explicit PinkNoisePlayer (const std::string& serverName)
    {
        jack_status_t status {};
        client = jack_client_open ("corvane-pink-noise",
                                   (jack_options_t) (JackNoStartServer | JackServerName | JackUseExactName),
                                   &status, serverName.c_str());
        if (client == nullptr)
            throw std::runtime_error ("JACK server " + serverName + " does not answer");
        for (const char* name : { "out_1", "out_2" })
            ports.push_back (jack_port_register (client, name, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
        jack_set_process_callback (client, playCycle, this);
        jack_set_xrun_callback (client, countXrun, this);
        if (jack_activate (client) != 0)
            throw std::runtime_error ("JACK refused to activate the noise player");
    }

    ~PinkNoisePlayer() { jack_client_close (client); }

    /** Connects the outputs to these ports, retrying until they exist; false at the deadline. */
    bool connect (const std::vector<std::string>& destinations, std::chrono::seconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (size_t channel = 0; channel < ports.size(); ++channel)
        {
            while (jack_connect (client, jack_port_name (ports[channel]),
                                 destinations.at (channel).c_str()) != 0)
            {
                if (std::chrono::steady_clock::now() > deadline)
                    return false;
                std::this_thread::sleep_for (50ms);
            }
        }
        return true;
    }

    std::atomic<bool> playing { false };
    std::atomic<int> xruns { 0 };

private:
    static int playCycle (jack_nframes_t frames, void* data)
    {
        auto& player = *static_cast<PinkNoisePlayer*> (data);
        auto* left = static_cast<float*> (jack_port_get_buffer (player.ports[0], frames));
        auto* right = static_cast<float*> (jack_port_get_buffer (player.ports[1], frames));
        const bool playing = player.playing.load (std::memory_order_relaxed);
        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            // Paul Kellet's three-pole pink filter on xorshift white noise, about -18 dBFS RMS.
            player.random ^= player.random << 13;
            player.random ^= player.random >> 17;
            player.random ^= player.random << 5;
            const auto white = playing ? (float) player.random / 2147483648.0f - 1.0f : 0.0f;
            player.b0 = 0.99765f * player.b0 + white * 0.0990460f;
            player.b1 = 0.96300f * player.b1 + white * 0.2965164f;
            player.b2 = 0.57000f * player.b2 + white * 1.0526913f;
            left[i] = right[i] = (player.b0 + player.b1 + player.b2 + white * 0.1848f) * 0.2f;
        }
        return 0;
    }

    static int countXrun (void* data)
    {
        ++static_cast<PinkNoisePlayer*> (data)->xruns;
        return 0;
    }

    jack_client_t* client = nullptr;
    std::vector<jack_port_t*> ports;
    uint32_t random = 0x9e3779b9u;
    float b0 = 0, b1 = 0, b2 = 0;
};

/** CPU seconds a process or thread has used (user and system), from /proc's stat file. */
double cpuSeconds (const fs::path& statFile)
{
    std::ifstream file (statFile);
    const std::string stat { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
    // The fields after the name, which is in parentheses and may hold spaces: utime and stime are
    // the 12th and 13th.
    const auto afterName = stat.rfind (')');
    if (afterName == std::string::npos)
        return 0.0;
    std::istringstream fields (stat.substr (afterName + 2));
    std::string field;
    double ticks = 0.0;
    for (int index = 1; index <= 13 && fields >> field; ++index)
        if (index >= 12)
            ticks += std::stod (field);
    return ticks / (double) sysconf (_SC_CLK_TCK);
}

/** The CPU seconds of the application, of its message thread (the process's first) and of the X
    server, at one moment. */
struct CpuReading
{
    double process = 0, messageThread = 0, xServer = 0;
    std::chrono::steady_clock::time_point when;
};

CpuReading readCpu (pid_t application, pid_t xServer)
{
    const fs::path process = "/proc/" + std::to_string (application);
    return { cpuSeconds (process / "stat"),
             cpuSeconds (process / "task" / std::to_string (application) / "stat"),
             cpuSeconds ("/proc/" + std::to_string (xServer) + "/stat"), std::chrono::steady_clock::now() };
}

void printShares (const char* stretch, const CpuReading& start, const CpuReading& end, int xruns)
{
    const auto wall = std::chrono::duration<double> (end.when - start.when).count();
    const auto share = [wall] (double from, double to) { return 100.0 * (to - from) / wall; };
    std::printf ("| %s | %.1f %% | %.1f %% | %.1f %% | %.1f %% | %d |\n", stretch,
                 share (start.process, end.process), share (start.messageThread, end.messageThread),
                 share (start.process - start.messageThread, end.process - end.messageThread),
                 share (start.xServer, end.xServer), xruns);
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    int seconds = 30;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--seconds" && i + 1 < argc)
            seconds = std::max (1, std::stoi (argv[++i]));
        else
        {
            std::fprintf (stderr, "usage: corvane-standalone-jack-bench [--seconds N]\n");
            return 2;
        }
    }

    const auto work = fs::temp_directory_path() / ("corvane-standalone-bench-" + std::to_string (getpid()));
    fs::remove_all (work);
    fs::create_directories (work / "home");
    constexpr int sampleRate = 48000;
    constexpr int periodFrames = 256;
    try
    {
        PrivateJackServer jack (work / "jackd.log", periodFrames);
        VirtualDisplay display (work / "xvfb.log");
        // JACK, the input playing, and the plug-in's defaults: program 21 and the editor 1100 wide.
        writeStandaloneSettings (
            work / "home", { jackDeviceSetup (sampleRate, periodFrames), { { "shouldMuteInput", "0" } } });
        ChildProcess application (standaloneApplication (work / "home", display.name(),
                                                         jack.clientEnvironment(), work / "application.log"));
        PinkNoisePlayer noise (jack.name());
        if (!noise.connect (standaloneInputs, 30s))
            throw std::runtime_error ("the application's inputs did not come up:\n" + application.log());

        std::printf ("The standalone application on JACK (%d Hz, %d-frame periods), its editor 1100 x 640, "
                     "%d s per stretch;\nCPU time as a share of one core.\n\n",
                     sampleRate, periodFrames, seconds);
        std::printf ("| inputs | application | message thread (the editor) | other threads (audio, builder) "
                     "| X server | xruns |\n|---|---|---|---|---|---|\n");
        const auto measure = [&] (const char* stretch, bool playing)
        {
            noise.playing = playing;
            std::this_thread::sleep_for (3s); // the level and the editor's landscape settle
            noise.xruns = 0;
            const auto start = readCpu (application.processId(), display.processId());
            std::this_thread::sleep_for (std::chrono::seconds (seconds));
            if (!application.isRunning())
                throw std::runtime_error ("the application ended:\n" + application.log());
            printShares (stretch, start, readCpu (application.processId(), display.processId()), noise.xruns);
        };
        measure ("silence", false);
        measure ("pink noise, -18 dBFS", true);

        application.sendSignal (SIGTERM);
        application.waitForExit (30s);
    }
    catch (const std::exception& error)
    {
        std::fprintf (stderr, "%s\n(logs in %s)\n", error.what(), work.c_str());
        return 1;
    }
    fs::remove_all (work);
    return 0;
}
