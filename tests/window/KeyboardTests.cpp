// The editor played from the keyboard, typed into and undone, in a real window on an X display
// with keys and clicks faked in the X server: the focus and its order, each key on a dial, the
// program display and a switch, typed values, and undo and redo of the editor's gestures.
#include "OpenWindow.h"
#include "editor/EditorLayout.h"
#include "support/FakeInput.h"
#include "support/GestureCounter.h"
#include "support/ProcessorHelpers.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

using namespace corvane::test;
using Key = FakeInput::Key;

namespace
{
juce::Point<int> centreOf (const juce::Component& component)
{
    return component.getScreenBounds().getCentre();
}

juce::Point<int> valueLineOf (const Dial& dial)
{
    return dial.localPointToGlobal (dial.valueArea().getCentre().toInt());
}

/** A pixel within the last bit or two of a colour: what anti-aliasing leaves of a line that
    covers its pixel. */
void expectNear (juce::Colour actual, juce::Colour expected, int width)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), 3) << width;
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 3) << width;
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 3) << width;
}

/** A window whose editor has the keyboard: the pointer rests on it, as on a desktop whose
    keyboard follows the pointer. */
struct KeyboardWindow : OpenWindow
{
    FakeInput input;

    KeyboardWindow() { input.moveTo (editor->getScreenBounds().getCentre()); }

    juce::Component* focused() const { return juce::Component::getCurrentlyFocusedComponent(); }
};
} // namespace

TEST (EditorKeyboard, AClickGivesAControlTheFocusAndTabVisitsThemInReadingOrder)
{
    KeyboardWindow window;
    auto& editor = *window.editor;
    window.input.click (centreOf (editor.mixDial.slider));
    ASSERT_EQ (window.focused(), &editor.mixDial);

    std::vector<juce::Component*> expected { &editor.programDisplay, &editor.bypassButton,
                                             &editor.reverseButton };
    for (auto* dial : editor.dials())
        expected.push_back (dial);

    // From mix (the fourteenth), on round to mix again.
    for (size_t step = 1; step <= expected.size(); ++step)
    {
        window.input.key (Key::tab);
        EXPECT_EQ (window.focused(), expected[(13 + step) % expected.size()]) << "after " << step << " tabs";
    }
    window.input.key (Key::tab, true);
    EXPECT_EQ (window.focused(), &editor.duckDial);

    // A click on the background takes the focus off the controls; Tab from there enters them at
    // the first, Shift+Tab at the last.
    for (const bool shift : { false, true })
    {
        window.input.click (editor.localPointToGlobal (juce::Point<int> (550, 20)));
        EXPECT_EQ (window.focused(), &editor);
        window.input.key (Key::tab, shift);
        EXPECT_EQ (window.focused(), shift ? expected.back() : expected.front());
    }
}

