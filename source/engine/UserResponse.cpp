#include "engine/UserResponse.h"

#include "engine/Fades.h"
#include "engine/VectorOps.h"
#include "engine/WetLoudness.h"
#include "engine/WindowedSincResampler.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane
{
namespace
{
// 24-bit samples: full scale is 2^23, the largest positive value one step below it.
constexpr int gridFullScale = 1 << 23;
constexpr int gridLargest = gridFullScale - 1;

// At most +40 dB of make-up: a response with next to nothing in the band a listener weighs
// (all rumble, say) is not blown up into a blast of it.
constexpr float largestGain = 100.0f;

juce::String cannotLoad (const juce::String& reason)
{
    return "CANNOT LOAD: " + reason;
}

UserResponseLoad failure (const juce::String& reason)
{
    return { nullptr, cannotLoad (reason) };
}

int longestLength (double sampleRate)
{
    return static_cast<int> (std::floor (kLongestUserSeconds * sampleRate));
}

bool rateIsSupported (double sampleRate)
{
    return sampleRate >= kLowestUserRate && sampleRate <= kHighestUserRate;
}

juce::String rateText (double sampleRate)
{
    return juce::String (sampleRate, 0) + " Hz";
}

/** The gain that puts the response's wet loudness on the factory programs' target, measured as
    the builder loads it at 48 kHz and size 1: converted to 48 kHz by the builder's resampler and
    scaled by rate / 48000 as the builder scales it. */
float loudnessGain (const juce::AudioBuffer<float>& samples, double sampleRate)
{
    constexpr double measuringRate = 48000.0;
    const int length = samples.getNumSamples();
    std::vector<std::vector<float>> atMeasuringRate;
    std::vector<float> scratch;
    const WindowedSincResampler resampler (measuringRate / sampleRate);
    const bool sameRate = sampleRate == measuringRate;
    for (int channel = 0; channel < samples.getNumChannels(); ++channel)
    {
        auto& converted = atMeasuringRate.emplace_back (
            static_cast<size_t> (sameRate ? length : resampler.outputLength (length)));
        if (sameRate)
            std::copy_n (samples.getReadPointer (channel), length, converted.begin());
        else
            resampler.process (samples.getReadPointer (channel), length, converted.data(), scratch);
        vec::scale (converted.data(), static_cast<float> (sampleRate / measuringRate),
                    static_cast<int> (converted.size()));
    }

    const auto& left = atMeasuringRate.front();
    const auto& right = atMeasuringRate.back();
    WetLoudnessMeter meter;
    const double loudness = meter.measure (left.data(), right.data(), static_cast<int> (left.size()));
    const double gain = std::pow (10.0, (kWetLoudnessTargetDb - loudness) / 20.0);
    return static_cast<float> (std::min (gain, static_cast<double> (largestGain)));
}

juce::String nameWithoutFolders (const juce::String& name)
{
    return name.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
}

/** Encodes 24-bit samples (given as 32-bit values with the sample in the top 24 bits, as JUCE's
    writers take them) as FLAC; empty when the encoder fails. */
juce::MemoryBlock encodeFlac (const std::vector<std::vector<int>>& channels, double sampleRate)
{
    juce::MemoryBlock encoded;
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        flac.createWriterFor (new juce::MemoryOutputStream (encoded, false), sampleRate,
                              static_cast<unsigned int> (channels.size()), 24, {}, 0));
    if (writer == nullptr)
        return {};

    std::vector<const int*> pointers;
    for (const auto& channel : channels)
        pointers.push_back (channel.data());
    pointers.push_back (nullptr);
    if (!writer->write (pointers.data(), static_cast<int> (channels.front().size())))
        return {};
    writer.reset(); // finishes the stream into `encoded`
    return encoded;
}
} // namespace

bool isUserResponseFileName (const juce::String& path)
{
    const auto extension = juce::File::createFileWithoutCheckingPath (path).getFileExtension().toLowerCase();
    return extension == ".wav" || extension == ".wave" || extension == ".aif" || extension == ".aiff" ||
           extension == ".aifc" || extension == ".flac";
}

