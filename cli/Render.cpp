/*
 * Feeds a file or a one-sample impulse through a processor offline and hands the stereo result to
 * an output file. render() pulls large chunks from an InputSource, cuts them into processing
 * blocks, lets the processor overwrite them in place and then writes the chunk. The processor must
 * have been prepared beforehand, as prepareLikeAHost() does, because render() prepares nothing
 * itself. The signal handler shares one flag with render(), which turns it into a Failure between
 * chunks.
 */
#include "Render.h"

#include "AudioFiles.h"
#include "Failure.h"
#include "Progress.h"

#include <csignal>

namespace corvane::cli
{
namespace
{
// A signal handler may portably do little more than set a flag of this type, so the throwing is
// left to render(). Nothing clears the flag again.
volatile std::sig_atomic_t interruptRequested = 0;

void onInterrupt (int)
{
    interruptRequested = 1;
}

// Owns the reader, which must not be null, since the methods use it unchecked.
class FileSource final : public InputSource
{
public:
    explicit FileSource (std::unique_ptr<juce::AudioFormatReader> fileReader)
        : reader (std::move (fileReader))
    {
    }

    int numChannels() const override { return static_cast<int> (reader->numChannels); }
    double sampleRate() const override { return reader->sampleRate; }
    juce::int64 length() const override { return reader->lengthInSamples; }

    void read (juce::AudioBuffer<float>& buffer, juce::int64 start, int count) override
    {
        // The reader copies a mono file's channel into the second one.
        if (!reader->read (&buffer, 0, count, start, true, true))
            throw Failure ("reading the input failed at sample " + std::to_string (start));
    }

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
};

class ImpulseSource final : public InputSource
{
public:
    explicit ImpulseSource (double rate)
        : impulseRate (rate)
    {
    }

    int numChannels() const override { return 2; }
    double sampleRate() const override { return impulseRate; }
    juce::int64 length() const override { return 1; }

    void read (juce::AudioBuffer<float>& buffer, juce::int64 start, int count) override
    {
        buffer.clear (0, count);
        if (start == 0 && count > 0)
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                buffer.setSample (channel, 0, 1.0f);
    }

private:
    double impulseRate;
};

// The sizes of successive processBlock calls: fixed, or varying from 1 to the maximum with a
// fixed seed, so that a failure found with random blocks can be rendered again.
class BlockSizes
{
public:
    BlockSizes (int maximumSize, bool vary)
        : maximum (maximumSize)
        , varying (vary)
    {
    }

    // nextInt (maximum) gives 0 to maximum - 1, so adding 1 makes the range 1 to maximum. A size
    // of 0 would keep the block loop in render() from advancing.
    int next() { return varying ? 1 + random.nextInt (maximum) : maximum; }

private:
    int maximum;
    bool varying;
    juce::Random random { 0x636f7276 };
};
} // namespace

std::unique_ptr<InputSource> fileSource (std::unique_ptr<juce::AudioFormatReader> reader)
{
    return std::make_unique<FileSource> (std::move (reader));
}

std::unique_ptr<InputSource> impulseSource (double sampleRate)
{
    return std::make_unique<ImpulseSource> (sampleRate);
}

void prepareLikeAHost (juce::AudioProcessor& processor, int inputChannels, double sampleRate, int blockSize)
{
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) =
        inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    if (!processor.setBusesLayout (layout))
        throw Failure ("the processor refused a " + std::to_string (inputChannels) + "-channel input");

    // Set before prepareToPlay, so that a processor asking isNonRealtime() while it prepares gets
    // the offline answer. The block size is a ceiling: a render must not request larger blocks.
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

juce::int64 render (juce::AudioProcessor& processor, InputSource& source, OutputFile& output,
                    const RenderRequest& request)
{
    // The file is read and written in large chunks; the processor sees the requested blocks,
    // each a view into the chunk, processed in place as a host's buffers are.
    constexpr int chunkSize = 32768;
    const juce::int64 inputLength = source.length();
    const juce::int64 total = inputLength + request.tailSamples;

    juce::AudioBuffer<float> chunk (2, chunkSize);
    juce::MidiBuffer midi;
    BlockSizes blockSizes (request.blockSize, request.randomBlocks);
    Progress progress (request.showProgress, total, source.sampleRate());

    for (juce::int64 position = 0; position < total;)
    {
        const auto count = static_cast<int> (std::min<juce::int64> (chunkSize, total - position));
        // Processing in place left the previous output here, and read() fills only the input's
        // part. With 48000 input samples and a tail of 24000, the second chunk starts at 32768,
        // reads 15232 samples and needs silence after them.
        chunk.clear();
        if (position < inputLength)
            source.read (chunk, position,
                         static_cast<int> (std::min<juce::int64> (count, inputLength - position)));

        for (int offset = 0; offset < count;)
        {
            // The end of the chunk cuts a block short: a fixed size of 1000 gives 32 blocks and
            // then one of 768 in a full chunk.
            const int blockLength = std::min (blockSizes.next(), count - offset);
            float* channels[] = { chunk.getWritePointer (0, offset), chunk.getWritePointer (1, offset) };
            juce::AudioBuffer<float> block (channels, 2, blockLength);
            processor.processBlock (block, midi);
            offset += blockLength;
        }

        output.write (chunk, count);
        position += count;
        progress.update (position);

        if (interruptRequested != 0)
            throw Failure ("interrupted; no output written", Failure::interrupted);
    }

    progress.finish();
    return total;
}

void stopRenderingOnInterrupt()
{
    // With these handlers installed a signal no longer ends the process by itself; it only sets
    // the flag that render() checks after each chunk.
    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);
}
} // namespace corvane::cli
