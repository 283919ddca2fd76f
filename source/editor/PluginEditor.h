#pragma once

#include "editor/Dial.h"
#include "editor/HorizonDisplay.h"
#include "editor/ProgramDisplay.h"
#include "editor/TarnikLookAndFeel.h"
#include "processor/PluginProcessor.h"

#include <utility>
#include <vector>

/** The plug-in window: the program display, the horizon, twelve dials and two switches over a pre-rendered
    background, laid out in a 1100 × 640 design space and scaled uniformly between 825 × 480 and
    1650 × 960. The width is kept in the processor's state tree as "editorWidth", so a reopened
    window (and a restored song) comes back at the size the user left it.

    Between resizes, painting is one image draw: the artwork is rendered once per resize.

    A user's own impulse response comes in by dropping an audio file anywhere on the window or
    through the program menu; while it plays, the displays name it in place of the program.

    Message thread only. */
class TarnikCorvaneAudioProcessorEditor : public juce::AudioProcessorEditor,
                                          public juce::FileDragAndDropTarget,
                                          public juce::Timer
{
public:
    explicit TarnikCorvaneAudioProcessorEditor (TarnikCorvaneAudioProcessor& owner);
    ~TarnikCorvaneAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Ctrl+Z undoes what was changed in the editor, Ctrl+Shift+Z and Ctrl+Y redo it; Space
        switches a focused Reverse or Bypass (Return does by itself); Tab with the focus on the
        background enters the controls. Other keys go on to the host. */
    bool keyPressed (const juce::KeyPress& key) override;

    /** The periodic refresh (every 33 ms): brings program changes that came from the host,
        automation or a restored state to the displays, takes the newest picture of the response
        and the reverb's level, eases the horizon's inputs and repaints it. While the window is
        minimised or hidden it only looks, four times a second, whether it shows again. */
    void timerCallback() override;

    static constexpr int timerMilliseconds = 33;
    static constexpr int hiddenTimerMilliseconds = 250;

    /** Shows what plays on the displays, when it changed since the last call: the current
        program, or the user's response, with a load error or "LOADING..." on the caption line. */
    void refreshProgram();

    /** Whether the files hold one a response can be read from (by its name). */
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    /** Loads the first of the files a response can be read from, in the background. */
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Opens the sectioned program menu against the program display; returns at once. */
    void showProgramMenu();

    /** Selects the program `delta` steps away (wrapping), as one host gesture. */
    void stepProgram (int delta);

    /** What the program menu returned: a program's item id (table index + 1), one of the menu's
        own items (see ProgramMenu.h), or 0 when dismissed. Choosing the program that is selected
        while a user's response plays goes back to the program. */
    void programMenuChosen (int result);

    /** How long a load error stays on the caption line. */
    static constexpr juce::uint32 errorMilliseconds = 4000;

    /** The clock the error line's time is measured on; tests drive one of their own. */
    std::function<juce::uint32()> milliseconds = [] { return juce::Time::getMillisecondCounter(); };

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

    /** The controls the keyboard visits, with their places in the Tab order (1 first): the program
        display, Bypass, Reverse, then the dials from pre-delay to output. */
    std::vector<std::pair<int, juce::Component*>> focusOrder();

    /** The window's width / 1100. */
    float uiScale = 1.0f;

    /** The file chooser while one is open from the menu (it must outlive its own dialog). */
    std::unique_ptr<juce::FileChooser> fileChooser;

private:
    int currentProgramIndex() const;
    void setProgram (int index);
    void chooseResponseFile();
    void showDropWelcome (bool welcome);
    /** Takes the user's response's status when it moved; true when what the displays show from it
        changed (the error line's time running out included). */
    bool refreshUserResponse();

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> reverseAttachment, bypassAttachment;
    int lastProgram = -1;
    int lastPictureSequence = -1;

    // What the displays show of the user's response, as of the last status taken.
    std::shared_ptr<const corvane::UserResponse> shownResponse;
    bool shownLoading = false;
    int lastUserResponseCount = -1;
    int lastErrorSequence = 0;
    juce::String errorLine;
    juce::uint32 errorShownAt = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnikCorvaneAudioProcessorEditor)
};