UserResponseLoad loadUserResponse (const juce::File& file, const StopRequest& stop)
{
    if (!file.existsAsFile())
        return failure ("file not found");

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->numChannels < 1)
        return failure ("not an audio file");
    if (reader->numChannels > 2)
        return failure ("more than two channels");

    // Stored as a whole number of hertz, as FLAC keeps it: a fractional AIFF rate is rounded once,
    // here, so that the state reads back the rate the sound was built at.
    const double sampleRate = std::round (reader->sampleRate);
    if (!rateIsSupported (sampleRate))
        return failure ("rate " + rateText (sampleRate) + ", not 8 to 384 kHz");
    if (reader->lengthInSamples <= 0)
        return failure ("the file is empty");

    const int longest = longestLength (sampleRate);
    const bool wasCut = reader->lengthInSamples > longest;
    const int length = static_cast<int> (std::min<juce::int64> (reader->lengthInSamples, longest));
    const int channelCount = static_cast<int> (reader->numChannels);

    juce::AudioBuffer<float> decoded (channelCount, length);
    constexpr int stretch = 1 << 16;
    for (int start = 0; start < length; start += stretch)
    {
        if (stopRequested (stop))
            return {};
        if (!reader->read (&decoded, start, std::min (stretch, length - start), start, true,
                           channelCount > 1))
            return failure ("the file could not be read");
    }

    // A floating-point file may hold anything: what is not a number is silence, and the peak
    // scaling below brings any magnitude to full scale.
    float peak = 0.0f;
    for (int channel = 0; channel < channelCount; ++channel)
    {
        vec::limitToFinite (decoded.getWritePointer (channel), 1.0e30f, length);
        const auto range = decoded.findMinMax (channel, 0, length);
        peak = std::max ({ peak, range.getEnd(), -range.getStart() });
    }
    if (peak * gridFullScale < 0.5f)
        return failure ("the file is silent");

    if (wasCut)
        fadeOutEnd (decoded, length, std::min (length, static_cast<int> (sampleRate * 0.05)));

    // At full scale on the 24-bit grid: the stored form holds every bit of it, and a response
    // restored from a state is the same to the bit. The loudness gain takes care of the level.
    auto response = std::make_shared<UserResponse>();
    response->name = nameWithoutFolders (file.getFileName());
    response->sampleRate = sampleRate;
    response->wasCut = wasCut;
    response->samples.setSize (channelCount, length);
    std::vector<std::vector<int>> grid (static_cast<size_t> (channelCount),
                                        std::vector<int> (static_cast<size_t> (length)));
    const double toGrid = gridLargest / static_cast<double> (peak);
    for (int channel = 0; channel < channelCount; ++channel)
    {
        const float* source = decoded.getReadPointer (channel);
        float* destination = response->samples.getWritePointer (channel);
        auto& integers = grid[static_cast<size_t> (channel)];
        for (int i = 0; i < length; ++i)
        {
            const auto value = static_cast<int> (std::lround (source[i] * toGrid));
            destination[i] = static_cast<float> (value) / gridFullScale;
            integers[static_cast<size_t> (i)] = value * 256;
        }
    }
    if (stopRequested (stop))
        return {};

    response->flac = encodeFlac (grid, sampleRate);
    if (response->flac.isEmpty())
        return failure ("it could not be encoded");
    response->gain = loudnessGain (response->samples, sampleRate);
    return { std::move (response), {} };
}

UserResponseLoad restoreUserResponse (const juce::String& name, const void* flacData, size_t size)
{
    const auto damaged = [] { return failure ("the stored response is damaged"); };
    if (flacData == nullptr || size == 0)
        return damaged();

    juce::FlacAudioFormat flac;
    const std::unique_ptr<juce::AudioFormatReader> reader (
        flac.createReaderFor (new juce::MemoryInputStream (flacData, size, false), true));
    if (reader == nullptr || reader->numChannels < 1 || reader->numChannels > 2 ||
        reader->bitsPerSample != 24 || !rateIsSupported (reader->sampleRate) ||
        reader->lengthInSamples <= 0 || reader->lengthInSamples > longestLength (reader->sampleRate))
        return damaged();

    const int channelCount = static_cast<int> (reader->numChannels);
    const int length = static_cast<int> (reader->lengthInSamples);
    std::vector<std::vector<int>> integers (static_cast<size_t> (channelCount),
                                            std::vector<int> (static_cast<size_t> (length)));
    std::vector<int*> pointers;
    for (auto& channel : integers)
        pointers.push_back (channel.data());
    if (!reader->read (pointers.data(), channelCount, 0, length, false))
        return damaged();

    auto response = std::make_shared<UserResponse>();
    response->name = nameWithoutFolders (name);
    response->sampleRate = reader->sampleRate;
    response->samples.setSize (channelCount, length);
    bool silent = true;
    for (int channel = 0; channel < channelCount; ++channel)
    {
        float* destination = response->samples.getWritePointer (channel);
        const auto& source = integers[static_cast<size_t> (channel)];
        for (int i = 0; i < length; ++i)
        {
            // The reader hands 24-bit samples over in the top bits of each value.
            const int value = source[static_cast<size_t> (i)] / 256;
            destination[i] = static_cast<float> (value) / gridFullScale;
            silent = silent && value == 0;
        }
    }
    if (silent)
        return damaged();

    response->flac.replaceAll (flacData, size);
    response->gain = loudnessGain (response->samples, response->sampleRate);
    return { std::move (response), {} };
}
} // namespace corvane
