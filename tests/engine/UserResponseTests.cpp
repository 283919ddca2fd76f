// Users' own responses: what a file becomes (the 24-bit grid at full scale, its stored FLAC form,
// the loudness gain), what bad files say, and the builder shaping one as it shapes a program.
#include "engine/ImpulseBuilder.h"
#include "engine/Layout.h"
#include "engine/UserResponse.h"
#include "engine/WetLoudness.h"
#include "support/AudioFileFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // The same signal in both inputs: a true-stereo response gives each output both its paths.
    juce::AudioBuffer<float> heard (2, length);
    const auto& shaped = builder.getShaped();
    for (int output = 0; output < 2; ++output)
    {
        heard.copyFrom (output, 0, shaped, output, 0, length);
        if (shaped.getNumChannels() == 4)
            heard.addFrom (output, 0, shaped, output + 2, 0, length);
    }
    corvane::WetLoudnessMeter meter;
    return meter.measure (heard.getReadPointer (0), heard.getReadPointer (1), length);
}

// A full-scale click at the start, then noise at a steady level far below it: a file cut anywhere
// keeps the same peak, so what it loads to compares sample for sample with the whole; and each
// stretch of it takes about as many bytes in a FLAC stream as any other.
Channels clickThenNoise (int channelCount, int length)
{
    std::mt19937 random (5);
    std::uniform_real_distribution<float> values (-0.2f, 0.2f);
    Channels channels (static_cast<size_t> (channelCount));
    for (auto& channel : channels)
    {
        for (int i = 0; i < length; ++i)
            channel.push_back (values (random));
        channel.front() = 1.0f;
    }
    return channels;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
    return bytes;
}

juce::File fileWith (const ScratchFolder& scratch, const char* name, const void* data, size_t size)
{
    const auto file = scratch.file (name);
    EXPECT_TRUE (file.replaceWithData (data, size)) << name;
    return file;
}

void putUint32 (juce::MemoryBlock& bytes, size_t at, uint32_t value, bool bigEndian)
{
    auto* b = static_cast<unsigned char*> (bytes.getData()) + at;
    for (int i = 0; i < 4; ++i)
        b[bigEndian ? 3 - i : i] = static_cast<unsigned char> (value >> (8 * i));
}

// The offset of a chunk's contents in a RIFF (little-endian) or FORM (big-endian) file.
size_t chunkContents (const juce::MemoryBlock& bytes, const char* id, bool bigEndian)
{
    const auto* b = static_cast<const unsigned char*> (bytes.getData());
    for (size_t at = 12; at + 8 <= bytes.getSize();)
    {
        const uint32_t length = bigEndian ? juce::ByteOrder::bigEndianInt (b + at + 4)
                                          : juce::ByteOrder::littleEndianInt (b + at + 4);
        if (std::memcmp (b + at, id, 4) == 0)
            return at + 8;
        at += 8 + length + (length & 1);
    }
    ADD_FAILURE() << "no " << id << " chunk";
    return 0;
}

