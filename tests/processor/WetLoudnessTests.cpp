// The wet loudness of the factory programs, heard through the whole processor: pink noise in,
// the K-weighted level of the wet output against the input, every category inside the window
// the response tools hold the programs to. The weighting itself is checked against BS.1770.
#include "support/ProcessorRunner.h"

#include "engine/KWeighting.h"
#include "engine/ProgramTable.h"
#include "engine/WetLoudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace corvane::test;
using corvane::KWeighting;

namespace
{
/** Mean square of the K-weighted signal over [begin, end), the weighting run from the start. */
double weightedPower (const std::vector<float>& signal, size_t begin, size_t end)
{
    KWeighting weighting (48000.0);
    double sum = 0.0;
    for (size_t n = 0; n < end; ++n)
    {
        const double value = weighting.process (signal[n]);
        if (n >= begin)
            sum += value * value;
    }
    return sum / static_cast<double> (end - begin);
}

/** Pink noise at an RMS level: white noise through Paul Kellett's refined filter, equal power
    per octave within a fraction of a decibel across the audio band. */
std::vector<float> pinkNoise (size_t length, double rmsDb, uint32_t seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> white (0.0, 1.0);
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0, b4 = 0.0, b5 = 0.0, b6 = 0.0;
    std::vector<double> pink (length);
    for (auto& sample : pink)
    {
        const double w = white (random);
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        sample = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
    }

    double power = 0.0;
    for (double sample : pink)
        power += sample * sample;
    const double scale = std::pow (10.0, rmsDb / 20.0) / std::sqrt (power / static_cast<double> (length));

    std::vector<float> out (length);
    for (size_t n = 0; n < length; ++n)
        out[n] = static_cast<float> (pink[n] * scale);
    return out;
}

int programIndex (int number)
{
    for (size_t i = 0; i < corvane::kPrograms.size(); ++i)
        if (corvane::kPrograms[i].number == number)
            return static_cast<int> (i);
    throw std::runtime_error ("no program " + std::to_string (number));
}
} // namespace

TEST (WetLoudness, WeightingIsTheOneBs1770Tabulates)
{
    // ITU-R BS.1770-4, tables 1 and 2: the pre-filter and the RLB high-pass at 48 kHz.
    const KWeighting weighting (48000.0);
    const double shelf[] = { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                             0.73248077421585 };
    const double highPass[] = { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };
    const auto& s = weighting.shelf;
    const auto& h = weighting.highPass;
    const double gotShelf[] = { s.b0, s.b1, s.b2, s.a1, s.a2 };
    const double gotHighPass[] = { h.b0, h.b1, h.b2, h.a1, h.a2 };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_NEAR (gotShelf[i], shelf[i], 1.0e-12) << "shelf " << i;
        EXPECT_NEAR (gotHighPass[i], highPass[i], 1.0e-12) << "high-pass " << i;
    }
}

TEST (WetLoudness, SineReadsTheLoudnessEbuTech3341Gives)
{
    // A 1 kHz sine at -23 dBFS in both channels reads -23 LUFS (EBU Tech 3341, case 1; the -0.691
    // of BS.1770 is the weighting's gain at 997 Hz), and one channel alone 3 dB less. Mean square
    // over 2 s, after half a second for the filter to settle.
    for (const auto& [amplitudeDb, channels, expected] :
         { std::tuple { -23.0, 2, -23.0 }, { -23.0, 1, -26.01 }, { -6.0, 2, -6.0 } })
    {
        std::vector<float> sine (120000);
        const double amplitude = std::pow (10.0, amplitudeDb / 20.0);
        for (size_t n = 0; n < sine.size(); ++n)
            sine[n] = static_cast<float> (amplitude * std::sin (2.0 * M_PI * 1000.0 * n / 48000.0));
        const double loudness = -0.691 + 10.0 * std::log10 (channels * weightedPower (sine, 24000, 120000));
        EXPECT_NEAR (loudness, expected, 0.05) << amplitudeDb << " dB, " << channels << " channels";
    }
}

TEST (WetLoudness, EveryCategoryIsInsideTheWindowThroughTheProcessor)
{
    // Pink noise at -20 dBFS, the same in both channels (a centred source), mix 100 %, drift 0,
    // everything else at its default: the wet level over the steady part, once the whole
    // response has come in, against the input, both K-weighted and summed over the channels.
    constexpr double target = corvane::kWetLoudnessTargetDb;
    constexpr double window = corvane::kWetLoudnessWindowDb;

    for (const int number : { 21, 31, 46, 45, 96, 98, 94 })
    {
        const auto& program = corvane::kPrograms[static_cast<size_t> (programIndex (number))];
        const auto settle = static_cast<size_t> (corvane::storedLength (program)) + 4800;
        const size_t measured = 3 * 48000;
        const auto input = pinkNoise (settle + measured, -20.0, static_cast<uint32_t> (number));

        TarnikCorvaneAudioProcessor processor;
        setValue (processor, "program", static_cast<float> (programIndex (number)));
        setValue (processor, "mix", 100.0f);
        prepareDeterministic (processor, 48000.0, 512);
        const auto output = render (processor, { input, input }, { 512 });

        const double inputPower = 2.0 * weightedPower (input, settle, settle + measured);
        const double wetPower = weightedPower (output.left, settle, settle + measured) +
                                weightedPower (output.right, settle, settle + measured);
        const double loudness = 10.0 * std::log10 (wetPower / inputPower);
        EXPECT_NEAR (loudness, target, window) << "program " << number << " (" << program.name << ")";
    }
}
