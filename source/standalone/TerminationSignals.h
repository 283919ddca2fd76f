#pragma once

#include <functional>

namespace corvane::standalone
{
/** Turns SIGTERM and SIGINT into a call on the message thread, for as long as it exists, so that
    the standalone application can quit as when its window is closed, saving the plug-in's state
    and the settings: a logout, a `kill` or Ctrl-C in the terminal it was started from would
    otherwise end it without saving (JUCE's own handling of SIGINT quits without the plug-in's
    state). Once it is destroyed, the signals end the application at once again, so that a second
    Ctrl-C during a slow quit still works.

    One at a time; created and destroyed on the message thread while the message loop exists. */
class TerminationSignals
{
public:
    explicit TerminationSignals (std::function<void()> onSignal);
    ~TerminationSignals();

    TerminationSignals (const TerminationSignals&) = delete;
    TerminationSignals& operator= (const TerminationSignals&) = delete;

private:
    std::function<void()> onSignal;
    int readEnd = -1;
    int writeEnd = -1;
};
} // namespace corvane::standalone
