// The stages of the real-time chain, each alone, against values worked out independently.
#include "engine/VectorOps.h"
#include "processor/CutFilters.h"
#include "processor/Drift.h"
#include "processor/DuckDetector.h"
#include "processor/Grit.h"
#include "processor/PreDelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

using namespace corvane;

namespace
{
constexpr float rate = 48000.0f;

std::vector<float> ducked (DuckDetector& detector, float level, int count, float amount)
{
    std::vector<float> input (static_cast<size_t> (count), level), gains (static_cast<size_t> (count));
    if (!detector.process (input.data(), gains.data(), count, amount))
        std::fill (gains.begin(), gains.end(), detector.gain);
    return gains;
}

// The steady gain of each channel for a tone: a sine on the left and a cosine on the right, so
// that a filter fed from the other channel's state shows as well as one with the wrong cutoff.
std::pair<double, double> sineGainDb (CutFilters& filters, float lowCut, float highCut, double hz)
{
    filters.jumpTo (lowCut, highCut);
    filters.reset();
    double in = 0.0, outLeft = 0.0, outRight = 0.0;
    for (int i = 0; i < 96000; ++i)
    {
        const auto x = static_cast<float> (std::sin (2.0 * M_PI * hz * i / rate));
        const auto y = static_cast<float> (std::cos (2.0 * M_PI * hz * i / rate));
        float left = x, right = y;
        filters.process (&left, &right, 1, lowCut, highCut, rate, 0.0f);
        if (i >= 48000) // after the filter has settled
        {
            in += static_cast<double> (x) * x;
            outLeft += static_cast<double> (left) * left;
            outRight += static_cast<double> (right) * right;
        }
    }
    return { 10.0 * std::log10 (outLeft / in), 10.0 * std::log10 (outRight / in) };
}
} // namespace

TEST (Ducking, HoldsTheReverbDownInProportionToTheLevel)
{
    struct Case
    {
        float levelDb, amount, expectedDb;
    };
    const Case cases[] = {
        { -25.0f, 1.0f, -12.0f }, // halfway between −40 and −10 dBFS: half the depth
        { -25.0f, 0.5f, -6.0f },  { -10.0f, 1.0f, -24.0f }, { -3.0f, 1.0f, -24.0f },
        { -45.0f, 1.0f, 0.0f },   { -3.0f, 0.001f, 0.0f }, // 0.1 % and below never ducks
    };
    for (const auto& c : cases)
    {
        DuckDetector detector;
        detector.prepare (rate);
        detector.reset();
        const auto gains = ducked (detector, std::pow (10.0f, c.levelDb / 20.0f), 96000, c.amount);
        EXPECT_NEAR (20.0f * std::log10 (gains.back()), c.expectedDb, 0.01f)
            << c.levelDb << " dB at " << c.amount;
        if (c.amount <= 0.001f)
        {
            for (const float g : gains)
                ASSERT_EQ (g, 1.0f);
        }
    }
}

TEST (Ducking, RecoversWithItsTimeConstantOnceTheInputFallsQuiet)
{
    DuckDetector detector;
    detector.prepare (rate);
    detector.reset();
    ducked (detector, std::pow (10.0f, -25.0f / 20.0f), 96000, 1.0f);

    // Silence: wait, 32 samples at a time, until the follower is below −40 dBFS and the target is back at 1.
    std::vector<float> silence (32, 0.0f), gains (32);
    int waited = 0;
    while (detector.target < 1.0f)
    {
        detector.process (silence.data(), gains.data(), 32, 1.0f);
        waited += 32;
        ASSERT_LT (waited, 48000);
    }
    const float deficit = 1.0f - detector.gain;
    const int tau = 10560; // 220 ms
    std::vector<float> longSilence (static_cast<size_t> (tau), 0.0f), longGains (static_cast<size_t> (tau));
    detector.process (longSilence.data(), longGains.data(), tau, 1.0f);
    EXPECT_NEAR ((1.0f - detector.gain) / deficit, std::exp (-1.0f), 0.01f);
}

TEST (Grit, BelowTheThresholdPassesUntouched)
{
    for (const float g : { 0.0f, 0.0005f })
    {
        Grit grit;
        grit.held = 0.25f;
        grit.phase = 0.5f;
        std::vector<float> signal { 0.1f, -0.7f, 0.33f, 1.0e-7f };
        const auto original = signal;
        grit.process (signal.data(), 4, g, rate);
        EXPECT_EQ (signal, original) << g;
        EXPECT_EQ (grit.held, 0.25f);
        EXPECT_EQ (grit.phase, 0.5f);
    }
}

