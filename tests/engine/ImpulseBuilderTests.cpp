// Source loading and response shaping, checked sample by sample against values computed here
// from the stored 16-bit samples.
#include "engine/ImpulseBuilder.h"
#include "engine/ProgramTable.h"
#include "support/FlacFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numeric>
#include <random>

using corvane::ImpulseBuilder;
using corvane::ShapeParams;
using corvane::test::FakeResources;
using corvane::test::makeFlac;

namespace
{
// A zero-based index into the table, so it is one below the number in the program's name. The gain
// and resource name below follow from it.
constexpr int program = 20; // "21 Large Warm 2.2 s"
const float gain = corvane::kPrograms[program].gain;
const char* const resource = corvane::kPrograms[program].resourceName;

struct Stored
{
    std::vector<int16_t> left, right;
};

// The seed is fixed, so two calls with the same length return the same samples. Left and right
// take alternate draws and therefore differ, which lets a swapped channel show up.
Stored noise (int length, uint32_t seed = 1)
{
    std::mt19937 random (seed);
    std::uniform_int_distribution<int> values (-30000, 30000);
    Stored stored;
    for (int i = 0; i < length; ++i)
    {
        stored.left.push_back (static_cast<int16_t> (values (random)));
        stored.right.push_back (static_cast<int16_t> (values (random)));
    }
    return stored;
}

// On a flat level, any envelope or gain the builder applies can be read straight off the shaped
// samples.
Stored constant (int length, int16_t value)
{
    return { std::vector<int16_t> (static_cast<size_t> (length), value),
             std::vector<int16_t> (static_cast<size_t> (length), value) };
}

// What decoding must give: the stored value over full scale, times the program's gain.
float expectedSample (int16_t stored)
{
    // For example, a stored 16384 gives 0.5 times the gain.
    return static_cast<float> (stored) / 32768.0f * gain;
}

// The buffer is held by value because one test compares two results of the same builder after both
// have been shaped.
struct ShapedResponse
{
    juce::AudioBuffer<float> samples;
    int length;
};

// Member order matters: the builder is constructed from resources.lookup(), so resources must be
// declared, and thus initialised, before it.
struct Fixture
{
    FakeResources resources;
    ImpulseBuilder builder;
    Stored stored;

    explicit Fixture (Stored data)
        : builder (resources.lookup())
        , stored (std::move (data))
    {
        // The file is added after the builder exists. That works because the builder asks for a
        // resource when it shapes or builds, not when it is constructed.
        resources.files[resource] = makeFlac (stored.left, stored.right);
    }

    ShapedResponse shape (ShapeParams params, const corvane::Layout& layout)
    {
        // Overrides whatever the caller set, so tests can pass {} and still get the one program
        // this fixture has a file for.
        params.program = program;
        const int length = builder.shape (params, layout);
        return { builder.getShaped(), length };
    }

    // Derives the layout from the same rate the response is shaped for, so the two can't disagree.
    ShapedResponse shape (ShapeParams params)
    {
        return shape (params, corvane::computeLayout (params.sampleRate));
    }

    // Computed from the stored integers and never from the builder's own buffer, so it is an
    // independent reference for the decoded source.
    float source (int channel, int i) const
    {
        return expectedSample ((channel == 0 ? stored.left : stored.right)[static_cast<size_t> (i)]);
    }
};

const corvane::Layout layout48 = corvane::computeLayout (48000.0);
} // namespace

TEST (ImpulseSource, DecodesStoredValuesTimesTheProgramGain)
{
    Fixture fixture (noise (11760));
    // Called only for its side effect: shaping loads the program, which fills the source buffer
    // read below.
    fixture.shape ({});
    const auto& source = fixture.builder.getSource();
    ASSERT_EQ (source.getNumChannels(), 2);
    ASSERT_EQ (source.getNumSamples(), 11760);
    // The tolerance is scaled by the gain because the decoded values are.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 11760; ++i)
            ASSERT_NEAR (source.getSample (channel, i), fixture.source (channel, i), 1.0e-7f * gain)
                << channel << ":" << i;
}