// A WAV header written byte by byte (any depth a header can claim), then `dataBytes` of a pattern.
juce::MemoryBlock handMadeWav (int format, int channels, int bits, size_t dataBytes)
{
    juce::MemoryOutputStream out;
    const int blockAlign = channels * ((bits + 7) / 8);
    out.write ("RIFF", 4);
    out.writeInt (static_cast<int> (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (static_cast<short> (format));
    out.writeShort (static_cast<short> (channels));
    out.writeInt (48000);
    out.writeInt (48000 * blockAlign);
    out.writeShort (static_cast<short> (blockAlign));
    out.writeShort (static_cast<short> (bits));
    out.write ("data", 4);
    out.writeInt (static_cast<int> (dataBytes));
    for (size_t i = 0; i < dataBytes; ++i)
        out.writeByte (static_cast<char> (i * 37 + 11));
    return out.getMemoryBlock();
}

// The same for AIFF: COMM (channels, frames, depth, 48 kHz as an 80-bit extended number), SSND.
juce::MemoryBlock handMadeAiff (int channels, int bits, int frames)
{
    const size_t dataBytes = static_cast<size_t> (frames * channels * ((bits + 7) / 8));
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian (static_cast<int> (4 + 26 + 16 + dataBytes));
    out.write ("AIFFCOMM", 8);
    out.writeIntBigEndian (18);
    out.writeShortBigEndian (static_cast<short> (channels));
    out.writeIntBigEndian (frames);
    out.writeShortBigEndian (static_cast<short> (bits));
    const unsigned char rate48k[10] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
    out.write (rate48k, 10);
    out.write ("SSND", 4);
    out.writeIntBigEndian (static_cast<int> (8 + dataBytes));
    out.writeIntBigEndian (0);
    out.writeIntBigEndian (0);
    for (size_t i = 0; i < dataBytes; ++i)
        out.writeByte (static_cast<char> (i * 37 + 11));
    return out.getMemoryBlock();
}

void expectSameSamples (const UserResponse& actual, const UserResponse& expected, int length)
{
    ASSERT_EQ (actual.samples.getNumChannels(), expected.samples.getNumChannels());
    ASSERT_LE (length, expected.samples.getNumSamples());
    for (int channel = 0; channel < actual.samples.getNumChannels(); ++channel)
        EXPECT_EQ (std::memcmp (actual.samples.getReadPointer (channel),
                                expected.samples.getReadPointer (channel),
                                static_cast<size_t> (length) * sizeof (float)),
                   0)
            << "channel " << channel;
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

TEST (UserResponse, AFourChannelFileIsATrueStereoResponseStoredAsFourChannels)
{
    // LL, LR, RL, RR, each with a tap of its own; a FLAC file at 44.1 kHz.
    ScratchFolder scratch;
    const auto file = scratch.file ("true stereo.flac");
    const auto channels =
        impulses (4, 2000, { { 0, 0, 1.0f }, { 1, 10, 0.5f }, { 2, 20, -0.25f }, { 3, 30, 0.125f } });
    ASSERT_TRUE (writeAudioFile (file, channels, 44100.0, 24));

    const auto loaded = corvane::loadUserResponse (file);
    ASSERT_NE (loaded.response, nullptr) << loaded.error;
    const auto& response = *loaded.response;
    EXPECT_TRUE (response.isTrueStereo());
    ASSERT_EQ (response.samples.getNumChannels(), 4);
    for (int channel = 0; channel < 4; ++channel)
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ (response.samples.getSample (channel, i),
                       static_cast<float> (
                           std::lround (channels[static_cast<size_t> (channel)][static_cast<size_t> (i)] *
                                        (fullScale - 1)) /
                           fullScale))
                << channel << " " << i;

    const auto info = readStreamInfo (response.flac);
    EXPECT_EQ (info.channels, 4u);
    EXPECT_EQ (info.bits, 24u);
    EXPECT_EQ (info.rate, 44100u);
    const auto restored =
        corvane::restoreUserResponse (response.name, response.flac.getData(), response.flac.getSize());
    ASSERT_NE (restored.response, nullptr) << restored.error;
    EXPECT_EQ (restored.response->gain, response.gain);
    expectSameSamples (*restored.response, response, 2000);

    // The picture: each output shows the taps of both inputs' paths to it, and only those.
    corvane::ImpulseBuilder builder;
    corvane::ShapeParams params;
    params.userResponse = loaded.response;
    params.sampleRate = 44100.0;
    const auto result = builder.build (params, corvane::computeLayout (44100.0));
    ASSERT_NE (result.set, nullptr);
    EXPECT_TRUE (result.set->trueStereo);
    const auto binOf = [] (int sample) { return static_cast<size_t> (sample * 640 / 2000); };
    const auto& left = result.picture.envelope[0];
    const auto& right = result.picture.envelope[1];
    EXPECT_GT (left[binOf (0)], 0.0f);
    EXPECT_GT (left[binOf (20)], 0.0f);
    EXPECT_EQ (left[binOf (10)], 0.0f);
    EXPECT_EQ (left[binOf (30)], 0.0f);
    EXPECT_GT (right[binOf (10)], 0.0f);
    EXPECT_GT (right[binOf (30)], 0.0f);
    EXPECT_EQ (right[binOf (0)], 0.0f);
    EXPECT_EQ (right[binOf (20)], 0.0f);
    EXPECT_NEAR (left[binOf (20)] / left[binOf (0)], 0.25f, 1.0e-6f);
}

TEST (UserResponse, ItsWetLoudnessAsBuiltIsTheFactoryTarget)
{
    // Mono, stereo and true stereo, at 48 kHz and at rates the builder converts from, heard at
    // 48 kHz (other host rates keep the level as they keep a program's: the processor's tests
    // compare them).
    struct Case
    {
        int channels;
        double fileRate;
    };
    for (const auto& c : { Case { 2, 48000.0 }, Case { 1, 48000.0 }, Case { 2, 96000.0 }, Case { 2, 22050.0 },
                           Case { 4, 48000.0 }, Case { 4, 44100.0 } })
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
        { write ("three.wav", impulses (3, 100, { { 0, 0, 1.0f } }), 48000.0),
          "CANNOT LOAD: 3 channels, not 1, 2 or 4" },
        { write ("five.flac", impulses (5, 100, { { 0, 0, 1.0f } }), 48000.0),
          "CANNOT LOAD: 5 channels, not 1, 2 or 4" },
        { write ("six.aiff", impulses (6, 100, { { 0, 0, 1.0f } }), 48000.0),
          "CANNOT LOAD: 6 channels, not 1, 2 or 4" },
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

TEST (UserResponse, OnlyARegularFileIsOpenedAndNothingWaitsOnAPipe)
{
    ScratchFolder scratch;
    const auto pipe = scratch.file ("pipe.wav");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = scratch.file ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& file : { pipe, folder, juce::File ("/dev/zero") })
    {
        auto load = std::async (std::launch::async, [file] { return corvane::loadUserResponse (file); });
        if (load.wait_for (std::chrono::seconds (5)) != std::future_status::ready)
        {
            // Let a reader stuck in the pipe's open go, so that the test can end.
            ::close (::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY));
            FAIL() << file.getFullPathName() << ": the load waited";
        }
        const auto loaded = load.get();
        EXPECT_EQ (loaded.response, nullptr) << file.getFullPathName();
        EXPECT_EQ (loaded.error, "CANNOT LOAD: not a regular file") << file.getFullPathName();
    }
}

TEST (UserResponse, AFileThatCannotBeOpenedSaysWhatTheSystemSaid)
{
    ScratchFolder scratch;
    const auto file = scratch.file ("locked.wav");
    ASSERT_TRUE (writeAudioFile (file, impulses (1, 100, { { 0, 0, 1.0f } }), 48000.0));
    ASSERT_EQ (chmod (file.getFullPathName().toRawUTF8(), 0), 0);

    if (geteuid() != 0)
    {
        if (access (file.getFullPathName().toRawUTF8(), R_OK) == 0)
            GTEST_SKIP() << "the file stays readable here";
        EXPECT_EQ (corvane::loadUserResponse (file).error, "CANNOT LOAD: permission denied");
        return;
    }

    // Root reads any file: the load runs in a child that has given up root's rights, and sends
    // back what it said.
    int channel[2];
    ASSERT_EQ (pipe (channel), 0);
    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        ::close (channel[0]);
        if (setgid (65534) != 0 || setuid (65534) != 0)
            _exit (2);
        const auto error = corvane::loadUserResponse (file).error.toStdString();
        const bool written =
            write (channel[1], error.data(), error.size()) == static_cast<ssize_t> (error.size());
        _exit (written ? 0 : 3);
    }
    ::close (channel[1]);
    std::string said;
    char buffer[256];
    for (ssize_t got; (got = read (channel[0], buffer, sizeof (buffer))) > 0;)
        said.append (buffer, static_cast<size_t> (got));
    ::close (channel[0]);
    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    if (WIFEXITED (status) && WEXITSTATUS (status) == 2)
        GTEST_SKIP() << "cannot give up root's rights here";
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    EXPECT_EQ (said, "CANNOT LOAD: permission denied");
}

TEST (UserResponse, DepthsTheReadersDoNotDecodeAreRefused)
{
    // JUCE's WAV and AIFF readers accept these headers but decode only 8, 16, 24 and 32-bit
    // integers and 32-bit floats; what they would hand over for the rest is whatever memory held.
    ScratchFolder scratch;
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::String error;
    } cases[] = {
        { "12.wav", handMadeWav (1, 1, 12, 9600), "CANNOT LOAD: 12-bit samples are not supported" },
        { "20.wav", handMadeWav (1, 2, 20, 9600), "CANNOT LOAD: 20-bit samples are not supported" },
        { "16f.wav", handMadeWav (3, 1, 16, 9600),
          "CANNOT LOAD: 16-bit floating-point samples are not supported" },
        { "12.aiff", handMadeAiff (1, 12, 4800), "CANNOT LOAD: 12-bit samples are not supported" },
        { "20.aiff", handMadeAiff (2, 20, 2400), "CANNOT LOAD: 20-bit samples are not supported" },
    };
    for (const auto& c : cases)
    {
        const auto loaded =
            corvane::loadUserResponse (fileWith (scratch, c.name, c.bytes.getData(), c.bytes.getSize()));
        EXPECT_EQ (loaded.response, nullptr) << c.name;
        EXPECT_EQ (loaded.error, c.error) << c.name;
    }

    // The same hand-made headers at depths that are decoded load, so the refusals above are the
    // depth's alone.
    for (const auto& bytes : { handMadeWav (1, 1, 16, 9600), handMadeAiff (2, 24, 2400) })
        EXPECT_NE (
            corvane::loadUserResponse (fileWith (scratch, "ok", bytes.getData(), bytes.getSize())).response,
            nullptr);
}

