#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace corvane::test
{
/** Counts the host gestures (beginnings and ends) and value changes of one parameter, as a host
    records them. */
class GestureCounter : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureCounter (juce::AudioProcessorParameter& p)
        : watched (p)
    {
        watched.addListener (this);
    }
    ~GestureCounter() override { watched.removeListener (this); }

    int begins = 0, ends = 0, changes = 0;

private:
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& watched;
};
} // namespace corvane::test
