#include "processor/UserResponseLoader.h"

#include <mutex>
#include <system_error>
#include <thread>

namespace corvane
{
/** What the loader and its loading threads share; each thread holds it for as long as it runs. */
struct UserResponseLoader::Shared
{
    Finished onFinished;
    Load readFile;
    // Held while a report is delivered, so that the destructor, once it has taken it and closed
    // the loader, knows that no report is under way or will follow.
    std::mutex reporting;
    bool closed = false;
    std::atomic<bool> closing { false };
    std::atomic<int> newestRequest { 0 };
    std::atomic<bool> busy { false };
};

UserResponseLoader::UserResponseLoader (Finished finished, Load load)
    : shared (std::make_shared<Shared>())
{
    shared->onFinished = std::move (finished);
    shared->readFile = std::move (load);
}

UserResponseLoader::~UserResponseLoader()
{
    shared->closing = true;
    const std::lock_guard<std::mutex> lock (shared->reporting);
    shared->closed = true;
}

void UserResponseLoader::load (const juce::File& file, int tag)
{
    const int request = ++shared->newestRequest;
    shared->busy = true;
    // A thread that nothing joins: it owns the shared state it needs and ends on its own. (Not
    // juce::Thread::launch: JUCE 7's self-deleting thread can be destroyed while its starter still
    // holds its lock, when the work is over at once.)
    try
    {
        std::thread (
            [state = shared, file, tag, request]
            {
                const StopRequest stop = [&state, request]
                { return state->closing.load() || state->newestRequest.load() != request; };
                auto outcome = state->readFile (file, stop);

                const std::lock_guard<std::mutex> lock (state->reporting);
                if (state->closed || state->newestRequest.load() != request)
                    return;
                // Idle before the report, so that whoever the report wakes finds the load over.
                state->busy = false;
                if (outcome.response != nullptr || outcome.error.isNotEmpty())
                    state->onFinished (std::move (outcome), tag);
            })
            .detach();
    }
    catch (const std::system_error&)
    {
        const std::lock_guard<std::mutex> lock (shared->reporting);
        if (shared->newestRequest.load() == request)
            shared->busy = false;
        shared->onFinished ({ nullptr, "CANNOT LOAD: no thread to read the file on" }, tag);
    }
}

bool UserResponseLoader::isBusy() const
{
    return shared->busy.load();
}
} // namespace corvane