TEST (UserResponse, OnlyTheSamplesAFileHoldsAreTakenWhateverItsHeaderClaims)
{
    ScratchFolder scratch;
    constexpr int length = 48000;
    const auto signal = clickThenNoise (2, length);
    const auto whole = [&] (const char* name)
    {
        const auto file = scratch.file (name);
        EXPECT_TRUE (writeAudioFile (file, signal, 48000.0, 24));
        const auto loaded = corvane::loadUserResponse (file);
        EXPECT_NE (loaded.response, nullptr) << loaded.error;
        return std::make_pair (bytesOf (file), loaded.response);
    };
    const auto [wav, wavResponse] = whole ("whole.wav");
    const auto [aiff, aiffResponse] = whole ("whole.aiff");
    const auto [flac, flacResponse] = whole ("whole.flac");
    ASSERT_TRUE (wavResponse && aiffResponse && flacResponse);

    // Headers that claim two hours: one second loads, as it is.
    auto lyingWav = wav;
    putUint32 (lyingWav, chunkContents (lyingWav, "data", false) - 4, 0x7ffffff0u, false);
    auto lyingAiff = aiff;
    const size_t comm = chunkContents (lyingAiff, "COMM", true);
    putUint32 (lyingAiff, comm + 2, 400000000u, true);
    putUint32 (lyingAiff, chunkContents (lyingAiff, "SSND", true) - 4, 0x7ffffff0u, true);

    // Cut short: what is left (less a partial frame) loads at its own length.
    const size_t wavData = chunkContents (wav, "data", false);
    const juce::MemoryBlock cutWav (wav.getData(), wavData + 6 * 1000 + 5);

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        std::shared_ptr<const UserResponse> whole;
        int length;
    } cases[] = {
        { "lying.wav", lyingWav, wavResponse, length },
        { "lying.aiff", lyingAiff, aiffResponse, length },
        { "cut.wav", cutWav, wavResponse, 1000 },
    };
    for (const auto& c : cases)
    {
        const auto loaded =
            corvane::loadUserResponse (fileWith (scratch, c.name, c.bytes.getData(), c.bytes.getSize()));
        ASSERT_NE (loaded.response, nullptr) << c.name << ": " << loaded.error;
        EXPECT_EQ (loaded.response->samples.getNumSamples(), c.length) << c.name;
        EXPECT_FALSE (loaded.response->wasCut) << c.name;
        expectSameSamples (*loaded.response, *c.whole, c.length);
    }

    // A FLAC stream cut anywhere keeps the whole frames before the cut, and only those.
    for (const double kept : { 0.5, 0.1 })
    {
        const auto size = static_cast<size_t> (static_cast<double> (flac.getSize()) * kept);
        const auto loaded = corvane::loadUserResponse (fileWith (scratch, "cut.flac", flac.getData(), size));
        ASSERT_NE (loaded.response, nullptr) << kept << ": " << loaded.error;
        const int cutLength = loaded.response->samples.getNumSamples();
        EXPECT_EQ (cutLength % 4096, 0) << kept; // the encoder's frames
        EXPECT_LE (cutLength, static_cast<int> (length * kept)) << kept;
        EXPECT_GE (cutLength, std::max (4096, static_cast<int> (length * kept) - 2 * 4096)) << kept;
        EXPECT_FALSE (loaded.response->wasCut);
        expectSameSamples (*loaded.response, *flacResponse, cutLength);
    }

    // Nothing of the samples left: refused, never a response of silence.
    const juce::MemoryBlock headerOnly (wav.getData(), wavData);
    EXPECT_EQ (corvane::loadUserResponse (
                   fileWith (scratch, "header.wav", headerOnly.getData(), headerOnly.getSize()))
                   .error,
               "CANNOT LOAD: the file is damaged");
}

