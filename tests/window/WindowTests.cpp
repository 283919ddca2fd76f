// The editor in a real window on an X display (the tests run under Xvfb): it opens, resizes
// through its constrainer, shows the program menu inside itself, closes with the menu open, and
// refreshes nothing while its window is hidden.
#include "OpenWindow.h"
#include "support/GestureCounter.h"
#include "support/MessageLoop.h"
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

using namespace corvane::test;

TEST (EditorWindow, OpensOnTheDesktopAndResizesKeepingItsShape)
{
    OpenWindow window;
    auto& editor = *window.editor;
    ASSERT_NE (editor.getPeer(), nullptr);
    EXPECT_TRUE (editor.isShowing());
    EXPECT_EQ (editor.getWidth(), 1100);
    window.keepPicture ("window-1100.png");

    // What the corner resizer and hosts do: propose bounds, let the constrainer decide.
    auto* constrainer = editor.getConstrainer();
    struct Case
    {
        juce::Rectangle<int> proposed;
        int width;
    };
    const Case cases[] = { { { 0, 0, 1375, 700 }, 1375 },
                           { { 0, 0, 500, 300 }, 825 },
                           { { 0, 0, 3000, 2000 }, 1650 } };
    for (const auto& c : cases)
    {
        constrainer->setBoundsForComponent (&editor, c.proposed, false, false, true, true);
        dispatchPendingMessages();
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_NEAR (editor.getWidth() / static_cast<double> (editor.getHeight()), 1.71875, 0.005);
        EXPECT_EQ (static_cast<int> (window.processor.parameters.state.getProperty ("editorWidth")), c.width);
        EXPECT_EQ (editor.backgroundImage.getWidth(), 2 * editor.getWidth());
        EXPECT_EQ (editor.backgroundImage.getHeight(), 2 * editor.getHeight());
    }
}

TEST (EditorWindow, ProgramMenuOpensInsideTheEditorAndDismissingChangesNothing)
{
    OpenWindow window;
    auto& editor = *window.editor;
    setValue (window.processor, "program", 44.0f);
    editor.timerCallback();
    GestureCounter counter (parameter (window.processor, "program"));
    const auto childrenBefore = editor.getNumChildComponents();

    // A press on the digits opens the list, drawn as a child of the editor.
    editor.programDisplay.onClick();
    dispatchPendingMessages();
    ASSERT_EQ (editor.getNumChildComponents(), childrenBefore + 1);
    auto* menuWindow = editor.getChildComponent (editor.getNumChildComponents() - 1);
    EXPECT_TRUE (menuWindow->isVisible());
    EXPECT_GE (menuWindow->getWidth(), editor.programDisplay.getWidth());
    EXPECT_TRUE (editor.getLocalBounds().contains (menuWindow->getBounds()));
    EXPECT_EQ (&menuWindow->getLookAndFeel(), &editor.lookAndFeel);

    // Resting the pointer on the ticked "Bloom" section (the fourth row, each row a child of the
    // menu's window) opens it beside the menu, inside the editor too.
    ASSERT_GE (menuWindow->getNumChildComponents(), 4);
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (
        menuWindow->getChildComponent (3)->getScreenBounds().getCentre().toFloat());
    // The sub-menu opens after the pointer has rested a moment: longer on a loaded or
    // instrumented machine.
    for (int waited = 0; waited < 50 && editor.getNumChildComponents() < childrenBefore + 2; ++waited)
        dispatchMessagesFor (100);
    EXPECT_EQ (editor.getNumChildComponents(), childrenBefore + 2);
    window.keepPicture ("program-menu.png");

    juce::PopupMenu::dismissAllActiveMenus();
    dispatchPendingMessages();
    EXPECT_EQ (editor.getNumChildComponents(), childrenBefore);
    EXPECT_EQ (counter.begins + counter.ends + counter.changes, 0);
    EXPECT_FLOAT_EQ (value (window.processor, "program"), 44.0f);
}

TEST (EditorWindow, ClosingWithTheMenuOpenIgnoresItsLateAnswer)
{
    OpenWindow window;
    GestureCounter counter (parameter (window.processor, "program"));

    window.editor->showProgramMenu();
    dispatchPendingMessages();
    window.editor.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    dispatchPendingMessages();
    EXPECT_EQ (counter.begins + counter.ends + counter.changes, 0);
}

TEST (EditorWindow, AHiddenWindowRefreshesNothingUntilItShowsAgain)
{
    OpenWindow window;
    dispatchMessagesFor (100);

    // The refresh takes the reverb's running peak at every tick it runs.
    window.frame.setVisible (false);
    dispatchPendingMessages();
    window.processor.reverbPeak = 0.5f;
    dispatchMessagesFor (200);
    EXPECT_EQ (window.processor.reverbPeak.load(), 0.5f);

    // Hidden, the timer looks only now and then: the first tick after showing comes a little later.
    window.frame.setVisible (true);
    for (int waited = 0; waited < 5000 && window.processor.reverbPeak.load() != 0.0f; waited += 10)
        dispatchMessagesFor (10);
    EXPECT_EQ (window.processor.reverbPeak.load(), 0.0f);
}
