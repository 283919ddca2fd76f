// The zero-latency convolver against a direct convolution in double precision, its hand-over of
// impulse sets, and its behaviour on the audio thread.
#include "engine/Convolver.h"
#include "engine/ImpulseSetAssembly.h"
#include "support/AllocationCounter.h"
#include "support/SignalComparison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using corvane::test::largestErrorRelativeToPeak;
using corvane::test::largestStep;

using namespace corvane;

namespace
{
struct Response
{
    std::vector<float> left, right;
};

// Decaying noise, different on each side.
Response decayingNoise (int length, uint32_t seed, float level = 0.5f)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> values (0.0f, level);
    Response response;
    for (int i = 0; i < length; ++i)
    {
        const auto envelope = std::exp (-3.0f * static_cast<float> (i) / static_cast<float> (length));
        response.left.push_back (values (random) * envelope);
        response.right.push_back (values (random) * envelope);
    }
    return response;
}

std::unique_ptr<ImpulseSet> makeSet (const Response& response, const Layout& layout, int generation)
{
    return assembleImpulseSet (response.left.data(), response.right.data(),
                               static_cast<int> (response.left.size()), layout, generation);
}

struct Output
{
    std::vector<float> left, right;
};

// Feeds the input in host calls of the given sizes, cycling through them.
Output run (Convolver& convolver, const std::vector<float>& input, const std::vector<int>& callSizes)
{
    Output output { std::vector<float> (input.size()), std::vector<float> (input.size()) };
    size_t position = 0, call = 0;
    while (position < input.size())
    {
        const auto count =
            std::min (static_cast<size_t> (callSizes[call++ % callSizes.size()]), input.size() - position);
        convolver.process (input.data() + position, output.left.data() + position,
                           output.right.data() + position, static_cast<int> (count));
        position += count;
    }
    return output;
}

// The reference: out[t] = Σ x[n]·h[t − n], in double, skipping silent input samples.
std::vector<double> directConvolution (const std::vector<float>& input, const std::vector<float>& response)
{
    std::vector<double> output (input.size(), 0.0);
    for (size_t n = 0; n < input.size(); ++n)
    {
        if (input[n] == 0.0f)
            continue;
        const auto count = std::min (response.size(), input.size() - n);
        for (size_t k = 0; k < count; ++k)
            output[n + k] += static_cast<double> (input[n]) * response[k];
    }
    return output;
}

struct Engine
{
    Layout layout;
    Convolver convolver;

    explicit Engine (double rate, int generation = 1, int announcedBlock = 0)
        : layout (computeLayout (rate, announcedBlock))
    {
        convolver.releaseAll();
        convolver.prepare (layout, generation);
        convolver.reset();
    }
};

std::vector<float> impulse (int length, int at = 0)
{
    std::vector<float> signal (static_cast<size_t> (length), 0.0f);
    signal[static_cast<size_t> (at)] = 1.0f;
    return signal;
}

std::vector<float> sine (int length, double hz, double rate, float level)
{
    std::vector<float> signal (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        signal[static_cast<size_t> (i)] = level * static_cast<float> (std::sin (2.0 * M_PI * hz * i / rate));
    return signal;
}

} // namespace

