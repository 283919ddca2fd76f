#pragma once

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace corvane::hosting
{
/** True when a JACK server of this name answers a client (never starting one). */
bool jackServerAnswers (const std::string& serverName);

/** Each port of a client on the named server ("client:port"), with the ports it is connected to;
    empty when the server does not answer or the client has no ports. */
std::map<std::string, std::vector<std::string>> jackPortConnections (const std::string& serverName,
                                                                     const std::string& clientName);

/** Plays a click through a host running on a JACK server and records what comes back, as two
    JACK clients of the test's own: a player connected to the host's inputs and a recorder
    connected to its outputs.

    JACK runs clients in the order of their connections, so in every cycle the player runs before
    the host and the host before the recorder: a host that adds no latency returns the click in
    the cycle it was played in, on the sample it was played on. The recording starts with the
    click's cycle, and says in which cycle the recorder actually saw the click.
*/
class JackClickProbe
{
public:
    static constexpr int channels = 2;

    /** Opens the clients on the named server; throws std::runtime_error when it does not answer. */
    explicit JackClickProbe (const std::string& serverName);
    ~JackClickProbe();

    JackClickProbe (const JackClickProbe&) = delete;
    JackClickProbe& operator= (const JackClickProbe&) = delete;

    /** Connects the player to the host's inputs and the host's outputs to the recorder, channel
        by channel. A host's ports appear when it registers them, and JACK accepts connections to
        them only once the host is active, so this retries until then; false at the deadline. */
    bool connect (const std::vector<std::string>& hostInputs, const std::vector<std::string>& hostOutputs,
                  std::chrono::milliseconds timeout);

    struct Recording
    {
        /** Each channel from the first sample of the cycle the click was played in. */
        std::vector<std::vector<float>> channels;
        /** Where the click went in, within the recording. */
        size_t clickIndex = 0;
        /** Cycles between the click's cycle and the one the recorder started in: 0 unless the
            host's output came too late for the cycle. */
        long cyclesLate = 0;
        /** Cycles the server reported as overrun while the click played. */
        int xruns = 0;
        /** False when the recording did not fill before the deadline. */
        bool complete = false;
    };

    /** Lets the connected graph run for settleFrames (whole cycles, at least one), then plays a
        unit click on every channel at clickIndex within a cycle and records clickIndex +
        framesAfterClick samples. */
    Recording playClick (size_t clickIndex, size_t framesAfterClick, size_t settleFrames,
                         std::chrono::milliseconds timeout);

    jack_nframes_t sampleRate() const;
    jack_nframes_t bufferSize() const;

private:
    enum Phase
    {
        idle,
        armed,
        played,
        recording,
        done
    };

    static int playCycle (jack_nframes_t frames, void* probe);
    static int recordCycle (jack_nframes_t frames, void* probe);
    static int countXrun (void* probe);

    jack_client_t* player = nullptr;
    jack_client_t* recorder = nullptr;
    std::vector<jack_port_t*> playerPorts;
    std::vector<jack_port_t*> recorderPorts;

    // Shared with the process callbacks: the recording is sized before the click is armed and
    // written only by the recorder until the phase says done.
    std::atomic<int> phase { idle };
    std::atomic<int> xruns { 0 };
    size_t cyclesArmed = 0;
    size_t settleCycles = 1;
    size_t clickOffset = 0;
    jack_nframes_t clickCycleStart = 0;
    jack_nframes_t recordingStart = 0;
    size_t recorded = 0;
    std::vector<std::vector<float>> takes;
};
} // namespace corvane::hosting
