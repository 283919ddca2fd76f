#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A captioned rotary control bound to one parameter: the caption above, the knob (drawn by the
    look-and-feel) in the middle, the parameter's value text below.

    With `markDefaultAsOrigin` the knob's value arc starts at the parameter's default (for
    controls centred on a neutral value, such as size or output) instead of at the start of the
    sweep. An id the state does not hold leaves a free knob with an empty value line.

    Message thread only. */
class Dial : public juce::Component
{
public:
    Dial (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
          const juce::String& caption, const juce::String& tooltip, bool markDefaultAsOrigin);
    ~Dial() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Slider slider;
    juce::String label;
    juce::RangedAudioParameter* parameter = nullptr;

    /** The editor's scale (its width / 1100), set before the dial's bounds. */
    float uiScale = 1.0f;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Dial)
};
