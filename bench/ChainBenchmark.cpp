// What the chain around the convolver costs: the plug-in's whole processBlock with every stage
// engaged (grit, drift and duck at 100 %, both cuts, 250 ms pre-delay, width 150 %, mix 50 %) against the
// convolver alone on the same response, the longest program (index 28) at 48 kHz in blocks of 128,
// both fed noise at -12 dBFS RMS. Then the chain with each stage switched off in turn, to show what
// each stage costs, and the neutral frame: every stage at its neutral value, mix 50 %. All runs alternate in
// rounds so that a change in the machine's load falls on all alike; CPU is the calling thread's (the
// processor's builder thread sleeps meanwhile).
//
//   build/release/bench/corvane-chain-bench [--seconds S] [--rounds N] [--no-realtime] [--no-stages]

#include "RealtimeScope.h"
#include "Spread.h"
#include "engine/Convolver.h"
#include "engine/ImpulseBuilder.h"
#include "engine/Layout.h"
#include "processor/ParameterIds.h"
#include "processor/PluginProcessor.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
using corvane::bench::Spread;
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;
constexpr int longestProgram = 28;

// Gives one reading as seconds in a double; callers use only the difference of two readings. With
// the thread clock used below, time the calling thread spends asleep or preempted is not counted,
// unlike the steady clock behind the per-call times.
double cpuSeconds (clockid_t clock)
{
    timespec time {};
    clock_gettime (clock, &time);
    return static_cast<double> (time.tv_sec) + static_cast<double> (time.tv_nsec) * 1.0e-9;
}

using SteadyClock = std::chrono::steady_clock;

