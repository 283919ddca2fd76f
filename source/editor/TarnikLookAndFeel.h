#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The product's look for what JUCE draws: the dials' knobs, toggle pills, text buttons, the
    program menu, the dials' value fields and tooltips. It holds no state beyond the colours set
    in its constructor; every drawing is a function of its arguments, the component's state and
    the palette.

    A slider may carry the component property "origin" (a double, 0…1 of its rotary range): its
    value arc is then drawn from that point rather than from the start of the sweep.

    Message thread only. */
class TarnikLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TarnikLookAndFeel();
    ~TarnikLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    /** A dial's value field: one pixel of its outline colour, focused or not. */
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnikLookAndFeel)
};