// The fake resources record each name asked for, so the list of lookups stands for the list of
// decodes.
TEST (ImpulseSource, DecodesOncePerProgramChange)
{
    FakeResources resources;
    const auto flac = makeFlac (noise (1000).left, noise (1000).right);
    for (const int index : { 0, 2, 4, 57 })
        resources.files[corvane::kPrograms[static_cast<size_t> (index)].resourceName] = flac;
    ImpulseBuilder builder (resources.lookup());

    const auto buildProgram = [&] (int index, float size = 1.0f)
    {
        ShapeParams params;
        params.program = index;
        params.size = size;
        return builder.build (params, layout48);
    };

    buildProgram (2);
    buildProgram (2, 1.5f); // a shape change reuses the source
    buildProgram (4);
    buildProgram (2);
    // Four builds make three lookups. The return to program 2 is looked up again, so only the
    // latest program's source is kept.
    EXPECT_EQ (resources.lookups, (std::vector<std::string> { "p03_flac", "p05_flac", "p03_flac" }));

    // Out-of-range programs load the nearest end of the table.
    resources.lookups.clear();
    // -4 is clamped to index 0 and 100 to index 57, the last entry.
    buildProgram (-4);
    buildProgram (100);
    EXPECT_EQ (resources.lookups, (std::vector<std::string> { "p01_flac", "p99_flac" }));
}

TEST (ImpulseSource, MissingResourceBuildsNothingAndIsNotRetried)
{
    FakeResources resources; // holds nothing
    ImpulseBuilder builder (resources.lookup());
    ShapeParams params;
    params.program = 7;

    // The builder remembers the failure as it would a loaded program: the second build of program
    // 7 adds no lookup. Moving to 8 and back to 7 adds two, so the memory lasts only until the
    // program changes.
    auto result = builder.build (params, layout48);
    EXPECT_EQ (result.set, nullptr);
    EXPECT_EQ (result.picture.lengthSeconds, 0.0f);
    builder.build (params, layout48);
    EXPECT_EQ (resources.lookups.size(), 1u);

    params.program = 8;
    builder.build (params, layout48);
    params.program = 7;
    builder.build (params, layout48);
    EXPECT_EQ (resources.lookups.size(), 3u);

    // An undecodable stream is a missing response too.
    resources.files["p08_flac"] = juce::MemoryBlock ("not a flac stream", 17);
    params.program = 8;
    EXPECT_EQ (builder.build (params, layout48).set, nullptr);
}

TEST (ImpulseSource, ABuildStoppedWhileDecodingLeavesTheProgramToDecodeAgain)
{
    // Three stretches of decoding; the stop is heard from its second question on, inside the
    // decode. A prepare abandons a build this way and then builds the same program itself.
    Fixture fixture (noise (150000));
    int questions = 0;
    ShapeParams params;
    params.program = program;
    // The counter makes the callback answer false once and true from then on. The single lookup
    // checked below shows that the build had got as far as fetching the data before it gave up.
    const auto stopped = fixture.builder.build (params, layout48, [&questions] { return ++questions > 1; });
    ASSERT_TRUE (stopped.abandoned);
    ASSERT_EQ (fixture.resources.lookups.size(), 1u);

    const auto built = fixture.builder.build (params, layout48);
    ASSERT_NE (built.set, nullptr);
    // A second lookup proves that the half-decoded source was not taken for a finished one. The
    // samples at the start, middle and end then show that the new decode ran to its end.
    EXPECT_EQ (fixture.resources.lookups.size(), 2u);
    const auto& source = fixture.builder.getSource();
    ASSERT_EQ (source.getNumSamples(), 150000);
    for (const int i : { 0, 70000, 149999 })
        EXPECT_NEAR (source.getSample (1, i), fixture.source (1, i), 1.0e-7f * gain) << i;
}