TEST (Convolver, MatchesDirectConvolution)
{
    struct Case
    {
        double rate;
        int responseLength, announcedBlock = 0;
    };
    // Responses shorter than the head, ending inside each stage, and reaching into stage 2; above
    // 50 kHz with the head in partitions beyond its first taps (short or unknown calls) and whole
    // (a host that announced stage-0 blocks, which then also sends it shorter calls).
    const Case cases[] = {
        { 48000.0, 100 },        { 48000.0, 700 },         { 48000.0, 5000 },  { 48000.0, 30000 },
        { 44100.0, 20000 },      { 96000.0, 40000 },       { 96000.0, 80000 }, { 192000.0, 70000 },
        { 96000.0, 40000, 256 }, { 192000.0, 70000, 512 },
    };
    // Host calls of awkward sizes: single samples, odd sizes, more than a stage-0 block.
    const std::vector<int> callSizes = { 1, 7, 128, 1000, 333, 64, 5, 512, 2048, 1 };

    for (const auto& c : cases)
    {
        Engine engine (c.rate, 1, c.announcedBlock);
        const auto response = decayingNoise (c.responseLength, 11);
        engine.convolver.install (makeSet (response, engine.layout, 1));

        // Dense noise at first, then sparse clicks (keeps the reference affordable at 192 kHz).
        const int length = c.responseLength + 3 * engine.layout.partitionSize[2];
        std::vector<float> input (static_cast<size_t> (length), 0.0f);
        std::mt19937 random (7);
        std::normal_distribution<float> noise (0.0f, 0.3f);
        for (int i = 0; i < 3000; ++i)
            input[static_cast<size_t> (i)] = noise (random);
        for (int i = 3000; i < length; i += 997)
            input[static_cast<size_t> (i)] = noise (random);

        const auto output = run (engine.convolver, input, callSizes);
        EXPECT_LE (largestErrorRelativeToPeak (output.left, directConvolution (input, response.left)), 1.0e-5)
            << c.responseLength << " at " << c.rate;
        EXPECT_LE (largestErrorRelativeToPeak (output.right, directConvolution (input, response.right)),
                   1.0e-5)
            << c.responseLength << " at " << c.rate;
    }
}