TEST (Grit, FullGritHoldsCoarseValuesOnASlowClock)
{
    Grit grit;
    grit.reset();
    // Noise, so that neighbouring samplings rarely land on the same step.
    std::vector<float> signal (48000);
    uint32_t state = 1;
    for (auto& sample : signal)
    {
        state = state * 1664525u + 1013904223u;
        sample = 0.8f * (static_cast<float> (state >> 8) / 8388608.0f - 1.0f);
    }
    const auto input = signal;
    grit.process (signal.data(), 48000, 1.0f, rate);

    // The first sample is taken at once: saturated, biased, made up and quantised to 1/64.
    const double drive = std::pow (10.0, 0.9), bias = 0.08;
    const double first = (std::tanh (input[0] * drive + bias) - std::tanh (bias)) * std::pow (drive, -0.6);
    EXPECT_FLOAT_EQ (signal[0], static_cast<float> (std::round (first * 64.0) / 64.0));

    // Every value a multiple of 1/64, changing on a 9 kHz clock: about every 5.33 samples.
    int holds = 1, run = 1;
    for (size_t i = 0; i < signal.size(); ++i)
    {
        ASSERT_NEAR (signal[i] * 64.0f, std::round (signal[i] * 64.0f), 1.0e-4f) << i;
        // (x + (held − x) rounds a little differently for each x: compare the steps.)
        if (i > 0 && std::lround (signal[i] * 64.0f) != std::lround (signal[i - 1] * 64.0f))
        {
            EXPECT_GE (run, 5) << i; // never sooner than the clock allows
            ++holds;
            run = 0;
        }
        ++run;
    }
    EXPECT_LE (holds, 9001); // 48000 × 0.1875 samplings at most
    EXPECT_GT (holds, 6500); // fewer only where saturated neighbours land on the same step

    // Turned off, the held value and the clock stay; turned on again, they resume.
    const float held = grit.held, phase = grit.phase;
    std::vector<float> more (100, 0.3f);
    grit.process (more.data(), 100, 0.0f, rate);
    EXPECT_EQ (grit.held, held);
    EXPECT_EQ (grit.phase, phase);
}

TEST (Grit, EveryTakenValueIsTheSaturatedSampleOnTheNearestStep)
{
    // The converter's curve worked out in double precision for every taken sample, across the
    // whole range of levels (near zero, where the curve is steepest, into saturation) and at three
    // amounts, in chunks of uneven lengths. The clock and the settings' values are the stage's
    // own, in float. Where the exact value lies within float rounding of halfway between two
    // steps, either step will do.
    for (const float g : { 0.1f, 0.55f, 1.0f })
    {
        SCOPED_TRACE (g);
        const float drive = std::pow (10.0f, 18.0f * g / 20.0f), bias = 0.08f * g;
        const float makeup = std::pow (drive, -0.6f), levels = std::pow (2.0f, 15.0f - 9.0f * g);
        const float step = std::pow (9000.0f / rate, g), blend = std::min (4.0f * g, 1.0f);
        const int length = 40000;
        std::vector<float> signal (static_cast<size_t> (length));
        for (size_t i = 0; i < signal.size(); ++i) // −3…3, then slowly through where drive and bias cancel
            signal[i] =
                static_cast<float> (i < 30000 ? -3.0 + 6.0 * static_cast<double> (i) / 30000.0
                                              : -bias / drive + 1.0e-6 * (static_cast<double> (i) - 35000.0));
        auto coloured = signal;
        Grit grit;
        grit.reset();
        for (int start = 0, chunk = 0; start < length; ++chunk)
        {
            const int count = std::min (37 + 50 * (chunk % 3), length - start);
            grit.process (coloured.data() + start, count, g, rate);
            start += count;
        }

        const auto output = [&] (size_t i, double steps)
        {
            const auto hold = static_cast<float> (steps / static_cast<double> (levels));
            return signal[i] + (hold - signal[i]) * blend;
        };
        float phase = 1.0f;
        double held = 0.0;
        int takes = 0, halfway = 0;
        for (size_t i = 0; i < signal.size(); ++i)
        {
            phase += step;
            if (phase >= 1.0f)
            {
                phase -= 1.0f;
                ++takes;
                const double exact = (std::tanh (static_cast<double> (signal[i] * drive + bias)) -
                                      std::tanh (static_cast<double> (bias))) *
                                     makeup * levels;
                held = std::round (exact);
                if (std::abs (std::abs (exact - std::trunc (exact)) - 0.5) <
                    1.0e-6 * std::abs (exact) + 1.0e-6)
                {
                    ++halfway;
                    const double other = exact > held ? held + 1.0 : held - 1.0;
                    held = coloured[i] == output (i, other) ? other : held;
                }
            }
            ASSERT_EQ (coloured[i], output (i, held)) << i;
        }
        EXPECT_GT (takes, 7000);
        EXPECT_LT (halfway, takes / 50);
    }
}