// The comparisons are exact, not within a tolerance: with neutral settings no step may alter a
// sample, not even by rounding. Reversal moves samples only, so output 0 is source 6719 and output
// 6719 is source 0.
TEST (ResponseShaping, NeutralSettingsGiveTheSourceAndReverseMirrorsIt)
{
    Fixture fixture (noise (6720));
    const auto neutral = fixture.shape ({});
    ASSERT_EQ (neutral.length, 6720);

    ShapeParams reversed;
    reversed.reverse = true;
    const auto backwards = fixture.shape (reversed);
    ASSERT_EQ (backwards.length, 6720);

    for (int channel = 0; channel < 2; ++channel)
    {
        for (int i = 0; i < 6720; ++i)
        {
            ASSERT_EQ (neutral.samples.getSample (channel, i),
                       fixture.builder.getSource().getSample (channel, i));
            ASSERT_EQ (backwards.samples.getSample (channel, i),
                       fixture.builder.getSource().getSample (channel, 6719 - i));
        }
    }
}

TEST (ResponseShaping, BloomFadesTheOnset)
{
    struct Case
    {
        float bloom;
        int fadeLength; // 0: no fade
    };
    // bloom² × 2 s, counted at 48 kHz, capped at 85 % of the response.
    const Case cases[] = { { 0.0096f, 0 }, { 0.01f, 9 }, { 0.1f, 960 }, { 0.5f, 24000 }, { 1.0f, 40800 } };

    Fixture fixture (constant (48000, 20000));
    for (const auto& c : cases)
    {
        ShapeParams params;
        params.bloom = c.bloom;
        const auto shaped = fixture.shape (params);
        ASSERT_EQ (shaped.length, 48000);

        // Everything after the fade carries only the loudness compensation.
        const float compensation = shaped.samples.getSample (0, 47999) / fixture.source (0, 47999);
        if (c.fadeLength == 0)
        {
            EXPECT_EQ (compensation, 1.0f) << c.bloom;
        }

        // With no fade the loop still runs once, to check that sample 0 keeps its full level.
        for (int i = 0; i < std::max (c.fadeLength, 1); ++i)
        {
            // Raised cosine that starts at exactly 0, reaches one half midway and would be 1 at i
            // = fadeLength, which is the sample checked after the loop.
            const double fade = c.fadeLength == 0 ? 1.0 : 0.5 - 0.5 * std::cos (M_PI * i / c.fadeLength);
            ASSERT_NEAR (shaped.samples.getSample (1, i), fixture.source (1, i) * compensation * fade, 1.0e-6)
                << "bloom " << c.bloom << " at " << i;
        }
        EXPECT_FLOAT_EQ (shaped.samples.getSample (0, c.fadeLength),
                         fixture.source (0, c.fadeLength) * compensation);
    }
}

TEST (ResponseShaping, DecayBendsAndCutsTheTail)
{
    struct Case
    {
        float decay;
        int length;
    };
    // The envelope is exp(-k·i), with k as computed below. At decay 0.5 the exponent reaches only
    // 6.9 at the end, a level of about 0.001, and nothing is cut. At 0.1 it falls nine times as
    // fast and is at about 9.2, or 0.0001, by sample 7103, where the response ends.
    const Case cases[] = { { 0.5f, 48000 }, { 0.1f, 7103 }, { 0.999f, 48000 } };

    Fixture fixture (constant (48000, 16000));
    for (const auto& c : cases)
    {
        ShapeParams params;
        params.decay = c.decay;
        const auto shaped = fixture.shape (params);
        ASSERT_EQ (shaped.length, c.length) << c.decay;
        if (c.decay >= 0.999f)
        {
            // Treated as no decay at all: no envelope, no cut, no fade.
            EXPECT_EQ (shaped.samples.getSample (0, 47999), fixture.source (0, 47999));
            continue;
        }

        const double k = (1.0 / c.decay - 1.0) * 6.908 / 48000.0;
        // The envelope is 1 at sample 0, so this ratio is the loudness compensation alone. It is
        // read from the left channel and used for the right one below, so both must get the same
        // gain.
        const double compensation = shaped.samples.getSample (0, 0) / fixture.source (0, 0);
        // Stops 240 samples short of the end, where the fade begins to act on top of the envelope.
        for (int i = 0; i < c.length - 240; i += 97)
        {
            ASSERT_NEAR (shaped.samples.getSample (0, i),
                         fixture.source (0, i) * compensation * std::exp (-k * i),
                         2.0e-6 * std::abs (fixture.source (0, i)) * compensation)
                << "decay " << c.decay << " at " << i;
        }

        // The last 240 samples fade out along a raised cosine that reaches zero.
        for (int i = 0; i < 240; ++i)
        {
            const int at = c.length - 240 + i;
            // Counting from i + 1 puts the cosine at -1 on the last sample, so the response ends
            // on exactly 0 and not one step above it.
            const double fade = 0.5 + 0.5 * std::cos (M_PI * (i + 1) / 240.0);
            ASSERT_NEAR (shaped.samples.getSample (1, at),
                         fixture.source (1, at) * compensation * std::exp (-k * at) * fade, 1.0e-6);
        }
        EXPECT_EQ (shaped.samples.getSample (0, c.length - 1), 0.0f);
        EXPECT_EQ (shaped.samples.getSample (1, c.length - 1), 0.0f);
    }
}

