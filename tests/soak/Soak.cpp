// corvane-soak: the processor run for a long time, faster than real time, the way a busy session
// treats it: noise and silence in blocks of random sizes, every parameter automated at random,
// and a switch of program and shape every 50 to 200 ms of audio. Running hundreds of times faster
// than real time, a switch waits until the builder has delivered the last one (or a quarter of a
// second has passed), so that the sets are built and crossfade in rather than each build being
// overtaken by the next request. Every few seconds it prints the resident
// memory, the impulse sets built and freed so far, the largest output sample and the longest
// processBlock call; at the end it checks that memory stayed flat after the warm-up, that every
// set built was freed and that no sample was ever anything but a finite number.
//
//   corvane-soak [--seconds N] [--report-every N] [--announced N] [--rate R]
//
// The host announces blocks of 1024 and sends any size up to twice that. With --announced N of
// 2048 or more it sends mostly whole blocks of N, as hosts with large buffers do, and now and
// then one of any size up to 2N, so that calls move in and out of the convolver's front. It plays
// at 48 kHz unless --rate says otherwise: above 50 kHz the convolver spreads more of its stages
// over the calls and applies the head in partitions, which short calls exercise most.
//
// Exits 0 when all held, 1 when one did not, 2 on a usage error.

#include "engine/ImpulseSet.h"
#include "processor/PluginProcessor.h"
#include "support/AllocationCounter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using SteadyClock = std::chrono::steady_clock;

double residentMegabytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double> (resident) * static_cast<double> (sysconf (_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double secondsSince (SteadyClock::time_point start)
{
    return std::chrono::duration<double> (SteadyClock::now() - start).count();
}

// Memory may grow while the first programs' sources and the largest sets are first made; after
// that it must hold still, within what the allocator keeps back. The builder recycles a few sets,
// each growing to the largest it has held, and a set's size follows the rate: the allowance is
// for 48 kHz and scales with it (a set leaked at every switch would pass it many times over).
constexpr double warmUpShare = 0.25;
constexpr double allowedGrowthMegabytesAt48kHz = 32.0;
} // namespace

int main (int argc, char** argv)
{
    double seconds = 60.0, reportEvery = 10.0, rate = 48000.0;
    int announced = 1024;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--seconds" && i + 1 < argc)
            seconds = std::max (1.0, std::stod (argv[++i]));
        else if (argument == "--report-every" && i + 1 < argc)
            reportEvery = std::max (1.0, std::stod (argv[++i]));
        else if (argument == "--announced" && i + 1 < argc)
            announced = std::clamp (std::stoi (argv[++i]), 16, 65536);
        else if (argument == "--rate" && i + 1 < argc)
            rate = std::clamp (std::stod (argv[++i]), 8000.0, 384000.0);
        else
        {
            std::fprintf (
                stderr, "usage: corvane-soak [--seconds N] [--report-every N] [--announced N] [--rate R]\n");
            return 2;
        }
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    corvane::test::watchObjectSize (sizeof (corvane::ImpulseSet));

    const bool wholeBlocks = announced >= 2048;
    long nonFinite = 0;
    float largestSample = 0.0f;
    double longestCallMs = 0.0, audioSeconds = 0.0;
    double memoryAfterWarmUp = -1.0, largestMemoryAfterWarmUp = 0.0;
    long programSwitches = 0;
    {
        TarnikCorvaneAudioProcessor processor;
        // The prepare builds the largest set the automation can ask for (the longest program at
        // the largest size), so that the stages' history and the builder's recycled memory have
        // their full size before the warm-up ends, rather than whenever chance first picks it.
        processor.parameters.getParameter ("program")->setValueNotifyingHost (28.0f / 57.0f);
        processor.parameters.getParameter ("size")->setValueNotifyingHost (1.0f);
        processor.prepareToPlay (rate, announced);

        std::mt19937 random (2026);
        std::uniform_int_distribution<int> blockSizes (1, 2 * announced);
        std::uniform_int_distribution<int> switchGaps (static_cast<int> (0.05 * rate),
                                                       static_cast<int> (0.2 * rate));
        std::uniform_real_distribution<float> normalised (0.0f, 1.0f);
        std::normal_distribution<float> noise (0.0f, 0.1f);
        auto& program = *processor.parameters.getParameter ("program");
        auto& bypass = *processor.parameters.getParameter ("bypass");
        // What the builder makes a set from: these move only with a switch.
        std::vector<juce::AudioProcessorParameter*> shape;
        for (const auto* id : { "program", "size", "bloom", "decay", "reverse" })
            shape.push_back (processor.parameters.getParameter (id));
        const auto shapes = [&] (const juce::AudioProcessorParameter* parameter)
        { return std::find (shape.begin(), shape.end(), parameter) != shape.end(); };
        auto lastSwitch = SteadyClock::now();

        juce::AudioBuffer<float> block (2, 2 * announced);
        juce::MidiBuffer midi;
        long samplesToSwitch = switchGaps (random);
        bool silent = false;

        std::printf ("%8s %10s %8s %8s %9s %12s\n", "seconds", "resident", "built", "freed", "largest",
                     "longest call");
        const auto start = SteadyClock::now();
        auto nextReport = reportEvery;
        auto nextMemoryCheck = 0.0;
        while (secondsSince (start) < seconds)
        {
            const int count = wholeBlocks && random() % 4 != 0 ? announced : blockSizes (random);
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, count);
            if (random() % 200 == 0)
                silent = !silent;
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < count; ++i)
                    view.setSample (channel, i, silent ? 0.0f : noise (random));

            // Automation: a few parameters move on most blocks; bypass stays mostly off.
            for (auto* parameter : processor.getParameters())
                if (!shapes (parameter) && random() % 8 == 0)
                    parameter->setValueNotifyingHost (
                        parameter == &bypass ? (random() % 50 == 0 ? 1.0f : 0.0f) : normalised (random));
            samplesToSwitch -= count;
            const bool builderDone =
                processor.responseIsUpToDate() ||
                std::chrono::duration<double> (SteadyClock::now() - lastSwitch).count() > 0.25;
            if (samplesToSwitch <= 0 && builderDone)
            {
                program.setValueNotifyingHost (static_cast<float> (random() % 58) / 57.0f);
                for (auto* parameter : shape)
                    if (parameter != &program && random() % 2 == 0)
                        parameter->setValueNotifyingHost (normalised (random));
                samplesToSwitch = switchGaps (random);
                lastSwitch = SteadyClock::now();
                ++programSwitches;
            }

            const auto callStart = SteadyClock::now();
            processor.processBlock (view, midi);
            longestCallMs =
                std::max (longestCallMs,
                          std::chrono::duration<double, std::milli> (SteadyClock::now() - callStart).count());
            audioSeconds += count / rate;

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < count; ++i)
                {
                    const auto sample = view.getSample (channel, i);
                    if (!std::isfinite (sample))
                        ++nonFinite;
                    else
                        largestSample = std::max (largestSample, std::abs (sample));
                }

            const auto elapsed = secondsSince (start);
            if (elapsed >= warmUpShare * seconds && elapsed >= nextMemoryCheck)
            {
                nextMemoryCheck = elapsed + 0.5;
                const auto memory = residentMegabytes();
                if (memoryAfterWarmUp < 0.0)
                    memoryAfterWarmUp = memory;
                largestMemoryAfterWarmUp = std::max (largestMemoryAfterWarmUp, memory);
            }
            if (elapsed >= nextReport)
            {
                std::printf ("%8.0f %8.1f MB %8ld %8ld %9.3f %9.3f ms\n", elapsed, residentMegabytes(),
                             corvane::test::watchedObjectsCreated(), corvane::test::watchedObjectsDestroyed(),
                             static_cast<double> (largestSample), longestCallMs);
                std::fflush (stdout);
                nextReport += reportEvery;
            }
        }
    }

    const auto built = corvane::test::watchedObjectsCreated();
    const auto freed = corvane::test::watchedObjectsDestroyed();
    const auto growth = largestMemoryAfterWarmUp - memoryAfterWarmUp;
    const double allowedGrowthMegabytes = allowedGrowthMegabytesAt48kHz * std::max (1.0, rate / 48000.0);
    std::printf ("\nSummary: %.0f s of audio in %.0f s, %ld program switches\n", audioSeconds, seconds,
                 programSwitches);
    std::printf (
        "  resident memory after the warm-up: %.1f MB, at most %.1f MB (growth %.1f MB; allowed %.0f)\n",
        memoryAfterWarmUp, largestMemoryAfterWarmUp, growth, allowedGrowthMegabytes);
    std::printf ("  impulse sets built %ld, freed %ld\n", built, freed);
    std::printf ("  largest output sample %.3f, samples not finite: %ld\n",
                 static_cast<double> (largestSample), nonFinite);
    std::printf ("  longest processBlock call %.3f ms\n", longestCallMs);

    const bool held = nonFinite == 0 && built == freed && built > 0 && growth <= allowedGrowthMegabytes;
    std::printf ("%s\n", held ? "soak: all held" : "soak: FAILED");
    return held ? 0 : 1;
}