TEST (UserResponse, ItIsCutOnlyWhereRealSamplesRunPastTheLimit)
{
    // 8 kHz mono 16-bit: the limit is 160000 samples. Headers claim 200000 throughout.
    ScratchFolder scratch;
    constexpr int limit = 160000;
    for (const int held : { limit, limit + 1 })
    {
        const auto file = scratch.file ("edge.wav");
        ASSERT_TRUE (writeAudioFile (file, clickThenNoise (1, held), 8000.0, 16));
        auto bytes = bytesOf (file);
        putUint32 (bytes, chunkContents (bytes, "data", false) - 4, 2 * 200000, false);
        const auto loaded =
            corvane::loadUserResponse (fileWith (scratch, "claims.wav", bytes.getData(), bytes.getSize()));
        ASSERT_NE (loaded.response, nullptr) << loaded.error;
        EXPECT_EQ (loaded.response->samples.getNumSamples(), limit) << held;
        EXPECT_EQ (loaded.response->wasCut, held > limit) << held;
    }
}

TEST (UserResponse, ALoadHearsAStopRequestPromptlyFromStartToFinish)
{
    // The longest and densest response a user can bring: 20 s of stereo at 384 kHz. Stops asked at
    // points spread over an unstopped load's time reach every stage of it (reading, scaling,
    // encoding, measuring); each must be heard within a fraction of a second.
    using Clock = std::chrono::steady_clock;
    ScratchFolder scratch;
    const auto file = scratch.file ("huge.wav");
    constexpr double rate = 384000.0;
    ASSERT_TRUE (writeAudioFile (file, decayingNoise (2, static_cast<int> (20 * rate), rate), rate, 24));

    const auto begun = Clock::now();
    const auto whole = corvane::loadUserResponse (file);
    const auto wholeTime = Clock::now() - begun;
    ASSERT_NE (whole.response, nullptr) << whole.error;

    for (const double fraction : { 0.02, 0.15, 0.3, 0.45, 0.6, 0.75, 0.9 })
    {
        const auto start = Clock::now();
        const auto stopAt = start + std::chrono::duration_cast<Clock::duration> (wholeTime * fraction);
        const auto loaded = corvane::loadUserResponse (file, [stopAt] { return Clock::now() >= stopAt; });
        const auto late = Clock::now() - stopAt;
        EXPECT_LT (late, std::chrono::milliseconds (300)) << "stopped at " << fraction << " of the load";
        if (loaded.response == nullptr)
        {
            EXPECT_EQ (loaded.error, "") << fraction;
        }
    }
}

