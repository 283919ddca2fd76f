#pragma once

#include "editor/Dial.h"
#include "editor/HorizonDisplay.h"
#include "editor/ProgramDisplay.h"
#include "editor/TarnikLookAndFeel.h"
#include "processor/PluginProcessor.h"

/** The plug-in window: the program display, the horizon, twelve dials and two switches over a pre-rendered
    background, laid out in a 1100 × 640 design space and scaled uniformly between 825 × 480 and
    1650 × 960. The width is kept in the processor's state tree as "editorWidth", so a reopened
    window (and a restored song) comes back at the size the user left it.

    Between resizes, painting is one image draw: the artwork is rendered once per resize.

    Message thread only. */
class TarnikCorvaneAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit TarnikCorvaneAudioProcessorEditor (TarnikCorvaneAudioProcessor& owner);
    ~TarnikCorvaneAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The periodic refresh (every 33 ms): brings program changes that came from the host,
        automation or a restored state to the displays, takes the newest picture of the response
        and the reverb's level, eases the horizon's inputs and repaints it. */
    void timerCallback() override;

    /** Shows the current program on the displays, when it changed since the last call. */
    void refreshProgram();

    /** Opens the sectioned program menu against the program display; returns at once. */
    void showProgramMenu();

    /** Selects the program `delta` steps away (wrapping), as one host gesture. */
    void stepProgram (int delta);

    /** What the program menu returned: a menu item id (table index + 1), or 0 when dismissed. */
    void programMenuChosen (int result);

    // The parts of the window, in the order they are built.
    TarnikCorvaneAudioProcessor& processorRef;
    TarnikLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow;
    juce::Image backgroundImage;
    juce::Image grainImage;
    /** backgroundImage at half its size, for screens with one device pixel per editor pixel. */
    juce::Image windowBackground;
    ProgramDisplay programDisplay;
    HorizonDisplay horizon;
    Dial predelayDial, sizeDial, bloomDial, decayDial, locutDial, hicutDial, widthDial, gritDial, driftDial,
        duckDial, mixDial, outputDial;
    juce::ToggleButton reverseButton { "Reverse" };
    juce::ToggleButton bypassButton { "Bypass" };

    /** The twelve dials in the order of the panel (and of the layout table). */
    std::array<Dial*, 12> dials();

    /** The window's width / 1100. */
    float uiScale = 1.0f;

private:
    int currentProgramIndex() const;
    void setProgram (int index);

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> reverseAttachment, bypassAttachment;
    int lastProgram = -1;
    int lastPictureSequence = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnikCorvaneAudioProcessorEditor)
};
