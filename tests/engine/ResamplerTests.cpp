// The windowed-sinc resampler against known signals: tones, DC and tones above the new Nyquist.
#include "engine/WindowedSincResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

std::vector<float> resample (const std::vector<float>& input, double ratio)
{
    const corvane::WindowedSincResampler resampler (ratio);
    std::vector<float> output (
        static_cast<size_t> (resampler.outputLength (static_cast<int> (input.size()))));
    std::vector<float> scratch;
    resampler.process (input.data(), static_cast<int> (input.size()), output.data(), scratch);
    return output;
}

std::vector<float> sine (double cyclesPerSample, int length, double amplitude = 0.5)
{
    std::vector<float> signal (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        signal[static_cast<size_t> (i)] =
            static_cast<float> (amplitude * std::sin (2.0 * pi * cyclesPerSample * i));
    return signal;
}

struct ToneFit
{
    double amplitude;
    double residualRms;
};

// Least-squares fit of a sine and cosine at a known frequency over the middle of a signal, away
// from the edges where the kernel meets the padding.
ToneFit fitTone (const std::vector<float>& signal, double cyclesPerSample)
{
    const auto length = static_cast<int> (signal.size());
    const int first = length / 8, last = length - length / 8;
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (int i = first; i < last; ++i)
    {
        const double s = std::sin (2.0 * pi * cyclesPerSample * i),
                     c = std::cos (2.0 * pi * cyclesPerSample * i);
        const double y = signal[static_cast<size_t> (i)];
        ss += s * s, sc += s * c, cc += c * c, ys += y * s, yc += y * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    double residual = 0;
    for (int i = first; i < last; ++i)
    {
        const double model =
            a * std::sin (2.0 * pi * cyclesPerSample * i) + b * std::cos (2.0 * pi * cyclesPerSample * i);
        residual += std::pow (signal[static_cast<size_t> (i)] - model, 2.0);
    }
    return { std::hypot (a, b), std::sqrt (residual / (last - first)) };
}

double rms (const std::vector<float>& signal)
{
    const auto length = static_cast<int> (signal.size());
    double sum = 0;
    for (int i = length / 8; i < length - length / 8; ++i)
        sum += std::pow (signal[static_cast<size_t> (i)], 2.0);
    return std::sqrt (sum / (length - 2 * (length / 8)));
}
} // namespace

TEST (Resampler, KernelWidthFollowsTheBandLimit)
{
    const std::pair<double, int> cases[] = {
        { 2.0, 32 }, { 1.5, 32 }, { 44100.0 / 48000.0, 36 }, { 0.5, 64 }
    };
    for (const auto& [ratio, taps] : cases)
        EXPECT_EQ (corvane::WindowedSincResampler (ratio).getTapCount(), taps) << ratio;

    EXPECT_EQ (corvane::WindowedSincResampler (44100.0 / 48000.0).outputLength (48000), 44100);
    EXPECT_EQ (corvane::WindowedSincResampler (2.0).outputLength (1001), 2002);
    EXPECT_EQ (corvane::WindowedSincResampler (0.5).outputLength (1), 1);
}

TEST (Resampler, BesselSeriesMatchesTheLibrary)
{
    for (const double x : { 0.0, 1.0, 4.3, 8.6 })
        EXPECT_NEAR (corvane::WindowedSincResampler::besselI0 (x), std::cyl_bessel_i (0.0, x),
                     std::cyl_bessel_i (0.0, x) * 1.0e-11)
            << x;
    EXPECT_NEAR (corvane::WindowedSincResampler::besselI0 (8.6), 750.46, 0.01);
}

TEST (Resampler, ConstantPassesWithUnitGain)
{
    const std::vector<float> ones (4000, 1.0f);
    for (const double ratio : { 44100.0 / 48000.0, 2.0, 4.0, 0.5, 1.37 })
    {
        const auto output = resample (ones, ratio);
        const auto length = static_cast<int> (output.size());
        for (int i = length / 8; i < length - length / 8; ++i)
            ASSERT_NEAR (output[static_cast<size_t> (i)], 1.0f, 1.0e-6f) << "ratio " << ratio << " at " << i;
    }
}

TEST (Resampler, ToneKeepsFrequencyAndLevel)
{
    // Ratios of host rate conversion (44.1, 96, 192 kHz) and of the size control (0.5, 2.0).
    const double toneHz = 1000.0;
    for (const double ratio : { 44100.0 / 48000.0, 2.0, 4.0, 0.5, 2.0 * 44100.0 / 48000.0 })
    {
        const auto output = resample (sine (toneHz / 48000.0, 24000), ratio);
        const auto fit = fitTone (output, toneHz / (48000.0 * ratio));
        EXPECT_NEAR (20.0 * std::log10 (fit.amplitude / 0.5), 0.0, 0.05) << "ratio " << ratio;
        EXPECT_LT (fit.residualRms / 0.5, 1.0e-3) << "ratio " << ratio;
    }
}

TEST (Resampler, TonesAboveTheNewNyquistAreRemoved)
{
    // Halving the rate (size 50 % at 48 kHz): the new Nyquist frequency is 12 kHz.
    for (const double toneHz : { 14000.0, 17000.0, 23000.0 })
    {
        const auto output = resample (sine (toneHz / 48000.0, 24000), 0.5);
        EXPECT_LT (20.0 * std::log10 (rms (output) / (0.5 / std::sqrt (2.0))), -70.0) << toneHz;
    }
}

TEST (Resampler, AToneNearTheTopOfThePassBandMatchesTheExactSine)
{
    // Between two rates a host uses, each output sample is the tone at its own instant, o / ratio
    // source samples in, within −64 dB of the tone (the kernel gives about −77 dB at 17 kHz).
    // High in the band, the table's 1/256-sample phase steps would show at about −42 dB were
    // neighbouring phase rows not blended; at 1 kHz they hide below the fit's tolerance.
    struct Case
    {
        double fromHz, toHz, toneHz;
    };
    for (const auto& c : { Case { 44100.0, 48000.0, 17000.0 }, Case { 48000.0, 44100.0, 17000.0 } })
    {
        const double ratio = c.toHz / c.fromHz, cycles = c.toneHz / c.fromHz;
        const auto output = resample (sine (cycles, 8000), ratio);
        const auto length = static_cast<int> (output.size());
        double worst = 0.0;
        for (int o = length / 8; o < length - length / 8; ++o)
            worst = std::max (worst, std::abs (output[static_cast<size_t> (o)] -
                                               0.5 * std::sin (2.0 * pi * cycles * (o / ratio))));
        EXPECT_LT (worst, 3.0e-4) << c.fromHz << " to " << c.toHz;
    }
}
