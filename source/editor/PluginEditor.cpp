#include "editor/PluginEditor.h"

#include "editor/EditorArtwork.h"
#include "editor/EditorLayout.h"
#include "editor/HorizonRefresh.h"
#include "editor/ProgramMenu.h"
#include "engine/ProgramTable.h"
#include "processor/ParameterIds.h"
#include "processor/ProgramLabels.h"
#include "ui/Palette.h"

#include <algorithm>

namespace
{
const juce::Identifier editorWidthProperty { "editorWidth" };

Dial makeDial (juce::AudioProcessorValueTreeState& state, size_t index)
{
    const auto& dial = corvane::layout::dials[index];
    return Dial (state, dial.parameterId, dial.caption, dial.tooltip, dial.origin);
}
} // namespace

TarnikCorvaneAudioProcessorEditor::TarnikCorvaneAudioProcessorEditor (TarnikCorvaneAudioProcessor& owner)
    : AudioProcessorEditor (owner)
    , processorRef (owner)
    , tooltipWindow (this, 700)
    , predelayDial (makeDial (owner.parameters, 0))
    , sizeDial (makeDial (owner.parameters, 1))
    , bloomDial (makeDial (owner.parameters, 2))
    , decayDial (makeDial (owner.parameters, 3))
    , locutDial (makeDial (owner.parameters, 4))
    , hicutDial (makeDial (owner.parameters, 5))
    , widthDial (makeDial (owner.parameters, 6))
    , gritDial (makeDial (owner.parameters, 7))
    , driftDial (makeDial (owner.parameters, 8))
    , duckDial (makeDial (owner.parameters, 9))
    , mixDial (makeDial (owner.parameters, 10))
    , outputDial (makeDial (owner.parameters, 11))
{
    namespace layout = corvane::layout;

    // The artwork covers every pixel, so nothing behind the editor needs painting.
    setOpaque (true);
    setLookAndFeel (&lookAndFeel);
    tooltipWindow.setLookAndFeel (&lookAndFeel);

    grainImage = corvane::artwork::makeGrainImage();

    addAndMakeVisible (programDisplay);
    programDisplay.onStep = [this] (int delta) { stepProgram (delta); };
    programDisplay.onClick = [this] { showProgramMenu(); };

    addAndMakeVisible (horizon);
    for (auto* dial : dials())
        addAndMakeVisible (*dial);

    reverseButton.setTooltip ("Plays the response backwards");
    addAndMakeVisible (reverseButton);
    reverseAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processorRef.parameters, corvane::ParameterIds::reverse, reverseButton);

    bypassButton.setColour (juce::ToggleButton::tickColourId, corvane::ui::brass500);
    addAndMakeVisible (bypassButton);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processorRef.parameters, corvane::ParameterIds::bypass, bypassButton);

    // Tab and Shift+Tab go through the controls in reading order; a click on the background takes
    // the focus off them, so that the editor's own keys (undo) still arrive.
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    for (auto [order, control] : focusOrder())
        control->setExplicitFocusOrder (order);

    // Read before anything sizes the editor: every resize writes the property.
    const auto storedWidth = juce::jlimit (layout::minimumWidth, layout::maximumWidth,
                                           static_cast<int> (processorRef.parameters.state.getProperty (
                                               editorWidthProperty, layout::baseWidth)));

    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio (static_cast<double> (layout::baseWidth) / layout::baseHeight);
    // Sized before the limits are set: setting them re-fits the current bounds, and a zero-sized
    // editor would be laid out and its artwork rendered once at the smallest size for nothing.
    setSize (storedWidth, layout::heightForWidth (storedWidth));
    setResizeLimits (layout::minimumWidth, layout::minimumHeight, layout::maximumWidth,
                     layout::maximumHeight);

    // Errors from before the window opened are not news.
    lastErrorSequence = processorRef.userResponseStatus().errorSequence;
    refreshProgram();
    timerCallback();
    startTimer (timerMilliseconds);
}

