#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace corvane::test
{
/** Waits for another thread to make `condition` true, looking every 10 ms; false when it still is
    not after `milliseconds` (long enough for a sanitizer build on a busy machine). */
inline bool waitFor (const std::function<bool()>& condition, int milliseconds = 10000)
{
    for (int waited = 0; waited < milliseconds; waited += 10)
    {
        if (condition())
            return true;
        juce::Thread::sleep (10);
    }
    return condition();
}
} // namespace corvane::test
