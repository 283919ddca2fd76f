#pragma once

#include <juce_core/juce_core.h>

namespace corvane::cli
{
/** A one-line progress bar on standard error, redrawn in place. Shown only when standard error
    is a terminal: in a log or a pipe the carriage returns would be noise. */
class Progress
{
public:
    Progress (bool wanted, juce::int64 totalSamples, double sampleRate);
    ~Progress();

    void update (juce::int64 samplesDone);

    /** Completes the line (also done on destruction, so an error message starts on a fresh line). */
    void finish();

    static bool standardErrorIsTerminal();

private:
    void draw (juce::int64 samplesDone);

    bool enabled;
    juce::int64 total;
    double rate;
    int lastPermille = -1;
    juce::uint32 lastDrawn = 0;
    bool drawn = false;
};
} // namespace corvane::cli
