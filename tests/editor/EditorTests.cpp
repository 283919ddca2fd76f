// The editor shell and program selection: opening size and the stored width, layout at every
// scale, stepping, the sectioned menu, and one host gesture per change.
#include "editor/PluginEditor.h"
#include "editor/ProgramMenu.h"
#include "engine/ProgramTable.h"
#include "support/GestureCounter.h"
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

using namespace corvane::test;

namespace
{

// Returned by value, so the bytes stay usable after the processor they came from is gone; the
// resize test below relies on that.
juce::MemoryBlock stateOf (TarnikCorvaneAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Reads the display's own index, not the parameter, so a display that was not refreshed shows up
// even when the parameter is right.
int shownProgram (TarnikCorvaneAudioProcessorEditor& editor)
{
    return editor.programDisplay.programIndex;
}
} // namespace

TEST (Editor, OpensAtTheStoredWidthWithinItsLimits)
{
    struct Case
    {
        // nullopt leaves the property unset, as in a new processor; a var lets a case store text
        // as well as a number.
        std::optional<juce::var> stored;
        int width, height;
    };
    // Heights follow from width / 1.71875: 1300 gives 756.4, so 756, and 1200 gives 698.2, so 698.
    // A stored 700 is raised to 825, 2000 is held to 1650, and the text "1200" counts as the
    // number.
    const Case cases[] = {
        { std::nullopt, 1100, 640 }, { 1300, 1300, 756 }, { 700, 825, 480 },
        { 2000, 1650, 960 },         { 1375, 1375, 800 }, { "1200", 1200, 698 },
    };
    for (const auto& c : cases)
    {
        TarnikCorvaneAudioProcessor processor;
        // The width has to be in the state before the editor is built, because the size is checked
        // straight after construction with no resize in between.
        if (c.stored.has_value())
            processor.parameters.state.setProperty ("editorWidth", *c.stored, nullptr);
        TarnikCorvaneAudioProcessorEditor editor (processor);
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.height);
        EXPECT_FLOAT_EQ (editor.uiScale, static_cast<float> (c.width) / 1100.0f);
        // The limited width goes back into the state: after opening with 700 stored, the property
        // reads 825.
        EXPECT_EQ (static_cast<int> (processor.parameters.state.getProperty ("editorWidth")), c.width);
    }

    TarnikCorvaneAudioProcessor processor;
    TarnikCorvaneAudioProcessorEditor editor (processor);
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // 1100 / 640 is exactly 55/32, which a double holds without rounding. 825 × 480 and 1650 × 960
    // have the same ratio, so the size limits can be reached without breaking the fixed aspect.
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1.71875);
    EXPECT_EQ (constrainer->getMinimumWidth(), 825);
    EXPECT_EQ (constrainer->getMinimumHeight(), 480);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1650);
    EXPECT_EQ (constrainer->getMaximumHeight(), 960);
    EXPECT_TRUE (editor.isResizable());
}

TEST (Editor, ResizedWidthTravelsWithTheSavedState)
{
    // Declared outside the block so that only the saved bytes pass from the first processor and
    // editor, both destroyed by then, to the second pair.
    juce::MemoryBlock saved;
    {
        TarnikCorvaneAudioProcessor processor;
        TarnikCorvaneAudioProcessorEditor editor (processor);
        // 1.25 times the default size, so a width lost on the way would show up as 1100 further
        // down.
        editor.setSize (1375, 800);
        EXPECT_EQ (static_cast<int> (processor.parameters.state.getProperty ("editorWidth")), 1375);
        saved = stateOf (processor);
    }

    TarnikCorvaneAudioProcessor restored;
    // Restoring comes before the second editor is built, so this checks the opening size, not a
    // resize of an open editor.
    restored.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    TarnikCorvaneAudioProcessorEditor editor (restored);
    EXPECT_EQ (editor.getWidth(), 1375);
    EXPECT_EQ (editor.getHeight(), 800);
}

