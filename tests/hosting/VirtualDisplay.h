#pragma once

#include "ChildProcess.h"

#include <filesystem>
#include <optional>
#include <string>

namespace corvane::hosting
{
/** An X display of a test's own: Xvfb at 1920 x 1080, on a free display number well away from
    :0, reported by Xvfb once it is ready (-displayfd). It stops with the object. */
class VirtualDisplay
{
public:
    /** Starts Xvfb and waits for its display; throws std::runtime_error, with its log, when it
        gives none. */
    explicit VirtualDisplay (const std::filesystem::path& logFile);

    /** The value for DISPLAY, ":N". */
    const std::string& name() const { return displayName; }

    /** The X server's process id, for reading what /proc says of it. */
    pid_t processId() const { return xvfb->processId(); }

private:
    std::optional<ChildProcess> xvfb;
    std::string displayName;
};
} // namespace corvane::hosting