TEST (EditorKeyboard, KeysOnAFocusedDialStepItOneGestureEach)
{
    KeyboardWindow window;
    auto& editor = *window.editor;
    window.input.click (centreOf (editor.mixDial.slider));
    ASSERT_EQ (window.focused(), &editor.mixDial);
    ASSERT_FLOAT_EQ (value (window.processor, "mix"), 30.0f);
    GestureCounter counter (parameter (window.processor, "mix"));

    struct Case
    {
        Key key;
        bool shift;
        float mix;
    };
    const Case cases[] = {
        { Key::up, false, 31.0f },       { Key::right, false, 32.0f },     { Key::down, false, 31.0f },
        { Key::left, false, 30.0f },     { Key::up, true, 30.1f },         { Key::pageUp, false, 40.1f },
        { Key::pageDown, false, 30.1f }, { Key::down, true, 30.0f },       { Key::end, false, 100.0f },
        { Key::up, false, 100.0f },      { Key::home, false, 0.0f },       { Key::deleteKey, false, 30.0f },
        { Key::end, false, 100.0f },     { Key::backspace, false, 30.0f },
    };
    int gestures = 0;
    for (const auto& c : cases)
    {
        const auto before = value (window.processor, "mix");
        window.input.key (c.key, c.shift);
        EXPECT_NEAR (value (window.processor, "mix"), c.mix, 1.0e-4f) << static_cast<int> (c.key);
        gestures += before != c.mix ? 1 : 0;
        EXPECT_EQ (counter.begins, gestures);
        EXPECT_EQ (counter.ends, gestures);
    }

    // On a skewed range a fine step still moves by at least the parameter's own step (1 Hz).
    window.input.click (centreOf (editor.hicutDial.slider));
    window.input.key (Key::home);
    window.input.key (Key::up, true);
    EXPECT_FLOAT_EQ (value (window.processor, "hicut"), 1001.0f);

    // Keys the dial does not use go on to the host.
    EXPECT_FALSE (editor.hicutDial.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (editor.hicutDial.keyPressed (juce::KeyPress ('a')));
}

TEST (EditorKeyboard, ProgramDisplayStepsWithWrapAroundAndReturnOpensTheList)
{
    KeyboardWindow window;
    auto& editor = *window.editor;
    setValue (window.processor, "program", 0.0f);
    editor.programDisplay.grabKeyboardFocus();
    ASSERT_EQ (window.focused(), &editor.programDisplay);
    GestureCounter counter (parameter (window.processor, "program"));

    window.input.key (Key::left);
    EXPECT_FLOAT_EQ (value (window.processor, "program"), 57.0f);
    window.input.key (Key::right);
    window.input.key (Key::right);
    EXPECT_FLOAT_EQ (value (window.processor, "program"), 1.0f);
    EXPECT_EQ (counter.begins, 3);
    EXPECT_EQ (editor.programDisplay.programIndex, 1);

    const auto childrenBefore = editor.getNumChildComponents();
    window.input.key (Key::returnKey);
    EXPECT_EQ (editor.getNumChildComponents(), childrenBefore + 1);
    window.input.key (Key::escape);
    EXPECT_EQ (editor.getNumChildComponents(), childrenBefore);
    EXPECT_FLOAT_EQ (value (window.processor, "program"), 1.0f);
}

TEST (EditorKeyboard, SpaceAndReturnSwitchAFocusedButton)
{
    KeyboardWindow window;
    auto& editor = *window.editor;
    for (const char* id : { "reverse", "bypass" })
    {
        auto& button = juce::String (id) == "reverse" ? editor.reverseButton : editor.bypassButton;
        button.grabKeyboardFocus();
        GestureCounter counter (parameter (window.processor, id));
        window.input.key (Key::space);
        EXPECT_FLOAT_EQ (value (window.processor, id), 1.0f) << id;
        window.input.key (Key::returnKey);
        EXPECT_FLOAT_EQ (value (window.processor, id), 0.0f) << id;
        EXPECT_EQ (counter.begins, 2) << id;
    }
}

TEST (TypedValues, AClickOnTheValueLineOpensAFieldWhoseTextReachesTheParameter)
{
    KeyboardWindow window;
    auto& dial = window.editor->predelayDial;
    GestureCounter counter (parameter (window.processor, "predelay"));

    window.input.click (valueLineOf (dial));
    ASSERT_TRUE (dial.valueEntry.isVisible());
    EXPECT_EQ (window.focused(), &dial.valueEntry);
    EXPECT_EQ (dial.valueEntry.getText(), "0.0 ms");
    EXPECT_EQ (dial.valueEntry.getHighlightedRegion(), juce::Range<int> (0, 6));

    window.input.type ("23 ms");
    window.input.key (Key::returnKey);
    EXPECT_FLOAT_EQ (value (window.processor, "predelay"), 23.0f);
    EXPECT_FALSE (dial.valueEntry.isVisible());
    EXPECT_EQ (window.focused(), &dial);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
}

TEST (TypedValues, EachParameterReadsItsOwnWordsAndRefusesWhatItCannotRead)
{
    KeyboardWindow window;
    auto& editor = *window.editor;
    struct Case
    {
        Dial* dial;
        const char* id;
        const char* text;
        float expected; // NaN: refused, the value stays
    };
    const auto refused = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { &editor.predelayDial, "predelay", "23", 23.0f },
        { &editor.outputDial, "output", "-3.5", -3.5f },
        { &editor.outputDial, "output", "+40 dB", 12.0f }, // beyond the range: its end
        { &editor.hicutDial, "hicut", "6 kHz", 6000.0f },
        { &editor.hicutDial, "hicut", "off", 20000.0f },
        { &editor.locutDial, "locut", "120 Hz", 120.0f },
        { &editor.locutDial, "locut", "Off", 20.0f },
        { &editor.bloomDial, "bloom", "200 ms", 31.6f }, // 31.62, on the 0.1 grid   { &editor.mixDial, "mix",
                                                         // ".5", 0.5f },
        { &editor.mixDial, "mix", "loud", refused },
        { &editor.mixDial, "mix", "", refused },
        { &editor.mixDial, "mix", "off", refused }, // mix has no "Off"
        { &editor.mixDial, "mix", "% 20", refused },
        { &editor.mixDial, "mix", "1e40", refused },
    };
    for (const auto& c : cases)
    {
        auto& p = parameter (window.processor, c.id);
        p.setValueNotifyingHost (p.convertTo0to1 (juce::String (c.id) == "output" ? 0.0f : 50.0f));
        const auto before = value (window.processor, c.id);
        GestureCounter counter (p);

        window.input.click (valueLineOf (*c.dial));
        ASSERT_TRUE (c.dial->valueEntry.isVisible()) << c.text;
        c.dial->valueEntry.setText (c.text);
        window.input.key (Key::returnKey);

        const bool isRefused = std::isnan (c.expected);
        EXPECT_NEAR (value (window.processor, c.id), isRefused ? before : c.expected, 1.0e-3f) << c.text;
        EXPECT_EQ (counter.begins, isRefused ? 0 : 1) << c.text;
        // A refusal says so in ember and leaves the field open to be typed again.
        EXPECT_EQ (c.dial->valueEntry.isVisible(), isRefused) << c.text;
        EXPECT_EQ (c.dial->valueEntry.isShowingRefusal(), isRefused) << c.text;
        if (isRefused)
        {
            EXPECT_EQ (c.dial->valueEntry.findColour (juce::TextEditor::textColourId), corvane::ui::ember400);
            window.input.key (Key::escape);
            EXPECT_FALSE (c.dial->valueEntry.isVisible()) << c.text;
        }
    }

    // Escape and a click elsewhere leave the value as it was.
    auto& mix = editor.mixDial;
    for (const bool byClick : { false, true })
    {
        window.input.click (valueLineOf (mix));
        mix.valueEntry.setText ("75");
        if (byClick)
            window.input.click (editor.localPointToGlobal (juce::Point<int> (550, 20)));
        else
            window.input.key (Key::escape);
        EXPECT_FALSE (mix.valueEntry.isVisible());
        EXPECT_FLOAT_EQ (value (window.processor, "mix"), 50.0f);
    }
}