namespace
{
// Where a FLAC stream's first frame begins: after "fLaC" and its metadata blocks.
size_t firstFrame (const juce::MemoryBlock& flac)
{
    const auto* b = static_cast<const unsigned char*> (flac.getData());
    size_t at = 4;
    for (bool last = false; !last && at + 4 <= flac.getSize();)
    {
        last = (b[at] & 0x80) != 0;
        at += 4 + ((size_t (b[at + 1]) << 16) | (size_t (b[at + 2]) << 8) | b[at + 3]);
    }
    return at;
}

// The MD5 signature FLAC defines, as hex: of the samples interleaved, each as little-endian bytes
// of its depth (three here). Computed by coreutils' md5sum, apart from any code of the program's.
juce::String signatureOf (const UserResponse& response, const ScratchFolder& scratch)
{
    juce::MemoryOutputStream bytes;
    for (int i = 0; i < response.samples.getNumSamples(); ++i)
        for (int channel = 0; channel < response.samples.getNumChannels(); ++channel)
        {
            const auto value =
                static_cast<int> (std::lround (response.samples.getSample (channel, i) * fullScale));
            for (int shift : { 0, 8, 16 })
                bytes.writeByte (static_cast<char> (value >> shift));
        }
    const auto file = scratch.file ("samples.raw");
    file.replaceWithData (bytes.getData(), bytes.getDataSize());
    juce::ChildProcess md5sum;
    if (!md5sum.start (juce::StringArray { "md5sum", file.getFullPathName() }))
        return "md5sum did not start";
    return md5sum.readAllProcessOutput().upToFirstOccurrenceOf (" ", false, false);
}
} // namespace

