#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace corvane::cli
{
class OutputFile;

/** Where the audio played into the processor comes from: a file or a unit impulse. */
class InputSource
{
public:
    virtual ~InputSource() = default;

    virtual int numChannels() const = 0;
    virtual double sampleRate() const = 0;
    virtual juce::int64 length() const = 0;

    /** Fills both channels of `buffer` from sample 0 with `count` samples starting at `start`
        (a mono source on both). */
    virtual void read (juce::AudioBuffer<float>& buffer, juce::int64 start, int count) = 0;
};

std::unique_ptr<InputSource> fileSource (std::unique_ptr<juce::AudioFormatReader> reader);

/** One sample of 1.0 on both channels. */
std::unique_ptr<InputSource> impulseSource (double sampleRate);

/** Prepares the processor the way a host does before playback: a mono source gets a mono-in,
    stereo-out layout, then the rate and the largest block, then an offline prepare. */
void prepareLikeAHost (juce::AudioProcessor& processor, int inputChannels, double sampleRate, int blockSize);

struct RenderRequest
{
    int blockSize = 512;
    bool randomBlocks = false;
    juce::int64 tailSamples = 0;
    bool showProgress = false;
};

/** Plays the source and then silence for the tail through the processor, block by block, and
    writes the stereo result. Returns the number of samples written. Throws a Failure when the
    input cannot be read, the output cannot be written, or the render is interrupted. */
juce::int64 render (juce::AudioProcessor& processor, InputSource& source, OutputFile& output,
                    const RenderRequest& request);

/** From here on, Ctrl-C (or SIGTERM) stops a render cleanly, between two blocks. */
void stopRenderingOnInterrupt();
} // namespace corvane::cli
