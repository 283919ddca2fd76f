// The engine's wet loudness meter on responses whose answer is known in closed form (an impulse
// passes pink noise unchanged, whatever its delay), and the meter kept between responses of
// different lengths, on one thread and on several at once, against fresh meters.
#include "engine/WetLoudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <thread>
#include <vector>

using corvane::WetLoudnessMeter;

namespace
{
std::vector<float> noise (size_t length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::normal_distribution<float> normal (0.0f, 0.1f);
    std::vector<float> samples (length);
    for (auto& sample : samples)
        sample = normal (generator);
    return samples;
}

/** Responses of lengths that need transforms of different sizes, in an order that shrinks as well
    as grows, so a kept meter plans anew between most of them. */
std::vector<std::vector<float>> responsesOfSeveralLengths()
{
    std::vector<std::vector<float>> responses;
    unsigned seed = 1;
    for (const size_t length : { 30000u, 100u, 512u, 513u, 4000u, 30000u, 1u })
        responses.push_back (noise (length, seed++));
    return responses;
}

double measuredByAFreshMeter (const std::vector<float>& left, const std::vector<float>& right)
{
    WetLoudnessMeter meter;
    return meter.measure (std::vector<double> (left.begin(), left.end()),
                          std::vector<double> (right.begin(), right.end()));
}
} // namespace

TEST (WetLoudnessMeter, ImpulsesReadTheirGainWhereverTheyFall)
{
    // A scaled impulse scales every bin of the noise alike, so the meter reads the mean power gain
    // of the two channels, with no trace of the weighting, the delay or the transform's size.
    struct Case
    {
        const char* name;
        double left, right;
        size_t at, length;
    };
    const Case cases[] = {
        { "unit impulse in both channels", 1.0, 1.0, 0, 1 },
        { "half gain", 0.5, 0.5, 0, 1 },
        { "left channel only", 1.0, 0.0, 0, 1 },
        { "unequal channels, delayed", 0.25, 1.0, 3000, 5000 },
        { "last sample of the smallest transform", 1.0, 1.0, 511, 512 },
        { "first sample past it", 1.0, 1.0, 512, 513 },
    };

    WetLoudnessMeter meter;
    for (const auto& c : cases)
    {
        std::vector<double> left (c.length), right (c.length);
        left[c.at] = c.left;
        right[c.at] = c.right;
        const double expected = 10.0 * std::log10 ((c.left * c.left + c.right * c.right) / 2.0);
        EXPECT_NEAR (meter.measure (left, right), expected, 1.0e-9) << c.name;

        const std::vector<float> leftFloat (left.begin(), left.end()),
            rightFloat (right.begin(), right.end());
        EXPECT_NEAR (meter.measure (leftFloat.data(), rightFloat.data(), static_cast<int> (c.length)),
                     expected, 1.0e-9)
            << c.name << ", from floats";
    }
}

TEST (WetLoudnessMeter, AKeptMeterReadsAsFreshOnes)
{
    const auto responses = responsesOfSeveralLengths();
    WetLoudnessMeter meter;
    for (size_t i = 0; i < responses.size(); ++i)
    {
        const auto& left = responses[i];
        const auto& right = responses[(i + 1) % responses.size()];
        const auto length = std::min (left.size(), right.size());
        const double expected =
            measuredByAFreshMeter ({ left.begin(), left.begin() + static_cast<std::ptrdiff_t> (length) },
                                   { right.begin(), right.begin() + static_cast<std::ptrdiff_t> (length) });
        EXPECT_DOUBLE_EQ (meter.measure (left.data(), right.data(), static_cast<int> (length)), expected)
            << "response " << i << ", " << length << " samples";
    }
}

TEST (WetLoudnessMeter, MetersOnSeveralThreadsPlanSafelyAndAgree)
{
    // Each meter plans anew for most responses, so the threads make and destroy plans at the same
    // moments: FFTW's planner shares its tables between them and must be held for each in turn.
    const auto responses = responsesOfSeveralLengths();
    std::vector<double> expected;
    for (const auto& response : responses)
        expected.push_back (measuredByAFreshMeter (response, response));

    constexpr int threadCount = 4, rounds = 20;
    std::vector<std::vector<double>> readings (threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back (
            [&responses, &reading = readings[static_cast<size_t> (t)]]
            {
                for (int round = 0; round < rounds; ++round)
                {
                    WetLoudnessMeter meter;
                    for (const auto& response : responses)
                        reading.push_back (meter.measure (response.data(), response.data(),
                                                          static_cast<int> (response.size())));
                }
            });
    for (auto& thread : threads)
        thread.join();

    for (size_t t = 0; t < readings.size(); ++t)
        for (size_t i = 0; i < readings[t].size(); ++i)
            ASSERT_DOUBLE_EQ (readings[t][i], expected[i % expected.size()])
                << "thread " << t << ", reading " << i;
}

TEST (WetLoudnessMeter, TheStoppableMeasureAgreesAndStops)
{
    // Long responses are taken in interleaved parts: the sum must be the one transform's, for
    // lengths below, at and far above where the parts begin (20 s at 48 kHz), on one kept meter.
    WetLoudnessMeter kept;
    unsigned seed = 40;
    for (const size_t length : { 3000u, 32768u, 32769u, 100000u, 960000u })
    {
        const auto left = noise (length, seed++), right = noise (length, seed++);
        const double expected = measuredByAFreshMeter (left, right);
        const auto measured =
            kept.measure (left.data(), right.data(), static_cast<int> (length), [] { return false; });
        ASSERT_TRUE (measured.has_value()) << length;
        EXPECT_NEAR (*measured, expected, 1.0e-9) << length;
    }

    // Asked to stop at the n-th question, it gives nothing; then, untroubled, the right answer.
    const auto left = noise (960000, 1), right = noise (960000, 2);
    const double expected = measuredByAFreshMeter (left, right);
    for (const int answered : { 0, 1, 5, 40, 70 })
    {
        WetLoudnessMeter meter;
        int asked = 0;
        EXPECT_FALSE (meter.measure (left.data(), right.data(), 960000, [&] { return asked++ >= answered; }))
            << answered;
        const auto measured = meter.measure (left.data(), right.data(), 960000, {});
        ASSERT_TRUE (measured.has_value());
        EXPECT_NEAR (*measured, expected, 1.0e-9) << answered;
    }
}
