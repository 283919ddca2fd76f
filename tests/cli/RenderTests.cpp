// Renders through the real corvane-render program and checks the files it writes against values
// worked out independently: the dry input, the stored factory responses, the tail rule.

#include "RendererHarness.h"

#include "engine/EmbeddedResources.h"
#include "engine/ProgramTable.h"
#include "engine/WetLoudness.h"

#include <cmath>

using namespace corvane::test;

namespace
{
const corvane::ProgramInfo& programNumbered (int number)
{
    for (const auto& program : corvane::kPrograms)
        if (program.number == number)
            return program;
    throw std::runtime_error ("no program " + std::to_string (number));
}

// A factory response as stored, decoded straight from the embedded FLAC and scaled by the table's
// gain: what the renderer must reproduce at 48 kHz with every shaping control neutral.
juce::AudioBuffer<float> storedResponse (const corvane::ProgramInfo& program)
{
    int size = 0;
    const char* data = corvane::findEmbeddedResource (program.resourceName, size);
    juce::AudioBuffer<float> response;
    if (data == nullptr)
    {
        ADD_FAILURE() << "no embedded " << program.resourceName;
        return response;
    }
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (
        flac.createReaderFor (new juce::MemoryInputStream (data, static_cast<size_t> (size), false), true));
    response.setSize (2, static_cast<int> (reader->lengthInSamples));
    reader->read (&response, 0, response.getNumSamples(), 0, true, true);
    response.applyGain (program.gain);
    return response;
}

constexpr int storedTailSamples = 12000; // the reported tail is the response plus 0.25 s
} // namespace

struct DryCase
{
    int channels;
    double rate;
};

class DryPath : public RendererTest, public ::testing::WithParamInterface<DryCase>
{
};

