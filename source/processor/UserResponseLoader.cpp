#include "processor/UserResponseLoader.h"

namespace corvane
{
UserResponseLoader::UserResponseLoader (Finished finished)
    : juce::Thread ("Corvane response loader")
    , onFinished (std::move (finished))
{
}

UserResponseLoader::~UserResponseLoader()
{
    // A load hears the request to exit between its stretches, so the thread is waited for.
    stopThread (-1);
}

void UserResponseLoader::load (const juce::File& file, int tag)
{
    {
        const juce::ScopedLock scoped (lock);
        pending = file;
        pendingTag = tag;
        busy = true;
        ++requests;
    }
    if (!isThreadRunning())
        startThread (Priority::low);
    notify();
}

void UserResponseLoader::run()
{
    while (!threadShouldExit())
    {
        std::optional<juce::File> file;
        int tag = 0;
        int request = 0;
        {
            const juce::ScopedLock scoped (lock);
            std::swap (file, pending);
            tag = pendingTag;
            request = requests.load();
            if (!file)
                busy = false;
        }
        if (!file)
        {
            wait (-1);
            continue;
        }

        const StopRequest stop = [this, request] { return threadShouldExit() || requests.load() != request; };
        auto outcome = loadUserResponse (*file, stop);
        {
            // Idle before the report, so that whoever the report wakes finds the load over.
            const juce::ScopedLock scoped (lock);
            if (!pending)
                busy = false;
        }
        if (!stopRequested (stop) && (outcome.response != nullptr || outcome.error.isNotEmpty()))
            onFinished (std::move (outcome), tag);
    }
}
} // namespace corvane
