#include "editor/PluginEditor.h"

#include "editor/EditorArtwork.h"
#include "editor/EditorLayout.h"
#include "editor/HorizonRefresh.h"
#include "editor/ProgramMenu.h"
#include "engine/ProgramTable.h"
#include "processor/ParameterIds.h"
#include "processor/ProgramLabels.h"
#include "ui/Palette.h"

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

    refreshProgram();
    timerCallback();
    startTimer (33);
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
    if (current == lastProgram)
        return;
    lastProgram = current;

    if (programDisplay.programIndex != current)
    {
        programDisplay.programIndex = current;
        programDisplay.repaint();
    }

    // The horizon repaints on the next tick.
    const auto& program = corvane::kPrograms[static_cast<size_t> (current)];
    auto caption = corvane::categoryWord (program.category).toUpperCase();
    if (*program.decayLabel != '\0')
        caption << " " << juce::String::charToString (0x00b7) << " " << program.decayLabel;
    horizon.caption = caption;
    horizon.programName = program.name;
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
    auto menu = corvane::createProgramMenu (currentProgramIndex());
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
    setProgram (juce::jmin (result - 1, corvane::kProgramCount - 1));
    refreshProgram();
}