// At 0 % mix the output is the input times the output gain, sample for sample, and silence once
// the input has ended; a mono file comes out on both channels, at the file's own rate.
TEST_P (DryPath, ZeroMixIsTheInputTimesTheOutputGain)
{
    const auto [channels, rate] = GetParam();
    const int inputLength = static_cast<int> (rate / 4);
    const auto input = noise (channels, inputLength);
    writeAudio (file ("in.wav"), input, rate);

    render ({ "-q", "--set", "mix=0", "--set", "drift=0", "--set", "output=-6", "--tail", "0.1", "in.wav",
              "out.wav" });

    const auto output = readAudio (file ("out.wav"));
    EXPECT_EQ (output.rate, rate);
    ASSERT_EQ (output.samples.getNumChannels(), 2);
    ASSERT_EQ (output.length(), inputLength + static_cast<int> (std::lround (0.1 * rate)));

    const double gain = std::pow (10.0, -6.0 / 20.0);
    float largestError = 0.0f, largestTail = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
    {
        const float* in = input.getReadPointer (std::min (channel, channels - 1));
        const float* out = output.samples.getReadPointer (channel);
        for (int i = 0; i < inputLength; ++i)
            largestError = std::max (largestError, static_cast<float> (std::abs (out[i] - in[i] * gain)));
        for (int i = inputLength; i < output.length(); ++i)
            largestTail = std::max (largestTail, std::abs (out[i]));
    }
    EXPECT_LE (largestError, 1.0e-6f);
    EXPECT_EQ (largestTail, 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Renderer, DryPath,
                          ::testing::Values (DryCase { 1, 44100.0 }, DryCase { 2, 48000.0 }),
                          [] (const auto& testCase)
                          {
                              return std::string (testCase.param.channels == 1 ? "Mono" : "Stereo") +
                                     std::to_string (static_cast<int> (testCase.param.rate));
                          });

struct ImpulseCase
{
    int program;
    bool reverse;
};

class ImpulseResponse : public RendererTest, public ::testing::WithParamInterface<ImpulseCase>
{
};

// A unit impulse at 100 % wet renders the program's stored response (reversed with reverse on),
// then silence to the end of the reported tail. Program 21 is long enough to reach the
// convolver's later stages.
TEST_P (ImpulseResponse, WetImpulseIsTheStoredResponse)
{
    const auto [number, reverse] = GetParam();
    const auto& program = programNumbered (number);
    auto expected = storedResponse (program);
    ASSERT_EQ (expected.getNumSamples(), corvane::storedLength (program));
    if (reverse)
        expected.reverse (0, expected.getNumSamples());

    render ({ "-q", "--impulse", "--program", std::to_string (number), "--set", "mix=100", "--set", "drift=0",
              "--set", reverse ? "reverse=1" : "reverse=0", "out.wav" });

    const auto output = readAudio (file ("out.wav"));
    EXPECT_EQ (output.rate, 48000.0);
    ASSERT_EQ (output.samples.getNumChannels(), 2);
    ASSERT_EQ (output.length(), expected.getNumSamples() + storedTailSamples);

    const float tolerance = 1.0e-5f * peak (expected);
    float largestError = 0.0f, largestAfter = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
    {
        const float* out = output.samples.getReadPointer (channel);
        const float* truth = expected.getReadPointer (channel);
        for (int i = 0; i < expected.getNumSamples(); ++i)
            largestError = std::max (largestError, std::abs (out[i] - truth[i]));
        for (int i = expected.getNumSamples(); i < output.length(); ++i)
            largestAfter = std::max (largestAfter, std::abs (out[i]));
    }
    EXPECT_LE (largestError, tolerance) << "peak " << peak (expected);
    EXPECT_LE (largestAfter, tolerance);
}

INSTANTIATE_TEST_SUITE_P (Renderer, ImpulseResponse,
                          ::testing::Values (ImpulseCase { 96, false }, ImpulseCase { 1, false },
                                             ImpulseCase { 21, false }, ImpulseCase { 96, true }),
                          [] (const auto& testCase) {
                              return "Program" + std::to_string (testCase.param.program) +
                                     (testCase.param.reverse ? "Reversed" : "");
                          });

// The output lasts the input plus the tail: by default the response's length plus 0.25 s, or
// --tail; an impulse render lasts the tail alone, at --rate.
TEST_F (RendererTest, LengthIsTheInputPlusTheTail)
{
    writeAudio (file ("in.wav"), noise (1, 4800), 48000.0);
    const int program21 = corvane::storedLength (programNumbered (21));
    const int program96 = corvane::storedLength (programNumbered (96));

    const struct
    {
        std::vector<std::string> arguments;
        int length;
        double rate;
    } cases[] = {
        { { "in.wav" }, 4800 + program21 + storedTailSamples, 48000.0 }, // program 21 is the default
        { { "--program", "96", "in.wav" }, 4800 + program96 + storedTailSamples, 48000.0 },
        { { "--tail", "0.5", "in.wav" }, 4800 + 24000, 48000.0 },
        { { "--tail", "0", "in.wav" }, 4800, 48000.0 },
        { { "--impulse", "--rate", "44100", "--tail", "0.25" }, 11025, 44100.0 },
    };

    for (const auto& each : cases)
    {
        auto arguments = each.arguments;
        arguments.insert (arguments.begin(), "-q");
        arguments.push_back ("out.wav");
        SCOPED_TRACE (::testing::PrintToString (arguments));
        render (arguments);
        const auto output = readAudio (file ("out.wav"));
        EXPECT_EQ (output.length(), each.length);
        EXPECT_EQ (output.rate, each.rate);
    }
}

// With drift off the whole chain is deterministic, so how the audio is cut into blocks must not
// show in the result. Every stage is engaged, so state carried across blocks in any of them counts.
TEST_F (RendererTest, BlockSizesDoNotChangeTheResult)
{
    writeAudio (file ("in.wav"), noise (2, 24000), 48000.0);
    const std::vector<std::string> sound { "-q",        "--program", "21",         "--set",       "mix=60",
                                           "--set",     "drift=0",   "--set",      "predelay=12", "--set",
                                           "locut=200", "--set",     "hicut=6000", "--set",       "width=150",
                                           "--set",     "duck=40",   "--set",      "grit=25",     "in.wav" };

    const auto renderWith = [&] (std::vector<std::string> blockArguments, const char* name)
    {
        auto arguments = sound;
        arguments.insert (arguments.end() - 1, blockArguments.begin(), blockArguments.end());
        arguments.push_back (name);
        render (arguments);
        return readAudio (file (name)).samples;
    };

    const auto reference = renderWith ({ "--block", "512" }, "reference.wav");
    ASSERT_GT (peak (reference), 0.01f);

    const std::vector<std::vector<std::string>> variants { { "--block", "7" },
                                                           { "--block", "1" },
                                                           { "--random-blocks" },
                                                           { "--block", "4096", "--random-blocks" } };
    for (const auto& variant : variants)
    {
        SCOPED_TRACE (::testing::PrintToString (variant));
        EXPECT_LE (largestDifference (renderWith (variant, "variant.wav"), reference), 1.0e-6f);
    }
}

// Drift is the sound's only randomness: with a seed it repeats to the sample, and another seed
// gives another movement.
TEST_F (RendererTest, ASeedMakesDriftRepeatable)
{
    writeAudio (file ("in.wav"), noise (2, 24000), 48000.0);
    const auto renderWithSeed = [&] (const char* seed, const char* name)
    {
        render ({ "-q", "--set", "drift=100", "--set", "mix=100", "--seed", seed, "--tail", "1", "in.wav",
                  name });
        return readAudio (file (name)).samples;
    };

    const auto first = renderWithSeed ("7", "first.wav");
    ASSERT_GT (peak (first), 0.01f);
    EXPECT_EQ (largestDifference (renderWithSeed ("7", "again.wav"), first), 0.0f);
    EXPECT_GT (largestDifference (renderWithSeed ("8", "other.wav"), first), 0.01f);
}

// Every format and depth is written as asked and holds the same audio as the float render, to
// within its quantisation.
TEST_F (RendererTest, FormatsAndBitDepths)
{
    const std::vector<std::string> sound { "-q",    "--impulse", "--program", "96",
                                           "--set", "mix=100",   "--set",     "drift=0" };
    auto arguments = sound;
    arguments.push_back ("reference.wav");
    render (arguments);
    const auto reference = readAudio (file ("reference.wav"));
    EXPECT_EQ (reference.formatName, "WAV file");
    EXPECT_EQ (reference.bits, 32);
    EXPECT_TRUE (reference.floatingPoint);

    const struct
    {
        std::vector<std::string> arguments;
        const char* formatName;
        int bits;
    } cases[] = {
        { { "--bits", "16", "out.wav" }, "WAV file", 16 },
        { { "--bits", "24", "out.wav" }, "WAV file", 24 },
        { { "out.flac" }, "FLAC file", 24 },
        { { "--bits", "16", "out.flac" }, "FLAC file", 16 },
        { { "out.aiff" }, "AIFF file", 24 },
        { { "--bits", "16", "out.aif" }, "AIFF file", 16 },
        { { "--format", "flac", "out.audio" }, "FLAC file", 24 },
    };

    for (const auto& each : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (each.arguments));
        auto withFormat = sound;
        withFormat.insert (withFormat.end(), each.arguments.begin(), each.arguments.end());
        render (withFormat);

        const auto output = readAudio (file (each.arguments.back()));
        EXPECT_EQ (output.formatName, each.formatName);
        EXPECT_EQ (output.bits, each.bits);
        EXPECT_FALSE (output.floatingPoint);
        EXPECT_EQ (output.rate, 48000.0);
        // One step: JUCE's writers drop the low bits of a 32-bit integer rather than round.
        const float step = 1.0f / static_cast<float> (1 << (each.bits - 1));
        EXPECT_LE (largestDifference (output.samples, reference.samples), 1.01f * step);
        file (each.arguments.back()).deleteFile();
    }
}

