#pragma once

#include <juce_graphics/juce_graphics.h>

namespace corvane::test
{
/** A user's keyboard and mouse, faked in the X server (XTest) on a connection of its own: the
    windows under test receive what a real keyboard and mouse would send them. Each call returns
    once the application has handled what it sent (the message loop runs meanwhile). */
class FakeInput
{
public:
    enum class Key
    {
        tab,
        up,
        down,
        left,
        right,
        pageUp,
        pageDown,
        home,
        end,
        deleteKey,
        backspace,
        space,
        returnKey,
        escape,
        z,
        y,
    };

    FakeInput();
    ~FakeInput();
    FakeInput (const FakeInput&) = delete;
    FakeInput& operator= (const FakeInput&) = delete;

    void moveTo (juce::Point<int> screen);
    void press (juce::Point<int> screen, unsigned int button = 1);
    void release (unsigned int button = 1);
    void click (juce::Point<int> screen, unsigned int button = 1);
    /** A press, a move in steps and a release: one drag. */
    void drag (juce::Point<int> from, juce::Point<int> to, int steps = 8);
    /** One notch of the wheel, turned up. */
    void wheelUp (juce::Point<int> screen);
    /** A key, with Shift and Control held around it when asked. */
    void key (Key key, bool shift = false, bool control = false);
    /** Printable ASCII text, key by key, shifted where the keyboard map asks for it. */
    void type (const juce::String& text);

private:
    void symbol (unsigned long keySymbol, bool shift, bool control);
    void deliver();

    void* display;
};
} // namespace corvane::test