TEST (EditorUndo, CtrlZUndoesEachGestureOfTheEditorAndRedoRestoresIt)
{
    KeyboardWindow window;
    auto& editor = *window.editor;
    auto& input = window.input;
    setValue (window.processor, "program", 10.0f);
    editor.timerCallback();

    // Five gestures of five kinds, each with the value it leaves.
    input.drag (centreOf (editor.mixDial.slider),
                centreOf (editor.mixDial.slider) + juce::Point<int> (0, -40));
    const auto mixAfterDrag = value (window.processor, "mix");
    ASSERT_GT (mixAfterDrag, 31.0f);
    input.wheelUp (centreOf (editor.sizeDial.slider));
    const auto sizeAfterWheel = value (window.processor, "size");
    ASSERT_GT (sizeAfterWheel, 100.0f);
    input.click (valueLineOf (editor.predelayDial));
    input.type ("23");
    input.key (Key::returnKey);
    editor.programDisplay.grabKeyboardFocus();
    input.key (Key::right);
    input.click (centreOf (editor.reverseButton));
    ASSERT_FLOAT_EQ (value (window.processor, "reverse"), 1.0f);

    // The host's automation is no step of the editor's.
    setValue (window.processor, "width", 150.0f);

    struct Expected
    {
        float mix, size, predelay, program, reverse;
    };
    const Expected states[] = {
        { 30.0f, 100.0f, 0.0f, 10.0f, 0.0f },                 // as the window opened
        { mixAfterDrag, 100.0f, 0.0f, 10.0f, 0.0f },          // the drag
        { mixAfterDrag, sizeAfterWheel, 0.0f, 10.0f, 0.0f },  // the wheel notch
        { mixAfterDrag, sizeAfterWheel, 23.0f, 10.0f, 0.0f }, // the typed value
        { mixAfterDrag, sizeAfterWheel, 23.0f, 11.0f, 0.0f }, // the program step
        { mixAfterDrag, sizeAfterWheel, 23.0f, 11.0f, 1.0f }, // the switch
    };
    const auto expectState = [&] (const Expected& e, const char* when)
    {
        EXPECT_FLOAT_EQ (value (window.processor, "mix"), e.mix) << when;
        EXPECT_FLOAT_EQ (value (window.processor, "size"), e.size) << when;
        EXPECT_FLOAT_EQ (value (window.processor, "predelay"), e.predelay) << when;
        EXPECT_FLOAT_EQ (value (window.processor, "program"), e.program) << when;
        EXPECT_FLOAT_EQ (value (window.processor, "reverse"), e.reverse) << when;
        EXPECT_FLOAT_EQ (value (window.processor, "width"), 150.0f) << when;
    };

    // The focus back on the background, where no control takes the keys.
    input.click (editor.localPointToGlobal (juce::Point<int> (550, 20)));
    GestureCounter hostSees (parameter (window.processor, "reverse"));
    for (int step = 4; step >= 0; --step)
    {
        input.key (Key::z, false, true);
        expectState (states[step], "undo");
    }
    EXPECT_EQ (hostSees.begins, 1); // undo tells the host as a gesture of its own
    EXPECT_EQ (editor.programDisplay.programIndex, 10);
    input.key (Key::z, false, true); // nothing left to undo
    expectState (states[0], "one undo too many");

    for (int step = 1; step <= 5; ++step)
    {
        input.key (step % 2 == 0 ? Key::y : Key::z, step % 2 != 0, true);
        expectState (states[step], "redo");
    }
}

