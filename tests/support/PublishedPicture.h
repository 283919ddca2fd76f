#pragma once

// Watching what the response builder publishes, from a test's thread.

#include "processor/PluginProcessor.h"

namespace corvane::test
{
/** Waits until the picture counter passes `count`; false after a generous time-out (a sanitizer
    build takes many times longer over a build). */
inline bool waitForPicture (TarnikCorvaneAudioProcessor& processor, int count)
{
    for (int waited = 0; waited < 3000; ++waited)
    {
        if (processor.pictureCounter.load() > count)
            return true;
        juce::Thread::sleep (10);
    }
    return false;
}

/** A copy of the latest published picture, taken under its lock. */
inline corvane::ResponsePicture publishedPicture (TarnikCorvaneAudioProcessor& processor)
{
    const juce::ScopedLock lock (processor.pictureLock);
    return processor.picture;
}
} // namespace corvane::test
