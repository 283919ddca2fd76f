// corvane-snapshot: renders the real editor off screen into a PNG, for the tests, the README and
// reviewers: the processor is prepared as a host would, set up from the command line, and the
// editor is drawn at the asked width without a display.

#include "Failure.h"
#include "Options.h"
#include "ParameterSetup.h"
#include "ToolMain.h"

#include "processor/PluginProcessor.h"

#include <cmath>
#include <iostream>
#include <optional>

namespace
{
using namespace corvane::cli;

// Filled by parse and read by run. An absent optional or an empty path means the option was not
// given, and run then skips that step. That is why parse refuses an empty name for --state and
// --ir instead of storing it.
struct SnapshotOptions
{
    juce::String outputPath;
    std::optional<juce::String> program;
    std::vector<Setting> settings;
    juce::String statePath;
    juce::String impulseResponsePath;
    int width = 1100;
    // Each tick stands for a 30th of a second of signal, so the default covers one second.
    int ticks = 30;
    double signalSeconds = 0.0;
    float scale = 1.0f;
    std::optional<juce::int64> seed;
    bool help = false;
};

// Returns the Failure rather than throwing it, so that call sites read as a plain throw and the
// compiler sees that control ends there.
Failure snapshotUsage (const std::string& message)
{
    return Failure (message + " (see corvane-snapshot --help)", Failure::usageError);
}

// The defaults quoted here repeat the initialisers in SnapshotOptions, so a change to one needs
// the other. The 825..1650 width limit is not checked by parse, which accepts 1 to 100000: the
// editor applies it when it opens.
juce::String snapshotHelp()
{
    return "usage: corvane-snapshot [options] OUTPUT.png\n"
           "\n"
           "Draws the Corvane editor off screen, on a processor prepared at 48 kHz, into a PNG.\n"
           "\n"
           "  --program N|LABEL   select a factory program by number, label or name\n"
           "  --set ID=VALUE      set a parameter as the control shows it (repeatable)\n"
           "  --state FILE        restore a saved state first\n"
           "  --ir FILE           load your own impulse response: mono, stereo or four-channel true\n"
           "                      stereo (LL, LR, RL, RR); after --state, --program, --set\n"
           "  --width W           editor width in pixels (default 1100; limited to 825..1650)\n"
           "  --ticks N           refresh ticks before the picture (default 30)\n"
           "  --signal SECONDS    play that much pink noise at -18 dBFS, ending with the last tick,\n"
           "                      so that the picture shows the reverb's level as while playing\n"
           "  --scale S           pixels per editor pixel, 1 to 4 (default 1; 2 for double density)\n"
           "  --seed N            seed drift with N (a whole number from 0) instead of the clock, so\n"
           "                      that the same options draw the same picture\n"
           "  --help              this text\n";
}

// Reads an unsigned decimal number and throws a usage Failure for anything else. The text is
// checked before it is converted because getIntValue would take the leading digits of "12abc" as
// 12. Nine digits at most keeps the value, up to 999999999, inside an int.
int wholeNumberFor (const juce::String& option, const juce::String& text, int lowest, int highest)
{
    const auto trimmed = text.trim();
    // containsOnly is true for an empty string, so emptiness needs its own test.
    if (!trimmed.containsOnly ("0123456789") || trimmed.isEmpty() || trimmed.length() > 9)
        throw snapshotUsage (option.toStdString() + " needs a whole number, not \"" + text.toStdString() +
                             "\"");
    const auto value = trimmed.getIntValue();
    if (value < lowest || value > highest)
        throw snapshotUsage (option.toStdString() + " must lie between " + std::to_string (lowest) + " and " +
                             std::to_string (highest));
    return value;
}

// Checks form only: whether a program, parameter or file exists comes out later, in run. A
// repeated option replaces its earlier value, while --set accumulates in the order given. --help
// does not end the loop, so a malformed argument after it still throws.
SnapshotOptions parse (const juce::StringArray& arguments)
{
    SnapshotOptions options;
    for (int i = 0; i < arguments.size(); ++i)
    {
        auto argument = arguments[i];
        if (!argument.startsWith ("--"))
        {
            if (options.outputPath.isNotEmpty())
                throw snapshotUsage ("one output file only, got \"" + options.outputPath.toStdString() +
                                     "\" and \"" + argument.toStdString() + "\"");
            options.outputPath = argument;
            continue;
        }

        // Values come as the next argument or after '='.
        std::optional<juce::String> attached;
        // Split at the first '=' only, so "--set=mix=40" becomes the option "--set" with the value
        // "mix=40".
        if (argument.contains ("="))
        {
            attached = argument.fromFirstOccurrenceOf ("=", false, false);
            argument = argument.upToFirstOccurrenceOf ("=", false, false);
        }
        // Call this at most once per option: without an attached value it advances i, and a second
        // call would swallow the following argument. The next argument is taken as it stands, even
        // when it begins with "--".
        const auto value = [&]() -> juce::String
        {
            if (attached.has_value())
                return *attached;
            if (i + 1 >= arguments.size())
                throw snapshotUsage (argument.toStdString() + " needs a value");
            return arguments[++i];
        };

        if (argument == "--help")
            options.help = true;
        else if (argument == "--program")
            options.program = value();
        else if (argument == "--state" || argument == "--ir")
        {
            // An empty name names no file: a mistake, not "no file".
            const auto path = value();
            if (path.isEmpty())
                throw snapshotUsage (argument.toStdString() + " needs a file name, not an empty one");
            (argument == "--state" ? options.statePath : options.impulseResponsePath) = path;
        }
        else if (argument == "--width")
            options.width = wholeNumberFor (argument, value(), 1, 100000);
        else if (argument == "--ticks")
            options.ticks = wholeNumberFor (argument, value(), 0, 100000);
        else if (argument == "--signal")
        {
            const auto text = value();
            const auto seconds = text.getDoubleValue();
            // The character test already rules out a minus sign and an exponent such as "1e2", so
            // only the upper bound is left to compare.
            if (!text.trim().containsOnly ("0123456789.") || text.trim().isEmpty() || !(seconds <= 600.0))
                throw snapshotUsage ("--signal needs seconds from 0 to 600, not \"" + text.toStdString() +
                                     "\"");
            options.signalSeconds = seconds;
        }
        else if (argument == "--scale")
        {
            const auto text = value();
            const auto scale = text.getFloatValue();
            // No separate test for empty text is needed here: it converts to 0, which fails the
            // lower bound.
            if (!text.trim().containsOnly ("0123456789.") || !(scale >= 1.0f && scale <= 4.0f))
                throw snapshotUsage ("--scale must be a number from 1 to 4, not \"" + text.toStdString() +
                                     "\"");
            options.scale = scale;
        }
        else if (argument == "--seed")
        {
            const auto text = value();
            options.seed = seedValue (text);
            if (!options.seed.has_value())
                throw snapshotUsage ("--seed needs a whole number from 0 to 9223372036854775807, not \"" +
                                     text.toStdString() + "\"");
        }
        else if (argument == "--set")
        {
            const auto setting = value();
            if (!setting.contains ("="))
                throw snapshotUsage ("--set needs ID=VALUE, not \"" + setting.toStdString() + "\"");
            // Split at the first '=' again, so the value may itself contain one: "a=b=c" gives the
            // id "a" and the value "b=c". The order of the list matters, since run applies the
            // settings one after another.
            options.settings.push_back ({ setting.upToFirstOccurrenceOf ("=", false, false).trim(),
                                          setting.fromFirstOccurrenceOf ("=", false, false).trim() });
        }
        else
            throw snapshotUsage ("unknown option " + argument.toStdString());
    }

    // Both checks on the output are skipped with --help, which needs no file name.
    if (!options.help && options.outputPath.isEmpty())
        throw snapshotUsage ("no output file given");
    if (!options.help && !options.outputPath.endsWithIgnoreCase (".png"))
        throw snapshotUsage ("the output is a PNG: name it *.png, not \"" + options.outputPath.toStdString() +
                             "\"");
    return options;
}

void writePng (const juce::Image& image, const juce::File& target)
{
    // Written beside the target and moved over it: a failed write leaves no partial picture.
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    bool written = false;
    {
        // The inner scope closes the stream before the move below; Windows does not replace a
        // target with a file that is still open.
        juce::FileOutputStream stream (temporary.getFile());
        written = stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
        stream.flush();
        // Checked after the flush because the stream buffers: a full disk may show only when the
        // last bytes go out.
        written = written && stream.getStatus().wasOk();
    }
    if (!written || !temporary.overwriteTargetFileWithTemporary())
        throw Failure ("cannot write \"" + target.getFullPathName().toStdString() + "\"");
}

/** Pink noise (Paul Kellet's three-pole filter on white noise) at an RMS level of -18 dBFS, the
    same on both channels. */
juce::AudioBuffer<float> pinkNoise (int length)
{
    // At least one sample is allocated even for a length of 0, the case without --signal.
    juce::AudioBuffer<float> noise (2, juce::jmax (1, length));
    // The fixed seed makes the noise the same on each run, so it adds no difference between two
    // pictures.
    juce::Random random (18);
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    double sumOfSquares = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const auto white = 2.0f * random.nextFloat() - 1.0f;
        b0 = 0.99765f * b0 + white * 0.0990460f;
        b1 = 0.96300f * b1 + white * 0.2965164f;
        b2 = 0.57000f * b2 + white * 1.0526913f;
        const auto pink = b0 + b1 + b2 + white * 0.1848f;
        noise.setSample (0, i, pink);
        sumOfSquares += static_cast<double> (pink) * pink;
    }
    const auto rms = std::sqrt (sumOfSquares / juce::jmax (1, length));
    // A length of 0 leaves the RMS at 0, which must not be divided by. Otherwise the gain brings
    // the measured level to the target: -18 dB is about 0.126, so an RMS of 0.5 gives a gain of
    // about 0.252.
    if (rms > 0.0)
        noise.applyGain (0, length, static_cast<float> (juce::Decibels::decibelsToGain (-18.0) / rms));
    // Copied after the gain, so that the second channel receives the scaled samples; until here
    // nothing has been written to it.
    noise.copyFrom (1, 0, noise, 0, 0, length);
    return noise;
}