TEST (ResponseShaping, DecayLeavesAResponseOfAFewSamplesAudible)
{
    // A user's click (the classic single-sample test response) and other very short ones: the
    // decay's end fade must not swallow them. Their peak at decay 0.5 stays within 3 dB of the
    // untouched response's, in both channels.
    for (int length : { 1, 2, 3, 64 })
    {
        auto response = std::make_shared<corvane::UserResponse>();
        response->name = "click.wav";
        response->sampleRate = 48000.0;
        response->samples.setSize (2, length);
        // setSize leaves new samples uninitialised, so they must be cleared before the single
        // click is set.
        response->samples.clear();
        response->samples.setSample (0, 0, 0.5f);
        response->samples.setSample (1, 0, -0.25f);

        ImpulseBuilder builder;
        ShapeParams params;
        params.userResponse = response;
        // Changes the captured params and reshapes with the shared builder, so the peaks are
        // returned by value, before the next call replaces the shaped buffer. The length check is
        // an EXPECT because ASSERT can't be used in a lambda that returns a value.
        const auto peaks = [&] (float decay)
        {
            params.decay = decay;
            const int shapedLength = builder.shape (params, layout48);
            EXPECT_EQ (shapedLength, length);
            return std::array<float, 2> { builder.getShaped().getMagnitude (0, 0, shapedLength),
                                          builder.getShaped().getMagnitude (1, 0, shapedLength) };
        };
        const auto untouched = peaks (1.0f);
        const auto decayed = peaks (0.5f);
        for (int channel = 0; channel < 2; ++channel)
        {
            // Guards the division and logarithm below against a silent reference.
            ASSERT_GT (untouched[static_cast<size_t> (channel)], 0.0f);
            EXPECT_NEAR (20.0 * std::log10 (decayed[static_cast<size_t> (channel)] /
                                            untouched[static_cast<size_t> (channel)]),
                         0.0, 3.0)
                << length << " samples, channel " << channel;
        }
    }
}

TEST (ResponseShaping, LoudnessCompensationMakesUpHalfTheLostDecibels)
{
    // Clicks that the decay cut (to 7103 samples at decay 0.1) removes: keeping one of four
    // leaves a quarter of the energy, so the level rises by √2; keeping one of many hits the
    // +12 dB limit.
    const auto clicks = [] (int count)
    {
        auto stored = constant (48000, 0);
        for (int c = 0; c < count; ++c)
        {
            // The channels have opposite signs, so a loudness measured on their sum would be zero.
            stored.left[static_cast<size_t> (c * 8000)] = 20000;
            stored.right[static_cast<size_t> (c * 8000)] = -20000;
        }
        return stored;
    };

    ShapeParams params;
    params.decay = 0.1f;
    // The factor is the fourth root of the energy ratio. Four clicks cut to one lose 6 dB and get
    // 3 dB back, a factor of √2; six get 6^0.25, about 1.57, still below the limit.
    const std::pair<int, float> cases[] = { { 4, std::sqrt (2.0f) }, { 6, std::pow (6.0f, 0.25f) } };
    for (const auto& [count, compensation] : cases)
    {
        Fixture fixture (clicks (count));
        const auto shaped = fixture.shape (params);
        EXPECT_FLOAT_EQ (shaped.samples.getSample (0, 0), fixture.source (0, 0) * compensation) << count;
    }

    // The kept sample has about one nine-millionth of the energy of the one cut away. The fourth
    // root would be about 55, so the result is held at 4, which is +12 dB.
    auto loud = constant (48000, 0);
    loud.left[0] = 10;
    loud.left[10000] = 30000;
    Fixture limited (loud);
    EXPECT_FLOAT_EQ (limited.shape (params).samples.getSample (0, 0), limited.source (0, 0) * 4.0f);
}

