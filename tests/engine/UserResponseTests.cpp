// Users' own responses: what a file becomes (the 24-bit grid at full scale, its stored FLAC form,
// the loudness gain), what bad files say, and the builder shaping one as it shapes a program.
#include "engine/ImpulseBuilder.h"
#include "engine/Layout.h"
#include "engine/UserResponse.h"
#include "engine/WetLoudness.h"
#include "support/AudioFileFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using corvane::UserResponse;
using corvane::test::Channels;
using corvane::test::impulses;
using corvane::test::ScratchFolder;
using corvane::test::writeAudioFile;

namespace
{
constexpr double fullScale = 8388608.0; // 2^23

// An exponentially decaying noise burst, a room's response in miniature.
Channels decayingNoise (int channelCount, int length, double rate, uint32_t seed = 3)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> values (0.0f, 0.3f);
    Channels channels (static_cast<size_t> (channelCount));
    for (auto& channel : channels)
        for (int i = 0; i < length; ++i)
            channel.push_back (values (random) * static_cast<float> (std::exp (-6.9 * i / (0.4 * rate))));
    return channels;
}

// The fields of a FLAC stream's STREAMINFO block, read from its bytes as the format lays them out.
struct StreamInfo
{
    unsigned rate, channels, bits;
    unsigned long long samples;
};

StreamInfo readStreamInfo (const juce::MemoryBlock& flac)
{
    const auto* b = static_cast<const unsigned char*> (flac.getData());
    EXPECT_EQ (juce::String::fromUTF8 (reinterpret_cast<const char*> (b), 4), "fLaC");
    const auto* info = b + 8; // the magic, then the block header
    StreamInfo result;
    result.rate = (unsigned (info[10]) << 12) | (unsigned (info[11]) << 4) | (unsigned (info[12]) >> 4);
    result.channels = ((info[12] >> 1) & 7u) + 1;
    result.bits = (((info[12] & 1u) << 4) | (info[13] >> 4)) + 1;
    result.samples = (static_cast<unsigned long long> (info[13] & 15u) << 32) |
                     (static_cast<unsigned long long> (info[14]) << 24) | (unsigned (info[15]) << 16) |
                     (unsigned (info[16]) << 8) | info[17];
    return result;
}

double builtLoudness (const std::shared_ptr<const UserResponse>& response, double hostRate)
{
    corvane::ImpulseBuilder builder;
    corvane::ShapeParams params;
    params.userResponse = response;
    params.sampleRate = hostRate;
    const int length = builder.shape (params, corvane::computeLayout (hostRate));
    corvane::WetLoudnessMeter meter;
    return meter.measure (builder.getShaped().getReadPointer (0), builder.getShaped().getReadPointer (1),
                          length);
}
} // namespace

TEST (UserResponse, AFileBecomesFullScale24BitSamplesThatItsStoredFormGivesBackToTheBit)
{
    // Over full scale in a float file, at a rate of its own, each channel different.
    ScratchFolder scratch;
    const auto file = scratch.file ("room.wav");
    ASSERT_TRUE (writeAudioFile (
        file, impulses (2, 3000, { { 0, 0, 2.0f }, { 0, 100, -0.5f }, { 1, 50, 1.0f } }), 44100.0, 32));

    const auto loaded = corvane::loadUserResponse (file);
    ASSERT_NE (loaded.response, nullptr) << loaded.error;
    const auto& response = *loaded.response;
    EXPECT_EQ (response.name, "room.wav");
    EXPECT_EQ (response.sampleRate, 44100.0);
    EXPECT_FALSE (response.wasCut);
    ASSERT_EQ (response.samples.getNumChannels(), 2);
    ASSERT_EQ (response.samples.getNumSamples(), 3000);

    // The peak lands on the grid's largest value; the rest keep their proportions.
    const auto grid = [] (double value)
    { return static_cast<float> (std::lround (value * (fullScale - 1)) / fullScale); };
    const auto expected =
        impulses (2, 3000, { { 0, 0, grid (1.0) }, { 0, 100, grid (-0.25) }, { 1, 50, grid (0.5) } });
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ (response.samples.getSample (channel, i),
                       expected[static_cast<size_t> (channel)][static_cast<size_t> (i)])
                << channel << " " << i;

    const auto info = readStreamInfo (response.flac);
    EXPECT_EQ (info.rate, 44100u);
    EXPECT_EQ (info.channels, 2u);
    EXPECT_EQ (info.bits, 24u);
    EXPECT_EQ (info.samples, 3000u);

    const auto restored = corvane::restoreUserResponse ("/somewhere/else/room.wav", response.flac.getData(),
                                                        response.flac.getSize());
    ASSERT_NE (restored.response, nullptr) << restored.error;
    EXPECT_EQ (restored.response->name, "room.wav");
    EXPECT_EQ (restored.response->sampleRate, 44100.0);
    EXPECT_EQ (restored.response->gain, response.gain);
    EXPECT_EQ (restored.response->flac, response.flac);
    ASSERT_EQ (restored.response->samples.getNumSamples(), 3000);
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (std::memcmp (restored.response->samples.getReadPointer (channel),
                                response.samples.getReadPointer (channel), 3000 * sizeof (float)),
                   0)
            << channel;
}

