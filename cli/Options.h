#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace corvane::cli
{
/** One --set id=value, kept as typed: the value is read by the parameter it names. */
struct Setting
{
    juce::String id;
    juce::String value;
};

/** The renderer's command line, checked for form but not yet against files or parameters. */
struct Options
{
    juce::String inputPath;  // empty with --impulse
    juce::String outputPath; // empty when nothing is rendered (lists, --save-state alone)

    bool impulse = false;
    std::optional<double> impulseRate; // --rate: only meaningful with --impulse

    std::optional<juce::String> program;
    std::vector<Setting> settings;
    juce::String statePath;
    juce::String saveStatePath;
    juce::String impulseResponsePath; // --ir: the user's own response, loaded last

    int blockSize = 512;
    bool randomBlocks = false;
    std::optional<juce::int64> seed; // drift's seed; empty: from the clock, as in a host
    std::optional<double> tailSeconds;

    juce::String format; // "wav", "flac", "aiff" or empty (from the output's extension)
    juce::String bits;   // "16", "24", "32f" or empty (the format's default)

    bool quiet = false;
    bool listPrograms = false;
    bool listParameters = false;
    bool help = false;

    bool rendersAudio() const { return outputPath.isNotEmpty(); }
};

/** Reads the arguments after the program name. Throws a usage Failure for anything malformed. */
Options parseCommandLine (const juce::StringArray& arguments);

/** The --help text. */
juce::String helpText();
} // namespace corvane::cli