// A response of the user's own, rendered from its file and from a saved state once the file is
// gone: the taps where the file has them, at the factory programs' wet loudness, and at 96 kHz
// each tap resampled with its area kept.
TEST_F (RendererTest, UsersResponseGivesItsTapsAndTravelsInTheSavedState)
{
    juce::AudioBuffer<float> taps (2, 4800);
    taps.clear();
    taps.setSample (0, 0, 0.8f);
    taps.setSample (0, 480, -0.4f);
    taps.setSample (1, 120, 0.6f);
    writeAudio (file ("taps.wav"), taps, 48000.0, 24);
    const std::vector<std::string> wetAndSteady { "-q", "--set", "mix=100", "--set", "drift=0" };
    const auto withSettings = [&] (std::vector<std::string> arguments)
    {
        arguments.insert (arguments.begin(), wetAndSteady.begin(), wetAndSteady.end());
        return arguments;
    };

    render (withSettings ({ "--ir", "taps.wav", "--impulse", "--tail", "0.2", "first.wav" }));
    render (
        withSettings ({ "--ir", "taps.wav", "--impulse", "--rate", "96000", "--tail", "0.2", "fast.wav" }));
    render (withSettings ({ "--ir", "taps.wav", "--save-state", "song.state" }));
    ASSERT_TRUE (file ("taps.wav").deleteFile());
    render ({ "-q", "--state", "song.state", "--impulse", "--tail", "0.2", "again.wav" });

    const auto first = readAudio (file ("first.wav"));
    ASSERT_EQ (first.length(), 9600);
    const float scale = first.samples.getSample (0, 0) / 0.8f;
    ASSERT_GT (scale, 0.0f);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < first.length(); ++i)
        {
            const float expected = i < taps.getNumSamples() ? scale * taps.getSample (channel, i) : 0.0f;
            ASSERT_NEAR (first.samples.getSample (channel, i), expected, 1.0e-6f) << channel << " " << i;
        }
    corvane::WetLoudnessMeter meter;
    EXPECT_NEAR (
        meter.measure (first.samples.getReadPointer (0), first.samples.getReadPointer (1), first.length()),
        corvane::kWetLoudnessTargetDb, 0.05);

    const auto fast = readAudio (file ("fast.wav"));
    ASSERT_EQ (fast.rate, 96000.0);
    for (const auto& [channel, position] : { std::pair { 0, 480 }, std::pair { 1, 120 } })
    {
        float area = 0.0f;
        for (int i = 2 * position - 40; i <= 2 * position + 40; ++i)
            area += fast.samples.getSample (channel, i);
        const float expected = first.samples.getSample (channel, position);
        EXPECT_NEAR (area, expected, 0.01f * std::abs (expected)) << channel;
    }

    // The state holds the response itself: the render from it is the first one, to the bit.
    const auto again = readAudio (file ("again.wav"));
    EXPECT_EQ (largestDifference (again.samples, first.samples), 0.0f);

    const auto refused = run ({ "-q", "--ir", "song.state", "--impulse", "never.wav" });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_NE (refused.err.find ("not an audio file"), std::string::npos) << refused.err;
    EXPECT_FALSE (file ("never.wav").exists());
}

