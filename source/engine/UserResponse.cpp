#include "engine/UserResponse.h"

#include "engine/Fades.h"
#include "engine/FlacReading.h"
#include "engine/RegularFileStream.h"
#include "engine/VectorOps.h"
#include "engine/WetLoudness.h"
#include "engine/WindowedSincResampler.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace corvane
{
namespace
{

// 24-bit samples: full scale is 2^23, the largest positive value one step below it.
constexpr int gridFullScale = 1 << 23;
constexpr int gridLargest = gridFullScale - 1;

// The chunks of a WAV or AIFF file that make its samples; the rest is metadata.
const char* const keptChunks[] = { "fmt ", "data", "ds64", "COMM", "SSND", "FVER" };

// Work between two questions whether to stop: 65536 sample frames take well under a millisecond
// to read, scale or encode, even in stereo at 384 kHz.
constexpr int stretch = 1 << 16;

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

// One channel, two, or four for a true-stereo response (LL, LR, RL, RR). Three or more than four
// name no pair of inputs and outputs a response could be heard through.
bool channelCountIsSupported (int channels)
{
    return channels == 1 || channels == 2 || channels == 4;
}

juce::String channelCountText (int channels)
{
    return juce::String (channels) + " channels, not 1, 2 or 4";
}

/** The resampler for a ratio, made once and shared (its processing is const): its table takes
    milliseconds to compute, and a response is measured again at the same rate whenever it is
    restored. */
std::shared_ptr<const WindowedSincResampler> resamplerFor (double ratio)
{
    static std::mutex mutex;
    static std::shared_ptr<const WindowedSincResampler> last;
    static double lastRatio = 0.0;
    const std::lock_guard<std::mutex> lock (mutex);
    if (last == nullptr || lastRatio != ratio)
    {
        last = std::make_shared<const WindowedSincResampler> (ratio);
        lastRatio = ratio;
    }
    return last;
}

/** The gain that puts the response's wet loudness on the factory programs' target, measured as
    the builder loads it at 48 kHz and size 1: converted to 48 kHz by the builder's resampler and
    scaled by rate / 48000 as the builder scales it. Nothing when `stop` asked. */
std::optional<float> loudnessGain (const juce::AudioBuffer<float>& samples, double sampleRate,
                                   const StopRequest& stop)
{
    constexpr double measuringRate = 48000.0;
    const int length = samples.getNumSamples();
    const bool sameRate = sampleRate == measuringRate;
    const auto resampler = sameRate ? nullptr : resamplerFor (measuringRate / sampleRate);

    // The resampler copies its whole input, padded, into `scratch`: its memory is made ready here,
    // a stretch at a time, rather than in one unbroken step inside the resampler.
    std::vector<float> scratch;
    const auto padded =
        sameRate ? size_t (0) : static_cast<size_t> (length + 2 * resampler->getTapCount() + 2);
    scratch.reserve (padded);
    while (scratch.size() < padded)
    {
        if (stopRequested (stop))
            return std::nullopt;
        scratch.resize (std::min (padded, scratch.size() + (size_t (1) << 20)));
    }

    std::vector<std::vector<float>> atMeasuringRate;
    for (int channel = 0; channel < samples.getNumChannels(); ++channel)
    {
        auto& converted = atMeasuringRate.emplace_back (
            static_cast<size_t> (sameRate ? length : resampler->outputLength (length)));
        if (sameRate)
            std::copy_n (samples.getReadPointer (channel), length, converted.begin());
        else if (!resampler->process (samples.getReadPointer (channel), length, converted.data(), scratch,
                                      stop))
            return std::nullopt;
        vec::scale (converted.data(), static_cast<float> (sampleRate / measuringRate),
                    static_cast<int> (converted.size()));
    }

    // A true-stereo response fed the same signal in both inputs gives, on each output, the sum of
    // the responses from the two inputs to it: LL + RL on the left, LR + RR on the right.
    if (atMeasuringRate.size() == 4)
        for (size_t output = 0; output < 2; ++output)
            vec::add (atMeasuringRate[output].data(), atMeasuringRate[output + 2].data(),
                      static_cast<int> (atMeasuringRate[output].size()));
    const auto& left = atMeasuringRate.front();
    const auto& right = atMeasuringRate[std::min<size_t> (1, atMeasuringRate.size() - 1)];
    WetLoudnessMeter meter;
    const auto loudness = meter.measure (left.data(), right.data(), static_cast<int> (left.size()), stop);
    if (!loudness)
        return std::nullopt;
    const double gain = std::pow (10.0, (kWetLoudnessTargetDb - *loudness) / 20.0);
    return static_cast<float> (std::min (gain, static_cast<double> (largestGain)));
}

juce::String nameWithoutFolders (const juce::String& name)
{
    return name.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
}

/** Encodes 24-bit samples (given as 32-bit values with the sample in the top 24 bits, as JUCE's
    writers take them) as FLAC; empty when the encoder fails or `stop` asked. */
juce::MemoryBlock encodeFlac (const std::vector<std::vector<int>>& channels, double sampleRate,
                              const StopRequest& stop)
{
    juce::MemoryBlock encoded;
    juce::FlacAudioFormat flac;
    // The writer owns the stream only once it exists: one it refuses (at a rate a FLAC frame
    // header cannot carry, such as 44101 Hz) is still ours to delete.
    auto stream = std::make_unique<juce::MemoryOutputStream> (encoded, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (
        stream.get(), sampleRate, static_cast<unsigned int> (channels.size()), 24, {}, 0));
    if (writer == nullptr)
        return {};
    stream.release();

    const int length = static_cast<int> (channels.front().size());
    for (int start = 0; start < length; start += stretch)
    {
        if (stopRequested (stop))
            return {};
        std::vector<const int*> pointers;
        for (const auto& channel : channels)
            pointers.push_back (channel.data() + start);
        pointers.push_back (nullptr);
        if (!writer->write (pointers.data(), std::min (stretch, length - start)))
            return {};
    }
    writer.reset(); // finishes the stream into `encoded`
    return encoded;
}

/** The samples a file really held, at its own rate, before they become a response. */
struct Decoded
{
    juce::AudioBuffer<float> samples; // at least `length` samples per channel
    int length = 0;
    double sampleRate = 0.0;
    bool wasCut = false; // real samples ran past the longest response
    juce::String error;  // why there is nothing, if there is nothing
};

Decoded refusal (const juce::String& reason)
{
    Decoded decoded;
    decoded.error = reason;
    return decoded;
}

/** What a look over a WAV's or AIFF's chunks finds before JUCE's readers see them. */
struct ChunkScan
{
    // Where the ids of the metadata chunks sit: markers, comments, broadcast and sampler data,
    // everything but the format, the samples and the version. JUCE's readers parse those into
    // string maps, trusting the counts inside them: a file of a few hundred bytes can claim 65535
    // markers and keep a reader busy for minutes, or claim a chunk of gigabytes that the reader
    // then allocates. None of it makes a response.
    std::vector<juce::int64> metadataIds;
    // The most channels a WAV's format chunk claims. JUCE's reader lays out a speaker for each
    // (past the speakers its types name, for thousands), where a response takes at most four.
    int wavChannels = 0;
};

ChunkScan scanChunks (juce::InputStream& stream, juce::int64 start)
{
    ChunkScan scan;
    auto& ids = scan.metadataIds;
    char magic[4] = {};
    if (!stream.setPosition (start) || stream.read (magic, 4) != 4)
        return scan;
    const bool riff = std::memcmp (magic, "RIFF", 4) == 0 || std::memcmp (magic, "RF64", 4) == 0;
    if (!riff && std::memcmp (magic, "FORM", 4) != 0)
        return scan;

    // The chunks as the readers walk them: an id, a length, the contents, padded to an even size
    // (WAV) or an even position (AIFF). A chunk is at least 8 bytes, so this is linear in the size.
    for (juce::int64 at = start + 12;;)
    {
        char id[4] = {};
        if (!stream.setPosition (at) || stream.read (id, 4) != 4)
            break;
        const auto length = static_cast<juce::uint32> (riff ? stream.readInt() : stream.readIntBigEndian());
        // Hidden even when the file ends inside its header: the reader still sees the id, and takes
        // what it cannot read as a length of its own.
        const bool kept = std::any_of (std::begin (keptChunks), std::end (keptChunks),
                                       [&] (const char* name) { return std::memcmp (id, name, 4) == 0; });
        if (!kept)
            ids.push_back (at);
        if (stream.isExhausted())
            break;
        if (riff && std::memcmp (id, "fmt ", 4) == 0 && length >= 4)
        {
            stream.skipNextBytes (2);
            scan.wavChannels = std::max (scan.wavChannels,
                                         static_cast<int> (static_cast<juce::uint16> (stream.readShort())));
        }
        if (riff && std::memcmp (id, "data", 4) == 0 && length == 0xffffffffu)
            break; // RF64 keeps the length elsewhere: what follows is not looked for
        const auto end = at + 8 + static_cast<juce::int64> (length);
        at = end + (riff ? static_cast<juce::int64> (length & 1) : (end & 1));
    }
    return scan;
}

/** Passes a stream through to a JUCE reader and counts, since the reader last moved, the bytes it
    asked for and the bytes that came. JUCE's WAV and AIFF readers fill with silence what a stream
    cannot give: this tells how many of the sample frames they handed over came from the file.
    The ids of the metadata chunks it is given read as an id no reader knows, so the reader skips
    those chunks. */
class ShortReadWatch : public juce::InputStream
{
public:
    ShortReadWatch (juce::InputStream& stream, const std::vector<juce::int64>& hiddenChunkIds)
        : source (stream)
        , hidden (hiddenChunkIds)
    {
    }

    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    juce::int64 getPosition() override { return source.getPosition(); }

    bool setPosition (juce::int64 position) override
    {
        asked = came = 0;
        return source.setPosition (position);
    }

    int read (void* destination, int maxBytes) override
    {
        const auto from = source.getPosition();
        const int got = source.read (destination, maxBytes);
        asked += std::max (maxBytes, 0);
        came += std::max (got, 0);

        auto* bytes = static_cast<char*> (destination);
        for (auto id = std::lower_bound (hidden.begin(), hidden.end(), from - 3);
             id != hidden.end() && *id < from + got; ++id)
            for (juce::int64 at = std::max (*id, from); at < std::min (*id + 4, from + got); ++at)
                bytes[at - from] = '~';
        return got;
    }

    /** Of `frames` sample frames just read in one go, how many the stream really held: the reader
        moves to the first, then asks for frames × bytes per frame. */
    int framesHeld (int frames) const
    {
        if (came >= asked)
            return frames;
        return asked > 0 ? static_cast<int> (came * frames / asked) : 0;
    }

private:
    juce::InputStream& source;
    const std::vector<juce::int64>& hidden; // ascending
    juce::int64 asked = 0, came = 0;
};

/** WAV and AIFF through JUCE's readers, which decode 8, 16, 24 and 32-bit integers and 32-bit
    floating point, and leave anything else they accept undecoded: that is refused. Null reader
    when the stream is neither. */
Decoded readPcm (juce::AudioFormatReader& reader, const ShortReadWatch& watch, juce::int64 streamBytes,
                 const StopRequest& stop)
{
    if (!channelCountIsSupported (static_cast<int> (reader.numChannels)))
        return refusal (channelCountText (static_cast<int> (reader.numChannels)));
    const auto bits = reader.bitsPerSample;
    if (reader.usesFloatingPointData ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return refusal (juce::String (bits) + "-bit" +
                        (reader.usesFloatingPointData ? " floating-point" : "") +
                        " samples are not supported");

    Decoded decoded;
    // Stored as a whole number of hertz, as FLAC keeps it: a fractional AIFF rate is rounded once,
    // here, so that the state reads back the rate the sound was built at.
    decoded.sampleRate = std::round (reader.sampleRate);
    if (!rateIsSupported (decoded.sampleRate))
        return refusal ("rate " + rateText (decoded.sampleRate) + ", not 8 to 384 kHz");
    if (reader.lengthInSamples <= 0)
        return refusal ("the file is empty");

    // The header's length is a claim; the stream's size bounds what it can hold. One frame past
    // the longest response tells whether real samples run on beyond it.
    const int channelCount = static_cast<int> (reader.numChannels);
    const int longest = longestLength (decoded.sampleRate);
    juce::int64 wanted = std::min<juce::int64> (reader.lengthInSamples, longest + 1);
    if (streamBytes >= 0)
        wanted = std::min<juce::int64> (wanted, streamBytes / (channelCount * static_cast<int> (bits) / 8));
    const int count = static_cast<int> (wanted);

    decoded.samples.setSize (channelCount, std::max (count, 1));
    for (int start = 0; start < count; start += stretch)
    {
        if (stopRequested (stop))
            return {};
        const int frames = std::min (stretch, count - start);
        decoded.samples.clear (start, frames);
        if (!reader.read (&decoded.samples, start, frames, start, true, channelCount > 1))
            return refusal ("the file could not be read");
        const int held = watch.framesHeld (frames);
        decoded.length = start + held;
        if (held < frames)
            break;
    }
    if (decoded.length == 0)
        return refusal ("the file is damaged");
    decoded.wasCut = decoded.length > longest;
    decoded.length = std::min (decoded.length, longest);
    return decoded;
}

/** FLAC through libFLAC itself, frame by frame: the samples of every frame that verifies, up to
    the first that does not (a file cut short keeps what it holds). */
Decoded readFlac (FlacReading& flac, const StopRequest& stop)
{
    if (!channelCountIsSupported (static_cast<int> (flac.channels)))
        return refusal (channelCountText (static_cast<int> (flac.channels)));
    Decoded decoded;
    decoded.sampleRate = flac.sampleRate;
    if (!rateIsSupported (decoded.sampleRate))
        return refusal ("rate " + rateText (decoded.sampleRate) + ", not 8 to 384 kHz");

    const int longest = longestLength (decoded.sampleRate);
    flac.decode (longest + 1, stop);
    if (flac.stopped)
        return {};
    if (flac.length() == 0)
        return refusal (flac.damaged ? "the file is damaged" : "the file is empty");
    // A stream decoded whole must match its signature; one cut short or cut here cannot.
    if (flac.reachedEnd && static_cast<uint64_t> (flac.length()) == flac.declaredLength &&
        flac.hasSignature && !flac.signatureMatches())
        return refusal ("the file is damaged");

    const int channelCount = static_cast<int> (flac.channels);
    decoded.wasCut = flac.length() > longest || flac.ranPastLimit;
    decoded.length = std::min (flac.length(), longest);
    decoded.samples.setSize (channelCount, decoded.length);
    const double toFloat = std::ldexp (1.0, 1 - static_cast<int> (flac.bitsPerSample));
    for (int start = 0; start < decoded.length; start += stretch)
    {
        if (stopRequested (stop))
            return {};
        const int end = std::min (decoded.length, start + stretch);
        for (int channel = 0; channel < channelCount; ++channel)
        {
            const auto& source = flac.samples[static_cast<size_t> (channel)];
            float* destination = decoded.samples.getWritePointer (channel);
            for (int i = start; i < end; ++i)
                destination[i] = static_cast<float> (source[static_cast<size_t> (i)] * toFloat);
        }
    }
    return decoded;
}

/** What a file's samples become: full scale on the 24-bit grid, the stored form, the gain. */
UserResponseLoad makeResponse (const juce::String& name, Decoded& decoded, const StopRequest& stop)
{
    const int channelCount = decoded.samples.getNumChannels();
    const int length = decoded.length;

    // A floating-point file may hold anything: what is not a number is silence, and the peak
    // scaling below brings any magnitude to full scale.
    float peak = 0.0f;
    for (int start = 0; start < length; start += stretch)
    {
        if (stopRequested (stop))
            return {};
        const int frames = std::min (stretch, length - start);
        for (int channel = 0; channel < channelCount; ++channel)
        {
            vec::limitToFinite (decoded.samples.getWritePointer (channel, start), 1.0e30f, frames);
            const auto range = decoded.samples.findMinMax (channel, start, frames);
            peak = std::max ({ peak, range.getEnd(), -range.getStart() });
        }
    }
    if (peak * gridFullScale < 0.5f)
        return failure ("the file is silent");

    if (decoded.wasCut)
        fadeOutEnd (decoded.samples, length, std::min (length, static_cast<int> (decoded.sampleRate * 0.05)));

    // At full scale on the 24-bit grid: the stored form holds every bit of it, and a response
    // restored from a state is the same to the bit. The loudness gain takes care of the level.
    auto response = std::make_shared<UserResponse>();
    response->name = nameWithoutFolders (name);
    response->sampleRate = decoded.sampleRate;
    response->wasCut = decoded.wasCut;
    response->samples.setSize (channelCount, length, false, false, true);
    // Filled a stretch at a time: 20 s of stereo at 384 kHz is 60 MB, tens of milliseconds just
    // to clear in one go.
    std::vector<std::vector<int>> grid (static_cast<size_t> (channelCount));
    for (auto& integers : grid)
        integers.reserve (static_cast<size_t> (length));
    const double toGrid = gridLargest / static_cast<double> (peak);
    for (int start = 0; start < length; start += stretch)
    {
        if (stopRequested (stop))
            return {};
        const int end = std::min (length, start + stretch);
        for (int channel = 0; channel < channelCount; ++channel)
        {
            const float* source = decoded.samples.getReadPointer (channel);
            float* destination = response->samples.getWritePointer (channel);
            auto& integers = grid[static_cast<size_t> (channel)];
            for (int i = start; i < end; ++i)
            {
                const auto value = static_cast<int> (std::lround (source[i] * toGrid));
                destination[i] = static_cast<float> (value) / gridFullScale;
                integers.push_back (value * 256);
            }
        }
    }

    response->flac = encodeFlac (grid, decoded.sampleRate, stop);
    if (stopRequested (stop))
        return {};
    if (response->flac.isEmpty())
        return failure ("it could not be encoded");
    const auto gain = loudnessGain (response->samples, decoded.sampleRate, stop);
    if (!gain)
        return {};
    response->gain = *gain;
    return { std::move (response), {} };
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
    juce::String error;
    const auto stream = RegularFileStream::open (file, error);
    if (stream == nullptr)
        return failure (error);
    return readUserResponse (file.getFileName(), *stream, stop);
}

UserResponseLoad readUserResponse (const juce::String& name, juce::InputStream& stream,
                                   const StopRequest& stop)
{
    const auto streamStart = stream.getPosition();
    const auto streamBytes = stream.getTotalLength() >= 0 ? stream.getTotalLength() - streamStart : -1;

    // WAV and AIFF by JUCE's readers, each given the stream from its start through a watch of ours
    // (the reader owns the watch, never the stream).
    const auto chunks = scanChunks (stream, streamStart);
    if (chunks.wavChannels > 0 && !channelCountIsSupported (chunks.wavChannels))
        return failure (channelCountText (chunks.wavChannels));
    Decoded decoded;
    bool recognised = false;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    for (juce::AudioFormat* format :
         { static_cast<juce::AudioFormat*> (&wav), static_cast<juce::AudioFormat*> (&aiff) })
    {
        stream.setPosition (streamStart);
        auto watch = std::make_unique<ShortReadWatch> (stream, chunks.metadataIds);
        const std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (watch.get(), false));
        if (reader == nullptr)
            continue;
        const auto& watching = *watch.release(); // the reader's now
        if (reader->numChannels < 1)
            break;
        decoded = readPcm (*reader, watching, streamBytes, stop);
        recognised = true;
        break;
    }

    if (!recognised)
    {
        stream.setPosition (streamStart);
        FlacReading flac (stream);
        if (!flac.readHeader())
            return failure ("not an audio file");
        decoded = readFlac (flac, stop);
    }

    if (stopRequested (stop))
        return {};
    if (decoded.length == 0)
        return failure (decoded.error.isEmpty() ? juce::String ("not an audio file") : decoded.error);
    return makeResponse (name, decoded, stop);
}

UserResponseLoad restoreUserResponse (const juce::String& name, const void* flacData, size_t size,
                                      bool wasCut, const StopRequest& stop)
{
    const auto damaged = [] { return failure ("the stored response is damaged"); };
    if (flacData == nullptr || size == 0)
        return damaged();

    // Only what this program stores: one, two or four channels of 24 bits at a rate it takes, at most
    // the longest response, every frame verified, exactly as long as STREAMINFO says, and with an
    // MD5 signature (the encoder always writes one) that matches.
    juce::MemoryInputStream stream (flacData, size, false);
    FlacReading flac (stream);
    if (!flac.readHeader() || !channelCountIsSupported (static_cast<int> (flac.channels)) ||
        flac.bitsPerSample != 24 || !rateIsSupported (flac.sampleRate) || !flac.hasSignature ||
        flac.declaredLength == 0 ||
        flac.declaredLength > static_cast<uint64_t> (longestLength (flac.sampleRate)))
        return damaged();

    const int length = static_cast<int> (flac.declaredLength);
    flac.decode (length, stop);
    if (flac.stopped)
        return {};
    if (flac.damaged || flac.ranPastLimit || flac.length() != length || !flac.signatureMatches())
        return damaged();

    const int channelCount = static_cast<int> (flac.channels);
    auto response = std::make_shared<UserResponse>();
    response->name = nameWithoutFolders (name);
    response->sampleRate = flac.sampleRate;
    response->wasCut = wasCut;
    response->samples.setSize (channelCount, length);
    bool silent = true;
    for (int channel = 0; channel < channelCount; ++channel)
    {
        float* destination = response->samples.getWritePointer (channel);
        const auto& source = flac.samples[static_cast<size_t> (channel)];
        for (int i = 0; i < length; ++i)
        {
            const int value = source[static_cast<size_t> (i)];
            destination[i] = static_cast<float> (value) / gridFullScale;
            silent = silent && value == 0;
        }
    }
    if (silent)
        return damaged();

    // The stream and nothing after it: whatever followed its last frame would otherwise be
    // written back with every save.
    response->flac.replaceAll (flacData, flac.streamEnd > 0 ? static_cast<size_t> (flac.streamEnd) : size);
    const auto gain = loudnessGain (response->samples, response->sampleRate, stop);
    if (!gain)
        return {};
    response->gain = *gain;
    return { std::move (response), {} };
}
} // namespace corvane
