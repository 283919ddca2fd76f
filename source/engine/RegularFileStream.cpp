#include "engine/RegularFileStream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvane
{
std::unique_ptr<RegularFileStream> RegularFileStream::open (const juce::File& file, juce::String& error)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait until something opens it for
    // writing, which may be never.
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
    {
        const int cause = errno;
        error = cause == ENOENT || cause == ENOTDIR
                    ? juce::String ("file not found")
                    : juce::String (std::generic_category().message (cause)).toLowerCase();
        return nullptr;
    }

    struct stat status = {};
    if (::fstat (descriptor, &status) != 0 || !S_ISREG (status.st_mode))
    {
        ::close (descriptor);
        error = "not a regular file";
        return nullptr;
    }

    // A regular file never blocks, but the flag would outlive the check in what the descriptor
    // says about itself: clear it.
    const int flags = ::fcntl (descriptor, F_GETFL);
    if (flags >= 0)
        ::fcntl (descriptor, F_SETFL, flags & ~O_NONBLOCK);
    error.clear();
    return std::unique_ptr<RegularFileStream> (new RegularFileStream (descriptor, status.st_size));
}

RegularFileStream::RegularFileStream (int descriptor, juce::int64 size)
    : fd (descriptor)
    , length (size)
{
}

RegularFileStream::~RegularFileStream()
{
    ::close (fd);
}

int RegularFileStream::read (void* destination, int maxBytes)
{
    if (maxBytes <= 0)
        return 0;
    auto* bytes = static_cast<char*> (destination);
    int total = 0;
    while (total < maxBytes)
    {
        const auto got = ::pread (fd, bytes + total, static_cast<size_t> (maxBytes - total), position);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += static_cast<int> (got);
        position += got;
    }
    return total;
}

bool RegularFileStream::setPosition (juce::int64 newPosition)
{
    position = juce::jlimit<juce::int64> (0, length, newPosition);
    return true;
}
} // namespace corvane
