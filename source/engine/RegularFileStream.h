#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace corvane
{
/** A regular file open for reading, as a juce::InputStream.

    `open` never waits: it opens without blocking and looks at what it opened, on the same
    descriptor, before reading a byte, so a pipe or a device that appears under the name (a FIFO
    called hall.wav, say) is refused rather than waited on for ever. Reads go through the
    descriptor the check was made on.
*/
class RegularFileStream : public juce::InputStream
{
public:
    /** The open file, or null with `error` saying why in lower-case words: "file not found",
        "not a regular file", or what the system said ("permission denied"). */
    static std::unique_ptr<RegularFileStream> open (const juce::File& file, juce::String& error);

    ~RegularFileStream() override;

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    int read (void* destination, int maxBytes) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    RegularFileStream (int descriptor, juce::int64 size);

    int fd;
    juce::int64 length;
    juce::int64 position = 0;
};
} // namespace corvane
