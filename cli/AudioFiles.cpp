/*
 * Opens the sound file to be rendered and writes the result, turning the problems it finds into a
 * Failure with a readable message. openInput() checks a file before handing out its reader,
 * resolveEncoding() settles the output's format and sample size, and OutputFile takes those on
 * construction. After that come the write() calls and a single commit(), which gives up the writer
 * and moves the finished file into place, so nothing may be written afterwards.
 */
#include "AudioFiles.h"

#include "Failure.h"

#include <cmath>

namespace corvane::cli
{
namespace
{
std::string quoted (const juce::File& file)
{
    return "\"" + file.getFullPathName().toStdString() + "\"";
}

// Any name but "flac" and "aiff" gives WAV, so a format added to resolveEncoding() needs a branch
// here too.
std::unique_ptr<juce::AudioFormat> formatFor (const juce::String& name)
{
    if (name == "flac")
        return std::make_unique<juce::FlacAudioFormat>();
    if (name == "aiff")
        return std::make_unique<juce::AiffAudioFormat>();
    return std::make_unique<juce::WavAudioFormat>();
}
} // namespace

std::unique_ptr<juce::AudioFormatReader> openInput (juce::AudioFormatManager& formats, const juce::File& file)
{
    if (!file.existsAsFile())
        throw Failure ("input file " + quoted (file) + " does not exist");

    // createReaderFor() tries the formats registered with the manager, so registration has to come
    // first; null means that none of them accepted the file.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw Failure ("cannot read input file " + quoted (file) +
                       ": not a WAV, AIFF or FLAC file that can be opened");

    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw Failure ("input file " + quoted (file) + " has " + std::to_string (reader->numChannels) +
                       " channels; only mono and stereo files can be rendered");

    // The same limits as --rate, so files and impulses cover the same range of rates.
    if (reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0)
        throw Failure ("input file " + quoted (file) + " has a sample rate of " +
                       std::to_string (reader->sampleRate) + " Hz; 8000 to 384000 Hz can be rendered");

    if (reader->lengthInSamples < 0)
        throw Failure ("input file " + quoted (file) + " has no readable length");

    return reader;
}

juce::String OutputEncoding::describe() const
{
    return juce::String (bitsPerSample) + (floatingPoint ? "-bit float " : "-bit ") + format.toUpperCase();
}

OutputEncoding resolveEncoding (const Options& options)
{
    OutputEncoding encoding;
    encoding.format = options.format;
    if (encoding.format.isEmpty())
    {
        const auto extension = juce::File (options.outputPath).getFileExtension().toLowerCase();
        // The extension decides only when --format is absent: take.AIF gives aiff, while a name
        // without an extension gives wav.
        encoding.format = extension == ".flac"                            ? "flac"
                          : (extension == ".aif" || extension == ".aiff") ? "aiff"
                                                                          : "wav";
    }

    // JUCE writes FLAC and AIFF as integers only; a float WAV is the lossless default.
    const auto bits = options.bits.isNotEmpty() ? options.bits : (encoding.format == "wav" ? "32f" : "24");
    if (bits == "32f" && encoding.format != "wav")
        throw usageFailure (encoding.format.toUpperCase().toStdString() +
                            " stores integer samples only: use --bits 16 or 24, or a WAV file for float");

    encoding.floatingPoint = bits == "32f";
    encoding.bitsPerSample = encoding.floatingPoint ? 32 : bits.getIntValue();
    return encoding;
}

OutputFile::OutputFile (const juce::File& targetFile, const OutputEncoding& encoding, double sampleRate,
                        int channels)
    : target (targetFile)
    , temporary (targetFile, juce::TemporaryFile::useHiddenFile)
    , clips (!encoding.floatingPoint)
{
    if (target.isDirectory())
        throw Failure ("output " + quoted (target) + " is a folder");

    auto output = std::make_unique<juce::FileOutputStream> (temporary.getFile());
    if (!output->openedOk())
        throw Failure ("cannot write into folder " + quoted (target.getParentDirectory()) + ": " +
                       output->getStatus().getErrorMessage().toStdString());

    const auto format = formatFor (encoding.format);
    // Until a writer exists the unique_ptr keeps the stream, so a refused rate or sample size
    // deletes it on the throw. A created writer deletes the stream itself, and two owners would
    // delete it twice.
    writer.reset (format->createWriterFor (output.get(), sampleRate, static_cast<unsigned int> (channels),
                                           encoding.bitsPerSample, {}, 0));
    if (writer == nullptr)
        throw Failure ("cannot write " + encoding.describe().toStdString() + " at " +
                       std::to_string (juce::roundToInt (sampleRate)) + " Hz");
    stream = output.release(); // the writer owns it now
}

// Members go in reverse order of declaration: the writer closes its stream before the temporary
// file is deleted. Swapping the two would mean deleting a file that is still open.
OutputFile::~OutputFile() = default;

void OutputFile::write (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const float* data = buffer.getReadPointer (channel);
        for (int i = 0; i < numSamples; ++i)
        {
            // Samples are counted per channel: a frame at 1.5 on both sides adds two to clipped,
            // and exactly 1.0 adds none. A float file keeps values above 1.0, so there only the
            // peak is tracked.
            const float magnitude = std::abs (data[i]);
            largest = std::max (largest, magnitude);
            if (clips && magnitude > 1.0f)
                ++clipped;
        }
    }

    if (!writer->writeFromAudioSampleBuffer (buffer, 0, numSamples))
        throw Failure ("writing " + quoted (target) + " failed (is the disk full?)");
}

void OutputFile::commit()
{
    // A full disk shows up in the stream's status, not in the writer's answers.
    stream->flush();
    // The flush has to come first: bytes still buffered have not met the disk and could not show
    // an error here.
    if (stream->getStatus().failed())
        throw Failure ("writing " + quoted (target) +
                       " failed: " + stream->getStatus().getErrorMessage().toStdString());

    // Deleting the writer completes the file's header; only a complete file replaces the target.
    writer.reset();
    stream = nullptr;
    if (!temporary.overwriteTargetFileWithTemporary())
        throw Failure ("cannot move the rendered file into place as " + quoted (target));
}
} // namespace corvane::cli
