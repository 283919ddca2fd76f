/*
 * Draws a one-line progress bar on standard error and rewrites it in place. The constructor
 * decides once whether anything is shown, update() drops redraws that come too soon, and finish()
 * ends the line and switches the bar off.
 */
#include "Progress.h"

#include <cstdio>
#include <unistd.h>

namespace corvane::cli
{
// A total of zero or less keeps the bar off, so update() and draw() never divide by it.
Progress::Progress (bool wanted, juce::int64 totalSamples, double sampleRate)
    : enabled (wanted && standardErrorIsTerminal() && totalSamples > 0)
    , total (totalSamples)
    , rate (sampleRate)
{
}

Progress::~Progress()
{
    finish();
}

bool Progress::standardErrorIsTerminal()
{
    return isatty (STDERR_FILENO) != 0;
}

void Progress::update (juce::int64 samplesDone)
{
    if (!enabled)
        return;

    // Redrawn when the figure moves, at most ten times a second, and always at the end.
    const auto permille = static_cast<int> (samplesDone * 1000 / total);
    // The counter and the difference below are unsigned, so the interval stays right when the
    // counter wraps.
    const auto now = juce::Time::getMillisecondCounter();
    if (samplesDone < total && (permille == lastPermille || now - lastDrawn < 100))
        return;

    lastPermille = permille;
    lastDrawn = now;
    draw (samplesDone);
}

void Progress::draw (juce::int64 samplesDone)
{
    constexpr int width = 40;
    const auto filled = static_cast<int> (samplesDone * width / total);
    const auto bar =
        juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled);
    const auto line = juce::String::formatted ("\rrendering [%s] %3d %%  %.1f of %.1f s", bar.toRawUTF8(),
                                               static_cast<int> (samplesDone * 100 / total),
                                               static_cast<double> (samplesDone) / rate,
                                               static_cast<double> (total) / rate);
    std::fputs (line.toRawUTF8(), stderr);
    std::fflush (stderr);
    drawn = true;
}

void Progress::finish()
{
    if (drawn)
        std::fputs ("\n", stderr);
    // Cleared so that the destructor's call after an explicit finish() adds no second line break.
    drawn = false;
    enabled = false;
}
} // namespace corvane::cli