TEST (EditorUndo, ARestoredSongClearsTheHistory)
{
    KeyboardWindow window;
    auto& editor = *window.editor;
    juce::MemoryBlock song;
    window.processor.getStateInformation (song);

    window.input.click (centreOf (editor.mixDial.slider));
    window.input.key (Key::up);
    ASSERT_TRUE (window.processor.editHistory.canUndo());
    window.processor.setStateInformation (song.getData(), static_cast<int> (song.getSize()));
    setValue (window.processor, "mix", 60.0f);

    window.input.key (Key::z, false, true);
    EXPECT_FLOAT_EQ (value (window.processor, "mix"), 60.0f);
    EXPECT_FALSE (window.processor.editHistory.canUndo());
}

TEST (EditorKeyboard, FocusRingAndValueFieldAreDrawnInThePaletteAtEverySize)
{
    KeyboardWindow window;
    auto& editor = *window.editor;
    for (const int width : { 825, 1100, 1650 })
    {
        editor.setSize (width, corvane::layout::heightForWidth (width));
        dispatchPendingMessages();
        auto& dial = editor.mixDial;
        dial.grabKeyboardFocus();
        auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        window.keepPicture ("focused-dial-" + juce::String (width) + ".png");

        // One pixel of ember at the dial's edge, half way down; the panel just inside it.
        const auto edge = dial.getBounds().getPosition() + juce::Point<int> (0, dial.getHeight() / 2);
        EXPECT_EQ (image.getPixelAt (edge.x, edge.y), corvane::ui::ember500) << width;
        EXPECT_NE (image.getPixelAt (edge.x + 1, edge.y), corvane::ui::ember500) << width;
        expectNear (image.getPixelAt (edge.x + dial.getWidth() - 1, edge.y), corvane::ui::ember500, width);

        // The program display's edge and the switches' rings take the same ember (on their straight
        // top edges).
        for (juce::Component* control : { static_cast<juce::Component*> (&editor.programDisplay),
                                          static_cast<juce::Component*> (&editor.reverseButton),
                                          static_cast<juce::Component*> (&editor.bypassButton) })
        {
            control->grabKeyboardFocus();
            const auto controlImage = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
            const auto topMiddle =
                control->getBounds().getPosition() + juce::Point<int> (control->getWidth() / 2, 0);
            expectNear (controlImage.getPixelAt (topMiddle.x, topMiddle.y), corvane::ui::ember500, width);
        }
        window.keepPicture ("focused-bypass-" + juce::String (width) + ".png");
        dial.grabKeyboardFocus();

        dial.showValueEntry();
        image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        window.keepPicture ("value-field-" + juce::String (width) + ".png");
        const auto field = dial.valueEntry.getBounds() + dial.getPosition();
        EXPECT_EQ (image.getPixelAt (field.getX(), field.getCentreY()), corvane::ui::ember500) << width;
        EXPECT_EQ (image.getPixelAt (field.getX() + 2, field.getY() + 2), corvane::ui::night1000) << width;
        dial.valueEntry.setVisible (false);
    }
}