/** Plays part of a signal through the processor in blocks of at most 512 samples. */
void play (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& signal, int start, int end)
{
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int position = start; position < end; position += 512)
    {
        const auto count = juce::jmin (512, end - position);
        // Only the last block can be shorter: 1600 samples go out as 512, 512, 512 and 64. The
        // final argument keeps the allocated memory when the size shrinks.
        block.setSize (2, count, false, false, true);
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom (channel, 0, signal, channel, position, count);
        // The output is overwritten or dropped; what counts is the state the processor is left in
        // for the editor to show.
        processor.processBlock (block, midi);
    }
}

/** Waits until the response builder has built what the settings ask for, whatever the load on
    the machine (ten seconds at most). */
void waitForTheResponse (TarnikCorvaneAudioProcessor& processor)
{
    // Reaching the deadline is not an error: the function returns normally and run carries on to
    // the picture.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (!processor.responseIsUpToDate() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);
}

int run (const SnapshotOptions& options)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto target = here.getChildFile (options.outputPath);
    // Tested before the processor is made, so a mistyped folder fails at once and not after the
    // rendering.
    if (!target.getParentDirectory().isDirectory())
        throw Failure ("cannot write \"" + target.getFullPathName().toStdString() + "\": no such folder");

    TarnikCorvaneAudioProcessor processor;
    if (options.seed.has_value())
        processor.setDriftSeed (*options.seed);
    // prepareToPlay does not itself store the rate and block size that getSampleRate and
    // getBlockSize report, so they are set first. The 512 must stay at least as large as the
    // blocks play sends.
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    // The order decides which option wins: a --set value is applied after --state and --program,
    // so neither can overwrite it.
    if (options.statePath.isNotEmpty())
        loadState (processor, here.getChildFile (options.statePath));
    if (options.program.has_value())
        selectProgram (processor, findProgram (*options.program));
    for (const auto& setting : options.settings)
        applySetting (processor, setting);
    if (options.impulseResponsePath.isNotEmpty())
        loadImpulseResponse (processor, here.getChildFile (options.impulseResponsePath));

    // Placed after the last change of settings and before the editor is made, so that the picture
    // does not depend on how quickly the background build ran.
    waitForTheResponse (processor);

    // The editor opens at the stored width, within its own limits.
    processor.parameters.state.setProperty ("editorWidth", options.width, nullptr);
    // Owned here and declared after the processor, so the editor is destroyed first, as JUCE
    // requires.
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    if (editor == nullptr)
        throw Failure ("the processor made no editor");

    // The signal ends with the last tick; each tick follows a 30th of a second of it, and
    // whatever is longer than the ticks plays before the first.
    const auto rate = 48000.0;
    // Cannot overflow: parse allows 600 seconds at most, which is 28800000 samples.
    const auto signalLength = static_cast<int> (std::lround (options.signalSeconds * rate));
    const auto signal = pinkNoise (signalLength);
    // With 30 ticks and 0.5 seconds of signal this is 15. sampleAtTick then gives 0 up to tick 15,
    // 1600 at tick 16 and 24000, the full length, at tick 30.
    const auto signalStartTick = static_cast<double> (options.ticks) - options.signalSeconds * 30.0;
    const auto sampleAtTick = [&] (int tick)
    {
        // Before the signal starts both ends of a tick's range clamp to 0, and play then sends no
        // block at all.
        return juce::jlimit (0, signalLength,
                             static_cast<int> (std::lround ((tick - signalStartTick) * rate / 30.0)));
    };

    // Going through the Timer base lets this loop drive the refreshes itself. The editor's own
    // timer is stopped so that their number follows --ticks and not the clock. An editor that is
    // no Timer still has the signal played.
    auto* timer = dynamic_cast<juce::Timer*> (editor.get());
    if (timer != nullptr)
        timer->stopTimer();
    for (int tick = 1; tick <= options.ticks; ++tick)
    {
        // Audio goes first, so that each refresh sees what was just played. Neighbouring ranges
        // share an endpoint, so no sample is repeated or lost between ticks.
        play (processor, signal, sampleAtTick (tick - 1), sampleAtTick (tick));
        if (timer != nullptr)
            timer->timerCallback();
    }

    // The scale multiplies the pixels and not the layout: an editor 1100 wide at scale 2 gives an
    // image 2200 wide.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, options.scale);
    writePng (image, target);
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    return runTool ("corvane-snapshot", argc, argv,
                    [] (const juce::StringArray& arguments)
                    {
                        const auto options = parse (arguments);
                        // Answered before a processor is made, and on standard output, since the
                        // text was asked for.
                        if (options.help)
                        {
                            std::cout << snapshotHelp();
                            return 0;
                        }
                        return run (options);
                    });
}