TEST (PreDelay, ZeroPassesAndFractionsInterpolate)
{
    PreDelay predelay;
    predelay.prepare (48000.0);
    EXPECT_EQ (predelay.line.size(), 16384u);
    predelay.reset();

    std::vector<float> ramp (1000);
    std::iota (ramp.begin(), ramp.end(), 1.0f);
    auto signal = ramp;
    predelay.process (signal.data(), 1000, 0.0f, 0.01f);
    EXPECT_EQ (signal, ramp);

    // 0.01 ms at 48 kHz: 0.48 samples, between the newest sample and the one before.
    predelay.reset();
    predelay.samples = 0.48f;
    signal = ramp;
    predelay.process (signal.data(), 1000, 0.48f, 0.01f);
    for (size_t i = 1; i < 1000; ++i)
        ASSERT_NEAR (signal[i], ramp[i - 1] + (ramp[i] - ramp[i - 1]) * 0.52f, 1.0e-3f) << i;

    for (const auto& [sampleRate, size] :
         { std::pair { 44100.0, 16384u }, { 96000.0, 32768u }, { 192000.0, 65536u } })
    {
        predelay.prepare (sampleRate);
        EXPECT_EQ (predelay.line.size(), size) << sampleRate;
    }
}

TEST (PreDelay, AMoveGlidesWithoutAJump)
{
    PreDelay predelay;
    predelay.prepare (48000.0);
    predelay.reset();
    const float glide = 1.0f - std::exp (-1.0f / (0.06f * rate));

    // On a ramp, the output is the ramp minus the delay: steps show how fast the delay moves.
    std::vector<float> signal (96000);
    std::iota (signal.begin(), signal.end(), 0.0f);
    predelay.process (signal.data(), 96000, 0.25f * rate, glide);
    float largestStep = 0.0f;
    for (size_t i = 1; i < signal.size(); ++i)
        largestStep = std::max (largestStep, std::abs (signal[i] - signal[i - 1]));
    EXPECT_LT (largestStep, 1.0f + 12000.0f * glide * 1.01f);
    // It arrives: it does not rest a fraction short where single precision stops the glide.
    EXPECT_EQ (predelay.samples, 12000.0f);
    EXPECT_EQ (signal.back(), 95999.0f - 12000.0f);

    // A glide poisoned from outside starts again at its target.
    predelay.samples = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> more (100, 1.0f);
    predelay.process (more.data(), 100, 480.0f, glide);
    EXPECT_EQ (predelay.samples, 480.0f);
    for (const float sample : more)
        ASSERT_TRUE (std::isfinite (sample));
}

TEST (PreDelay, AMoveReadsTheRingAlongTheGlide)
{
    PreDelay predelay;
    predelay.prepare (48000.0);
    predelay.reset();
    const float glide = 1.0f - std::exp (-1.0f / (0.06f * rate));

    // A ramp fills the ring at 50 ms; the delay then moves to 200 ms while the ramp goes on. On a
    // ramp the output is the ramp less the delay in effect, sample by sample, so it shows the
    // glide itself, worked out here in double precision; a jump would be 7200 samples off at once.
    std::vector<float> signal (36000);
    std::iota (signal.begin(), signal.end(), 0.0f);
    predelay.samples = 2400.0f;
    predelay.process (signal.data(), 24000, 2400.0f, glide);
    ASSERT_EQ (signal[23999], 23999.0f - 2400.0f);

    predelay.process (signal.data() + 24000, 12000, 9600.0f, glide);
    double delay = 2400.0;
    for (size_t i = 24000; i < signal.size(); ++i)
    {
        delay += (9600.0 - delay) * static_cast<double> (glide);
        ASSERT_NEAR (signal[i], static_cast<double> (i) - delay, 0.25) << i;
    }
}

TEST (CutFilters, DefaultsPassUnchanged)
{
    CutFilters filters;
    filters.jumpTo (20.0f, 20000.0f);
    filters.reset();
    for (int i = 0; i < 1000; ++i)
    {
        const float x = std::sin (static_cast<float> (i)), y = std::cos (static_cast<float> (i) * 0.3f);
        float left = x, right = y;
        filters.process (&left, &right, 1, 20.0f, 20000.0f, rate, 0.01f);
        ASSERT_EQ (left, x);
        ASSERT_EQ (right, y);
    }
}

