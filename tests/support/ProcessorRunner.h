#pragma once

#include "support/ProcessorHelpers.h"

#include <random>
#include <vector>

namespace corvane::test
{
struct Stereo
{
    std::vector<float> left, right;
};

inline Stereo noise (int length, float level, uint32_t seed = 1)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> values (0.0f, level);
    Stereo signal;
    for (int i = 0; i < length; ++i)
    {
        signal.left.push_back (values (random));
        signal.right.push_back (values (random));
    }
    return signal;
}

/** Runs a stereo signal through processBlock in host calls of the given sizes, in turn. */
inline Stereo render (TarnikCorvaneAudioProcessor& processor, const Stereo& input, std::vector<int> callSizes)
{
    Stereo output = input;
    juce::MidiBuffer midi;
    size_t position = 0, call = 0;
    while (position < input.left.size())
    {
        const auto count = std::min (static_cast<size_t> (callSizes[call++ % callSizes.size()]),
                                     input.left.size() - position);
        float* channels[] = { output.left.data() + position, output.right.data() + position };
        juce::AudioBuffer<float> block (channels, 2, static_cast<int> (count));
        processor.processBlock (block, midi);
        position += count;
    }
    return output;
}

/** A processor whose output does not depend on the clock: no drift. */
inline void prepareDeterministic (TarnikCorvaneAudioProcessor& processor, double rate, int block)
{
    setValue (processor, "drift", 0.0f);
    processor.prepareToPlay (rate, block);
}

/** As prepareDeterministic, with the wet signal alone at the output, in blocks of 256. */
inline void prepareWetOnly (TarnikCorvaneAudioProcessor& processor, double rate)
{
    setValue (processor, "mix", 100.0f);
    prepareDeterministic (processor, rate, 256);
}
} // namespace corvane::test
