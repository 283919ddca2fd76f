// The processor's response builder thread and the prepare sequence: builds impulse sets off the
// audio thread, hands them to the convolver and publishes their picture and tail length.

#include "processor/PluginProcessor.h"

void TarnikCorvaneAudioProcessor::run()
{
    while (!threadShouldExit())
    {
        wait (20);

        int pauseMs = 0;
        {
            const juce::ScopedLock lock (builderLock);
            convolver.collectRetired();
            if (!prepared)
                continue;

            const auto params = currentShapeParams();
            if (params == lastParams)
                continue;

            auto result = impulseBuilder.build (params, layout);
            // Recorded even when nothing was built, so a program that cannot load is not retried
            // every 20 ms.
            lastParams = params;
            if (result.set == nullptr)
                continue;

            // A set offered earlier and never taken is displaced and deleted here, unheard.
            convolver.offer (std::move (result.set));
            publish (result.picture);

            // Give long responses a breather: 12 ms per second, at most 140 ms.
            pauseMs = static_cast<int> (result.picture.lengthSeconds * 12.0f);
        }

        if (pauseMs > 0)
            wait (std::min (pauseMs, 140));
    }
}

void TarnikCorvaneAudioProcessor::runPrepareSequence (double sampleRate)
{
    const juce::ScopedLock lock (builderLock);

    currentSampleRate.store (sampleRate);
    const int generation = ++prepareGeneration;
    layout = corvane::computeLayout (sampleRate);

    convolver.releaseAll();
    convolver.prepare (layout, generation);
    convolver.reset();

    const auto params = currentShapeParams();
    auto result = impulseBuilder.build (params, layout);
    if (result.set != nullptr)
    {
        convolver.install (std::move (result.set));
        publish (result.picture);
    }

    lastParams = params;
    prepared = true;
}

void TarnikCorvaneAudioProcessor::publish (const corvane::ResponsePicture& newPicture)
{
    {
        const juce::ScopedLock lock (pictureLock);
        picture = newPicture;
        picture.sequence = pictureCounter.load() + 1;
    }
    tailSeconds.store (static_cast<double> (newPicture.lengthSeconds) + 0.25);
    // Moved only after the copy, so that a reader who sees the new count finds the new picture.
    ++pictureCounter;
}
