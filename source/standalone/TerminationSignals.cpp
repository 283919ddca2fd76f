/*
 * Carries SIGTERM and SIGINT out of signal context: the handler writes a byte to a pipe, and the
 * message loop, finding the read end readable, runs the callback. The write end reaches the
 * handler through a file-wide atomic, because a handler receives no user data. The constructor
 * publishes the pipe before installing the handler, and the destructor restores the default
 * actions before closing it.
 */
#include "standalone/TerminationSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace corvane::standalone
{
namespace
{
constexpr int handledSignals[] { SIGTERM, SIGINT };

// A signal handler may do almost nothing: it writes a byte into a pipe, which the message loop
// watches (the self-pipe trick).
std::atomic<int> signalPipe { -1 };
static_assert (std::atomic<int>::is_always_lock_free, "read in a signal handler");

extern "C" void writeToSignalPipe (int)
{
    // The write may change errno, which the interrupted code may be about to read.
    const auto savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = write (signalPipe.load(), &byte, 1);
    errno = savedErrno;
}

void handleSignalsWith (void (*handler) (int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset (&action.sa_mask);
    for (const auto signal : handledSignals)
        sigaction (signal, &action, nullptr);
}
} // namespace

TerminationSignals::TerminationSignals (std::function<void()> callback)
    : onSignal (std::move (callback))
{
    int ends[2];
    if (pipe2 (ends, O_NONBLOCK | O_CLOEXEC) != 0)
        return; // the signals keep their default: the application ends without saving
    readEnd = ends[0];
    writeEnd = ends[1];
    signalPipe = writeEnd;

    juce::LinuxEventLoop::registerFdCallback (readEnd,
                                              [this] (int fd)
                                              {
                                                  char drained[16];
                                                  // Signals that arrive close together give one
                                                  // callback. With 20 bytes waiting, the reads return
                                                  // 16, then 4, then -1, since the pipe is
                                                  // non-blocking.
                                                  while (read (fd, drained, sizeof drained) > 0)
                                                  {
                                                  }
                                                  onSignal();
                                              });
    handleSignalsWith (writeToSignalPipe);
}

TerminationSignals::~TerminationSignals()
{
    // Still -1 when the pipe could not be made, so nothing was registered or installed.
    if (readEnd < 0)
        return;
    handleSignalsWith (SIG_DFL);
    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    signalPipe = -1;
    close (readEnd);
    close (writeEnd);
}
} // namespace corvane::standalone
