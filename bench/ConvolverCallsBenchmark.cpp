// The convolver's cost per audio call, measured so that a shared or virtual machine does not hide
// it: the same input stream runs through a fresh convolver several times, and each call keeps the
// least CPU time it took in any run. Interference (other processes, the hypervisor) only ever adds
// time, so the minimum is what the call itself costs; the percentiles then show how evenly the
// work is spread. The longest factory response (program index 28) as in corvane-convolver-bench.
//
//   build/release/bench/corvane-convolver-calls-bench [--rate R] [--block B] [--seconds S]
//       [--runs N] [--switching] [--true-stereo] [--worst N]
//
// --switching offers a new set every 200 ms of audio (between calls, as the builder would), so
// the calls carrying crossfades are among the figures. --true-stereo plays the response as a
// four-channel one (LL, LR, RL, RR made of its two channels) the way the processor does: a stereo
// input's mean through the pairs' sums and half its difference, the convolver's second input,
// through their differences; each call then also carries the mean and difference of its samples.
// Call times are the calling thread's CPU time, in % of the block period.

#include "LongestResponse.h"
#include "Spread.h"
#include "engine/Convolver.h"
#include "engine/ImpulseSetAssembly.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
double threadCpu()
{
    timespec time {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double> (time.tv_sec) + static_cast<double> (time.tv_nsec) * 1.0e-9;
}

struct Options
{
    double rate = 96000.0;
    int block = 64;
    double seconds = 8.0;
    int runs = 3;
    bool switching = false;
    bool trueStereo = false;
    int worst = 0;
};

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
        if (argument == "--rate")
            options.rate = std::stod (value());
        else if (argument == "--block")
            options.block = std::max (1, std::stoi (value()));
        else if (argument == "--seconds")
            options.seconds = std::stod (value());
        else if (argument == "--runs")
            options.runs = std::max (1, std::stoi (value()));
        else if (argument == "--switching")
            options.switching = true;
        else if (argument == "--true-stereo")
            options.trueStereo = true;
        else if (argument == "--worst")
            options.worst = std::stoi (value());
        else
            throw std::invalid_argument ("unknown option " + argument);
    }
    return options;
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        const auto options = parseOptions (argc, argv);
        const juce::ScopedNoDenormals noDenormals;

        const auto response = corvane::bench::makeResponse (options.rate);
        // Prepared for the block, as the processor prepares for the host's.
        const auto layout = corvane::computeLayout (options.rate, options.block);
        // True stereo from the two channels: LL = left, LR = right, RL = right, RR = left.
        corvane::ImpulseSetAssembler assembler;
        const float* l = response.left.data();
        const float* r = response.right.data();
        std::unique_ptr<corvane::ImpulseSet> prototype;
        if (options.trueStereo)
        {
            prototype = assembler.assembleTrueStereo ({ l, r, 1.0f }, { r, l, 1.0f }, { l, r, -1.0f },
                                                      { r, l, -1.0f }, response.length, layout,
                                                      corvane::bench::responseGeneration);
        }
        else
        {
            prototype =
                assembler.assemble (l, r, response.length, layout, corvane::bench::responseGeneration);
        }

        const int block = options.block;
        const int calls = static_cast<int> (options.seconds * options.rate / block);
        std::vector<float> input (static_cast<size_t> (calls) * static_cast<size_t> (block));
        std::vector<float> inputRight (options.trueStereo ? input.size() : 0);
        std::mt19937 random (1);
        std::uniform_real_distribution<float> noise (-0.25f, 0.25f);
        for (auto& sample : input)
            sample = noise (random);
        for (auto& sample : inputRight)
            sample = noise (random);

        std::vector<double> least (static_cast<size_t> (calls), 1.0e9);
        std::vector<float> left (static_cast<size_t> (block)), right (left);
        std::vector<float> mean (left), difference (left);
        const auto interval = static_cast<int64_t> (0.2 * options.rate);
        for (int run = 0; run < options.runs; ++run)
        {
            corvane::Convolver convolver;
            convolver.prepare (layout, corvane::bench::responseGeneration);
            convolver.reset();
            convolver.install (std::make_unique<corvane::ImpulseSet> (*prototype));
            auto history =
                options.trueStereo ? std::make_unique<corvane::DifferenceHistory> (layout) : nullptr;
            if (history != nullptr)
                history->reserve (*prototype);
            int64_t nextOffer = interval;
            for (int call = 0; call < calls; ++call)
            {
                const int64_t position = static_cast<int64_t> (call) * block;
                if (options.switching && position >= nextOffer)
                {
                    nextOffer += interval;
                    convolver.collectRetired();
                    convolver.offer (std::make_unique<corvane::ImpulseSet> (*prototype)).reset();
                }
                const float* in = input.data() + position;
                const double start = threadCpu();
                if (options.trueStereo)
                {
                    const float* inRight = inputRight.data() + position;
                    for (int i = 0; i < block; ++i)
                    {
                        mean[static_cast<size_t> (i)] = (in[i] + inRight[i]) * 0.5f;
                        difference[static_cast<size_t> (i)] = (in[i] - inRight[i]) * 0.5f;
                    }
                    convolver.process (mean.data(), difference.data(), history.get(), left.data(),
                                       right.data(), block);
                }
                else
                {
                    convolver.process (in, left.data(), right.data(), block);
                }
                const double spent = threadCpu() - start;
                least[static_cast<size_t> (call)] = std::min (least[static_cast<size_t> (call)], spent);
            }
            convolver.releaseAll();
        }

        const double period = block / options.rate;
        corvane::bench::Spread spread;
        double total = 0.0;
        for (const double seconds : least)
        {
            spread.calls.push_back (seconds / period * 100.0);
            total += seconds;
        }
        std::printf ("| rate | block | response | switching | CPU %% of a core | median | 99.9th | max |\n"
                     "|---|---|---|---|---|---|---|---|\n"
                     "| %.0f kHz | %d | %s | %s | %.2f | %.2f | %.1f | %.1f |\n",
                     options.rate / 1000.0, block, options.trueStereo ? "true stereo" : "stereo",
                     options.switching ? "every 200 ms" : "no", total / (calls * period) * 100.0,
                     spread.at (0.5), spread.at (0.999), spread.at (1.0));

        // The slowest calls with their place in the stream, which tells whose work they carry.
        std::vector<int> order (static_cast<size_t> (calls));
        for (int i = 0; i < calls; ++i)
            order[static_cast<size_t> (i)] = i;
        const auto shown = std::min (calls, std::max (options.worst, 0));
        std::partial_sort (order.begin(), order.begin() + shown, order.end(),
                           [&] (int a, int b)
                           { return least[static_cast<size_t> (a)] > least[static_cast<size_t> (b)]; });
        for (int i = 0; i < shown; ++i)
        {
            const auto call = order[static_cast<size_t> (i)];
            const auto position = static_cast<long long> (call) * block;
            std::printf ("  %6.2f %% at sample %lld (into stage 1's block: %lld, stage 2's: %lld)\n",
                         least[static_cast<size_t> (call)] / period * 100.0, position,
                         position % layout.partitionSize[1], position % layout.partitionSize[2]);
        }
        return 0;
    }
    catch (const std::exception& error)
    {
        std::fprintf (stderr, "corvane-convolver-calls-bench: %s\n", error.what());
        return 1;
    }
}
