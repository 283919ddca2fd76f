#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** The text field a dial opens over its value line, for typing an exact value: one line in the
    editor's mono font, ember-edged on the night panel. Text the parameter cannot read turns the
    field's text ember for a moment (`refuse`), and the field stays open to be typed again.

    Message thread only. */
class ValueEntry : public juce::TextEditor, private juce::Timer
{
public:
    ValueEntry();
    ~ValueEntry() override;

    /** Takes the editor's scale (its width / 1100) into the font. */
    void setScale (float uiScale);

    /** Shows that the text was not taken: ember text for `refusalMilliseconds`, all of it selected. */
    void refuse();

    bool isShowingRefusal() const { return isTimerRunning(); }

    static constexpr int refusalMilliseconds = 700;

private:
    void timerCallback() override;
    void colourText (juce::Colour colour);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueEntry)
};

/** The normalised value `text` stands for, read by the parameter's own text reader and limited to
    its range; nothing for text the reader would only guess at: text that starts with no number
    (other than "off" for a parameter that has an "Off"), or a number beyond what a float holds. */
std::optional<float> valueForTypedText (const juce::RangedAudioParameter& parameter,
                                        const juce::String& text);