TEST (UserResponse, ItsWetLoudnessAsBuiltIsTheFactoryTarget)
{
    // Mono and stereo, at 48 kHz and at rates the builder converts from, heard at 48 kHz (other
    // host rates keep the level as they keep a program's: the processor's tests compare them).
    struct Case
    {
        int channels;
        double fileRate;
    };
    for (const auto& c :
         { Case { 2, 48000.0 }, Case { 1, 48000.0 }, Case { 2, 96000.0 }, Case { 2, 22050.0 } })
    {
        ScratchFolder scratch;
        const auto file = scratch.file ("hall.flac");
        const auto length = static_cast<int> (c.fileRate * 0.8);
        ASSERT_TRUE (writeAudioFile (file, decayingNoise (c.channels, length, c.fileRate), c.fileRate, 24));
        const auto loaded = corvane::loadUserResponse (file);
        ASSERT_NE (loaded.response, nullptr) << loaded.error;
        EXPECT_EQ (loaded.response->samples.getNumChannels(), c.channels);

        EXPECT_NEAR (builtLoudness (loaded.response, 48000.0), corvane::kWetLoudnessTargetDb, 0.05)
            << c.channels << " channels at " << c.fileRate << " Hz";
    }
}

TEST (UserResponse, ALongFileIsCutAtTheConvolversLimitWithAFade)
{
    ScratchFolder scratch;
    const auto file = scratch.file ("long.aiff");
    constexpr double rate = 8000.0;
    const int limit = static_cast<int> (corvane::kLongestUserSeconds * rate);
    Channels constant (1, std::vector<float> (static_cast<size_t> (limit + 8000), 0.5f));
    ASSERT_TRUE (writeAudioFile (file, constant, rate, 16));

    const auto loaded = corvane::loadUserResponse (file);
    ASSERT_NE (loaded.response, nullptr) << loaded.error;
    const auto& samples = loaded.response->samples;
    EXPECT_TRUE (loaded.response->wasCut);
    ASSERT_EQ (samples.getNumSamples(), limit);
    // Untouched up to the last 50 ms, then falling smoothly to nothing.
    const float top = samples.getSample (0, 0);
    EXPECT_EQ (samples.getSample (0, limit - 401), top);
    EXPECT_LT (samples.getSample (0, limit - 200), top * 0.6f);
    EXPECT_GT (samples.getSample (0, limit - 200), top * 0.4f);
    EXPECT_EQ (samples.getSample (0, limit - 1), 0.0f);
    for (int i = limit - 400; i < limit; ++i)
        ASSERT_LE (samples.getSample (0, i), samples.getSample (0, i - 1)) << i;
}

TEST (UserResponse, BadFilesSayWhyAndGiveNothing)
{
    ScratchFolder scratch;
    const auto write = [&] (const char* name, const Channels& channels, double rate)
    {
        const auto file = scratch.file (name);
        EXPECT_TRUE (writeAudioFile (file, channels, rate)) << name;
        return file;
    };
    const auto text = scratch.file ("notes.wav");
    text.replaceWithText ("this is not a recording");
    const auto chopped = scratch.file ("chopped.wav");
    {
        // A header that promises far more than the file holds, then nothing readable.
        const auto whole = write ("whole.wav", impulses (2, 48000, { { 0, 0, 1.0f } }), 48000.0);
        juce::MemoryBlock bytes;
        whole.loadFileAsData (bytes);
        chopped.replaceWithData (bytes.getData(), 20);
    }

    const struct
    {
        juce::File file;
        const char* error;
    } cases[] = {
        { scratch.file ("gone.wav"), "CANNOT LOAD: file not found" },
        { text, "CANNOT LOAD: not an audio file" },
        { chopped, "CANNOT LOAD: not an audio file" },
        { write ("surround.wav", impulses (3, 100, { { 0, 0, 1.0f } }), 48000.0),
          "CANNOT LOAD: more than two channels" },
        { write ("silent.wav", impulses (2, 100, {}), 48000.0), "CANNOT LOAD: the file is silent" },
        { write ("empty.wav", impulses (2, 0, {}), 48000.0), "CANNOT LOAD: the file is empty" },
        { write ("slow.wav", impulses (1, 100, { { 0, 0, 1.0f } }), 4000.0),
          "CANNOT LOAD: rate 4000 Hz, not 8 to 384 kHz" },
        { write ("fast.wav", impulses (1, 100, { { 0, 0, 1.0f } }), 400000.0),
          "CANNOT LOAD: rate 400000 Hz, not 8 to 384 kHz" },
    };
    for (const auto& c : cases)
    {
        const auto loaded = corvane::loadUserResponse (c.file);
        EXPECT_EQ (loaded.response, nullptr) << c.file.getFileName();
        EXPECT_EQ (loaded.error, c.error) << c.file.getFileName();
    }

    // The edges of the range load.
    for (double rate : { 8000.0, 384000.0 })
        EXPECT_NE (corvane::loadUserResponse (write ("edge.wav", impulses (1, 100, { { 0, 5, 1.0f } }), rate))
                       .response,
                   nullptr)
            << rate;
}

