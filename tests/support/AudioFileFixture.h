#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace corvane::test
{
/** A folder of its own under the temporary folder, deleted with everything in it. */
struct ScratchFolder
{
    ScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      // A name of its own: test programs run side by side, and a name that is free
                      // when one looks can be taken by another before it creates the folder.
                      .getChildFile ("corvane-test-" + juce::Uuid().toDashedString()))
    {
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File folder;
};

/** Channels of audio, each a list of samples. */
using Channels = std::vector<std::vector<float>>;

/** Silence with a few impulses: (channel, position, value) each. */
struct Impulse
{
    int channel;
    int position;
    float value;
};

inline Channels impulses (int channelCount, int length, const std::vector<Impulse>& list)
{
    Channels channels (static_cast<size_t> (channelCount),
                       std::vector<float> (static_cast<size_t> (length), 0.0f));
    for (const auto& impulse : list)
        channels[static_cast<size_t> (impulse.channel)][static_cast<size_t> (impulse.position)] =
            impulse.value;
    return channels;
}

/** Writes the channels to a file in the format its extension names (WAV, AIFF or FLAC); 32 bits
    are floating point (WAV only). Returns false when the writer refuses. */
inline bool writeAudioFile (const juce::File& file, const Channels& channels, double sampleRate,
                            int bits = 24)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    if (format == nullptr)
        return false;
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
        stream.get(), sampleRate, static_cast<unsigned int> (channels.size()), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    std::vector<const float*> pointers;
    for (const auto& channel : channels)
        pointers.push_back (channel.data());
    const auto length = channels.empty() ? 0 : static_cast<int> (channels.front().size());
    return writer->writeFromFloatArrays (pointers.data(), static_cast<int> (pointers.size()), length);
}
} // namespace corvane::test