TEST (Editor, StateWithoutAWidthRestoresItsParametersAndOpensAtTheDefaultSize)
{
    TarnikCorvaneAudioProcessor processor;
    {
        // Leaves a width of 1500 in the processor's state. The restore below has to clear it: were
        // the old property kept, the last editor would open at 1500 instead of 1100.
        TarnikCorvaneAudioProcessorEditor editor (processor);
        editor.setSize (1500, 873);
    }

    // A block as every state saved before the editor remembered its size.
    juce::XmlElement root ("CORVANE");
    const std::pair<const char*, double> values[] = {
        { "program", 44 }, { "mix", 62.5 }, { "size", 140 }, { "hicut", 5000 }, { "reverse", 1 }
    };
    for (const auto& [id, value] : values)
    {
        // PARAM children with an id and a value are the layout AudioProcessorValueTreeState uses
        // for its parameters. The root gets no editorWidth attribute.
        auto* child = root.createNewChildElement ("PARAM");
        child->setAttribute ("id", id);
        child->setAttribute ("value", value);
    }
    juce::MemoryBlock block;
    // Wraps the XML in JUCE's binary framing, which getXmlFromBinary expects; plain XML text would
    // not be recognised.
    juce::AudioProcessor::copyXmlToBinary (root, block);
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    // The binding is called expected because one named value, as in the loop above, would hide the
    // value() helper called here.
    for (const auto& [id, expected] : values)
        EXPECT_FLOAT_EQ (value (processor, id), static_cast<float> (expected)) << id;

    TarnikCorvaneAudioProcessorEditor editor (processor);
    EXPECT_EQ (editor.getWidth(), 1100);
    EXPECT_EQ (editor.getHeight(), 640);
    // No timer tick has run since construction, so the editor must take the program and the
    // switch's state from the processor as it opens.
    EXPECT_EQ (shownProgram (editor), 44);
    EXPECT_TRUE (editor.reverseButton.getToggleState());
}

TEST (Editor, LayoutScalesEachDesignNumberOnItsOwn)
{
    TarnikCorvaneAudioProcessor processor;
    TarnikCorvaneAudioProcessorEditor editor (processor);

    editor.setSize (825, 480);
    EXPECT_FLOAT_EQ (editor.uiScale, 0.75f);
    EXPECT_EQ (editor.programDisplay.getBounds(), juce::Rectangle<int> (18, 60, 147, 234));
    EXPECT_EQ (editor.mixDial.getBounds(), juce::Rectangle<int> (657, 335, 78, 105));
    // Exact halves go to the even neighbour, as juce::roundToInt does. Position and width are
    // rounded separately: this dial ends at 28 + 59 = 87 while the next starts at 88, so
    // neighbours may be a pixel apart.
    EXPECT_EQ (editor.predelayDial.getBounds(),
               juce::Rectangle<int> (28, 335, 59, 105)); // 28.5 → 28, 59.25 → 59
    EXPECT_EQ (editor.sizeDial.getBounds(), juce::Rectangle<int> (88, 335, 59, 105)); // 87.75 → 88
    EXPECT_EQ (editor.reverseButton.getBounds(),
               juce::Rectangle<int> (200, 312, 64, 16)); // 199.5 → 200, 64.5 → 64
    EXPECT_EQ (editor.bypassButton.getBounds(), juce::Rectangle<int> (747, 20, 60, 18));
    EXPECT_FLOAT_EQ (editor.programDisplay.uiScale, 0.75f);
    EXPECT_FLOAT_EQ (editor.mixDial.uiScale, 0.75f);

    // Growing back must give the design numbers again. Bounds scaled from the previous rounded
    // ones would drift: the reverse button's 64 / 0.75 is 85.3, not 86.
    editor.setSize (1100, 640);
    EXPECT_EQ (editor.programDisplay.getBounds(), juce::Rectangle<int> (24, 80, 196, 312));
    EXPECT_EQ (editor.outputDial.getBounds(), juce::Rectangle<int> (980, 447, 79, 140));
    EXPECT_EQ (editor.reverseButton.getBounds(), juce::Rectangle<int> (266, 416, 86, 22));
    EXPECT_EQ (editor.bypassButton.getBounds(), juce::Rectangle<int> (996, 27, 80, 24));

    // At 1000 wide most fractions lie past a half, where rounding and truncating part.
    editor.setSize (1000, 582);
    EXPECT_EQ (editor.programDisplay.getBounds(),
               juce::Rectangle<int> (22, 73, 178, 284)); // 21.82, 72.73, 178.18, 283.64
    EXPECT_EQ (editor.mixDial.getBounds(),
               juce::Rectangle<int> (796, 406, 95, 127)); // 796.36, 406.36, 94.55, 127.27

    editor.setSize (1650, 960);
    // The top is 447 × 1.5 = 670.5, a tie that goes to the even 670.
    EXPECT_EQ (editor.mixDial.getBounds(), juce::Rectangle<int> (1314, 670, 156, 210));
    EXPECT_EQ (editor.predelayDial.getBounds(), juce::Rectangle<int> (57, 670, 118, 210)); // 118.5 → 118
    EXPECT_FLOAT_EQ (editor.outputDial.uiScale, 1.5f);

    // The artwork is rendered at twice the window's size.
    EXPECT_EQ (editor.backgroundImage.getWidth(), 3300);
    EXPECT_EQ (editor.backgroundImage.getHeight(), 1920);
}

