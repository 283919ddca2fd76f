// Our convolver against two zero-latency peers, zita-convolver and JUCE's dsp::Convolution, on the
// longest factory response (program index 28, 8.76 s) at 48, 96 and 192 kHz and host blocks of 32
// to 8192 samples. For each: CPU per second of audio, the spread of per-call times as a fraction of
// the block period, and the largest error against a direct convolution in double precision. Ours
// runs twice: with a steady response, and with a new set offered every 200 ms, so that the calls
// carrying crossfades are in the figures.
//
//   build/release/bench/corvane-convolver-bench [--seconds S] [--uniform-seconds S] [--rounds N]
//       [--only NAME[,NAME...]] [--rate R] [--block B] [--juce-head N] [--no-check] [--no-realtime] [--worst
//       N]
//
// For one rate and block size all engines live at once and take turns in rounds, so that the load
// of a shared machine falls on all of them alike. Two passes over noise, each in rounds:
//   - throughput: only the steady clock is read around each call (wall-clock call times). CPU is
//     the calling thread's CPU clock plus that of the engine's own helper threads (zita-convolver's
//     workers, found as the threads it starts), so idle threads of other engines in the process
//     (JUCE's loader threads wake every 10 ms) are not charged. The median over rounds is shown.
//   - per call: the calling thread's CPU clock is read around each call (call times without
//     preemption by other processes), less the clock's own cost, measured beforehand. In a virtual
//     machine the host's steal time still lands in it now and then: trust the 99.9th percentile
//     over the maximum.
// The calling thread runs SCHED_FIFO during the rounds when allowed, as an audio thread would;
// --no-realtime keeps the default policy. --worst N lists the N slowest calls of each engine with
// their place in the stream, which tells which partition's work they carry.
//
// zita-convolver runs its longer partitions on worker threads. Driven faster than real time they
// would miss their deadlines, so it runs in its synchronous mode: at a partition boundary the
// calling thread waits for the worker's previous cycle. That waiting shows in its wall-clock times
// but not in its thread CPU times, which are the ones to compare.
//
// JUCE's convolution keeps JUCE's default FFT engine (no FFTW). Its uniform mode, the default
// constructor, runs 2 s of audio at 48 kHz and 1 s at 96 kHz (--uniform-seconds), where it needs
// several cores.

#include "LongestResponse.h"
#include "RealtimeScope.h"
#include "engine/Convolver.h"
#include "engine/ImpulseSetAssembly.h"
#include "engine/Layout.h"

#include <juce_dsp/juce_dsp.h>
#include <zita-convolver.h>

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/types.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
using corvane::bench::makeResponse;
using corvane::bench::Response;
constexpr int generation = corvane::bench::responseGeneration;
// JUCE's non-uniform mode: uniform partitions of the block size up to this head length, then a
// uniform tail of head-sized partitions (--juce-head).
int juceHeadSize = 8192;

//==============================================================================
// Clocks

double cpuSeconds (clockid_t clock)
{
    timespec time {};
    clock_gettime (clock, &time);
    return static_cast<double> (time.tv_sec) + static_cast<double> (time.tv_nsec) * 1.0e-9;
}

double processCpu()
{
    return cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
}

double threadCpu()
{
    return cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
}

using SteadyClock = std::chrono::steady_clock;

double secondsBetween (SteadyClock::time_point start, SteadyClock::time_point end)
{
    return std::chrono::duration<double> (end - start).count();
}

/** The median time between two reads of the thread CPU clock: what each per-call reading carries
    beside the call itself. */
double threadClockOverhead()
{
    std::vector<double> spans (2001);
    for (auto& span : spans)
    {
        const double start = threadCpu();
        span = threadCpu() - start;
    }
    std::nth_element (spans.begin(), spans.begin() + 1000, spans.end());
    return spans[1000];
}

//==============================================================================
// The engines: mono in, the two channels of the response out.

class Engine
{
public:
    virtual ~Engine() = default;
    virtual void process (const float* input, float* left, float* right, int count) = 0;

