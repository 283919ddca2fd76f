#pragma once

#include <algorithm>

namespace corvane
{
/** The clock of a stage that recomputes something every 32 samples: each sample's tick reloads a
    countdown that has reached 1 (the moment of the update) or counts it down. Returns whether
    this tick is the moment of an update. */
inline bool tickUpdateClock (int& countdown)
{
    const bool update = countdown <= 1;
    countdown = update ? 32 : countdown - 1;
    return update;
}

/** Moves the countdown on by `count` ticks at once, for a chunk whose updates would all give the
    same values. */
inline void advanceUpdateClock (int& countdown, int count)
{
    while (count > 0)
    {
        if (countdown <= 1)
        {
            countdown = 32;
            --count;
        }
        else
        {
            const int steps = std::min (count, countdown - 1);
            countdown -= steps;
            count -= steps;
        }
    }
}
} // namespace corvane
