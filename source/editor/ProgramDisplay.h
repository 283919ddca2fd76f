#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The program panel: the selected program's number in glowing seven-segment digits, a caption
    with the position counter, the category between two arrows, and the "ALL PROGRAMS" strip.
    While a user's own response plays, the digits show dashes and the category reads "USER".

    It never changes the program itself: the arrows and the wheel report a step through `onStep`
    (-1 or +1), a press anywhere else asks for the list through `onClick`, and the owner writes
    `programIndex` (then repaints) when the program changes. With the keyboard's focus (its edge
    turns ember), Left and Right step as the arrows do and Return asks for the list.

    Message thread only. */
class ProgramDisplay : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** The areas that answer the mouse, in the order they are hit-tested. */
    enum Zone
    {
        noZone = 0,
        previousZone = 1,
        nextZone = 2,
        listZone = 3,
    };

    ProgramDisplay();
    ~ProgramDisplay() override;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void paint (juce::Graphics& g) override;

    /** The digit that lights the middle segment alone. */
    static constexpr int dash = 10;

    /** One seven-segment digit (0…9, or `dash`; others are limited to 0…9) filling `area`,
        leaning right about its middle. */
    void drawDigit (juce::Graphics& g, juce::Rectangle<float> area, int digit) const;

    /** The zone containing a point in the display's own coordinates. */
    Zone zoneAt (juce::Point<float> position) const;

    std::function<void (int)> onStep;
    std::function<void()> onClick;

    /** Index into the program table of the program shown; -1 until the owner sets it. */
    int programIndex = -1;

    /** A user's response plays in place of the program's. */
    bool userResponse = false;
    int hoverZone = noZone;

    /** The editor's scale (its width / 1100), set before the display's bounds. */
    float uiScale = 1.0f;

    /** Wheel travel not yet turned into steps. */
    float wheelAccumulator = 0.0f;

private:
    /** What the cached digits were drawn for. */
    struct DigitsKey
    {
        int number = -1, width = 0, height = 0;
        float uiScale = 0.0f, pixelScale = 0.0f;
        bool dashes = false;

        bool operator== (const DigitsKey& other) const
        {
            return number == other.number && width == other.width && height == other.height &&
                   uiScale == other.uiScale && pixelScale == other.pixelScale && dashes == other.dashes;
        }
    };

    juce::Rectangle<float> zoneBounds (Zone zone) const;
    /** The program's number, or two dashes when `dashes`. */
    void drawDigits (juce::Graphics& g, int number, bool dashes);
    void drawArrow (juce::Graphics& g, Zone zone) const;
    void drawListStrip (juce::Graphics& g) const;

    juce::Image digitsImage;
    DigitsKey digitsKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgramDisplay)
};
