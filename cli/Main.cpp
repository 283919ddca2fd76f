// corvane-render: runs audio files through the plug-in's processor offline, as a host would, so
// that programs and settings can be rendered, compared and checked from scripts.

#include "AudioFiles.h"
#include "Failure.h"
#include "Options.h"
#include "ParameterSetup.h"
#include "Render.h"
#include "ToolMain.h"

#include "processor/PluginProcessor.h"

#include <cmath>
#include <iostream>

namespace
{
using namespace corvane::cli;

// Settles everything that can be wrong with the sound settings before any audio is touched.
void configure (TarnikCorvaneAudioProcessor& processor, const Options& options)
{
    // The order matters: the state is the base, the program and the --set values are laid over it
    // in turn, and for an id set twice the last value stands. Relative paths start at the working
    // directory.
    if (options.statePath.isNotEmpty())
        loadState (processor, juce::File::getCurrentWorkingDirectory().getChildFile (options.statePath));
    if (options.program.has_value())
        selectProgram (processor, findProgram (*options.program));
    for (const auto& setting : options.settings)
        applySetting (processor, setting);
    if (options.impulseResponsePath.isNotEmpty())
        loadImpulseResponse (
            processor, juce::File::getCurrentWorkingDirectory().getChildFile (options.impulseResponsePath));
    if (options.seed.has_value())
        processor.setDriftSeed (*options.seed);
}

// The figures come from the samples rendered, not from the file: 96000 samples at 48000 Hz are 2
// s, and 0.5 s of work then reads as 4 times real time. A zero peak has no decibel value, hence
// the word "silent".
juce::String summary (const juce::File& output, const OutputEncoding& encoding, double rate,
                      juce::int64 samples, float peak, double wallSeconds)
{
    const double seconds = static_cast<double> (samples) / rate;
    const auto peakText = peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (peak), 1) + " dBFS"
                                      : juce::String ("silent");
    return "wrote " + output.getFileName() + ": stereo, " + juce::String (juce::roundToInt (rate)) + " Hz, " +
           encoding.describe() + ", " + juce::String (seconds, 2) + " s, peak " + peakText + "; took " +
           juce::String (wallSeconds, 2) + " s (" +
           juce::String (wallSeconds > 0.0 ? seconds / wallSeconds : 0.0, 1) + "x real time)";
}

// Carries out a parsed command line. Problems leave as exceptions, so both returns give 0.
int run (const Options& options)
{
    const auto here = juce::File::getCurrentWorkingDirectory();

    // Input and output problems are found before the processor is built: that takes a moment.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<InputSource> source;
    OutputEncoding encoding;
    // Without an output path, source stays null and encoding keeps its defaults; the early return
    // further down comes before either is used.
    if (options.rendersAudio())
    {
        encoding = resolveEncoding (options);
        source = options.impulse ? impulseSource (options.impulseRate.value_or (48000.0))
                                 : fileSource (openInput (formats, here.getChildFile (options.inputPath)));
    }

    TarnikCorvaneAudioProcessor processor;
    configure (processor, options);

    // Saved after configure() and before any audio runs, so the block holds the settings as given.
    if (options.saveStatePath.isNotEmpty())
        saveState (processor, here.getChildFile (options.saveStatePath));
    if (options.listPrograms)
        std::cout << programList();
    if (options.listParameters)
        std::cout << parameterList (processor);
    if (!options.rendersAudio())
        return 0;

    const double rate = source->sampleRate();
    prepareLikeAHost (processor, source->numChannels(), rate, options.blockSize);

    // An explicit --tail wins. Otherwise the processor is asked, and only now, since its answer
    // depends on the response that configure() has chosen.
    const double tailSeconds = options.tailSeconds.value_or (processor.getTailLengthSeconds());
    // With a tail of 2.5 s at 48000 Hz, tailSamples is 120000 for a file and 119999 for the
    // one-sample impulse, which supplies the missing sample itself.
    RenderRequest request;
    request.blockSize = options.blockSize;
    request.randomBlocks = options.randomBlocks;
    // The impulse is the first sample of the tail: its render is exactly the tail's length.
    request.tailSamples = std::llround (tailSeconds * rate) - (options.impulse ? source->length() : 0);
    request.showProgress = !options.quiet;

    // From before the temporary file exists, so an interruption can always remove it.
    stopRenderingOnInterrupt();
    const auto target = here.getChildFile (options.outputPath);
    // Two channels even for a mono input.
    OutputFile output (target, encoding, rate, 2);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto samples = render (processor, *source, output, request);
    // Reached only if render() returned; an exception skips it and the target stays as it was.
    output.commit();
    processor.releaseResources();

    // This goes to standard error, so that standard output carries just the lists and the help.
    // --quiet drops the clipping warning together with the summary.
    if (!options.quiet)
    {
        const double wallSeconds = (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;
        std::cerr << summary (target, encoding, rate, samples, output.peak(), wallSeconds) << "\n";
        if (output.clippedSamples() > 0)
            std::cerr << "warning: " << output.clippedSamples()
                      << " samples beyond full scale were clipped in the " << encoding.describe()
                      << " file; lower --set output or write 32f\n";
    }
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // The lambda handles --help before run(), so the text is printed without opening files or
    // building a processor.
    return runTool ("corvane-render", argc, argv,
                    [] (const juce::StringArray& arguments)
                    {
                        const auto options = parseCommandLine (arguments);
                        if (options.help)
                        {
                            std::cout << helpText();
                            return 0;
                        }
                        return run (options);
                    });
}
