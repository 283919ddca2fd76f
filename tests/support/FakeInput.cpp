/*
 * Turns test calls into XTest motion, button and key events, sent over a private X connection that
 * is opened in the constructor and closed in the destructor. The public calls build on one
 * another, and their events end in deliver(), which pushes them to the server and then runs the
 * message loop. It must therefore be used where that loop may be dispatched.
 */
#include "support/FakeInput.h"

#include "support/MessageLoop.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <stdexcept>

namespace corvane::test
{
namespace
{
::Display* connection (void* display)
{
    return static_cast<::Display*> (display);
}

KeySym symbolOf (FakeInput::Key key)
{
    using Key = FakeInput::Key;
    switch (key)
    {
        case Key::tab:
            return XK_Tab;
        case Key::up:
            return XK_Up;
        case Key::down:
            return XK_Down;
        case Key::left:
            return XK_Left;
        case Key::right:
            return XK_Right;
        case Key::pageUp:
            return XK_Page_Up;
        case Key::pageDown:
            return XK_Page_Down;
        case Key::home:
            return XK_Home;
        case Key::end:
            return XK_End;
        case Key::deleteKey:
            return XK_Delete;
        case Key::backspace:
            return XK_BackSpace;
        case Key::space:
            return XK_space;
        case Key::returnKey:
            return XK_Return;
        case Key::escape:
            return XK_Escape;
        case Key::z:
            return XK_z;
        case Key::y:
            return XK_y;
    }
    return NoSymbol;
}
} // namespace

FakeInput::FakeInput()
    : display (XOpenDisplay (nullptr))
{
    // Throwing here means the destructor never runs, so XCloseDisplay is not handed a null
    // connection.
    if (display == nullptr)
        throw std::runtime_error ("no X display for faked input");
}

FakeInput::~FakeInput()
{
    XCloseDisplay (connection (display));
}

void FakeInput::moveTo (juce::Point<int> screen)
{
    XTestFakeMotionEvent (connection (display), -1, screen.x, screen.y, CurrentTime);
    deliver();
}

void FakeInput::press (juce::Point<int> screen, unsigned int button)
{
    // The move is delivered on its own first, so the window sees the pointer arrive before the
    // button goes down.
    moveTo (screen);
    XTestFakeButtonEvent (connection (display), button, True, CurrentTime);
    deliver();
}

void FakeInput::release (unsigned int button)
{
    XTestFakeButtonEvent (connection (display), button, False, CurrentTime);
    deliver();
}

void FakeInput::click (juce::Point<int> screen, unsigned int button)
{
    press (screen, button);
    release (button);
}

void FakeInput::drag (juce::Point<int> from, juce::Point<int> to, int steps)
{
    press (from);
    // Multiplying before dividing keeps the integer steps even and ends exactly on the target:
    // over 10 pixels in 8 steps, step 1 gives 1, step 4 gives 5 and step 8 gives 10.
    for (int step = 1; step <= steps; ++step)
        moveTo (from + (to - from) * step / steps);
    release();
}

void FakeInput::wheelUp (juce::Point<int> screen)
{
    // X reports a wheel notch upwards as a press and release of button 4.
    click (screen, 4);
}

void FakeInput::key (Key key, bool shift, bool control)
{
    symbol (symbolOf (key), shift, control);
}

void FakeInput::type (const juce::String& text)
{
    for (auto character : text)
    {
        // Latin-1 key symbols are the characters' own codes.
        const auto keySymbol = static_cast<KeySym> (character);
        // Shift is needed when the key's unshifted symbol differs from the wanted one: the key for
        // 'A' gives 'a' unshifted, so Shift is held.
        const auto code = XKeysymToKeycode (connection (display), keySymbol);
        symbol (keySymbol, XkbKeycodeToKeysym (connection (display), code, 0, 0) != keySymbol, false);
    }
}

void FakeInput::symbol (unsigned long keySymbol, bool shift, bool control)
{
    auto* x = connection (display);
    const auto hold = [x] (KeySym held, bool down)
    { XTestFakeKeyEvent (x, XKeysymToKeycode (x, held), down ? True : False, CurrentTime); };
    // Modifiers go down before the key and come up after it, in reverse order, so none stays held
    // for the next call.
    if (control)
        hold (XK_Control_L, true);
    if (shift)
        hold (XK_Shift_L, true);
    hold (keySymbol, true);
    hold (keySymbol, false);
    if (shift)
        hold (XK_Shift_L, false);
    if (control)
        hold (XK_Control_L, false);
    deliver();
}

void FakeInput::deliver()
{
    // XSync flushes Xlib's buffer and waits for the server to process the requests; the loop then
    // gets 60 ms to dispatch the resulting events.
    XSync (connection (display), False);
    dispatchMessagesFor (60);
}
} // namespace corvane::test