TarnikCorvaneAudioProcessorEditor::~TarnikCorvaneAudioProcessorEditor()
{
    stopTimer();
    tooltipWindow.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

std::array<Dial*, 12> TarnikCorvaneAudioProcessorEditor::dials()
{
    return { &predelayDial, &sizeDial, &bloomDial, &decayDial, &locutDial, &hicutDial,
             &widthDial,    &gritDial, &driftDial, &duckDial,  &mixDial,   &outputDial };
}

std::vector<std::pair<int, juce::Component*>> TarnikCorvaneAudioProcessorEditor::focusOrder()
{
    std::vector<std::pair<int, juce::Component*>> order { { 1, &programDisplay },
                                                          { 2, &bypassButton },
                                                          { 3, &reverseButton } };
    for (auto* dial : dials())
        order.emplace_back (static_cast<int> (order.size()) + 1, dial);
    return order;
}

bool TarnikCorvaneAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    const auto code = key.getKeyCode();
    const bool command = modifiers.isCommandDown() && !modifiers.isAltDown();
    if (command && (code == 'Z' || code == 'z') && !modifiers.isShiftDown())
        processorRef.editHistory.undo();
    else if (command && (((code == 'Z' || code == 'z') && modifiers.isShiftDown()) ||
                         ((code == 'Y' || code == 'y') && !modifiers.isShiftDown())))
        processorRef.editHistory.redo();
    else if (code == juce::KeyPress::tabKey && hasKeyboardFocus (false) && !command && !modifiers.isAltDown())
        // From the background Tab enters the controls at their first (Shift+Tab at their last):
        // left to the window around the editor, it would go to the host's or the application's
        // own buttons instead.
        (modifiers.isShiftDown() ? static_cast<juce::Component&> (outputDial)
                                 : static_cast<juce::Component&> (programDisplay))
            .grabKeyboardFocus();
    else if (code == juce::KeyPress::spaceKey && !modifiers.isAnyModifierKeyDown() &&
             (reverseButton.hasKeyboardFocus (false) || bypassButton.hasKeyboardFocus (false)))
        (reverseButton.hasKeyboardFocus (false) ? reverseButton : bypassButton).triggerClick();
    else
        return false;
    // A program brought back shows at once rather than at the next tick.
    refreshProgram();
    return true;
}

void TarnikCorvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (backgroundImage.isNull())
    {
        g.fillAll (corvane::ui::night900);
        return;
    }
    // On a screen with one device pixel per editor pixel the halved copy is drawn 1:1; resampling
    // the double-size image on every paint would cost many times more.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() < 1.01f &&
        windowBackground.getWidth() == getWidth() && windowBackground.getHeight() == getHeight())
    {
        g.drawImageAt (windowBackground, 0, 0);
        return;
    }
    g.drawImageTransformed (
        backgroundImage,
        juce::AffineTransform::scale (
            static_cast<float> (getWidth()) / static_cast<float> (backgroundImage.getWidth()),
            static_cast<float> (getHeight()) / static_cast<float> (backgroundImage.getHeight())));
}

void TarnikCorvaneAudioProcessorEditor::resized()
{
    namespace layout = corvane::layout;

    uiScale = static_cast<float> (getWidth()) / static_cast<float> (layout::baseWidth);
    processorRef.parameters.state.setProperty (editorWidthProperty, getWidth(), nullptr);

    // Children read uiScale in their own resized, which setBounds calls.
    programDisplay.uiScale = uiScale;
    programDisplay.setBounds (layout::scaledBounds (layout::programDisplay, uiScale));
    horizon.uiScale = uiScale;
    horizon.setBounds (layout::scaledBounds (layout::horizon, uiScale));
    const auto allDials = dials();
    for (size_t i = 0; i < allDials.size(); ++i)
    {
        allDials[i]->uiScale = uiScale;
        allDials[i]->setBounds (layout::scaledBounds (layout::dials[i].bounds, uiScale));
    }
    reverseButton.setBounds (layout::scaledBounds (layout::reverseButton, uiScale));
    bypassButton.setBounds (layout::scaledBounds (layout::bypassButton, uiScale));

    if (getWidth() >= 1 && getHeight() >= 1)
    {
        backgroundImage = corvane::artwork::render (getWidth(), getHeight(), uiScale, grainImage);
        windowBackground = corvane::artwork::halved (backgroundImage);
        // The horizon paints the artwork behind its rounded corners itself, so the window need not
        // paint the background beneath it 30 times a second.
        const auto horizonArea = horizon.getBounds();
        horizon.setBackdrop (
            backgroundImage.getClippedImage ({ 2 * horizonArea.getX(), 2 * horizonArea.getY(),
                                               2 * horizonArea.getWidth(), 2 * horizonArea.getHeight() }));
    }
}