TEST (UserResponse, AStoredFormPlaysOnlyWhenItVerifiesWhole)
{
    ScratchFolder scratch;
    const auto file = scratch.file ("room.wav");
    ASSERT_TRUE (writeAudioFile (file, clickThenNoise (2, 48000), 48000.0, 24));
    const auto loaded = corvane::loadUserResponse (file);
    ASSERT_NE (loaded.response, nullptr) << loaded.error;
    const auto& stored = loaded.response->flac;

    // What the encoder writes carries its length and the signature of its samples, so that songs
    // saved so far verify as well as those saved from now on.
    constexpr size_t signatureAt = 8 + 18;
    EXPECT_EQ (readStreamInfo (stored).samples, 48000u);
    EXPECT_EQ (juce::String::toHexString (static_cast<const char*> (stored.getData()) + signatureAt, 16, 0),
               signatureOf (*loaded.response, scratch));

    const auto restore = [] (const juce::MemoryBlock& bytes, bool wasCut = false)
    { return corvane::restoreUserResponse ("room.wav", bytes.getData(), bytes.getSize(), wasCut); };
    const auto flipped = [&] (size_t byte, int bit)
    {
        juce::MemoryBlock copy (stored);
        static_cast<unsigned char*> (copy.getData())[byte] ^= static_cast<unsigned char> (1 << bit);
        return copy;
    };
    const size_t frames = firstFrame (stored);
    ASSERT_LT (frames, stored.getSize() / 4);

    auto longer = stored; // STREAMINFO claims one sample more than the frames hold
    putUint32 (longer, 8 + 14, 48001, true);
    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
    } damaged[] = {
        { "cut in half", juce::MemoryBlock (stored.getData(), stored.getSize() / 2) },
        { "cut before its last byte", juce::MemoryBlock (stored.getData(), stored.getSize() - 1) },
        { "a bit flipped in a frame", flipped ((frames + stored.getSize()) / 2, 3) },
        { "a bit flipped in the signature", flipped (signatureAt + 5, 0) },
        { "a length beyond its frames", longer },
    };
    for (const auto& c : damaged)
    {
        const auto restored = restore (c.bytes);
        EXPECT_EQ (restored.response, nullptr) << c.what;
        EXPECT_EQ (restored.error, "CANNOT LOAD: the stored response is damaged") << c.what;
    }

    // Every frame byte is under a CRC: any change there is refused. Elsewhere (the encoder's
    // vendor text, say) a change may pass, but then only with the very same samples.
    std::mt19937 random (17);
    for (int round = 0; round < 300; ++round)
    {
        const bool inFrames = round % 2 == 0;
        const size_t from = inFrames ? frames : 0;
        juce::MemoryBlock mutated (stored);
        auto* bytes = static_cast<unsigned char*> (mutated.getData());
        for (int flips = 1 + static_cast<int> (random() % 4); flips > 0; --flips)
            bytes[from + random() % (mutated.getSize() - from)] ^=
                static_cast<unsigned char> (1 + random() % 255);
        const auto restored = restore (mutated);
        if (restored.response == nullptr)
        {
            EXPECT_EQ (restored.error, "CANNOT LOAD: the stored response is damaged") << round;
            continue;
        }
        EXPECT_FALSE (inFrames) << "a changed frame restored, round " << round;
        ASSERT_EQ (restored.response->samples.getNumSamples(), 48000) << round;
        expectSameSamples (*restored.response, *loaded.response, 48000);
    }

    // Bytes after the stream (another copy of it, or anything) restore the response alone, and
    // are not kept to be written with every save; whether the file was cut comes from the caller.
    juce::MemoryBlock junk (1 << 20);
    for (size_t i = 0; i < junk.getSize(); ++i)
        junk[i] = static_cast<char> (random());
    for (const auto& tail : { junk, stored })
    {
        juce::MemoryBlock followed (stored);
        followed.append (tail.getData(), tail.getSize());
        const auto restored = restore (followed, true);
        ASSERT_NE (restored.response, nullptr) << restored.error;
        EXPECT_EQ (restored.response->flac, stored);
        EXPECT_TRUE (restored.response->wasCut);
        expectSameSamples (*restored.response, *loaded.response, 48000);
    }
    EXPECT_FALSE (restore (stored).response->wasCut);
}

