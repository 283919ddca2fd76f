// Runs tests that open windows on a virtual display (xvfb-run), with JUCE initialised and with an
// X error handler that reports and carries on, as hosts and JUCE's own standalone applications
// have. Without one, Xlib ends the process on the first error, and a bare virtual display (no window
// manager) lacks atoms such as WM_STATE that JUCE asks about.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

void installTolerantXErrorHandler();

int main (int argc, char** argv)
{
    installTolerantXErrorHandler();
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