void TarnikCorvaneAudioProcessorEditor::timerCallback()
{
    // A window that is minimised or hidden shows nothing, so nothing is refreshed or drawn for it
    // (the desktop would still paint a minimised window asked to repaint), and the timer only
    // looks now and then whether it shows again; the first tick after brings everything up to
    // date. An editor drawn off screen, without a window, refreshes as ever.
    if (getPeer() != nullptr && !isShowing())
    {
        startTimer (hiddenTimerMilliseconds);
        return;
    }
    if (getTimerInterval() != timerMilliseconds)
        startTimer (timerMilliseconds);

    refreshProgram();

    // Only the newest of the pictures published since the last tick is copied; the lock is held
    // for the copy alone.
    if (processorRef.pictureCounter.load() != lastPictureSequence)
    {
        corvane::ResponsePicture picture;
        {
            const juce::ScopedLock lock (processorRef.pictureLock);
            picture = processorRef.picture;
        }
        lastPictureSequence = picture.sequence;
        corvane::refresh::takePicture (horizon, picture);
    }

    const auto level = corvane::refresh::levelFromPeak (processorRef.reverbPeak.exchange (0.0f));
    corvane::refresh::advance (horizon, level, processorRef.predelayValue.load() * 0.001f,
                               processorRef.driftValue.load() * 0.01f);
    horizon.repaint();
}

int TarnikCorvaneAudioProcessorEditor::currentProgramIndex() const
{
    return corvane::programIndexFromValue (processorRef.programValue.load());
}

void TarnikCorvaneAudioProcessorEditor::refreshProgram()
{
    const auto current = currentProgramIndex();
    const auto responseChanged = refreshUserResponse();
    if (current == lastProgram && !responseChanged)
        return;
    lastProgram = current;

    const bool user = shownResponse != nullptr;
    if (programDisplay.programIndex != current || programDisplay.userResponse != user)
    {
        programDisplay.programIndex = current;
        programDisplay.userResponse = user;
        programDisplay.repaint();
    }

    // The horizon repaints on the next tick.
    horizon.programName =
        user ? shownResponse->name : juce::String (corvane::kPrograms[static_cast<size_t> (current)].name);
    horizon.captionAlert = errorLine.isNotEmpty();
    if (errorLine.isNotEmpty())
        horizon.caption = errorLine;
    else if (shownLoading)
        horizon.caption = "LOADING...";
    else if (user)
        horizon.caption = corvane::refresh::userResponseCaption (*shownResponse);
    else
        horizon.caption = corvane::refresh::programCaption (current);
}

bool TarnikCorvaneAudioProcessorEditor::refreshUserResponse()
{
    const auto now = milliseconds();
    bool changed = false;

    // A load that gives up (a newer file overtook it) tells nothing when it stops: while a load
    // shows as under way, the status is asked for on every tick.
    const auto count = processorRef.userResponseCounter.load();
    if (count != lastUserResponseCount || shownLoading)
    {
        lastUserResponseCount = count;
        const auto status = processorRef.userResponseStatus();
        // A new response, or a new load begun, makes an older error old news.
        if (status.response != shownResponse || (status.loading && !shownLoading))
        {
            changed = errorLine.isNotEmpty();
            errorLine.clear();
        }
        if (status.errorSequence != lastErrorSequence)
        {
            lastErrorSequence = status.errorSequence;
            errorLine = status.error;
            errorShownAt = now;
            changed = true;
        }
        changed = changed || status.response != shownResponse || status.loading != shownLoading;
        shownResponse = status.response;
        shownLoading = status.loading;
    }

    if (errorLine.isNotEmpty() && now - errorShownAt >= errorMilliseconds)
    {
        errorLine.clear();
        changed = true;
    }
    return changed;
}