TEST (ResponseShaping, SizeAndRateStretchAndKeepLoudness)
{
    struct Case
    {
        float size;
        double rate;
        int length;
        double gain; // on a constant, where the resampler passes DC unchanged
    };
    // The length is 48000 × size × rate / 48000, so size 1.5 at 44.1 kHz gives 66150. The gain is
    // 48000 / rate × size^-0.9. The rate part offsets the changed number of samples: twice as many
    // at half the level add up to the same sum.
    const Case cases[] = {
        { 2.0f, 48000.0, 96000, std::pow (2.0, -0.9) },
        { 0.5f, 48000.0, 24000, std::pow (0.5, -0.9) },
        { 1.0f, 44100.0, 44100, 48000.0 / 44100.0 },
        { 1.0f, 96000.0, 96000, 0.5 },
        { 1.0f, 192000.0, 192000, 0.25 },
        { 1.5f, 44100.0, 66150, 48000.0 / 44100.0 * std::pow (1.5, -0.9) },
    };

    Fixture fixture (constant (48000, 12000));
    for (const auto& c : cases)
    {
        ShapeParams params;
        params.size = c.size;
        params.sampleRate = c.rate;
        const auto shaped = fixture.shape (params);
        EXPECT_EQ (shaped.length, c.length) << c.size << " at " << c.rate;
        // Read halfway along, as far as possible from the two ends, where the constant starts and
        // stops.
        const auto middle = shaped.samples.getSample (0, c.length / 2);
        EXPECT_NEAR (middle, fixture.source (0, 0) * c.gain, 1.0e-6) << c.size << " at " << c.rate;
    }
}

TEST (ResponseShaping, OverlongResponsesAreCutWithAFade)
{
    Fixture fixture (constant (48000, 12000));
    // Works on a copy, since layout48 is shared by the other tests.
    auto layout = layout48;
    layout.maxLength = 10000;
    const auto shaped = fixture.shape ({}, layout);
    ASSERT_EQ (shaped.length, 10000);

    // 50 ms at 48 kHz: 2400 samples of raised cosine ending at zero.
    EXPECT_EQ (shaped.samples.getSample (0, 7599), fixture.source (0, 7599));
    for (int i = 0; i < 2400; i += 7)
        ASSERT_NEAR (shaped.samples.getSample (0, 7600 + i),
                     fixture.source (0, 0) * (0.5 + 0.5 * std::cos (M_PI * (i + 1) / 2400.0)), 1.0e-6);
    // Steps of 7 end at offset 2394, so the loop never reaches the final sample and it is checked
    // here.
    EXPECT_EQ (shaped.samples.getSample (1, 9999), 0.0f);
}

TEST (ResponseShaping, BuildCarriesGenerationAndPicture)
{
    Fixture fixture (noise (4800));
    ShapeParams params;
    // Set by hand because build is called directly here, without the fixture's shape, which would
    // fill it in.
    params.program = program;
    params.generation = 7;
    params.sampleRate = 96000.0;
    const auto result = fixture.builder.build (params, corvane::computeLayout (96000.0));
    ASSERT_NE (result.set, nullptr);
    EXPECT_EQ (result.set->generation, 7);
    EXPECT_EQ (result.set->refCount, 0);
    EXPECT_EQ (result.picture.program, program);
    // 4800 stored samples at 48 kHz last 0.1 s. Building for 96 kHz doubles the number of samples
    // but must not change the length in seconds.
    EXPECT_FLOAT_EQ (result.picture.lengthSeconds, 0.1f);
    EXPECT_EQ (result.picture.sequence, 0);
}