TEST (CutFilters, TwelveDecibelsPerOctaveButterworth)
{
    // A second-order Butterworth, through the bilinear transform that the trapezoidal filter
    // amounts to: |H|² = 1 / (1 + r⁴) with r = tan(π·fc/sr) / tan(π·f/sr) for the high-pass and
    // its inverse for the low-pass.
    const auto warped = [] (double hz) { return std::tan (M_PI * hz / 48000.0); };
    const auto highPassDb = [&] (double fc, double hz)
    { return -10.0 * std::log10 (1.0 + std::pow (warped (fc) / warped (hz), 4.0)); };
    const auto lowPassDb = [&] (double fc, double hz)
    { return -10.0 * std::log10 (1.0 + std::pow (warped (hz) / warped (fc), 4.0)); };
    struct Case
    {
        float lowCut, highCut;
        double hz, expectedDb;
    };
    const Case cases[] = {
        { 150.0f, 20000.0f, 150.0, -3.0103 },
        { 150.0f, 20000.0f, 75.0, highPassDb (150, 75) },
        { 150.0f, 20000.0f, 37.5, highPassDb (150, 37.5) },
        { 150.0f, 20000.0f, 2000.0, highPassDb (150, 2000) },
        { 20.0f, 5000.0f, 5000.0, -3.0103 },
        { 20.0f, 5000.0f, 2500.0, lowPassDb (5000, 2500) },
        { 20.0f, 1000.0f, 4000.0, lowPassDb (1000, 4000) },
    };
    CutFilters filters;
    for (const auto& c : cases)
    {
        const auto [leftDb, rightDb] = sineGainDb (filters, c.lowCut, c.highCut, c.hz);
        EXPECT_NEAR (leftDb, c.expectedDb, 0.05) << c.lowCut << "/" << c.highCut << " at " << c.hz;
        EXPECT_NEAR (rightDb, c.expectedDb, 0.05)
            << c.lowCut << "/" << c.highCut << " at " << c.hz << ", right";
    }
}

TEST (CutFilters, CutoffIsLimitedBelowNyquistAndEngagementFades)
{
    CutFilters filters;
    filters.jumpTo (20.0f, 20000.0f);
    filters.reset();
    float left = 0.0f, right = 0.0f;
    filters.process (&left, &right, 1, 20.0f, 20000.0f, 44100.0f, 0.0f);
    CutFilter expected;
    expected.setCoefficients (std::tan (0.45f * 44100.0f * 3.14159265f / 44100.0f));
    EXPECT_EQ (filters.highCutLeft.a1, expected.a1);
    EXPECT_EQ (filters.highCutOn, 0.0f); // 20 kHz reads "Off" anyway

    // From "Off" to 150 Hz: the high-pass fades in with the 20 ms one-pole.
    const float fade = 1.0f - std::exp (-1.0f / (0.02f * rate));
    for (int i = 0; i < 960; ++i)
        filters.process (&left, &right, 1, 150.0f, 20000.0f, rate, fade);
    EXPECT_NEAR (filters.lowCutOn, 1.0f - std::exp (-1.0f), 1.0e-3f);
}

TEST (Drift, ZeroPassesAndTheRingsAreStillWritten)
{
    Drift drift;
    drift.prepare (48000.0, 12345);
    EXPECT_EQ (drift.mask + 1, 2048);

    float left = 0.5f, right = -0.25f;
    const float none = 0.0f;
    drift.process (&left, &right, &none, 1);
    EXPECT_EQ (left, 0.5f);
    EXPECT_EQ (right, -0.25f);
    EXPECT_EQ (drift.lineLeft[0], 0.5f); // the rings are written all the same
}

TEST (Drift, EachSideKeepsItsOwnReverbAttenuatedAndCrossFeedsTheOtherLate)
{
    // An impulse on one side only: at drift d that side keeps 1 − 0.3·d of it at once, and the other
    // side carries 0.7·d of it, 5 to 11 ms later (interpolation spreads it over neighbouring samples
    // whose weights sum to about one).
    for (const bool fromLeft : { true, false })
        for (const float amount : { 1.0f, 0.5f })
        {
            SCOPED_TRACE (std::string (fromLeft ? "left" : "right") + " impulse at drift " +
                          std::to_string (amount));
            Drift drift;
            drift.prepare (48000.0, 777);
            std::vector<float> left (1000, 0.0f), right (1000, 0.0f);
            (fromLeft ? left : right)[0] = 1.0f;
            const std::vector<float> amounts (1000, amount);
            drift.process (left.data(), right.data(), amounts.data(), 1000);

            const auto& same = fromLeft ? left : right;
            const auto& other = fromLeft ? right : left;
            EXPECT_FLOAT_EQ (same[0], 1.0f - 0.3f * amount);
            double sameLater = 0.0, inside = 0.0, outside = 0.0;
            for (int i = 0; i < 1000; ++i)
            {
                sameLater += i > 0 ? std::abs (same[static_cast<size_t> (i)]) : 0.0;
                (i >= 5 * 48 - 2 && i <= 11 * 48 + 2 ? inside : outside) += other[static_cast<size_t> (i)];
            }
            EXPECT_EQ (sameLater, 0.0); // nothing comes back to its own side
            EXPECT_NEAR (inside, 0.7 * amount, 0.02 * amount);
            EXPECT_EQ (outside, 0.0);
        }
}