TEST (UserResponse, MetadataClaimingEverythingCostsNothing)
{
    // An AIFF whose marker and comment chunks claim 65535 entries each in a few bytes: JUCE's
    // reader would build maps of hundreds of thousands of entries out of nothing, for minutes.
    // The samples load at once, as they would without those chunks.
    ScratchFolder scratch;
    const auto plain = scratch.file ("plain.aiff");
    ASSERT_TRUE (writeAudioFile (plain, clickThenNoise (1, 2000), 48000.0, 16));
    const auto expected = corvane::loadUserResponse (plain).response;
    ASSERT_NE (expected, nullptr);

    auto bytes = bytesOf (plain);
    juce::MemoryOutputStream chunks;
    for (const char* id : { "MARK", "COMT" })
    {
        chunks.write (id, 4);
        chunks.writeIntBigEndian (2);
        chunks.writeShortBigEndian (-1); // 65535 entries
    }
    bytes.append (chunks.getData(), chunks.getDataSize());
    putUint32 (bytes, 4, static_cast<uint32_t> (bytes.getSize() - 8), true);

    const auto started = std::chrono::steady_clock::now();
    const auto loaded =
        corvane::loadUserResponse (fileWith (scratch, "marked.aiff", bytes.getData(), bytes.getSize()));
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (2));
    ASSERT_NE (loaded.response, nullptr) << loaded.error;
    ASSERT_EQ (loaded.response->samples.getNumSamples(), 2000);
    expectSameSamples (*loaded.response, *expected, 2000);
}