bool TarnikCorvaneAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return std::any_of (files.begin(), files.end(), corvane::isUserResponseFileName);
}

void TarnikCorvaneAudioProcessorEditor::fileDragEnter (const juce::StringArray&, int, int)
{
    showDropWelcome (true);
}

void TarnikCorvaneAudioProcessorEditor::fileDragExit (const juce::StringArray&)
{
    showDropWelcome (false);
}

void TarnikCorvaneAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    showDropWelcome (false);
    const auto first = std::find_if (files.begin(), files.end(), corvane::isUserResponseFileName);
    if (first != files.end())
        processorRef.loadUserResponseInBackground (juce::File (*first));
}

void TarnikCorvaneAudioProcessorEditor::showDropWelcome (bool welcome)
{
    if (horizon.dropWelcome == welcome)
        return;
    horizon.dropWelcome = welcome;
    horizon.repaint();
}

void TarnikCorvaneAudioProcessorEditor::setProgram (int index)
{
    // One gesture per step or menu choice, so a host records each as one change.
    if (auto* parameter = processorRef.parameters.getParameter (corvane::ParameterIds::program))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (index)));
        parameter->endChangeGesture();
    }
}

void TarnikCorvaneAudioProcessorEditor::stepProgram (int delta)
{
    setProgram (corvane::steppedProgramIndex (currentProgramIndex(), delta));
    refreshProgram();
}

void TarnikCorvaneAudioProcessorEditor::showProgramMenu()
{
    auto menu = corvane::createProgramMenu (currentProgramIndex(),
                                            processorRef.userResponseStatus().response != nullptr);
    menu.setLookAndFeel (&lookAndFeel);
    // Drawn inside the editor rather than as a window of its own, so that it works in hosts that
    // embed the editor and scales with it.
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (&programDisplay)
                             .withParentComponent (this)
                             .withMinimumWidth (programDisplay.getWidth());
    // The editor may be closed while the menu is open: the answer then finds no one.
    menu.showMenuAsync (options,
                        [editor = SafePointer<TarnikCorvaneAudioProcessorEditor> (this)] (int result)
                        {
                            if (editor != nullptr)
                                editor->programMenuChosen (result);
                        });
}

void TarnikCorvaneAudioProcessorEditor::programMenuChosen (int result)
{
    if (result <= 0)
        return;
    if (result == corvane::loadResponseItemId)
    {
        chooseResponseFile();
        return;
    }
    if (result == corvane::factoryProgramsItemId)
    {
        processorRef.clearUserResponse();
        refreshProgram();
        return;
    }

    const auto index = juce::jmin (result - 1, corvane::kProgramCount - 1);
    // The processor goes back to the factory responses when the program moves; choosing the
    // program already selected leaves the parameter where it is, so it is asked for here.
    if (index == currentProgramIndex() && processorRef.userResponseStatus().response != nullptr)
        processorRef.clearUserResponse();
    setProgram (index);
    refreshProgram();
}

void TarnikCorvaneAudioProcessorEditor::chooseResponseFile()
{
    fileChooser = std::make_unique<juce::FileChooser> ("Load impulse response", juce::File(),
                                                       corvane::responseFilePatterns);
    // The chooser is a member: closing the editor closes it without an answer.
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode |
                                  juce::FileBrowserComponent::canSelectFiles,
                              [this] (const juce::FileChooser& chooser)
                              {
                                  const auto file = chooser.getResult();
                                  if (file != juce::File())
                                      processorRef.loadUserResponseInBackground (file);
                              });
}
