#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace corvane
{
/** Raised-cosine fade-out over the `count` samples ending at `end`, in every channel; the last
    sample becomes 0. Where a response is cut short, this keeps the cut from clicking. */
inline void fadeOutEnd (juce::AudioBuffer<float>& buffer, int end, int count)
{
    constexpr float pi = 3.1415927f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        float* data = buffer.getWritePointer (channel) + end - count;
        for (int i = 0; i < count; ++i)
            data[i] *= 0.5f + 0.5f * std::cos (pi * static_cast<float> (i + 1) / static_cast<float> (count));
    }
}
} // namespace corvane