TEST (Convolver, WholeLargeBlocksMatchDirectConvolution)
{
    // A host that announced large blocks: whole aligned blocks meet the start of the response in
    // partitions of their size, the other calls go through the head and stages, and the calls
    // change between the two ways in both directions, on both sides of stage boundaries.
    struct Case
    {
        double rate;
        int announcedBlock, responseLength;
        std::vector<int> callSizes;
    };
    const Case cases[] = {
        { 48000.0, 8192, 30000, { 8192 } },
        { 48000.0, 2048, 700, { 2048 } },
        { 48000.0, 2048, 20000, { 2048, 2048, 2048, 100, 1948, 2048, 4096, 1, 2047, 333 } },
        { 44100.0, 4096, 30000, { 4096, 4096, 100, 3996, 4096, 8192, 1, 4095, 64 } },
        { 48000.0, 8192, 40000, { 8192, 8192, 300, 7892, 16384, 8192, 5, 8187, 8192, 1000 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.announcedBlock << " " << c.responseLength << " at " << c.rate);
        Engine engine (c.rate, 1, c.announcedBlock);
        ASSERT_EQ (engine.layout.frontPartition, c.announcedBlock);
        const auto response = decayingNoise (c.responseLength, 12);
        engine.convolver.install (makeSet (response, engine.layout, 1));

        const int length = c.responseLength + 12 * 8192;
        std::vector<float> input (static_cast<size_t> (length), 0.0f);
        std::mt19937 random (8);
        std::normal_distribution<float> noise (0.0f, 0.3f);
        for (int i = 0; i < 3000; ++i)
            input[static_cast<size_t> (i)] = noise (random);
        for (int i = 3000; i < length; i += 331)
            input[static_cast<size_t> (i)] = noise (random);

        const auto output = run (engine.convolver, input, c.callSizes);
        EXPECT_LE (largestErrorRelativeToPeak (output.left, directConvolution (input, response.left)),
                   1.0e-5);
        EXPECT_LE (largestErrorRelativeToPeak (output.right, directConvolution (input, response.right)),
                   1.0e-5);
    }
}

TEST (Convolver, ImpulseGivesTheResponseFromSampleZero)
{
    Engine engine (48000.0);
    const auto response = decayingNoise (48000, 3);
    engine.convolver.install (makeSet (response, engine.layout, 1));
    const auto output = run (engine.convolver, impulse (50000), { 512 });

    for (const int i : { 0, 1, 127, 128, 129, 1023, 1024, 1025, 16383, 16384, 16385, 47999 })
    {
        EXPECT_NEAR (output.left[static_cast<size_t> (i)], response.left[static_cast<size_t> (i)], 1.0e-6f)
            << i;
        EXPECT_NEAR (output.right[static_cast<size_t> (i)], response.right[static_cast<size_t> (i)], 1.0e-6f)
            << i;
    }
    for (size_t i = 0; i < 48000; ++i)
        ASSERT_NEAR (output.left[i], response.left[i], 1.0e-6f) << i;
    EXPECT_NEAR (output.left[48500], 0.0f, 1.0e-6f);
}

TEST (Convolver, NoSetGivesSilence)
{
    Engine engine (48000.0);
    const auto output = run (engine.convolver, sine (20000, 440.0, 48000.0, 0.5f), { 256 });
    for (const float sample : output.left)
        ASSERT_EQ (sample, 0.0f);
}

TEST (Convolver, HandOverUnderALowSineDoesNotClick)
{
    // At 192 kHz stage 2's crossfade comes in pieces, each of which must carry on the fade.
    for (const auto& [rate, responseLength] : { std::pair { 48000.0, 20000 }, { 192000.0, 100000 } })
    {
        SCOPED_TRACE (rate);
        Engine engine (rate);
        const auto scale = static_cast<size_t> (engine.layout.rateFactor);
        engine.convolver.install (makeSet (decayingNoise (responseLength, 1), engine.layout, 1));
        const auto input = sine (static_cast<int> (120000 * scale), 40.0, rate, 0.5f);

        Output output { std::vector<float> (input.size()), std::vector<float> (input.size()) };
        const auto processRange = [&] (size_t from, size_t to)
        {
            for (size_t position = from; position < to; position += 100)
            {
                const auto count = static_cast<int> (std::min<size_t> (100, to - position));
                engine.convolver.process (input.data() + position, output.left.data() + position,
                                          output.right.data() + position, count);
            }
        };

        processRange (0, 50000 * scale);
        // Twice as loud and entirely different: a hard switch would jump by far more than a step.
        engine.convolver.offer (makeSet (decayingNoise (responseLength, 2, 1.0f), engine.layout, 1));
        processRange (50000 * scale, input.size());

        for (const auto* channel : { &output.left, &output.right })
        {
            const auto ownStep = std::max (largestStep (*channel, 25000 * scale, 50000 * scale),
                                           largestStep (*channel, 90000 * scale, 120000 * scale));
            EXPECT_LE (largestStep (*channel, 50000 * scale, 90000 * scale), 3.0f * ownStep);
        }
    }
}

TEST (Convolver, AfterASwitchEveryPartPlaysTheNewSet)
{
    // Whole blocks and pieces of blocks take different paths through the head; after a switch
    // both must play the new set alone, the head included. At 96 kHz stage 1's job is spread and
    // stage 2's partitions come in pieces, through the crossfade too.
    // Through the front, the switch waits until the head and the early stages have faded.
    struct Case
    {
        double rate;
        int callSize, responseLength, announcedBlock;
    };
    const Case cases[] = { { 48000.0, 128, 20000, 0 },     { 48000.0, 100, 20000, 0 },
                           { 48000.0, 2048, 20000, 0 },    { 96000.0, 64, 60000, 0 },
                           { 48000.0, 2048, 20000, 2048 }, { 48000.0, 8192, 20000, 8192 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.callSize);
        SCOPED_TRACE (c.rate);
        Engine engine (c.rate, 1, c.announcedBlock);
        const auto before = decayingNoise (c.responseLength, 1), after = decayingNoise (c.responseLength, 2);
        engine.convolver.install (makeSet (before, engine.layout, 1));
        run (engine.convolver, sine (std::max (4096, c.callSize), 440.0, c.rate, 0.5f), { c.callSize });
        engine.convolver.offer (makeSet (after, engine.layout, 1));

        // Silence outlasts the old set's tail and every part's switch; then one impulse.
        const auto silence = static_cast<size_t> (65536 * engine.layout.rateFactor);
        auto input =
            impulse (static_cast<int> (silence) + c.responseLength + 4000, static_cast<int> (silence));
        const auto output = run (engine.convolver, input, { c.callSize });
        for (size_t i = 0; i < after.left.size(); ++i)
        {
            ASSERT_NEAR (output.left[silence + i], after.left[i], 1.0e-5f) << i;
            ASSERT_NEAR (output.right[silence + i], after.right[i], 1.0e-5f) << i;
        }
    }
}

TEST (Convolver, ALongerSetHearsTheInputTheHistoryHolds)
{
    // The history grows to a longer set's length when it arrives: input from shortly before the
    // switch meets every partition of the new set at its own delay, as a direct convolution has
    // it. The cases put the impulse one and two stage-2 blocks back when the history grows, with
    // the ring's newest slot at each of its places.
    struct Case
    {
        int callSize, impulseAt, switchAt;
    };
    for (const auto& [callSize, impulseAt, switchAt] :
         { Case { 128, 70001, 73001 }, Case { 2048, 70001, 81193 }, Case { 128, 61809, 81193 },
           Case { 2048, 70001, 89385 }, Case { 128, 61809, 89385 } })
    {
        SCOPED_TRACE (std::to_string (impulseAt) + " " + std::to_string (switchAt));
        Engine engine (48000.0);
        const auto before = decayingNoise (40000, 1), after = decayingNoise (150000, 2);
        engine.convolver.install (makeSet (before, engine.layout, 1));

        const auto input = impulse (impulseAt + 160000, impulseAt);
        auto output = run (engine.convolver, std::vector<float> (input.begin(), input.begin() + switchAt),
                           { callSize });
        engine.convolver.offer (makeSet (after, engine.layout, 1));
        const auto rest =
            run (engine.convolver, std::vector<float> (input.begin() + switchAt, input.end()), { callSize });
        output.left.insert (output.left.end(), rest.left.begin(), rest.left.end());
        output.right.insert (output.right.end(), rest.right.begin(), rest.right.end());

        // Every part has crossfaded well before 60000 samples after the impulse.
        for (size_t i = 60000; i < after.left.size(); ++i)
        {
            ASSERT_NEAR (output.left[static_cast<size_t> (impulseAt) + i], after.left[i], 1.0e-5f) << i;
            ASSERT_NEAR (output.right[static_cast<size_t> (impulseAt) + i], after.right[i], 1.0e-5f) << i;
        }
    }
}

TEST (Convolver, SwitchingToAnIdenticalSetChangesNothing)
{
    // The old set's share and the new one's add up to the whole at every sample of every part's
    // crossfade; at 192 kHz stage 2's output comes in pieces, each of which must pick up the fade
    // where the one before left it.
    // In whole large blocks the front's block waits for the early parts' crossfades, and takes
    // up again after them.
    struct Case
    {
        double rate;
        int responseLength, inputLength, announcedBlock, switchAt, callSize;
    };
    for (const auto& c :
         { Case { 48000.0, 30000, 80000, 0, 30000, 300 }, Case { 192000.0, 100000, 300000, 0, 30000, 300 },
           Case { 48000.0, 30000, 90112, 4096, 32768, 4096 } })
    {
        SCOPED_TRACE (c.rate);
        const auto response = decayingNoise (c.responseLength, 5);
        Engine steady (c.rate, 1, c.announcedBlock), switched (c.rate, 1, c.announcedBlock);
        steady.convolver.install (makeSet (response, steady.layout, 1));
        switched.convolver.install (makeSet (response, switched.layout, 1));

        std::mt19937 random (9);
        std::normal_distribution<float> noise (0.0f, 0.3f);
        std::vector<float> input (static_cast<size_t> (c.inputLength));
        for (auto& x : input)
            x = noise (random);

        const std::vector<int> sizes = { c.callSize };
        const auto first = std::vector<float> (input.begin(), input.begin() + c.switchAt);
        const auto second = std::vector<float> (input.begin() + c.switchAt, input.end());
        auto a1 = run (steady.convolver, first, sizes), a2 = run (steady.convolver, second, sizes);
        auto b1 = run (switched.convolver, first, sizes);
        switched.convolver.offer (makeSet (response, switched.layout, 1));
        auto b2 = run (switched.convolver, second, sizes);

        const float peak = *std::max_element (a2.left.begin(), a2.left.end());
        for (size_t i = 0; i < a2.left.size(); ++i)
        {
            ASSERT_NEAR (a2.left[i], b2.left[i], 1.0e-6f * peak) << i;
            ASSERT_NEAR (a2.right[i], b2.right[i], 1.0e-6f * peak) << i;
        }
        EXPECT_EQ (a1.left, b1.left);
    }
}

TEST (Convolver, ATrueStereoSetPlaysEachInputThroughItsOwnPair)
{
    // Four different responses (LL, LR, RL, RR) and two different inputs, fed as the processor feeds
    // them: the mean with the pairs' sums, half the difference with their differences. Each output
    // must be what both inputs give through the responses that reach it.
    // Awkward call sizes, and whole large blocks, where the second input's differences go
    // through the front too and calls move between it and the stages.
    const std::vector<int> awkward = { 1, 7, 128, 1000, 333, 64, 5, 512, 2048, 1 };
    struct Case
    {
        double rate;
        int responseLength, announcedBlock;
        std::vector<int> callSizes;
    };
    const Case cases[] = { { 48000.0, 30000, 0, awkward },
                           { 96000.0, 80000, 0, awkward },
                           { 192000.0, 70000, 0, awkward },
                           { 48000.0, 30000, 4096, { 4096, 4096, 4096, 1000, 3096, 8192, 4096, 77 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message()
                      << c.responseLength << " at " << c.rate << " in " << c.announcedBlock);
        Engine engine (c.rate, 1, c.announcedBlock);
        const auto fromLeft = decayingNoise (c.responseLength, 21),
                   fromRight = decayingNoise (c.responseLength, 22);
        const auto& ll = fromLeft.left;
        const auto& lr = fromLeft.right;
        const auto& rl = fromRight.left;
        const auto& rr = fromRight.right;
        ImpulseSetAssembler assembler;
        auto set = assembler.assembleTrueStereo (
            { ll.data(), rl.data(), 1.0f }, { lr.data(), rr.data(), 1.0f }, { ll.data(), rl.data(), -1.0f },
            { lr.data(), rr.data(), -1.0f }, c.responseLength, engine.layout, 1);
        DifferenceHistory history (engine.layout);
        history.reserve (*set);
        engine.convolver.install (std::move (set));

        const int length = c.responseLength + 3 * engine.layout.partitionSize[2];
        std::vector<float> left (static_cast<size_t> (length), 0.0f), right (left);
        std::mt19937 random (9);
        std::normal_distribution<float> noise (0.0f, 0.3f);
        for (int i = 0; i < 2000; ++i)
            left[static_cast<size_t> (i)] = noise (random);
        for (int i = 1000; i < 3000; ++i)
            right[static_cast<size_t> (i)] = noise (random);
        for (int i = 3000; i < length; i += 997)
            (i % 2 == 0 ? left : right)[static_cast<size_t> (i)] = noise (random);
        std::vector<float> mean (left.size()), halfDifference (left.size());
        for (size_t i = 0; i < left.size(); ++i)
        {
            mean[i] = (left[i] + right[i]) * 0.5f;
            halfDifference[i] = (left[i] - right[i]) * 0.5f;
        }

        Output output { std::vector<float> (left.size()), std::vector<float> (left.size()) };
        const auto& callSizes = c.callSizes;
        for (size_t position = 0, call = 0; position < left.size();)
        {
            const auto count =
                std::min (static_cast<size_t> (callSizes[call++ % callSizes.size()]), left.size() - position);
            engine.convolver.process (mean.data() + position, halfDifference.data() + position, &history,
                                      output.left.data() + position, output.right.data() + position,
                                      static_cast<int> (count));
            position += count;
        }
        EXPECT_TRUE (engine.convolver.usesDifference());

        const auto sum = [] (std::vector<double> a, const std::vector<double>& b)
        {
            for (size_t i = 0; i < a.size(); ++i)
                a[i] += b[i];
            return a;
        };
        EXPECT_LE (largestErrorRelativeToPeak (
                       output.left, sum (directConvolution (left, ll), directConvolution (right, rl))),
                   1.0e-5);
        EXPECT_LE (largestErrorRelativeToPeak (
                       output.right, sum (directConvolution (left, lr), directConvolution (right, rr))),
                   1.0e-5);
    }
}

TEST (Convolver, ASwitchAwayFromTrueStereoReleasesTheSecondInputCleanly)
{
    // While a true-stereo set is held the second input's history must be lent; once the crossfade
    // to a stereo set has left it, it may go, even with jobs under way, and what follows is that
    // set's convolution of the first input alone. The responses reach into stage 2, whose job is
    // the last to let go.
    Engine engine (48000.0);
    const int length = 20000;
    const auto fromLeft = decayingNoise (length, 31), fromRight = decayingNoise (length, 32);
    ImpulseSetAssembler assembler;
    auto trueStereo = assembler.assembleTrueStereo ({ fromLeft.left.data(), fromRight.left.data(), 1.0f },
                                                    { fromLeft.right.data(), fromRight.right.data(), 1.0f },
                                                    { fromLeft.left.data(), fromRight.left.data(), -1.0f },
                                                    { fromLeft.right.data(), fromRight.right.data(), -1.0f },
                                                    length, engine.layout, 1);
    auto history = std::make_unique<DifferenceHistory> (engine.layout);
    history->reserve (*trueStereo);
    engine.convolver.install (std::move (trueStereo));
    const auto stereo = decayingNoise (length, 33);

    std::mt19937 random (5);
    std::normal_distribution<float> noise (0.0f, 0.3f);
    const int capacity = 10 * length;
    std::vector<float> mean (static_cast<size_t> (capacity)), halfDifference (mean);
    for (size_t i = 0; i < mean.size(); ++i)
    {
        mean[i] = noise (random);
        halfDifference[i] = noise (random);
    }
    std::vector<float> left (mean.size()), right (mean.size());

    int position = 0;
    const auto call = [&] (int count, DifferenceHistory* lent)
    {
        const auto at = static_cast<size_t> (position);
        engine.convolver.process (mean.data() + at, halfDifference.data() + at, lent, left.data() + at,
                                  right.data() + at, count);
        position += count;
    };
    while (position < length)
        call (173, history.get());
    EXPECT_TRUE (engine.convolver.usesDifference());

    engine.convolver.offer (makeSet (stereo, engine.layout, 1));
    const int offered = position;
    while (engine.convolver.usesDifference() && position < capacity / 2)
        call (173, history.get());
    ASSERT_FALSE (engine.convolver.usesDifference());
    // The crossfade takes a block of each stage, the slowest starting a partition late.
    EXPECT_LE (position - offered, 3 * engine.layout.partitionSize[2] + 173);

    // What the builder side does once the history is given back; jobs still under way must not
    // touch it again (AddressSanitizer sees to that).
    history.reset();
    const int released = position;
    const int end = released + length + 8192;
    while (position < end)
        call (std::min (173, end - position), nullptr);

    // A response's length after the release, only input heard through the stereo set is left.
    for (size_t channel = 0; channel < 2; ++channel)
    {
        const auto& response = channel == 0 ? stereo.left : stereo.right;
        const auto& output = channel == 0 ? left : right;
        std::vector<float> actual;
        std::vector<double> expected;
        for (int t = released + length; t < end; ++t)
        {
            double sum = 0.0;
            for (int k = 0; k < length; ++k)
                sum += static_cast<double> (mean[static_cast<size_t> (t - k)]) *
                       response[static_cast<size_t> (k)];
            expected.push_back (sum);
            actual.push_back (output[static_cast<size_t> (t)]);
        }
        EXPECT_LE (largestErrorRelativeToPeak (actual, expected), 1.0e-5) << channel;
    }
}

TEST (Convolver, OnlyTheNewestOfferIsHeardAndEverySetIsFreed)
{
    test::watchObjectSize (sizeof (ImpulseSet));
    {
        Engine engine (48000.0);
        const auto first = decayingNoise (3000, 1), second = decayingNoise (3000, 2),
                   third = decayingNoise (3000, 3);
        engine.convolver.install (makeSet (first, engine.layout, 1));

        // Offered between two calls: the displaced set comes back to the builder, never heard.
        EXPECT_EQ (engine.convolver.offer (makeSet (second, engine.layout, 1)), nullptr);
        auto displaced = engine.convolver.offer (makeSet (third, engine.layout, 1));
        ASSERT_NE (displaced, nullptr);
        EXPECT_EQ (displaced->headLeft, makeSet (second, engine.layout, 1)->headLeft);
        displaced.reset();

        // Let every part switch over, then an impulse shows which set plays.
        run (engine.convolver, std::vector<float> (40000, 0.0f), { 512 });
        const auto output = run (engine.convolver, impulse (3000), { 512 });
        for (size_t i = 0; i < 3000; ++i)
            ASSERT_NEAR (output.left[i], third.left[i], 1.0e-6f) << i;

        engine.convolver.collectRetired();
        EXPECT_EQ (test::watchedObjectsDestroyed(), test::watchedObjectsCreated() - 1)
            << "only the playing set lives";
    }
    EXPECT_EQ (test::watchedObjectsDestroyed(), test::watchedObjectsCreated());
    test::watchObjectSize (0);
}

TEST (Convolver, RetiredSetsAreHandedBackOldestFirst)
{
    Engine engine (48000.0);
    engine.convolver.install (makeSet (decayingNoise (30000, 1), engine.layout, 1));
    EXPECT_EQ (engine.convolver.takeRetired(), nullptr);

    // Two switches, each carried through every part of the response.
    std::vector<ImpulseSet*> offered;
    for (const uint32_t seed : { 2u, 3u })
    {
        auto set = makeSet (decayingNoise (30000, seed), engine.layout, 1);
        offered.push_back (set.get());
        engine.convolver.offer (std::move (set));
        run (engine.convolver, std::vector<float> (3 * 16384, 0.0f), { 256 });
    }

    auto first = engine.convolver.takeRetired();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->refCount, 0);
    auto second = engine.convolver.takeRetired();
    ASSERT_EQ (second.get(), offered[0]);
    EXPECT_EQ (second->refCount, 0);
    EXPECT_EQ (engine.convolver.takeRetired(), nullptr); // the newest still plays
}

TEST (Convolver, SetOfAnotherGenerationIsNeverHeard)
{
    test::watchObjectSize (sizeof (ImpulseSet));
    Engine engine (48000.0, 2);
    const auto playing = decayingNoise (2000, 1);
    engine.convolver.install (makeSet (playing, engine.layout, 2));
    engine.convolver.offer (makeSet (decayingNoise (2000, 2), engine.layout, 1));

    const auto output = run (engine.convolver, impulse (20000, 10000), { 64 });
    for (size_t i = 0; i < 2000; ++i)
        ASSERT_NEAR (output.left[10000 + i], playing.left[i], 1.0e-6f) << i;

    EXPECT_EQ (test::watchedObjectsDestroyed(), 0);
    engine.convolver.collectRetired();
    EXPECT_EQ (test::watchedObjectsDestroyed(), 1);
    test::watchObjectSize (0);
}

TEST (Convolver, ReleasingAllFreesEvenWhatDidNotFitTheRetireQueue)
{
    // A builder stalled through a hundred switches: sets of another generation, each retired on
    // the audio side at once, overflow the retire queue into its waiting list.
    test::watchObjectSize (sizeof (ImpulseSet));
    Engine engine (48000.0, 2);
    engine.convolver.install (makeSet (decayingNoise (500, 1), engine.layout, 2));
    for (int i = 0; i < 100; ++i)
    {
        engine.convolver.offer (makeSet (decayingNoise (500, 2), engine.layout, 1));
        run (engine.convolver, std::vector<float> (64, 0.0f), { 64 });
    }
    EXPECT_EQ (test::watchedObjectsDestroyed(), 0);

    engine.convolver.releaseAll();
    EXPECT_EQ (test::watchedObjectsCreated(), 101);
    EXPECT_EQ (test::watchedObjectsDestroyed(), 101);
    test::watchObjectSize (0);
}

TEST (Convolver, ResetDuringAHeadFadeRestartsTheFade)
{
    Engine engine (48000.0);
    const auto before = decayingNoise (100, 1), after = decayingNoise (100, 2);
    engine.convolver.install (makeSet (before, engine.layout, 1));
    run (engine.convolver, std::vector<float> (1000, 0.0f), { 100 });

    engine.convolver.offer (makeSet (after, engine.layout, 1));
    run (engine.convolver, std::vector<float> (24 + 40, 0.0f), { 64 }); // 40 samples into the fade
    engine.convolver.reset();

    // The first block after the reset plays the old head alone; the fade runs over the second
    // block, from its start; from the third block on only the new head plays.
    std::vector<float> input (128 * 3, 0.0f);
    input[0] = 1.0f;
    input[128 + 63] = 1.0f; // halfway: 64/128 of the new head
    const auto output = run (engine.convolver, input, { 384 });
    for (size_t i = 0; i < 100; ++i)
    {
        ASSERT_NEAR (output.left[i], before.left[i], 1.0e-7f) << i;
        if (128 + 63 + i < output.left.size())
        {
            ASSERT_NEAR (output.left[128 + 63 + i], 0.5f * before.left[i] + 0.5f * after.left[i], 1.0e-7f)
                << i;
        }
    }

    const auto later = run (engine.convolver, impulse (100), { 100 });
    for (size_t i = 0; i < 100; ++i)
        ASSERT_NEAR (later.left[i], after.left[i], 1.0e-7f) << i;
}

TEST (Convolver, ResetGivesSilence)
{
    // Also after a prepare for the same rate, which keeps the history's memory: none of what it
    // held is heard again.
    for (const bool prepareAgain : { false, true })
    {
        SCOPED_TRACE (prepareAgain ? "prepared again" : "reset");
        Engine engine (48000.0);
        const auto set = decayingNoise (100000, 1);
        engine.convolver.install (makeSet (set, engine.layout, 1));
        run (engine.convolver, sine (120000, 440.0, 48000.0, 0.5f), { 256 });
        if (prepareAgain)
        {
            engine.convolver.releaseAll();
            engine.convolver.prepare (engine.layout, 2);
            engine.convolver.install (makeSet (set, engine.layout, 2));
        }
        engine.convolver.reset();
        const auto output = run (engine.convolver, std::vector<float> (120000, 0.0f), { 256 });
        for (const float sample : output.left)
            ASSERT_EQ (sample, 0.0f);
    }
}

TEST (Convolver, AudioThreadNeverAllocatesOrFrees)
{
    {
        // The counter itself sees C++ and C allocations.
        test::ScopedAllocationCount count;
        auto object = std::make_unique<int> (1);
        std::vector<float> floats (1000);
        EXPECT_GE (count.allocations(), 2);
    }

    // Awkward calls, and whole large blocks through the front with calls that leave it and
    // come back.
    struct Case
    {
        int announcedBlock;
        std::vector<int> callSizes;
    };
    for (const auto& c : { Case { 0, { 173 } }, Case { 4096, { 4096, 4096, 173, 3923, 8192, 4096 } } })
    {
        SCOPED_TRACE (c.announcedBlock);
        Engine engine (48000.0, 1, c.announcedBlock);
        engine.convolver.install (makeSet (decayingNoise (60000, 1), engine.layout, 1));
        const auto input = sine (61440, 440.0, 48000.0, 0.5f);
        std::vector<float> left (input.size()), right (input.size());
        run (engine.convolver, input, { 256 }); // steady state first

        const auto processAll = [&]
        {
            for (size_t position = 0, call = 0; position < input.size();)
            {
                const auto count = static_cast<int> (std::min<size_t> (
                    static_cast<size_t> (c.callSizes[call++ % c.callSizes.size()]), input.size() - position));
                engine.convolver.process (input.data() + position, left.data() + position,
                                          right.data() + position, count);
                position += static_cast<size_t> (count);
            }
        };

        auto next = makeSet (decayingNoise (60000, 2), engine.layout, 1);
        {
            test::ScopedAllocationCount count;
            processAll();                              // steady state
            engine.convolver.offer (std::move (next)); // the offer itself happens on the builder
            processAll();                              // side, but the hand-over through every stage
            engine.convolver.reset();                  // does not, nor does a reset
            processAll();
            EXPECT_EQ (count.allocations(), 0);
            EXPECT_EQ (count.frees(), 0);
        }
        engine.convolver.collectRetired();
    }
}
