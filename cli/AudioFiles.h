#pragma once

#include "Options.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace corvane::cli
{
/** Opens INPUT for reading. Throws a Failure for a file that is missing, not a WAV, AIFF or FLAC
    file, empty of channels or with more than two of them. */
std::unique_ptr<juce::AudioFormatReader> openInput (juce::AudioFormatManager& formats,
                                                    const juce::File& file);

/** The encoding of OUTPUT: resolved from --format, --bits and the file's extension. */
struct OutputEncoding
{
    juce::String format; // "wav", "flac" or "aiff"
    int bitsPerSample = 32;
    bool floatingPoint = true;

    juce::String describe() const;
};

/** Throws a usage Failure for combinations the formats cannot store (FLAC or AIFF as float). */
OutputEncoding resolveEncoding (const Options& options);

/** The output while it is written: a hidden temporary file beside the target, renamed over the
    target only by commit(). Destroyed without commit (an error, an interruption) it deletes the
    temporary file, so no partial output is ever left behind. */
class OutputFile
{
public:
    OutputFile (const juce::File& target, const OutputEncoding& encoding, double sampleRate, int channels);
    ~OutputFile();

    void write (const juce::AudioBuffer<float>& buffer, int numSamples);
    void commit();

    /** The largest magnitude written, and how many samples an integer encoding had to clip. */
    float peak() const { return largest; }
    juce::int64 clippedSamples() const { return clipped; }

private:
    juce::File target;
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* stream = nullptr; // owned by the writer
    bool clips;
    float largest = 0.0f;
    juce::int64 clipped = 0;

    JUCE_DECLARE_NON_COPYABLE (OutputFile)
};
} // namespace corvane::cli