TEST (Editor, DialsCarryTheirParametersAndOnlyCentredOnesMarkAnOrigin)
{
    TarnikCorvaneAudioProcessor processor;
    TarnikCorvaneAudioProcessorEditor editor (processor);

    // Entry i belongs to dials()[i]. The loop below runs over the dials' count, so this list needs
    // an entry for each dial, in the same order.
    const char* const ids[] = { "predelay", "size", "bloom", "decay", "locut", "hicut",
                                "width",    "grit", "drift", "duck",  "mix",   "output" };
    const juce::StringArray withOrigin { "size", "decay", "hicut", "width", "output" };
    const auto dials = editor.dials();
    for (size_t i = 0; i < dials.size(); ++i)
    {
        // An assertion, since the next line dereferences the pointer.
        ASSERT_NE (dials[i]->parameter, nullptr);
        EXPECT_EQ (dials[i]->parameter->getParameterID(), ids[i]);
        // Looks only at whether the property is present, and in both directions: a missing origin
        // fails, and so does one on a dial outside the list.
        EXPECT_EQ (dials[i]->slider.getProperties().contains ("origin"), withOrigin.contains (ids[i]))
            << ids[i];
        EXPECT_FALSE (dials[i]->slider.getTooltip().isEmpty()) << ids[i];
    }
    EXPECT_EQ (editor.reverseButton.getTooltip(), "Plays the response backwards");
    EXPECT_TRUE (editor.bypassButton.getTooltip().isEmpty());

    // The switches are bound both ways.
    editor.bypassButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (value (processor, "bypass"), 1.0f);
    setValue (processor, "reverse", 1.0f);
    EXPECT_TRUE (editor.reverseButton.getToggleState());
}

TEST (ProgramSelection, StepsWrapAtBothEndsAsOneGestureEach)
{
    TarnikCorvaneAudioProcessor processor;
    TarnikCorvaneAudioProcessorEditor editor (processor);
    GestureCounter gestures (parameter (processor, "program"));

    struct Case
    {
        int from, delta, to;
    };
    // Indices run from 0 to 57. The first two cases wrap; 56 to 57 shows that the last program is
    // reached before wrapping.
    const Case cases[] = { { 57, +1, 0 }, { 0, -1, 57 }, { 20, +1, 21 }, { 20, -1, 19 }, { 56, +1, 57 } };
    for (const auto& c : cases)
    {
        setValue (processor, "program", static_cast<float> (c.from));
        // Taken after setValue, so whatever the setup adds to the counters is not charged to the
        // step.
        const auto beginsBefore = gestures.begins, endsBefore = gestures.ends;
        editor.programDisplay.onStep (c.delta);
        EXPECT_FLOAT_EQ (value (processor, "program"), static_cast<float> (c.to)) << c.from << " " << c.delta;
        EXPECT_EQ (gestures.begins - beginsBefore, 1);
        EXPECT_EQ (gestures.ends - endsBefore, 1);
        // Checked without a timer tick: a step made in the editor shows at once, unlike a host
        // change.
        EXPECT_EQ (shownProgram (editor), c.to);
    }
}

