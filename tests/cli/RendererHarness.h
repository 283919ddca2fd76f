#pragma once

// Runs the real command-line tools in a scratch folder and reads and writes the audio files
// corvane-render works on. The programs' paths come from the build (CORVANE_RENDER_PATH,
// CORVANE_SNAPSHOT_PATH).

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace corvane::test
{
struct RunResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string shellQuoted (const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return quoted + "'";
}

/** Deterministic noise, different on every channel, at half of full scale. */
inline juce::AudioBuffer<float> noise (int channels, int length, juce::int64 seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, length);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < length; ++i)
            buffer.setSample (channel, i, random.nextFloat() - 0.5f);
    return buffer;
}

inline void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate,
                        int bits = 32)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate,
                             static_cast<unsigned int> (buffer.getNumChannels()), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

/** A rendered file as read back: its samples and what its header says. */
struct Audio
{
    juce::AudioBuffer<float> samples;
    double rate = 0.0;
    juce::String formatName;
    int bits = 0;
    bool floatingPoint = false;

    int length() const { return samples.getNumSamples(); }
};

inline Audio readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    Audio audio;
    // By the content, not the name: a file may be written in a format its extension does not name.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file.createInputStream()));
    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        return audio;
    }
    audio.samples.setSize (static_cast<int> (reader->numChannels),
                           static_cast<int> (reader->lengthInSamples));
    reader->read (&audio.samples, 0, audio.samples.getNumSamples(), 0, true, true);
    audio.rate = reader->sampleRate;
    audio.formatName = reader->getFormatName();
    audio.bits = static_cast<int> (reader->bitsPerSample);
    audio.floatingPoint = reader->usesFloatingPointData;
    return audio;
}

inline float peak (const juce::AudioBuffer<float>& buffer)
{
    float largest = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        largest = std::max (largest, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));
    return largest;
}

/** The largest difference between two renders, over both channels; infinite if their shapes differ. */
inline float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return std::numeric_limits<float>::infinity();
    float largest = 0.0f;
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));
    return largest;
}

/** Each test gets a folder of its own; the program runs inside it, so relative names work. */
class RendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A unique name: ctest runs tests in parallel processes, which would race for the next
        // free numbered name.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("corvane-render-test-" + juce::Uuid().toString());
        ASSERT_TRUE (folder.createDirectory());
        scratch = folder.getSiblingFile (folder.getFileName() + "-streams");
        ASSERT_TRUE (scratch.createDirectory());
    }

    void TearDown() override
    {
        folder.deleteRecursively();
        scratch.deleteRecursively();
    }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** `prefix` goes in front of the command (e.g. "timeout -s INT 1"). */
    RunResult run (const std::vector<std::string>& arguments, const std::string& prefix = {}) const
    {
        const auto outFile = scratch.getChildFile ("stdout"), errFile = scratch.getChildFile ("stderr");
        std::string command = "cd " + shellQuoted (folder.getFullPathName().toStdString()) + " && " + prefix +
                              " " + shellQuoted (toolPath);
        for (const auto& argument : arguments)
            command += " " + shellQuoted (argument);
        command += " >" + shellQuoted (outFile.getFullPathName().toStdString()) + " 2>" +
                   shellQuoted (errFile.getFullPathName().toStdString()) + " </dev/null";

        RunResult result;
        const int status = std::system (command.c_str());
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        result.out = outFile.loadFileAsString().toStdString();
        result.err = errFile.loadFileAsString().toStdString();
        return result;
    }

    /** Runs and expects success; the output is read back by the caller. */
    void render (const std::vector<std::string>& arguments) const
    {
        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.err;
    }

    /** The raw value of every parameter, from --list-parameters (its last column). */
    std::map<std::string, double> parameterValues (std::vector<std::string> arguments) const
    {
        arguments.push_back ("--list-parameters");
        const auto result = run (arguments);
        EXPECT_EQ (result.exitCode, 0) << result.err;

        std::map<std::string, double> values;
        juce::StringArray lines;
        lines.addLines (juce::String (result.out));
        lines.removeEmptyStrings();
        for (int line = 1; line < lines.size(); ++line)
        {
            juce::StringArray cells;
            cells.addTokens (lines[line], " ", "");
            cells.removeEmptyStrings();
            values[cells[0].toStdString()] = cells[cells.size() - 1].getDoubleValue();
        }
        return values;
    }

    juce::File folder, scratch;
    /** The program run, corvane-render unless a fixture names another tool. */
    std::string toolPath = CORVANE_RENDER_PATH;
};
} // namespace corvane::test
