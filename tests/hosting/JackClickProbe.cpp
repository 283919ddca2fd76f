/*
 * Measures how a JACK host passes audio by sending a one-sample click into its inputs and
 * recording its outputs, with helpers that probe a server and list a client's port connections.
 * The player and recorder are separate JACK clients whose process callbacks share one phase value
 * that goes from armed through played and recording to done. playClick prepares the shared buffers
 * and counters, arms the phase and polls until the callbacks finish or time runs out. connect
 * should succeed first, since playClick doesn't check the links.
 */
#include "JackClickProbe.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <thread>

namespace corvane::hosting
{
namespace
{
// libjack reports every refused connection and every attempt on a server that is not up yet on
// standard error; those are expected while waiting, and the tests say what went wrong themselves.
void quiet (const char*) {}

jack_client_t* openClient (const std::string& clientName, const std::string& serverName)
{
    // Both handlers are process-wide rather than per client, so they are set before the open for
    // its own failure messages to be silenced too.
    jack_set_error_function (quiet);
    jack_set_info_function (quiet);
    jack_status_t status {};
    // JackServerName makes jack_client_open read the extra server name argument. JackUseExactName
    // makes the open fail when the name is taken instead of choosing another one, so null can mean
    // a name clash as well as an absent server.
    const auto options = (jack_options_t) (JackNoStartServer | JackServerName | JackUseExactName);
    return jack_client_open (clientName.c_str(), options, &status, serverName.c_str());
}
} // namespace

bool jackServerAnswers (const std::string& serverName)
{
    auto* client = openClient ("corvane-probe-wait", serverName);
    if (client == nullptr)
        return false;
    jack_client_close (client);
    return true;
}

// Maps each full port name of the client to the ports it is connected to; an unconnected port
// keeps an entry with an empty list. An empty map means either no matching ports or no connection
// to the server.
std::map<std::string, std::vector<std::string>> jackPortConnections (const std::string& serverName,
                                                                     const std::string& clientName)
{
    std::map<std::string, std::vector<std::string>> connections;
    auto* client = openClient ("corvane-probe-ports", serverName);
    if (client == nullptr)
        return connections;
    // Takes ownership of the null-terminated array JACK returns, copying the strings before
    // freeing it. A null array, JACK's way of saying there is nothing to list, gives an empty
    // vector.
    const auto names = [] (const char** list)
    {
        std::vector<std::string> copied;
        for (auto** name = list; name != nullptr && *name != nullptr; ++name)
            copied.emplace_back (*name);
        jack_free (list);
        return copied;
    };
    // The caret and colon tie the pattern to the whole client name, which is read as a regular
    // expression. The ports belong to another client, hence jack_port_get_all_connections, which
    // isn't limited to the caller's own ports.
    for (const auto& port : names (jack_get_ports (client, ("^" + clientName + ":").c_str(), nullptr, 0)))
        connections[port] =
            names (jack_port_get_all_connections (client, jack_port_by_name (client, port.c_str())));
    jack_client_close (client);
    return connections;
}

JackClickProbe::JackClickProbe (const std::string& serverName)
{
    player = openClient ("corvane-click", serverName);
    recorder = openClient ("corvane-record", serverName);
    if (player == nullptr || recorder == nullptr)
        throw std::runtime_error ("JACK server " + serverName + " does not answer");

    for (int channel = 1; channel <= channels; ++channel)
    {
        const auto name = std::to_string (channel);
        playerPorts.push_back (jack_port_register (player, ("out_" + name).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                                   JackPortIsOutput, 0));
        recorderPorts.push_back (jack_port_register (recorder, ("in_" + name).c_str(),
                                                     JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    }
    // Callbacks are installed before activation because JACK doesn't accept them on an active
    // client.
    jack_set_process_callback (player, playCycle, this);
    jack_set_process_callback (recorder, recordCycle, this);
    jack_set_xrun_callback (player, countXrun, this);
    if (jack_activate (player) != 0 || jack_activate (recorder) != 0)
        throw std::runtime_error ("JACK refused to activate the probe's clients");
}

JackClickProbe::~JackClickProbe()
{
    // Closing a client ends its callbacks, which hold a raw pointer to this object, so both must
    // be closed before the members go away.
    if (recorder != nullptr)
        jack_client_close (recorder);
    if (player != nullptr)
        jack_client_close (player);
}

bool JackClickProbe::connect (const std::vector<std::string>& hostInputs,
                              const std::vector<std::string>& hostOutputs, std::chrono::milliseconds timeout)
{
    // One deadline covers all channels together, yet each channel reached gets at least one
    // attempt, even with a zero timeout. Links already made stay in place when this returns false.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto connectOnce = [] (jack_client_t* client, const char* source, const std::string& destination)
    {
        const int result = jack_connect (client, source, destination.c_str());
        // An existing link counts as success, since a retry repeats the player's link when only
        // the recorder's one failed.
        return result == 0 || result == EEXIST;
    };
    for (size_t channel = 0; channel < (size_t) channels; ++channel)
    {
        while (!connectOnce (player, jack_port_name (playerPorts[channel]), hostInputs.at (channel)) ||
               !connectOnce (recorder, hostOutputs.at (channel).c_str(),
                             jack_port_name (recorderPorts[channel])))
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    }
    return true;
}

JackClickProbe::Recording JackClickProbe::playClick (size_t clickIndex, size_t framesAfterClick,
                                                     size_t settleFrames, std::chrono::milliseconds timeout)
{
    if (clickIndex >= bufferSize())
        throw std::invalid_argument ("the click must fall within the first cycle");

    // Sized here so that the recording callback only copies and never allocates on the real-time
    // thread.
    takes.assign (channels, std::vector<float> (clickIndex + framesAfterClick, 0.0f));
    recorded = 0;
    cyclesArmed = 0;
    // At least one whole cycle, so that the host is surely part of the graph with the connections.
    settleCycles = 1 + (settleFrames + bufferSize() - 1) / bufferSize();
    clickOffset = clickIndex;
    xruns = 0;
    // Must come after the setup above: the release store pairs with the acquire loads in the
    // callbacks and makes the plain fields visible to them.
    phase.store (armed, std::memory_order_release);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (phase.load (std::memory_order_acquire) != done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    Recording result;
    // Reads the outcome and returns to idle in one step, so a take that finishes just after the
    // last poll still counts as complete.
    result.complete = phase.exchange (idle, std::memory_order_acq_rel) == done;
    result.clickIndex = clickIndex;
    result.xruns = xruns.load();
    // With 256-frame cycles, a click cycle starting at frame 10240 and a recording starting at
    // 10752 give 2 cycles late. At 0 the take begins with the click's own cycle, so clickIndex is
    // the click's position in it. An incomplete take also reports 0, so check complete first.
    result.cyclesLate = result.complete ? (long) ((recordingStart - clickCycleStart) / bufferSize()) : 0;
    if (result.complete)
        result.channels = takes;
    return result;
}

jack_nframes_t JackClickProbe::sampleRate() const
{
    return jack_get_sample_rate (player);
}

jack_nframes_t JackClickProbe::bufferSize() const
{
    return jack_get_buffer_size (player);
}

int JackClickProbe::playCycle (jack_nframes_t frames, void* data)
{
    auto& probe = *static_cast<JackClickProbe*> (data);
    // Cycles are counted only while armed. With 256-frame cycles and 1000 settle frames,
    // settleCycles is 1 + 1255 / 256 = 5, so five cycles stay silent and the sixth carries the
    // click.
    const bool play =
        probe.phase.load (std::memory_order_acquire) == armed && ++probe.cyclesArmed > probe.settleCycles;
    for (auto* port : probe.playerPorts)
    {
        auto* out = static_cast<float*> (jack_port_get_buffer (port, frames));
        // JACK doesn't clear output buffers, so silence has to be written every cycle, even when
        // idle.
        std::fill (out, out + frames, 0.0f);
        if (play)
            out[probe.clickOffset] = 1.0f;
    }
    if (play)
    {
        // Stored before the phase changes, so that the release below publishes it; leaving armed
        // also keeps the click from playing twice.
        probe.clickCycleStart = jack_last_frame_time (probe.player);
        probe.phase.store (played, std::memory_order_release);
    }
    return 0;
}

int JackClickProbe::recordCycle (jack_nframes_t frames, void* data)
{
    auto& probe = *static_cast<JackClickProbe*> (data);
    const auto phase = probe.phase.load (std::memory_order_acquire);
    // The first cycle that sees played starts the take at its own first frame, whether or not that
    // is the cycle of the click.
    if (phase == played)
    {
        probe.recordingStart = jack_last_frame_time (probe.recorder);
        // Relaxed is enough because this callback alone acts on the recording value and no data is
        // handed over with it.
        probe.phase.store (recording, std::memory_order_relaxed);
    }
    else if (phase != recording)
    {
        return 0;
    }

    const auto wanted = probe.takes[0].size();
    // The last cycle may be used only in part: a 1000-frame take at 256 frames per cycle copies
    // 256 three times, then 232.
    const auto count = std::min ((size_t) frames, wanted - probe.recorded);
    for (size_t channel = 0; channel < probe.recorderPorts.size(); ++channel)
    {
        const auto* in =
            static_cast<const float*> (jack_port_get_buffer (probe.recorderPorts[channel], frames));
        std::copy (in, in + count, probe.takes[channel].begin() + (std::ptrdiff_t) probe.recorded);
    }
    probe.recorded += count;
    // The release store hands the filled takes to playClick, which reads them only after seeing
    // done.
    if (probe.recorded == wanted)
        probe.phase.store (done, std::memory_order_release);
    return 0;
}

// Registered on the player alone, as JACK notifies every client that asks and a second
// registration would count an xrun twice. The count restarts with each playClick and includes the
// settling cycles.
int JackClickProbe::countXrun (void* data)
{
    ++static_cast<JackClickProbe*> (data)->xruns;
    return 0;
}
} // namespace corvane::hosting