TEST (Drift, AHighToneCrossFedKeepsASteadyLevel)
{
    // A 12 kHz tone on one side, read back on the other through the wandering delay for 20 s (four
    // cycles of the slower oscillator, and the delay's read position wrapping round the ring over
    // and over). Each 2 ms holds 24 periods, so its level is the interpolator's gain at that
    // moment: within a dB of 0.7 × the tone's, however the fraction falls. A read position rounded
    // the wrong way, or a neighbour taken from the wrong place, would dip it for a stretch.
    constexpr int length = 20 * 48000, window = 96;
    for (const bool fromLeft : { true, false })
    {
        SCOPED_TRACE (fromLeft ? "left to right" : "right to left");
        Drift drift;
        drift.prepare (48000.0, 4242);
        std::vector<float> tone (length), silence (length, 0.0f);
        for (int i = 0; i < length; ++i)
            tone[static_cast<size_t> (i)] =
                0.5f * static_cast<float> (std::sin (2.0 * M_PI * 0.25 * i + 0.3));
        const std::vector<float> full (length, 1.0f);
        auto& left = fromLeft ? tone : silence;
        auto& right = fromLeft ? silence : tone;
        drift.process (left.data(), right.data(), full.data(), length);

        const auto& other = fromLeft ? right : left;
        double lowest = 1.0e9, highest = -1.0e9;
        for (int start = 48000; start + window <= length; start += window)
        {
            double energy = 0.0;
            for (int i = start; i < start + window; ++i)
                energy += std::pow (other[static_cast<size_t> (i)], 2.0);
            const double db = 10.0 * std::log10 (energy / window / (0.5 * 0.35 * 0.35));
            lowest = std::min (lowest, db);
            highest = std::max (highest, db);
        }
        EXPECT_GT (lowest, -1.5);
        EXPECT_LT (highest, 0.1);
    }
}

TEST (Drift, SeedsGiveDifferentMovement)
{
    Drift first, second;
    first.prepare (48000.0, 1);
    second.prepare (48000.0, 2);
    EXPECT_NE (first.lfoIncrement[0], second.lfoIncrement[0]);
    EXPECT_GE (first.lfoIncrement[0] * 48000.0 / (2.0 * M_PI), 0.1615);
    EXPECT_LE (first.lfoIncrement[1] * 48000.0 / (2.0 * M_PI), 0.3105);
}

// Stages at their neutral setting skip their per-sample work; what they keep must be what working
// through every sample would have left, so that engaging them later sounds the same.
namespace
{
std::vector<float> noiseSignal (int length, uint32_t seed)
{
    std::vector<float> signal (static_cast<size_t> (length));
    for (auto& sample : signal)
    {
        seed = seed * 1664525u + 1013904223u;
        sample = 0.5f * (static_cast<float> (seed >> 8) / 8388608.0f - 1.0f);
    }
    return signal;
}
} // namespace

TEST (NeutralStages, DuckingOffKeepsTheFollowerAndClockOfTheSampleBySampleDetector)
{
    // Loud, then ducking off long enough for the gain to come to rest, then on again mid-stream:
    // against the documented detector run one sample at a time.
    const auto input = noiseSignal (6 * 48000, 7);
    DuckDetector detector;
    detector.prepare (rate);
    detector.reset();
    float envelope = 0.0f, gain = 1.0f, target = 1.0f;
    int countdown = 0;
    std::vector<float> gains (100);
    for (int start = 0, chunk = 0; start + 100 <= static_cast<int> (input.size()); start += 100, ++chunk)
    {
        const float amount = chunk < 480 || chunk >= 2400 ? 1.0f : 0.0f;
        const bool written = detector.process (input.data() + start, gains.data(), 100, amount);
        for (int i = 0; i < 100; ++i)
        {
            const float x = std::abs (input[static_cast<size_t> (start + i)]);
            envelope += (x - envelope) * (x > envelope ? detector.rise : detector.fall);
            if (countdown-- <= 1)
            {
                countdown = 32;
                const float level = std::max (20.0f * std::log10 (envelope), -100.0f);
                target = amount > 0.001f
                             ? std::pow (10.0f, -std::clamp ((level + 40.0f) / 30.0f, 0.0f, 1.0f) * 24.0f *
                                                    amount / 20.0f)
                             : 1.0f;
            }
            gain += (target - gain) * (gain > target ? detector.duckIn : detector.recover);
            ASSERT_EQ (written ? gains[static_cast<size_t> (i)] : detector.gain, gain) << start + i;
        }
        ASSERT_EQ (detector.envelope, envelope) << start;
    }
}

