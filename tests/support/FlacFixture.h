#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace corvane::test
{
/** A stereo 16-bit 48 kHz FLAC stream made from known sample values. */
inline juce::MemoryBlock makeFlac (const std::vector<int16_t>& left, const std::vector<int16_t>& right)
{
    juce::MemoryBlock bytes;
    {
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            flac.createWriterFor (new juce::MemoryOutputStream (bytes, false), 48000.0, 2, 16, {}, 0));
        juce::AudioBuffer<int> samples (2, static_cast<int> (left.size()));
        for (size_t i = 0; i < left.size(); ++i)
        {
            // The writer takes 32-bit integers with the sample in the top bits.
            samples.setSample (0, static_cast<int> (i), static_cast<int> (left[i]) * 65536);
            samples.setSample (1, static_cast<int> (i), static_cast<int> (right[i]) * 65536);
        }
        const int* channels[] = { samples.getReadPointer (0), samples.getReadPointer (1), nullptr };
        writer->write (channels, samples.getNumSamples());
    }
    return bytes;
}

/** Serves FLAC streams by resource name and counts the look-ups, in place of the embedded data. */
struct FakeResources
{
    std::map<std::string, juce::MemoryBlock> files;
    std::vector<std::string> lookups;

    std::function<const char*(const char*, int&)> lookup()
    {
        return [this] (const char* name, int& size) -> const char*
        {
            lookups.emplace_back (name);
            const auto found = files.find (name);
            if (found == files.end())
            {
                size = 0;
                return nullptr;
            }
            size = static_cast<int> (found->second.getSize());
            return static_cast<const char*> (found->second.getData());
        };
    }
};
} // namespace corvane::test