    /** Called between timed calls, with the position of the next call's first sample: the place
        for what a builder thread would do meanwhile. */
    virtual void betweenCalls (int64_t) {}
};

class CorvaneEngine final : public Engine
{
public:
    CorvaneEngine (const Response& response, int blockSize)
        : layout (corvane::computeLayout (response.sampleRate, blockSize))
    {
        convolver.prepare (layout, generation);
        convolver.reset();
        convolver.install (corvane::assembleImpulseSet (response.left.data(), response.right.data(),
                                                        response.length, layout, generation));
    }

    void process (const float* input, float* left, float* right, int count) override
    {
        convolver.process (input, left, right, count);
    }

private:
    // Prepared for the host's block, as the processor prepares it.
    corvane::Layout layout;
    corvane::Convolver convolver;
};

/** Ours while the response is rebuilt every 200 ms: each offer is a new set (a copy of the same
    response), so every part of the convolver crossfades from the old set to the new one, and
    those calls are part of the figures. Offering and deleting happen between the timed calls, as
    they would on the builder thread. */
class CorvaneSwitchingEngine final : public Engine
{
public:
    CorvaneSwitchingEngine (const Response& response, int blockSize)
        : layout (corvane::computeLayout (response.sampleRate, blockSize))
        , prototype (corvane::assembleImpulseSet (response.left.data(), response.right.data(),
                                                  response.length, layout, generation))
        , interval (static_cast<int64_t> (0.2 * response.sampleRate))
    {
        convolver.prepare (layout, generation);
        convolver.reset();
        convolver.install (std::make_unique<corvane::ImpulseSet> (*prototype));
    }

    void process (const float* input, float* left, float* right, int count) override
    {
        convolver.process (input, left, right, count);
    }

    void betweenCalls (int64_t position) override
    {
        if (position < nextOffer)
            return;
        nextOffer = (position / interval + 1) * interval;
        convolver.collectRetired();
        convolver.offer (std::make_unique<corvane::ImpulseSet> (*prototype)).reset();
    }

private:
    corvane::Layout layout;
    corvane::Convolver convolver;
    std::unique_ptr<corvane::ImpulseSet> prototype;
    int64_t interval;
    int64_t nextOffer = 0;
};