TEST (NeutralStages, PreDelayAtZeroStillFillsItsRing)
{
    PreDelay predelay;
    predelay.prepare (48000.0);
    predelay.reset();
    std::vector<float> ramp (40000);
    std::iota (ramp.begin(), ramp.end(), 1.0f);
    auto signal = ramp;
    for (int start = 0; start < 30000; start += 37) // across the ring's end
        predelay.process (signal.data() + start, std::min (37, 30000 - start), 0.0f, 0.01f);
    for (int i = 0; i < 30000; ++i)
        ASSERT_EQ (signal[static_cast<size_t> (i)], ramp[static_cast<size_t> (i)]) << i;

    // Moved to 250 ms (settled at once): the output is the input of 12000 samples before.
    predelay.samples = 12000.0f;
    predelay.process (signal.data() + 30000, 10000, 12000.0f, 0.01f);
    for (int i = 30000; i < 40000; ++i)
        ASSERT_EQ (signal[static_cast<size_t> (i)], ramp[static_cast<size_t> (i - 12000)]) << i;
}

TEST (NeutralStages, DriftOffFillsItsRingsAndOneAmountMatchesAmountsPerSample)
{
    Drift drift;
    drift.prepare (48000.0, 99);
    const auto left = noiseSignal (5000, 1), right = noiseSignal (5000, 2);
    auto outLeft = left, outRight = right;
    for (int start = 0; start < 5000; start += 300)
        drift.process (outLeft.data() + start, outRight.data() + start, 0.0f, std::min (300, 5000 - start));
    EXPECT_EQ (outLeft, left);
    EXPECT_EQ (outRight, right);
    for (int back = 1; back <= 2048; ++back)
    {
        ASSERT_EQ (drift.lineLeft[static_cast<size_t> ((drift.writeIndex - back) & drift.mask)],
                   left[static_cast<size_t> (5000 - back)]);
        ASSERT_EQ (drift.lineRight[static_cast<size_t> ((drift.writeIndex - back) & drift.mask)],
                   right[static_cast<size_t> (5000 - back)]);
    }

    Drift perSample = drift;
    auto a = left, b = right, c = left, d = right;
    const std::vector<float> amounts (5000, 0.7f);
    drift.process (a.data(), b.data(), 0.7f, 5000);
    perSample.process (c.data(), d.data(), amounts.data(), 5000);
    EXPECT_EQ (a, c);
    EXPECT_EQ (b, d);
}

TEST (NeutralStages, CutsOffCarryTheFiltersMemoryAsTickingWould)
{
    // One set carries the filters through its chunks in one step, the other (never prepared)
    // ticks them; engaged after two seconds off, both fade in alike.
    CutFilters stepped, ticked;
    stepped.prepare (128);
    for (auto* filters : { &stepped, &ticked })
    {
        filters->jumpTo (20.0f, 20000.0f);
        filters->reset();
    }
    const float fade = 1.0f - std::exp (-1.0f / (0.02f * rate));
    const auto left = noiseSignal (3 * 48000, 3), right = noiseSignal (3 * 48000, 4);
    auto l1 = left, r1 = right, l2 = left, r2 = right;
    for (int start = 0; start < 3 * 48000; start += 128)
    {
        const bool engaged = start >= 2 * 48000;
        const float lowCut = engaged ? 150.0f : 20.0f, highCut = engaged ? 5000.0f : 20000.0f;
        stepped.process (l1.data() + start, r1.data() + start, 128, lowCut, highCut, rate, fade);
        ticked.process (l2.data() + start, r2.data() + start, 128, lowCut, highCut, rate, fade);
    }
    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_NEAR (l1[i], l2[i], 1.0e-5f) << i;
        ASSERT_NEAR (r1[i], r2[i], 1.0e-5f) << i;
    }
    EXPECT_EQ (stepped.coefficientCountdown, ticked.coefficientCountdown);
}

