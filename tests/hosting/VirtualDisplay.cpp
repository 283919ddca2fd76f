#include "VirtualDisplay.h"

#include <chrono>
#include <stdexcept>

namespace corvane::hosting
{
VirtualDisplay::VirtualDisplay (const std::filesystem::path& logFile)
    : xvfb (ChildProcess::Options (
                { XVFB_PROGRAM, "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1920x1080x24" },
                logFile.string())
                .withReportDescriptor (3))
{
    const auto number = xvfb.readLine (std::chrono::seconds (30));
    if (!number.has_value())
        throw std::runtime_error ("Xvfb gave no display:\n" + xvfb.log());
    displayName = ":" + *number;
}
} // namespace corvane::hosting
