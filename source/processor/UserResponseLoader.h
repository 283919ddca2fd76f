#pragma once

#include "engine/UserResponse.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace corvane
{
/** Reads users' response files off the editor's and the audio's threads, so that neither stalls
    on a disk or a decoder. Only the newest request counts: a newer one makes the load under way
    give up and is read at once, beside it, so a load stuck in the operating system (a stalled
    network mount) never holds up the next one, and the loader's destructor never waits for it.

    Each load runs on a thread of its own that owns everything it touches; once the loader has
    gone, or a newer request has come, it reports nothing and ends when the system lets it.
    `finished` is called on a loading thread with each outcome and the request's tag (what the
    owner wants to know about the moment it asked), never after the destructor has returned; a
    load that gave up reports nothing. */
class UserResponseLoader
{
public:
    using Finished = std::function<void (UserResponseLoad, int tag)>;
    using Load = std::function<UserResponseLoad (const juce::File&, const StopRequest&)>;

    /** `load` reads one file; the tests stand in for the file system with it. */
    explicit UserResponseLoader (Finished finished, Load load = loadUserResponse);
    ~UserResponseLoader();

    /** Any thread but the audio thread. */
    void load (const juce::File& file, int tag);

    /** Whether the newest request is still being read. */
    bool isBusy() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared;

    JUCE_DECLARE_NON_COPYABLE (UserResponseLoader)
};
} // namespace corvane
