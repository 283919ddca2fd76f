// The processor's response builder thread and the prepare sequence: builds impulse sets off the
// audio thread, hands them to the convolver and publishes their picture and tail length.

#include "processor/PluginProcessor.h"

#include <malloc.h>

void TarnikCorvaneAudioProcessor::run()
{
    // A build gives up at once when the processor is going away or a prepare is waiting for the
    // lock; it is then simply tried again.
    const corvane::StopRequest stop = [this] { return threadShouldExit() || abandonBuild.load(); };

    while (!threadShouldExit())
    {
        wait (20);
        if (threadShouldExit())
            break;

        int pauseMs = 0;
        {
            const juce::ScopedLock lock (builderLock);
            // A set the audio thread has let go of lends its memory to the next build.
            impulseBuilder.recycle (convolver.takeRetired());
            convolver.collectRetired();
            differencePaths.collect();
            releaseDismissedUserResponse();
            if (!prepared)
                continue;

            corvane::ShapeParams params;
            if (!takeShapeSnapshot (params) || params == lastParams)
            {
                releaseWorkingMemoryWhenQuiet();
                continue;
            }

            auto result = impulseBuilder.build (params, layout, stop);
            if (result.abandoned)
                continue;
            // Recorded even when nothing was built, so a program that cannot load is not retried
            // every 20 ms.
            lastParams = params;
            if (result.set == nullptr)
                continue;

            // A set offered earlier and never taken (the host may not be calling for audio) is
            // displaced unheard: nothing refers to it, so the next build reuses its memory. The
            // difference path goes first, so that the audio thread meets it no later than the set.
            if (result.set->trueStereo)
                differencePaths.prepareFor (*result.set, layout, params.sampleRate, pathChunkCapacity);
            else
                differencePaths.leave();
            impulseBuilder.recycle (convolver.offer (std::move (result.set)));
            publish (result.picture);
            lastBuildMs = juce::Time::getMillisecondCounter();
            workingMemoryKept = true;

            // Give long responses a breather: 12 ms per second, at most 140 ms.
            pauseMs = static_cast<int> (result.picture.lengthSeconds * 12.0f);
        }

        if (pauseMs > 0)
            wait (std::min (pauseMs, 140));
    }
}

void TarnikCorvaneAudioProcessor::releaseWorkingMemoryWhenQuiet()
{
    // A second without a build: the controls have come to rest, and a session of many instances
    // should not hold every builder's scratch memory. The next build takes fresh pages.
    if (workingMemoryKept && juce::Time::getMillisecondCounter() - lastBuildMs > 1000)
    {
        impulseBuilder.releaseWorkingMemory();
        // The C library raises its bar for giving large blocks their own pages each time such a
        // block is freed, so the next instance's scratch memory comes from the heap, and freed
        // there it stays resident. Handing the heap's free pages back keeps what an instance adds
        // to what it holds. Builder thread only, and the audio thread never takes the heap's lock.
        malloc_trim (0);
        workingMemoryKept = false;
    }
}

bool TarnikCorvaneAudioProcessor::takeShapeSnapshot (corvane::ShapeParams& params) const
{
    // A state restore sets the parameters one at a time: a snapshot taken while one was under way
    // could mix two states, so it is not used (the next poll takes another).
    const auto before = stateRestores.load();
    if (restoresUnderWay.load() != 0)
        return false;
    params = currentShapeParams();
    return restoresUnderWay.load() == 0 && stateRestores.load() == before;
}

bool TarnikCorvaneAudioProcessor::responseIsUpToDate() const
{
    const juce::ScopedTryLock lock (builderLock);
    corvane::ShapeParams params;
    return lock.isLocked() && prepared && takeShapeSnapshot (params) && params == lastParams;
}

void TarnikCorvaneAudioProcessor::runPrepareSequence (double sampleRate, int chunkSize)
{
    // A build in progress gives up, so that the prepare waits milliseconds, not a whole build.
    abandonBuild = true;
    const juce::ScopedLock lock (builderLock);
    abandonBuild = false;

    currentSampleRate.store (sampleRate);
    const int generation = ++prepareGeneration;
    layout = corvane::computeLayout (sampleRate, chunkSize);

    convolver.releaseAll();
    differencePaths.releaseAll();
    pathChunkCapacity = chunkSize;
    convolver.prepare (layout, generation);
    convolver.reset();

    const auto params = currentShapeParams();
    auto result = impulseBuilder.build (params, layout);
    if (result.set != nullptr)
    {
        differencePaths.install (*result.set, layout, sampleRate, chunkSize);
        convolver.install (std::move (result.set));
        publish (result.picture);
    }

    lastParams = params;
    prepared = true;
    lastBuildMs = juce::Time::getMillisecondCounter();
    workingMemoryKept = true;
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