class ZitaEngine final : public Engine
{
public:
    ZitaEngine (const Response& response, int blockSize)
        : quantum (blockSize)
    {
        const auto block = static_cast<uint32_t> (blockSize);
        const auto length = static_cast<uint32_t> (response.length);
        convolver.set_options (Convproc::OPT_VECTOR_MODE);
        if (convolver.configure (1, 2, length, block, block, Convproc::MAXPART, 1.0f) != 0)
            throw std::runtime_error ("zita-convolver refused the configuration");

        // impdata_create copies the samples; it takes them through a non-const pointer.
        std::vector<float> left (response.left), right (response.right);
        if (convolver.impdata_create (0, 0, 1, left.data(), 0, response.length) != 0 ||
            convolver.impdata_create (0, 1, 1, right.data(), 0, response.length) != 0)
            throw std::runtime_error ("zita-convolver refused the response");

        // Worker threads at the default policy: in synchronous mode the caller waits for them.
        if (convolver.start_process (0, SCHED_OTHER) != 0)
            throw std::runtime_error ("zita-convolver did not start");

        const auto deadline = SteadyClock::now() + std::chrono::seconds (10);
        while (convolver.state() != Convproc::ST_PROC)
        {
            if (SteadyClock::now() > deadline)
                throw std::runtime_error ("zita-convolver's threads did not start");
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        // The state turns to running before the worker threads do; a level whose thread is not
        // yet up when the first cycles come is processed out of step for good (wrong output in
        // about half of all starts here). Giving the threads time to come up avoids it.
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    ~ZitaEngine() override
    {
        convolver.stop_process();
        const auto deadline = SteadyClock::now() + std::chrono::seconds (10);
        while (!convolver.check_stop() && SteadyClock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        convolver.cleanup();
    }

    ZitaEngine (const ZitaEngine&) = delete;
    ZitaEngine& operator= (const ZitaEngine&) = delete;

    void process (const float* input, float* left, float* right, int count) override
    {
        if (count != quantum)
            throw std::logic_error ("zita-convolver runs whole quanta only");
        std::copy (input, input + count, convolver.inpdata (0));
        convolver.process (true);
        std::copy (convolver.outdata (0), convolver.outdata (0) + count, left);
        std::copy (convolver.outdata (1), convolver.outdata (1) + count, right);
    }

private:
    Convproc convolver;
    int quantum;
};

class JuceEngine final : public Engine
{
public:
    /** headSize 0: the default constructor (zero latency, uniform partitions of the block size);
        otherwise the non-uniform mode with that head, also zero latency. */
    JuceEngine (const Response& response, int blockSize, int headSize)
        : convolution (headSize > 0 ? std::make_unique<juce::dsp::Convolution> (
                                          juce::dsp::Convolution::NonUniform { headSize })
                                    : std::make_unique<juce::dsp::Convolution>())
    {
        convolution->prepare ({ response.sampleRate, static_cast<juce::uint32> (blockSize), 2 });

        juce::AudioBuffer<float> impulse (2, response.length);
        impulse.copyFrom (0, 0, response.left.data(), response.length);
        impulse.copyFrom (1, 0, response.right.data(), response.length);
        convolution->loadImpulseResponse (
            std::move (impulse), response.sampleRate, juce::dsp::Convolution::Stereo::yes,
            juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);

        // The engine is built on JUCE's loader thread and taken over by a later process call.
        std::vector<float> silence (static_cast<size_t> (blockSize)), left (silence), right (silence);
        const auto deadline = SteadyClock::now() + std::chrono::seconds (60);
        while (convolution->getCurrentIRSize() != response.length)
        {
            if (SteadyClock::now() > deadline)
                throw std::runtime_error ("JUCE's convolution never loaded the response");
            process (silence.data(), left.data(), right.data(), blockSize);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        // Ends the crossfade from the placeholder engine and clears the state.
        convolution->reset();
    }

    void process (const float* input, float* left, float* right, int count) override
    {
        const float* inputs[2] = { input, input };
        float* outputs[2] = { left, right };
        const juce::dsp::AudioBlock<const float> in (inputs, 2, static_cast<size_t> (count));
        juce::dsp::AudioBlock<float> out (outputs, 2, static_cast<size_t> (count));
        convolution->process (juce::dsp::ProcessContextNonReplacing<float> (in, out));
    }

private:
    std::unique_ptr<juce::dsp::Convolution> convolution;
};

enum class Kind
{
    corvane,
    corvaneSwitching,
    zita,
    juceNonUniform,
    juceUniform
};

const char* kindName (Kind kind)
{
    static std::string nonUniform;
    switch (kind)
    {
        case Kind::corvane:
            return "Corvane";
        case Kind::corvaneSwitching:
            return "Corvane, new set every 200 ms";
        case Kind::zita:
            return "zita-convolver (vector mode)";
        case Kind::juceNonUniform:
            nonUniform = "JUCE non-uniform, head " + std::to_string (juceHeadSize);
            return nonUniform.c_str();
        case Kind::juceUniform:
            return "JUCE uniform (default)";
    }
    return "";
}

std::unique_ptr<Engine> makeEngine (Kind kind, const Response& response, int blockSize)
{
    switch (kind)
    {
        case Kind::corvane:
            return std::make_unique<CorvaneEngine> (response, blockSize);
        case Kind::corvaneSwitching:
            return std::make_unique<CorvaneSwitchingEngine> (response, blockSize);
        case Kind::zita:
            return std::make_unique<ZitaEngine> (response, blockSize);
        case Kind::juceNonUniform:
            return std::make_unique<JuceEngine> (response, blockSize, juceHeadSize);
        case Kind::juceUniform:
            return std::make_unique<JuceEngine> (response, blockSize, 0);
    }
    return nullptr;
}

//==============================================================================
// Accuracy: a direct convolution over a few windows of the output

std::vector<float> makeNoise (size_t count, float amplitude, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    std::vector<float> noise (count);
    for (auto& sample : noise)
        sample = uniform (generator);
    return noise;
}

struct Window
{
    const char* name;
    int start;
    int end;
    double peak = 0.0; // of the reference output, both channels
};

/** Two bursts of noise, one across the start of the 128 and 1024 stages, one across the first
    8192-sample boundary; the windows look at the head and first stages, the start of the last stage,
    its middle, and the end of the response. Reference outputs in double precision. */
struct Probe
{
    std::vector<float> input;
    std::vector<Window> windows;
    std::vector<std::array<std::vector<double>, 2>> expected; // [window][channel]
    double peak = 0.0;
};

Probe makeProbe (const Response& response)
{
    const int r = response.layout.rateFactor;
    Probe probe;
    const int threeSeconds = static_cast<int> (3.0 * response.sampleRate);
    probe.windows = { { "head and early stages", 0, 4096 * r },
                      { "start of the last stage", 14336 * r, 26624 * r },
                      { "3 s", threeSeconds, threeSeconds + 4096 * r },
                      { "end of the response", response.length - 2048 * r, response.length + 10240 * r } };

    // Whole blocks of every size cover the last window.
    const int longestBlock = 8192;
    const int total = (probe.windows.back().end + longestBlock - 1) / longestBlock * longestBlock;
    probe.input.assign (static_cast<size_t> (total), 0.0f);

    const auto noise = makeNoise (static_cast<size_t> (4096 * r), 0.5f, 7u);
    std::copy (noise.begin(), noise.begin() + 2048 * r, probe.input.begin());
    std::copy (noise.begin() + 2048 * r, noise.end(), probe.input.begin() + 7168 * r);

    const float* channels[2] = { response.left.data(), response.right.data() };
    for (auto& window : probe.windows)
    {
        std::array<std::vector<double>, 2> expected;
        for (size_t channel = 0; channel < 2; ++channel)
        {
            auto& y = expected[channel];
            y.assign (static_cast<size_t> (window.end - window.start), 0.0);
            const float* h = channels[channel];

            // y[t] += x[j] h[t - j]: one scaled run of the response per input sample, in order.
            for (int j = 0; j < static_cast<int> (probe.input.size()); ++j)
            {
                const double x = probe.input[static_cast<size_t> (j)];
                if (x == 0.0)
                    continue;
                const int from = std::max (window.start, j);
                const int to = std::min (window.end, j + response.length);
                for (int t = from; t < to; ++t)
                    y[static_cast<size_t> (t - window.start)] += x * static_cast<double> (h[t - j]);
            }
            for (const double value : y)
                window.peak = std::max (window.peak, std::abs (value));
        }
        probe.peak = std::max (probe.peak, window.peak);
        probe.expected.push_back (std::move (expected));
    }
    return probe;
}

struct Accuracy
{
    double error = 0.0; // largest deviation over every window, relative to the peak of all windows
    const char* worstWindow = "";
    double windowError = 0.0; // largest deviation relative to the peak of its own window
    const char* worstRelativeWindow = "";
};

Accuracy measureAccuracy (Engine& engine, const Probe& probe, int blockSize)
{
    const int total = static_cast<int> (probe.input.size());
    std::vector<float> left (static_cast<size_t> (total)), right (static_cast<size_t> (total));
    for (int start = 0; start < total; start += blockSize)
    {
        engine.betweenCalls (start);
        engine.process (probe.input.data() + start, left.data() + start, right.data() + start, blockSize);
    }

    Accuracy accuracy;
    const std::vector<float>* outputs[2] = { &left, &right };
    for (size_t w = 0; w < probe.windows.size(); ++w)
    {
        const auto& window = probe.windows[w];
        double largest = 0.0;
        for (size_t channel = 0; channel < 2; ++channel)
            for (int t = window.start; t < window.end; ++t)
            {
                const auto actual = static_cast<double> ((*outputs[channel])[static_cast<size_t> (t)]);
                largest = std::max (
                    largest,
                    std::abs (actual - probe.expected[w][channel][static_cast<size_t> (t - window.start)]));
            }
        if (largest / probe.peak > accuracy.error)
        {
            accuracy.error = largest / probe.peak;
            accuracy.worstWindow = window.name;
        }
        if (largest / window.peak > accuracy.windowError)
        {
            accuracy.windowError = largest / window.peak;
            accuracy.worstRelativeWindow = window.name;
        }
    }
    return accuracy;
}

//==============================================================================
// Timing

struct Options
{
    double seconds = 24.0;
    double uniformSeconds = 2.0; // at 48 kHz, half at 96 kHz: JUCE's uniform mode takes up to 6 cores there
    int rounds = 6;
    bool check = true;
    bool realtime = true;
    int worst = 0;
    std::string only;
    double rate = 0.0;
    int block = 0;
};

std::vector<pid_t> threadIds()
{
    std::vector<pid_t> ids;
    if (auto* directory = opendir ("/proc/self/task"))
    {
        while (const auto* entry = readdir (directory))
            if (entry->d_name[0] != '.')
                ids.push_back (static_cast<pid_t> (std::atoi (entry->d_name)));
        closedir (directory);
    }
    std::sort (ids.begin(), ids.end());
    return ids;
}

/** CPU time of another thread of this process, from the scheduler's statistics (nanoseconds). */
double threadCpuOf (pid_t id)
{
    const auto path = "/proc/self/task/" + std::to_string (id) + "/schedstat";
    double nanoseconds = 0.0;
    if (auto* file = std::fopen (path.c_str(), "r"))
    {
        if (std::fscanf (file, "%lf", &nanoseconds) != 1)
            nanoseconds = 0.0;
        std::fclose (file);
    }
    return nanoseconds * 1.0e-9;
}

double percentile (std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const auto rank = static_cast<size_t> (std::ceil (fraction * static_cast<double> (values.size())));
    return values[std::min (values.size() - 1, rank > 0 ? rank - 1 : 0)];
}

/** One engine in the rounds, with what was measured of it. */
struct Contender
{
    Kind kind;
    std::unique_ptr<Engine> engine;
    std::vector<pid_t> helpers; // threads the engine started
    int callsPerRound = 0;
    int64_t position = 0; // calls made so far

    double asideSeconds = 0.0;        // spent between calls, standing in for the builder thread
    std::vector<double> roundPercent; // CPU (caller and helpers) per second of audio, per round
    double callerSeconds = 0.0, helperSeconds = 0.0, audioSeconds = 0.0;
    std::vector<double> wall;          // per call, fraction of the block period
    std::vector<double> cpu;           // per call, calling thread's CPU time, fraction of the period
    std::vector<int64_t> cpuPositions; // first sample of each of those calls
    bool checked = false;
    Accuracy accuracy;
};

class Bench
{
public:
    Bench (double rate, int blockSize, const Options& opts, double overhead)
        : sampleRate (rate)
        , block (blockSize)
        , period (blockSize / rate)
        , options (opts)
        , clockOverhead (overhead)
        , noise (makeNoise (static_cast<size_t> (10.0 * rate) + static_cast<size_t> (blockSize), 0.25f, 11u))
        , noiseBlocks (static_cast<int> (noise.size()) / blockSize)
        , left (static_cast<size_t> (blockSize))
        , right (static_cast<size_t> (blockSize))
    {
    }

    void add (Kind kind, const Response& response)
    {
        Contender contender { kind, nullptr, {}, 0, 0, 0.0, {}, 0.0, 0.0, 0.0, {}, {}, {}, false, {} };
        const auto before = threadIds();
        contender.engine = makeEngine (kind, response, block);
        for (const auto id : threadIds())
            if (!std::binary_search (before.begin(), before.end(), id))
                contender.helpers.push_back (id);
        if (kind != Kind::zita)
            contender.helpers.clear(); // JUCE's loader thread only builds engines: not part of processing

        const double seconds =
            kind == Kind::juceUniform ? options.uniformSeconds * 48000.0 / sampleRate : options.seconds;
        contender.callsPerRound =
            std::max (1, static_cast<int> (seconds * sampleRate / block) / options.rounds);

        // One second to settle (first touches of memory, the peers' threads), not measured.
        run (contender, static_cast<int> (sampleRate / block), nullptr);
        contenders.push_back (std::move (contender));
    }

    std::vector<Contender>& getContenders() { return contenders; }

    void measure()
    {
        const corvane::bench::RealtimeScope scope (options.realtime);
        realtime = scope.isEngaged();
        for (int round = 0; round < options.rounds; ++round)
            for (auto& contender : contenders)
                throughputRound (contender);
        for (int round = 0; round < options.rounds; ++round)
            for (auto& contender : contenders)
                perCallRound (contender);
    }

    bool ranRealtime() const { return realtime; }

private:
    const float* input (int64_t call) const { return noise.data() + (call % noiseBlocks) * block; }

    void run (Contender& contender, int calls, std::vector<double>* wall)
    {
        for (int call = 0; call < calls; ++call, ++contender.position)
        {
            // What a builder thread would do is not charged to the engine.
            const double asideStart = threadCpu();
            contender.engine->betweenCalls (contender.position * block);
            contender.asideSeconds += threadCpu() - asideStart;
            const auto start = SteadyClock::now();
            contender.engine->process (input (contender.position), left.data(), right.data(), block);
            if (wall != nullptr)
                wall->push_back (secondsBetween (start, SteadyClock::now()) / period);
        }
    }

    double helperCpu (const Contender& contender) const
    {
        double total = 0.0;
        for (const auto id : contender.helpers)
            total += threadCpuOf (id);
        return total;
    }

    void throughputRound (Contender& contender)
    {
        const double helperStart = helperCpu (contender);
        const double callerStart = threadCpu();
        const double asideStart = contender.asideSeconds;
        run (contender, contender.callsPerRound, &contender.wall);
        const double caller = threadCpu() - callerStart - (contender.asideSeconds - asideStart);

        // Lets a worker finish a cycle the last calls started before its clock is read.
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        const double helpers = helperCpu (contender) - helperStart;

        const double audio = contender.callsPerRound * period;
        contender.callerSeconds += caller;
        contender.helperSeconds += helpers;
        contender.audioSeconds += audio;
        contender.roundPercent.push_back ((caller + helpers) / audio * 100.0);
    }

    void perCallRound (Contender& contender)
    {
        for (int call = 0; call < contender.callsPerRound; ++call, ++contender.position)
        {
            contender.engine->betweenCalls (contender.position * block);
            const double start = threadCpu();
            contender.engine->process (input (contender.position), left.data(), right.data(), block);
            contender.cpu.push_back (std::max (0.0, threadCpu() - start - clockOverhead) / period);
            contender.cpuPositions.push_back (contender.position * block);
        }
    }

    double sampleRate;
    int block;
    double period;
    const Options& options;
    double clockOverhead;
    std::vector<float> noise;
    int noiseBlocks;
    std::vector<float> left, right;
    std::vector<Contender> contenders;
    bool realtime = false;
};

//==============================================================================

struct Row
{
    Kind kind;
    double sampleRate;
    int block;
    bool realtime;
    Contender result;
};

std::string percentText (double fraction)
{
    char text[32];
    std::snprintf (text, sizeof (text), fraction < 0.1 ? "%.2f" : "%.1f", fraction * 100.0);
    return text;
}

void printTables (const std::vector<Row>& rows, double clockOverhead)
{
    std::printf (
        "\n| engine | rate | block | CPU %% of a core | rounds min-max | calling thread share | median "
        "| 99.9th | max | 99.9th wall | max wall |\n");
    std::printf ("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& row : rows)
    {
        const auto& c = row.result;
        const auto [low, high] = std::minmax_element (c.roundPercent.begin(), c.roundPercent.end());
        const double total = c.callerSeconds + c.helperSeconds;
        std::printf (
            "| %s | %.0f kHz | %d | %.2f | %.2f-%.2f | %.0f %% | %s | %s | %s | %s | %s |\n",
            kindName (row.kind), row.sampleRate / 1000.0, row.block, percentile (c.roundPercent, 0.5), *low,
            *high, total > 0.0 ? c.callerSeconds / total * 100.0 : 100.0,
            percentText (percentile (c.cpu, 0.5)).c_str(), percentText (percentile (c.cpu, 0.999)).c_str(),
            percentText (*std::max_element (c.cpu.begin(), c.cpu.end())).c_str(),
            percentText (percentile (c.wall, 0.999)).c_str(),
            percentText (*std::max_element (c.wall.begin(), c.wall.end())).c_str());
    }
    std::printf (
        "\nCPU: median over rounds of (calling thread + the engine's worker threads) CPU seconds per "
        "second of audio. Call times in %% of the block period: median, 99.9th and max from the "
        "calling thread's CPU clock (its own cost of %.2f us subtracted); wall from the steady clock "
        "(includes preemption and, for zita-convolver, waiting for its workers).\n",
        clockOverhead * 1.0e6);

    std::printf (
        "\n| engine | rate | block | max error / peak | in window | max error / its window's peak | in "
        "window |\n|---|---|---|---|---|---|---|\n");
    for (const auto& row : rows)
    {
        const auto& a = row.result.accuracy;
        if (row.result.checked)
            std::printf ("| %s | %.0f kHz | %d | %.2e | %s | %.2e | %s |\n", kindName (row.kind),
                         row.sampleRate / 1000.0, row.block, a.error, a.worstWindow, a.windowError,
                         a.worstRelativeWindow);
        else
            std::printf ("| %s | %.0f kHz | %d | not checked | | | |\n", kindName (row.kind),
                         row.sampleRate / 1000.0, row.block);
    }
}

void printWorst (const Contender& contender, int count, int rateFactor)
{
    std::vector<size_t> order (contender.cpu.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto shown = std::min (order.size(), static_cast<size_t> (count));
    std::partial_sort (order.begin(), order.begin() + static_cast<std::ptrdiff_t> (shown), order.end(),
                       [&] (size_t a, size_t b) { return contender.cpu[a] > contender.cpu[b]; });
    for (size_t i = 0; i < shown; ++i)
    {
        const auto position = contender.cpuPositions[order[i]];
        std::printf ("    %s: %6.2f %% of the period at sample %lld (mod 8192: %lld, mod 1024: %lld)\n",
                     kindName (contender.kind), contender.cpu[order[i]] * 100.0,
                     static_cast<long long> (position),
                     static_cast<long long> (position % (8192 * rateFactor)),
                     static_cast<long long> (position % (1024 * rateFactor)));
    }
}

Options parseOptions (int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        const auto value = [&]
        {
            if (i + 1 >= argc)
                throw std::invalid_argument (argument + " needs a value");
            return std::string (argv[++i]);
        };
        if (argument == "--seconds")
            options.seconds = std::stod (value());
        else if (argument == "--uniform-seconds")
            options.uniformSeconds = std::stod (value());
        else if (argument == "--rounds")
            options.rounds = std::max (1, std::stoi (value()));
        else if (argument == "--only")
            options.only = value();
        else if (argument == "--rate")
            options.rate = std::stod (value());
        else if (argument == "--block")
            options.block = std::stoi (value());
        else if (argument == "--juce-head")
            juceHeadSize = std::stoi (value());
        else if (argument == "--worst")
            options.worst = std::stoi (value());
        else if (argument == "--no-check")
            options.check = false;
        else if (argument == "--no-realtime")
            options.realtime = false;
        else
            throw std::invalid_argument ("unknown option " + argument);
    }
    return options;
}

bool selected (Kind kind, const Options& options)
{
    if (options.only.empty())
        return true;
    std::string name = kindName (kind);
    std::transform (name.begin(), name.end(), name.begin(),
                    [] (char c)
                    { return static_cast<char> (std::tolower (static_cast<unsigned char> (c))); });
    // A comma-separated list of name parts: "corvane,zita".
    size_t start = 0;
    while (start <= options.only.size())
    {
        const auto end = std::min (options.only.find (',', start), options.only.size());
        if (end > start && name.find (options.only.substr (start, end - start)) != std::string::npos)
            return true;
        start = end + 1;
    }
    return false;
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        const auto options = parseOptions (argc, argv);
        const juce::ScopedNoDenormals noDenormals;
        const double clockOverhead = threadClockOverhead();
        const double cpuAtStart = processCpu();
        const auto runStart = SteadyClock::now();

        std::vector<Row> rows;
        // Three rates by default; --rate runs any one (44.1 kHz, 88.2 kHz, ...).
        const auto sampleRates = options.rate > 0.0 ? std::vector<double> { options.rate }
                                                    : std::vector<double> { 48000.0, 96000.0, 192000.0 };
        for (const double sampleRate : sampleRates)
        {
            const auto response = makeResponse (sampleRate);
            std::printf ("%.0f Hz: response of %d samples (%.2f s)\n", sampleRate, response.length,
                         response.length / sampleRate);
            std::fflush (stdout);
            const Probe probe = options.check ? makeProbe (response) : Probe {};
            for (const auto& window : probe.windows)
                std::printf ("  check window \"%s\": samples %d to %d, peak %.1f dB below the highest\n",
                             window.name, window.start, window.end,
                             20.0 * std::log10 (probe.peak / window.peak));

            for (const int block : { 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192 })
            {
                if (options.block > 0 && options.block != block)
                    continue;

                Bench bench (sampleRate, block, options, clockOverhead);
                for (const auto kind : { Kind::corvane, Kind::corvaneSwitching, Kind::zita,
                                         Kind::juceNonUniform, Kind::juceUniform })
                    // zita-convolver's partitions are at least 64 samples long.
                    if (selected (kind, options) && !(kind == Kind::zita && block < 64))
                        bench.add (kind, response);

                // Accuracy on separate instances that start from silence. JUCE's uniform mode is
                // checked only with 2048-sample blocks, where it is cheapest: the check runs 9 s of
                // audio, which would take it minutes with small blocks at 96 kHz.
                for (auto& contender : bench.getContenders())
                    if (options.check && (contender.kind != Kind::juceUniform || block == 2048))
                    {
                        auto engine = makeEngine (contender.kind, response, block);
                        contender.accuracy = measureAccuracy (*engine, probe, block);
                        contender.checked = true;
                    }

                bench.measure();
                std::printf ("  block %4d:", block);
                for (auto& contender : bench.getContenders())
                {
                    std::printf ("  %s %.2f %%", kindName (contender.kind),
                                 percentile (contender.roundPercent, 0.5));
                    contender.engine.reset(); // frees its memory and stops its threads
                    rows.push_back (
                        { contender.kind, sampleRate, block, bench.ranRealtime(), std::move (contender) });
                }
                std::printf ("%s\n", bench.ranRealtime() ? "" : " (default scheduling)");
                if (options.worst > 0)
                    for (size_t i = rows.size() - bench.getContenders().size(); i < rows.size(); ++i)
                        printWorst (rows[i].result, options.worst, response.layout.rateFactor);
                std::fflush (stdout);
            }
        }

        printTables (rows, clockOverhead);
        std::printf ("\nRun: %.0f s wall, %.0f s of process CPU.\n",
                     secondsBetween (runStart, SteadyClock::now()), processCpu() - cpuAtStart);
        return 0;
    }
    catch (const std::exception& error)
    {
        std::fprintf (stderr, "corvane-convolver-bench: %s\n", error.what());
        return 1;
    }
}
