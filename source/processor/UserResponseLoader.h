#pragma once

#include "engine/UserResponse.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <optional>

namespace corvane
{
/** Reads users' response files on a thread of its own, so that neither the editor nor the audio
    stalls on a disk or a decoder. One file at a time: a newer request makes the load under way
    give up, and only the newest is finished.

    `finished` is called on the loading thread with each outcome and the request's tag (what the
    owner wants to know about the moment it asked); a load that gave up reports nothing. */
class UserResponseLoader : private juce::Thread
{
public:
    using Finished = std::function<void (UserResponseLoad, int tag)>;

    explicit UserResponseLoader (Finished finished);
    ~UserResponseLoader() override;

    /** Any thread but the audio thread. */
    void load (const juce::File& file, int tag);

    /** Whether a request is waiting or being read. */
    bool isBusy() const { return busy.load(); }

private:
    void run() override;

    Finished onFinished;
    juce::CriticalSection lock;
    std::optional<juce::File> pending;
    int pendingTag = 0;
    std::atomic<int> requests { 0 };
    std::atomic<bool> busy { false };
};
} // namespace corvane