TEST (CutFilters, MatchTheDocumentedFilterRunSampleBySample)
{
    // The stage works in spans between coefficient updates with both channels side by side, four
    // samples at a time through precomputed maps and the rest tick by tick; the documented filter,
    // written out here one sample at a time, must agree through chunks of awkward lengths, gliding
    // cutoffs, fades in and out, and both cuts resting off. The maps are the same arithmetic
    // reassociated, and a cut fully on passes its filter's output rather than blending it in with a
    // weight of 1, so the two differ by float rounding alone: a few ulps of the signal's peak
    // (2.4e-7 of it here), carried on a while by the filters' memory. 1e-6 of the peak (about ten
    // ulps) leaves room for that and none for a fault: a coefficient update a sample late, the
    // other filter's coefficients, the other channel or a fade weight a sample off each miss by
    // more than 1e-5 of the peak.
    struct Plain
    {
        float s1[4] {}, s2[4] {}; // low cut left, right; high cut left, right
        float a1[2] {}, a2[2] {}, a3[2] {};
        float cutoffLow = 20.0f, cutoffHigh = 20000.0f, lowOn = 0.0f, highOn = 0.0f;
        int countdown = 0;

        // One filter's tick; returns (band, low).
        std::pair<float, float> tick (int filter, int kind, float x)
        {
            const auto f = static_cast<size_t> (filter), c = static_cast<size_t> (kind);
            const float u = x - s2[f];
            const float band = a1[c] * s1[f] + a2[c] * u;
            const float low = s2[f] + a2[c] * s1[f] + a3[c] * u;
            s1[f] = 2.0f * band - s1[f];
            s2[f] = 2.0f * low - s2[f];
            return { band, low };
        }

        void run (float* left, float* right, int count, float lowCut, float highCut, float fade)
        {
            const float lowTarget = lowCut > 20.5f ? 1.0f : 0.0f,
                        highTarget = highCut < 19900.0f ? 1.0f : 0.0f;
            for (int i = 0; i < count; ++i)
            {
                if (countdown < 2)
                {
                    cutoffLow += (lowCut - cutoffLow) * 0.25f;
                    cutoffHigh += (highCut - cutoffHigh) * 0.25f;
                    for (int kind = 0; kind < 2; ++kind)
                    {
                        const float fc = std::min (kind == 0 ? cutoffLow : cutoffHigh, 0.45f * rate);
                        const float g = std::tan (fc * 3.14159265f / rate);
                        const auto c = static_cast<size_t> (kind);
                        a1[c] = 1.0f / (1.0f + g * (g + 1.4142135f));
                        a2[c] = g * a1[c];
                        a3[c] = g * a2[c];
                    }
                    countdown = 32;
                }
                else
                {
                    --countdown;
                }
                lowOn += (lowTarget - lowOn) * fade;
                highOn += (highTarget - highOn) * fade;
                for (int channel = 0; channel < 2; ++channel)
                {
                    float& x = channel == 0 ? left[i] : right[i];
                    const auto [band, low] = tick (channel, 0, x);
                    const float y = x + ((x - 1.4142135f * band - low) - x) * lowOn;
                    const float z = y + (tick (2 + channel, 1, y).second - y) * highOn;
                    x = z;
                }
            }
            // The stage lets a fade land once within 1e-5 of its target, at the end of a chunk.
            if (std::abs (lowOn - lowTarget) < 1.0e-5f)
                lowOn = lowTarget;
            if (std::abs (highOn - highTarget) < 1.0e-5f)
                highOn = highTarget;
        }
    };

    struct Setting
    {
        int from;
        float lowCut, highCut;
    };
    const Setting settings[] = { { 0, 20.0f, 20000.0f },     { 4000, 150.0f, 20000.0f },
                                 { 12000, 150.0f, 5000.0f }, { 20000, 600.0f, 1200.0f },
                                 { 30000, 20.0f, 1200.0f },  { 42000, 20.0f, 20000.0f },
                                 { 60000, 80.0f, 9000.0f } };
    const int chunkLengths[] = { 1, 5, 31, 32, 33, 64, 100, 128, 3, 250 };
    const float fade = 1.0f - std::exp (-1.0f / (0.02f * rate));
    const int length = 72000;
    const auto left = noiseSignal (length, 11), right = noiseSignal (length, 12);
    auto stageLeft = left, stageRight = right, plainLeft = left, plainRight = right;

    CutFilters stage; // unprepared: every chunk through the filters, also while both cuts are off
    stage.jumpTo (20.0f, 20000.0f);
    stage.reset();
    Plain plain;
    for (int start = 0, chunk = 0; start < length; ++chunk)
    {
        const int count = std::min (chunkLengths[chunk % 10], length - start);
        const Setting* setting = settings;
        for (const auto& s : settings)
            if (start >= s.from)
                setting = &s;
        const auto at = static_cast<size_t> (start);
        stage.process (stageLeft.data() + at, stageRight.data() + at, count, setting->lowCut,
                       setting->highCut, rate, fade);
        plain.run (plainLeft.data() + at, plainRight.data() + at, count, setting->lowCut, setting->highCut,
                   fade);
        start += count;
    }
    const float peak = std::max (corvane::vec::peakMagnitude (plainLeft.data(), length),
                                 corvane::vec::peakMagnitude (plainRight.data(), length));
    const float tolerance = 1.0e-6f * peak;
    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_NEAR (stageLeft[i], plainLeft[i], tolerance) << i;
        ASSERT_NEAR (stageRight[i], plainRight[i], tolerance) << i;
    }
    EXPECT_NE (stageLeft, left); // the cuts did act
}