// A true-stereo file through --ir: --impulse feeds both inputs, so each output carries the taps of
// both paths to it (LL and RL on the left, LR and RR on the right), and the saved state plays it
// again to the bit.
TEST_F (RendererTest, ATrueStereoResponseHearsTheImpulseOnBothInputs)
{
    juce::AudioBuffer<float> taps (4, 4800); // LL, LR, RL, RR
    taps.clear();
    taps.setSample (0, 0, 0.8f);
    taps.setSample (1, 120, 0.6f);
    taps.setSample (2, 480, -0.4f);
    taps.setSample (3, 300, 0.5f);
    writeAudio (file ("four.wav"), taps, 48000.0, 24);
    render ({ "-q", "--set", "mix=100", "--set", "drift=0", "--ir", "four.wav", "--impulse", "--tail", "0.2",
              "first.wav" });
    render (
        { "-q", "--set", "mix=100", "--set", "drift=0", "--ir", "four.wav", "--save-state", "song.state" });
    render ({ "-q", "--state", "song.state", "--impulse", "--tail", "0.2", "again.wav" });

    const auto first = readAudio (file ("first.wav"));
    ASSERT_EQ (first.length(), 9600);
    const float scale = first.samples.getSample (0, 0) / 0.8f;
    ASSERT_GT (scale, 0.0f);
    for (int output = 0; output < 2; ++output)
        for (int i = 0; i < first.length(); ++i)
        {
            const float expected =
                i < 4800 ? scale * (taps.getSample (output, i) + taps.getSample (output + 2, i)) : 0.0f;
            ASSERT_NEAR (first.samples.getSample (output, i), expected, 1.0e-6f) << output << " " << i;
        }
    EXPECT_EQ (largestDifference (readAudio (file ("again.wav")).samples, first.samples), 0.0f);
}
