// The loader of users' files with the file system stood in for: a read that the operating system
// holds (a stalled network mount) never holds up a newer load or the loader's end, and reports
// nothing once it is overtaken.
#include "processor/UserResponseLoader.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using corvane::test::waitFor;

namespace
{
/** A gate that reads wait at until the test opens it, hearing no request to stop: the system
    call that does not return. */
struct StalledSystem
{
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> stalled { 0 };

    void waitUntilOpen()
    {
        ++stalled;
        std::unique_lock<std::mutex> lock (mutex);
        opened.wait (lock, [this] { return open; });
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            open = true;
        }
        opened.notify_all();
    }
};

std::shared_ptr<const corvane::UserResponse> responseNamed (const juce::String& name)
{
    auto response = std::make_shared<corvane::UserResponse>();
    response->name = name;
    return response;
}

/** Reports, as the owner sees them. */
struct Reports
{
    std::mutex mutex;
    std::vector<std::pair<juce::String, int>> received; // name (or error) and tag

    void add (const corvane::UserResponseLoad& load, int tag)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        received.emplace_back (load.response != nullptr ? load.response->name : load.error, tag);
    }

    std::vector<std::pair<juce::String, int>> list()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return received;
    }
};

} // namespace

TEST (UserResponseLoader, AStalledReadHoldsUpNeitherTheNextLoadNorTheEnd)
{
    auto system = std::make_shared<StalledSystem>();
    auto reports = std::make_shared<Reports>();
    const auto read = [system] (const juce::File& file,
                                const corvane::StopRequest&) -> corvane::UserResponseLoad
    {
        if (file.getFileName() == "stalled.wav")
            system->waitUntilOpen();
        return { responseNamed (file.getFileName()), {} };
    };

    auto loader = std::make_unique<corvane::UserResponseLoader> (
        [reports] (corvane::UserResponseLoad load, int tag) { reports->add (load, tag); }, read);
    loader->load (juce::File ("/nowhere/stalled.wav"), 1);
    ASSERT_TRUE (waitFor ([&] { return system->stalled.load() == 1; }));
    EXPECT_TRUE (loader->isBusy());

    // The next file loads while the first is still stalled.
    loader->load (juce::File ("/nowhere/hall.wav"), 2);
    ASSERT_TRUE (waitFor ([&] { return !loader->isBusy(); }));
    EXPECT_EQ (reports->list(), (std::vector<std::pair<juce::String, int>> { { "hall.wav", 2 } }));

    // Stalled again, the loader goes at once.
    loader->load (juce::File ("/nowhere/stalled.wav"), 3);
    ASSERT_TRUE (waitFor ([&] { return system->stalled.load() == 2; }));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    loader.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 100.0);

    // When the system lets go, the overtaken reads report nothing.
    system->release();
    juce::Thread::sleep (100);
    EXPECT_EQ (reports->list().size(), 1u);
}

TEST (UserResponseLoader, OnlyTheNewestOfManyRequestsReports)
{
    auto reports = std::make_shared<Reports>();
    const auto read = [] (const juce::File& file,
                          const corvane::StopRequest& stop) -> corvane::UserResponseLoad
    {
        // A read that takes its time and hears a request to stop.
        for (int i = 0; i < 20; ++i)
        {
            if (corvane::stopRequested (stop))
                return {};
            juce::Thread::sleep (2);
        }
        if (file.getFileName().startsWith ("bad"))
            return { nullptr, "CANNOT LOAD: " + file.getFileName() };
        return { responseNamed (file.getFileName()), {} };
    };
    corvane::UserResponseLoader loader (
        [reports] (corvane::UserResponseLoad load, int tag) { reports->add (load, tag); }, read);
    for (int i = 0; i < 10; ++i)
        loader.load (juce::File ("/nowhere/" + juce::String (i % 2 == 0 ? "bad" : "good") + juce::String (i)),
                     i);
    ASSERT_TRUE (waitFor ([&] { return !loader.isBusy(); }));
    juce::Thread::sleep (100);
    EXPECT_EQ (reports->list(), (std::vector<std::pair<juce::String, int>> { { "good9", 9 } }));
}