TEST (UserResponse, DamagedStoredFormsAreRefused)
{
    ScratchFolder scratch;
    const auto flacOf = [&] (const Channels& channels, int bits)
    {
        const auto file = scratch.file ("stored.flac");
        EXPECT_TRUE (writeAudioFile (file, channels, 48000.0, bits));
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    };
    const auto good = flacOf (impulses (2, 4000, { { 0, 0, 0.5f } }), 24);
    ASSERT_NE (corvane::restoreUserResponse ("ok", good.getData(), good.getSize()).response, nullptr);

    juce::MemoryBlock truncated (good.getData(), good.getSize() / 2);
    juce::MemoryBlock flipped (good);
    static_cast<char*> (flipped.getData())[0] ^= 0x20;
    juce::MemoryBlock random (4096);
    std::mt19937 noise (9);
    for (size_t i = 0; i < random.getSize(); ++i)
        random[i] = static_cast<char> (noise());
    const juce::MemoryBlock cases[] = {
        {},
        random,
        truncated,
        flipped,
        flacOf (impulses (2, 4000, { { 0, 0, 0.5f } }), 16),
        flacOf (impulses (2, 4000, {}), 24),
        flacOf (impulses (3, 4000, { { 0, 0, 0.5f } }), 24),
    };
    int index = 0;
    for (const auto& bytes : cases)
    {
        const auto restored = corvane::restoreUserResponse ("x", bytes.getData(), bytes.getSize());
        EXPECT_EQ (restored.response, nullptr) << index;
        EXPECT_EQ (restored.error, "CANNOT LOAD: the stored response is damaged") << index;
        ++index;
    }
}

TEST (UserResponse, FileNamesOfAudioFormatsAreWelcome)
{
    for (const char* name :
         { "a.wav", "B.WAV", "c.wave", "d.aif", "e.AIFF", "f.aifc", "g.flac", "/x/y/h.FLAC" })
        EXPECT_TRUE (corvane::isUserResponseFileName (name)) << name;
    for (const char* name : { "a.mp3", "b.txt", "c", "wav", "d.wav.zip", "e.ogg", "" })
        EXPECT_FALSE (corvane::isUserResponseFileName (name)) << name;
}

TEST (UserResponse, TheBuilderShapesItAsAProgramAndFromItsOwnRate)
{
    ScratchFolder scratch;
    const auto file = scratch.file ("taps.wav");
    ASSERT_TRUE (writeAudioFile (file, impulses (1, 4800, { { 0, 0, 1.0f }, { 0, 2400, 0.5f } }), 24000.0));
    const auto response = corvane::loadUserResponse (file).response;
    ASSERT_NE (response, nullptr);

    corvane::ImpulseBuilder builder;
    corvane::ShapeParams params;
    params.userResponse = response;
    params.sampleRate = 48000.0;
    const auto layout = corvane::computeLayout (48000.0);
    const int length = builder.shape (params, layout);
    EXPECT_EQ (builder.getSourceRate(), 24000.0);
    // Twice the samples at twice the rate; the taps a tenth of a second apart, in both channels.
    ASSERT_EQ (length, 9600);
    const auto& shaped = builder.getShaped();
    for (int channel = 0; channel < 2; ++channel)
    {
        const float first = shaped.getSample (channel, 0), second = shaped.getSample (channel, 4800);
        EXPECT_NEAR (second / first, 0.5f, 1.0e-3f) << channel;
        // The gain keeps each tap's area: 24 / 48 of the doubled samples.
        float area = 0.0f;
        for (int i = 4800 - 60; i < 4800 + 60; ++i)
            area += shaped.getSample (channel, i);
        EXPECT_NEAR (
            area, 0.5f * response->gain * static_cast<float> (fullScale - 1) / static_cast<float> (fullScale),
            2.0e-3f * response->gain)
            << channel;
    }

    // Reverse turns it round, like any program.
    params.reverse = true;
    ASSERT_EQ (builder.shape (params, layout), 9600);
    EXPECT_NEAR (builder.getShaped().getSample (0, 9600 - 1 - 4800) / builder.getShaped().getSample (0, 9599),
                 0.5f, 2.0e-2f);

    // Back to a program: the factory source, at the stored rate.
    params = {};
    ASSERT_GT (builder.shape (params, layout), 0);
    EXPECT_EQ (builder.getSourceRate(), 48000.0);
}