TEST (ProgramSelection, MenuHasOneSubMenuPerCategoryWithTheCurrentProgramTicked)
{
    const auto menu = corvane::createProgramMenu (44, false); // program 45, Bloom I 8 s

    struct Section
    {
        const char* title;
        std::vector<int> numbers;
    };
    // Sections hold program numbers, not indices. 45 sits under Bloom, out of the run from 40 to
    // 48, and there is no 95. The lists add up to 29 + 10 + 8 + 2 + 9 = 58, one for each index
    // from 0 to 57.
    std::vector<Section> expected { { "Reverbs", {} },
                                    { "Gates", {} },
                                    { "Reverse", { 40, 41, 42, 43, 44, 46, 47, 48 } },
                                    { "Bloom", { 45, 49 } },
                                    { "Effects", { 90, 91, 92, 93, 94, 96, 97, 98, 99 } } };
    for (int n = 1; n <= 29; ++n)
        expected[0].numbers.push_back (n);
    for (int n = 30; n <= 39; ++n)
        expected[1].numbers.push_back (n);

    size_t section = 0;
    for (juce::PopupMenu::MenuItemIterator top (menu); top.next();)
    {
        const auto& item = top.getItem();
        if (item.isSeparator)
            break; // the menu's own items follow; see MenuEndsWithTheUsersOwnResponse
        // Stops the test before expected is indexed past its end if the menu has a section too
        // many.
        ASSERT_LT (section, expected.size());
        EXPECT_EQ (item.text, expected[section].title);
        ASSERT_NE (item.subMenu, nullptr);
        EXPECT_TRUE (item.isEnabled);
        // Section 3 is Bloom, which holds the current program, so the tick also marks the way to
        // it at the top level.
        EXPECT_EQ (item.isTicked, section == 3) << item.text;

        // Lives outside the loop so that its final value can be compared with the expected count;
        // otherwise a submenu that ends early would pass.
        size_t position = 0;
        for (juce::PopupMenu::MenuItemIterator inner (*item.subMenu); inner.next(); ++position)
        {
            const auto& program = inner.getItem();
            ASSERT_LT (position, expected[section].numbers.size()) << item.text;
            // Item IDs are index + 1, because PopupMenu keeps 0 for a menu dismissed without a
            // choice.
            const auto index = program.itemID - 1;
            EXPECT_EQ (corvane::kPrograms[static_cast<size_t> (index)].number,
                       expected[section].numbers[position]);
            EXPECT_EQ (program.text, TarnikCorvaneAudioProcessor::programLabel (index));
            EXPECT_EQ (program.isTicked, index == 44) << program.text;
            EXPECT_TRUE (program.isEnabled);
        }
        EXPECT_EQ (position, expected[section].numbers.size()) << item.text;
        ++section;
    }
    EXPECT_EQ (section, expected.size());
    EXPECT_EQ (TarnikCorvaneAudioProcessor::programLabel (44), "45 Bloom I 8 s");
}

TEST (ProgramSelection, MenuChoicesAreOneGestureAndDismissalChangesNothing)
{
    TarnikCorvaneAudioProcessor processor;
    TarnikCorvaneAudioProcessorEditor editor (processor);
    setValue (processor, "program", 20.0f);
    // Attached after the program is set to 20, so the counters start from zero for the choices
    // below.
    GestureCounter gestures (parameter (processor, "program"));

    // 0 is the result of a dismissed menu: no gesture, no change notification and the same
    // program.
    editor.programMenuChosen (0);
    EXPECT_EQ (gestures.begins + gestures.ends + gestures.changes, 0);
    EXPECT_FLOAT_EQ (value (processor, "program"), 20.0f);

    // Item 45 is index 44, which is program number 45.
    editor.programMenuChosen (45);
    EXPECT_FLOAT_EQ (value (processor, "program"), 44.0f);
    EXPECT_EQ (shownProgram (editor), 44);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);

    editor.programMenuChosen (1000); // beyond the table: the last program
    EXPECT_FLOAT_EQ (value (processor, "program"), 57.0f);
}

TEST (ProgramSelection, ChangesFromTheHostReachTheDisplayOnTheNextTick)
{
    TarnikCorvaneAudioProcessor processor;
    TarnikCorvaneAudioProcessorEditor editor (processor);
    // With the timer stopped, the explicit timerCallback calls below are the only ticks, so each
    // refresh can be tied to one change.
    editor.stopTimer();

    // Both ends of the table and two programs between them, in jumps larger than a single step.
    for (const auto index : { 44, 0, 57, 29 })
    {
        setValue (processor, "program", static_cast<float> (index));
        editor.timerCallback();
        EXPECT_EQ (shownProgram (editor), index);
    }

    // A restored state is a host change too.
    juce::XmlElement root ("CORVANE");
    auto* child = root.createNewChildElement ("PARAM");
    child->setAttribute ("id", "program");
    child->setAttribute ("value", 5);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    editor.timerCallback();
    EXPECT_EQ (shownProgram (editor), 5);
}