// Takes the value in the parameter's own unit (Hz, ms, percent). An unknown id throws, and main
// does not catch it, so a wrong name stops the benchmark instead of letting it measure the wrong
// setting.
void setParameter (TarnikCorvaneAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    if (parameter == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    // JUCE expects a normalised value from 0 to 1 here, hence the conversion from the plain unit.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

} // namespace

int main (int argc, char** argv)
{
    double seconds = 60.0;
    int rounds = 10;
    bool realtime = true;
    bool withStages = true;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        // An option that needs a value matches only if another argument follows, and ++i consumes
        // that argument. A trailing "--seconds" therefore falls through to the usage text and exit
        // status 2.
        if (argument == "--seconds" && i + 1 < argc)
            seconds = std::stod (argv[++i]);
        else if (argument == "--rounds" && i + 1 < argc)
            rounds = std::max (1, std::stoi (argv[++i]));
        else if (argument == "--no-realtime")
            realtime = false;
        else if (argument == "--no-stages")
            withStages = false;
        else
        {
            std::fprintf (
                stderr,
                "usage: corvane-chain-bench [--seconds S] [--rounds N] [--no-realtime] [--no-stages]\n");
            return 2;
        }
    }

    // Declared before the processor and so destroyed after it: JUCE stays initialised for the
    // processor's whole life.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    TarnikCorvaneAudioProcessor processor;

    namespace ids = corvane::ParameterIds;
    // All values must be in place before prepareToPlay, which builds from them. Program and mix
    // are set only here and hold for every run; the other seven equal the "on" values in stages,
    // which configure writes again before each chain run.
    setParameter (processor, ids::program, static_cast<float> (longestProgram));
    setParameter (processor, ids::mix, 50.0f);
    setParameter (processor, ids::predelay, 250.0f);
    setParameter (processor, ids::locut, 150.0f);
    setParameter (processor, ids::hicut, 5000.0f);
    setParameter (processor, ids::width, 150.0f);
    setParameter (processor, ids::grit, 100.0f);
    setParameter (processor, ids::drift, 100.0f);
    setParameter (processor, ids::duck, 100.0f);
    processor.prepareToPlay (sampleRate, blockSize); // builds the longest program synchronously

    // The convolver alone, on the very set the processor plays.
    const auto params = processor.currentShapeParams();
    const auto layout = corvane::computeLayout (sampleRate);
    corvane::ImpulseBuilder builder;
    auto built = builder.build (params, layout);
    // Checks both that a set exists and that the processor's parameters really gave the program
    // asked for, since otherwise the two sides would be timed on different responses.
    if (built.set == nullptr || params.program != longestProgram)
    {
        std::fprintf (stderr, "corvane-chain-bench: the longest program could not be built\n");
        return 1;
    }
    std::printf ("Program %d, %.2f s at %.0f Hz, blocks of %d\n", params.program, built.picture.lengthSeconds,
                 sampleRate, blockSize);
    corvane::Convolver convolver;
    // The same layout and generation that the set was built with. The set goes in last, after the
    // reset, and built.set is not used again.
    convolver.prepare (layout, params.generation);
    convolver.reset();
    convolver.install (std::move (built.set));

    // Ten seconds of stereo noise at -12 dBFS RMS (uniform: peak = RMS × √3), and its mono sum as
    // the processor forms it for the convolver.
    const auto noiseLength = static_cast<size_t> (10.0 * sampleRate);
    // 10^(-12/20) is 0.251 and times √3 gives 0.435, so samples lie within ±0.435.
    const float amplitude = std::pow (10.0f, -12.0f / 20.0f) * std::sqrt (3.0f);
    // The fixed seed gives the same noise each time the program is run, so figures can be
    // compared.
    std::mt19937 generator (3u);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    std::vector<float> noiseLeft (noiseLength), noiseRight (noiseLength), noiseMono (noiseLength);
    for (size_t i = 0; i < noiseLength; ++i)
    {
        noiseLeft[i] = uniform (generator);
        noiseRight[i] = uniform (generator);
        noiseMono[i] = (noiseLeft[i] + noiseRight[i]) * 0.5f;
    }
    // 480000 / 128 = 3750 whole blocks with no remainder, so the last block starts at 479872 and
    // ends exactly at the end of the noise.
    const int noiseBlocks = static_cast<int> (noiseLength) / blockSize;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> wetLeft (static_cast<size_t> (blockSize)), wetRight (wetLeft);
    // Both counters carry on from run to run, so each run continues the noise where the previous
    // one stopped. The chain's counter is shared by all its settings, as they share one processor.
    int chainCall = 0;
    int convolverCall = 0;

    const auto runChain = [&] (int calls, Spread* spread)
    {
        for (int call = 0; call < calls; ++call, ++chainCall)
        {
            const auto offset = static_cast<size_t> ((chainCall % noiseBlocks) * blockSize);
            // processBlock works in place, so the buffer needs fresh noise before each call. The
            // copy comes before the wall clock starts, but within the thread CPU time read around
            // the whole round.
            buffer.copyFrom (0, 0, noiseLeft.data() + offset, blockSize);
            buffer.copyFrom (1, 0, noiseRight.data() + offset, blockSize);
            const auto start = SteadyClock::now();
            processor.processBlock (buffer, midi);
            // Stored as a fraction of the block period: 128 / 48000 is 2.67 ms, so a call of 0.1
            // ms is stored as 0.0375.
            if (spread != nullptr)
                spread->calls.push_back (std::chrono::duration<double> (SteadyClock::now() - start).count() *
                                         sampleRate / blockSize);
        }
    };
    const auto runConvolver = [&] (int calls, Spread* spread)
    {
        const juce::ScopedNoDenormals noDenormals; // as processBlock sets it
        for (int call = 0; call < calls; ++call, ++convolverCall)
        {
            const auto offset = static_cast<size_t> ((convolverCall % noiseBlocks) * blockSize);
            const auto start = SteadyClock::now();
            // The input is read straight from the noise and the output goes to separate buffers,
            // so nothing has to be refilled between calls.
            convolver.process (noiseMono.data() + offset, wetLeft.data(), wetRight.data(), blockSize);
            if (spread != nullptr)
                spread->calls.push_back (std::chrono::duration<double> (SteadyClock::now() - start).count() *
                                         sampleRate / blockSize);
        }
    };

    // Each stage switched off in turn (set to its neutral value) shows what it adds on its own.
    struct Setting
    {
        const char* id;
        float on, off;
    };
    // The order matters: Run::without is an index into this table, and names below must list the
    // stages in the same order.
    const std::vector<Setting> stages { { ids::drift, 100.0f, 0.0f },      { ids::grit, 100.0f, 0.0f },
                                        { ids::duck, 100.0f, 0.0f },       { ids::locut, 150.0f, 20.0f },
                                        { ids::hicut, 5000.0f, 20000.0f }, { ids::predelay, 250.0f, 0.0f },
                                        { ids::width, 150.0f, 100.0f } };
    struct Run
    {
        std::string name;
        int without = -1; // index into stages; -1 every stage on, -2 the convolver alone, -3 all off
        double cpu = 0.0;
        Spread spread;
    };
    // These two must stay first and in this order: the report reads runs[0] as the convolver and
    // runs[1] as the full chain.
    std::vector<Run> runs { { "convolver alone", -2, 0.0, {} },
                            { "processBlock, every stage engaged", -1, 0.0, {} } };
    if (withStages)
    {
        const char* names[] = { "drift", "grit", "duck", "low cut", "high cut", "pre-delay", "width" };
        for (int stage = 0; stage < static_cast<int> (stages.size()); ++stage)
            runs.push_back ({ std::string ("processBlock without ") + names[stage], stage, 0.0, {} });
        runs.push_back ({ "processBlock, neutral frame (every stage off, mix 50 %)", -3, 0.0, {} });
    }

    // Writes all seven values each time, so a stage switched off for the previous run comes back
    // on. With without = 2 only duck gets its "off" value; -1 matches no index and leaves every
    // stage on.
    const auto configure = [&] (const Run& run)
    {
        for (int stage = 0; stage < static_cast<int> (stages.size()); ++stage)
        {
            const auto& setting = stages[static_cast<size_t> (stage)];
            setParameter (processor, setting.id,
                          run.without == stage || run.without == -3 ? setting.off : setting.on);
        }
    };

    // Seconds of audio per run, spread over the rounds: 60 / 10 × 48000 / 128 = 2250 calls.
    const int callsPerRound = static_cast<int> (seconds / rounds * sampleRate / blockSize);
    // 187 calls, rounded down from 187.5.
    const int settle = static_cast<int> (0.5 * sampleRate / blockSize); // smoothers, glides, fades
    bool engaged = false;
    {
        const corvane::bench::RealtimeScope scope (realtime);
        // Copied out because the scope ends with this block, while the report needs the answer
        // later.
        engaged = scope.isEngaged();
        for (int round = 0; round < rounds; ++round)
            for (auto& run : runs)
            {
                const bool alone = run.without == -2;
                const bool detailed = run.without == -1 || alone; // per-call times for the two main runs
                if (!alone)
                {
                    // The runs share one processor, so its settings change before every chain run.
                    // The unmeasured calls that follow keep the transition out of the figures.
                    configure (run);
                    runChain (settle, nullptr);
                }
                else if (round == 0)
                {
                    // Nothing else touches this convolver between its turns, so it needs settling
                    // only once.
                    runConvolver (settle, nullptr);
                }

                const double start = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
                if (alone)
                    runConvolver (callsPerRound, &run.spread);
                else
                    runChain (callsPerRound, detailed ? &run.spread : nullptr);
                run.cpu += cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - start;
            }
    }

    // Counts the calls really made, since callsPerRound is rounded down: 10 s in 7 rounds gives
    // 535 calls each, or 9.99 s of audio.
    const double audioSeconds = static_cast<double> (rounds) * callsPerRound * blockSize / sampleRate;
    const auto percentOf = [&] (const Run& run) { return run.cpu / audioSeconds * 100.0; };
    const double convolverPercent = percentOf (runs[0]);
    const double chainPercent = percentOf (runs[1]);

    std::printf ("\n%.0f s of audio per run, %d rounds, calling thread %s.\n\n", audioSeconds, rounds,
                 engaged ? "SCHED_FIFO" : "at the default policy");
    std::printf ("| run | CPU %% of a core | median call | 99.9th | max |\n|---|---|---|---|---|\n");
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& spread = runs[i].spread;
        const double worst = *std::max_element (spread.calls.begin(), spread.calls.end());
        std::printf ("| %s | %.3f | %.2f %% | %.2f %% | %.2f %% |\n", runs[i].name.c_str(),
                     percentOf (runs[i]), spread.at (0.5) * 100.0, spread.at (0.999) * 100.0, worst * 100.0);
    }
    // If the convolver takes 2 % and the chain 3 %, the ratio is 1.5 and the chain adds 50 %.
    std::printf (
        "\nThe chain adds %.1f %% to the convolver's CPU (chain / convolver = %.3f). Call times are wall "
        "clock, in %% of the block period.\n",
        (chainPercent / convolverPercent - 1.0) * 100.0, chainPercent / convolverPercent);

    if (withStages)
    {
        std::printf ("\n| run | CPU %% of a core | added to the convolver alone | the stage's own share |\n"
                     "|---|---|---|---|\n");
        // Starts at 1 because the convolver alone is the baseline of both relative columns.
        for (size_t i = 1; i < runs.size(); ++i)
        {
            const double percent = percentOf (runs[i]);
            std::string share;
            // Only runs that leave out a single stage have a share; the full chain and the neutral
            // frame get an empty cell. With the chain at 3.0 %, 2.8 % without the stage and the
            // convolver at 2.0 %, the share is 10 %. Noise in the measurement can make a cheap
            // stage's share zero or negative.
            if (runs[i].without >= 0)
                share =
                    std::to_string (std::lround ((chainPercent - percent) / convolverPercent * 100.0)) + " %";
            std::printf ("| %s | %.3f | %.1f %% | %s |\n", runs[i].name.c_str(), percent,
                         (percent / convolverPercent - 1.0) * 100.0, share.c_str());
        }
        std::printf (
            "\nA stage's own share: full chain minus the chain without it, in %% of the convolver alone.\n");
    }
    return 0;
}