TEST (Drift, MatchesTheDocumentedStageRunSampleBySample)
{
    // The stage moves its oscillators by rotation and reads four positions at a time; the
    // documented stage, written out here one sample at a time with a sine per sample, must agree
    // through chunks of awkward lengths, an amount that ramps across the threshold and back, and
    // reads that straddle the rings' end again and again.
    Drift drift;
    drift.prepare (48000.0, 2024);
    struct Plain
    {
        std::vector<float> lineLeft, lineRight;
        int mask = 0, writeIndex = 0;
        double rate = 0.0;
        double phase[2] {}, increment[2] {};
        float wander[2] {}, target[2] {}, coefficient = 0.0f;
        int countdown[2] {};
        juce::Random random;

        void run (float& left, float& right, float amount)
        {
            const auto write = static_cast<size_t> (writeIndex);
            lineLeft[write] = left;
            lineRight[write] = right;
            if (amount > 0.0005f)
            {
                float read[2];
                for (int j = 0; j < 2; ++j)
                {
                    phase[j] += increment[j];
                    if (phase[j] > 2.0 * M_PI)
                        phase[j] -= 2.0 * M_PI;
                    if (countdown[j]-- <= 1)
                    {
                        target[j] = 2.0f * random.nextFloat() - 1.0f;
                        countdown[j] = static_cast<int> ((2.0 * random.nextDouble() + 0.5) * rate);
                    }
                    wander[j] += (target[j] - wander[j]) * coefficient;
                    const float delayMs =
                        8.0f + 3.0f * amount *
                                   (0.65f * static_cast<float> (std::sin (phase[j])) + 0.35f * wander[j]);
                    const float position =
                        static_cast<float> (writeIndex) - delayMs * static_cast<float> (0.001 * rate);
                    const auto k = static_cast<int> (std::floor (position));
                    const float t = position - static_cast<float> (k);
                    const auto& source = j == 0 ? lineRight : lineLeft;
                    const auto at = [&] (int index) { return source[static_cast<size_t> (index & mask)]; };
                    const float p0 = at (k - 1), p1 = at (k), p2 = at (k + 1), p3 = at (k + 2);
                    read[j] = p1 + t * (0.5f * (p2 - p0) + t * ((p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) +
                                                                t * (0.5f * (p3 - p0) + 1.5f * (p1 - p2))));
                }
                const float l = left * (1.0f - 0.3f * amount) + read[0] * 0.7f * amount;
                right = right * (1.0f - 0.3f * amount) + read[1] * 0.7f * amount;
                left = l;
            }
            writeIndex = (writeIndex + 1) & mask;
        }
    } plain;
    plain.lineLeft.assign (drift.lineLeft.size(), 0.0f);
    plain.lineRight.assign (drift.lineRight.size(), 0.0f);
    plain.mask = drift.mask;
    plain.rate = drift.lineRate;
    plain.coefficient = drift.wanderCoefficient;
    plain.random = drift.random;
    for (size_t j = 0; j < 2; ++j)
    {
        plain.phase[j] = drift.lfoPhase[j];
        plain.increment[j] = drift.lfoIncrement[j];
    }

    const int length = 5 * 48000;
    const auto left = noiseSignal (length, 21), right = noiseSignal (length, 22);
    std::vector<float> amounts (static_cast<size_t> (length));
    for (size_t i = 0; i < amounts.size(); ++i) // off, up to full, held, down through the threshold
        amounts[i] = std::clamp (
            std::min (static_cast<float> (i) - 2000.0f, 200000.0f - static_cast<float> (i)) / 40000.0f, 0.0f,
            1.0f);
    auto stageLeft = left, stageRight = right, plainLeft = left, plainRight = right;
    const int chunkLengths[] = { 1, 3, 63, 64, 65, 130, 500, 7 };
    for (int start = 0, chunk = 0; start < length; ++chunk)
    {
        const int count = std::min (chunkLengths[chunk % 8], length - start);
        const auto at = static_cast<size_t> (start);
        drift.process (stageLeft.data() + at, stageRight.data() + at, amounts.data() + at, count);
        for (size_t i = at; i < at + static_cast<size_t> (count); ++i)
            plain.run (plainLeft[i], plainRight[i], amounts[i]);
        start += count;
    }
    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_NEAR (stageLeft[i], plainLeft[i], 1.0e-5f) << i;
        ASSERT_NEAR (stageRight[i], plainRight[i], 1.0e-5f) << i;
    }
    EXPECT_EQ (drift.wanderCountdown[0], plain.countdown[0]);
    EXPECT_EQ (drift.wanderTarget[1], plain.target[1]);
}
