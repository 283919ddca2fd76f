#pragma once

#include "editor/ValueEntry.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** A captioned rotary control bound to one parameter: the caption above, the knob (drawn by the
    look-and-feel) in the middle, the parameter's value text below.

    With `markDefaultAsOrigin` the knob's value arc starts at the parameter's default (for
    controls centred on a neutral value, such as size or output) instead of at the start of the
    sweep. An id the state does not hold leaves a free knob with an empty value line.

    Besides the mouse, a click gives the dial the keyboard: the arrow keys step the value (a
    hundredth of the knob's travel, a thousandth with Shift), Page Up and Down a tenth, Home and
    End go to the ends, Delete and Backspace back to the default; a ring in ember shows which dial
    has it. A click on the value line opens a field for typing a value. Each key press and each
    typed value is one gesture of its own.

    Message thread only. */
class Dial : public juce::Component
{
public:
    Dial (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
          const juce::String& caption, const juce::String& tooltip, bool markDefaultAsOrigin);
    ~Dial() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void focusOfChildComponentChanged (FocusChangeType cause) override;

    /** Opens the field over the value line, holding the value's text, selected. */
    void showValueEntry();

    /** Sets the value the text stands for, read as the parameter reads text, as one gesture;
        false, changing nothing, for text the parameter cannot read. */
    bool setValueFromText (const juce::String& text);

    /** The value line, under the knob. */
    juce::Rectangle<float> valueArea() const;

    juce::Slider slider;
    juce::String label;
    juce::RangedAudioParameter* parameter = nullptr;
    ValueEntry valueEntry;

    /** The editor's scale (its width / 1100), set before the dial's bounds. */
    float uiScale = 1.0f;

private:
    /** Moves the value by `fraction` of the knob's travel, at least one step of the parameter's. */
    void nudge (float fraction);
    void setValueAsGesture (float normalisedValue);
    void closeValueEntry();

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Dial)
};
