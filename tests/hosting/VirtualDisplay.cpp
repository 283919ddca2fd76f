#include "VirtualDisplay.h"

#include <chrono>
#include <stdexcept>

#include <unistd.h>

namespace corvane::hosting
{
VirtualDisplay::VirtualDisplay (const std::filesystem::path& logFile)
{
    // Never display 0 or its neighbours: a JUCE program started without DISPLAY connects to :0,
    // and would die with the connection when this server stops. A number of the test's own, the
    // next one up when another server holds it; Xvfb reports on descriptor 3 once it is ready.
    const int first = 200 + static_cast<int> (getpid() % 400);
    std::string log;
    for (int number = first; number < first + 40; ++number)
    {
        xvfb.emplace (ChildProcess::Options ({ XVFB_PROGRAM, ":" + std::to_string (number), "-displayfd", "3",
                                               "-nolisten", "tcp", "-screen", "0", "1920x1080x24" },
                                             logFile.string())
                          .withReportDescriptor (3));
        if (const auto reported = xvfb->readLine (std::chrono::seconds (30)); reported.has_value())
        {
            displayName = ":" + *reported;
            return;
        }
        log = xvfb->log();
        xvfb.reset();
    }
    throw std::runtime_error ("Xvfb gave no display:\n" + log);
}
} // namespace corvane::hosting
