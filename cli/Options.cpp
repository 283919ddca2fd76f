/*
 * Turns the argument list into one Options value, or throws a usage Failure at the first mistake.
 * A single loop pulls arguments from a reader whose position is shared with the value fetchers, so
 * a value taken by an option is consumed before the loop looks again. Each value is checked as it
 * is read, while rules that span several options wait until the loop ends, because options may
 * come in any order. The help text below is separate and repeats defaults and ranges as plain
 * words, so a change to one needs the same change in the other.
 */
#include "Options.h"

#include "Failure.h"
#include "ParameterSetup.h"

#include <cmath>
#include <cstdlib>

namespace corvane::cli
{
namespace
{
std::string quoted (const juce::String& text)
{
    return "\"" + text.toStdString() + "\"";
}

// The whole text must be the number: "12x" is a typo, not 12.
std::optional<double> wholeNumber (const juce::String& text)
{
    // Kept in a named string because strtod's end pointer points into this buffer and is compared
    // with it below.
    const auto trimmed = text.trim().toStdString();
    // Without this test blank text would pass: strtod reads nothing, end equals the start, which
    // is also the end of an empty string, and the result would be 0.
    if (trimmed.empty())
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod (trimmed.c_str(), &end);
    // For "12x" end stops at index 2 of 3, so the text is refused. strtod also accepts "inf" and
    // "nan" and overflows "1e999" to infinity; isfinite turns those away. Exponents are fine:
    // "1e3" is 1000.
    if (end != trimmed.c_str() + trimmed.size() || !std::isfinite (value))
        return std::nullopt;
    return value;
}

// Walks the arguments; options take their value as the next argument or after '='.
class ArgumentReader
{
public:
    // Keeps a reference, so the array must outlive the reader.
    explicit ArgumentReader (const juce::StringArray& args)
        : arguments (args)
    {
    }

    bool atEnd() const { return position >= arguments.size(); }

    // Does no bounds check of its own; callers test atEnd() first.
    juce::String next() { return arguments[position++]; }

    // Takes the text after '=' if there was one, otherwise the next argument. Clearing `attached`
    // is what marks the value as used: the parsing loop treats anything still in it as a value
    // given to an option that takes none.
    juce::String valueFor (const juce::String& option, std::optional<juce::String>& attached)
    {
        if (attached.has_value())
        {
            // Copied before reset(), which destroys the string held inside.
            const auto value = *attached;
            attached.reset();
            return value;
        }
        if (atEnd())
            throw usageFailure (option.toStdString() + " needs a value");
        // The next argument is taken even if it starts with a dash, so "--tail -1" reaches the
        // range check as -1, and "--program --quiet" makes "--quiet" the program.
        return next();
    }

    /** A file's name: an empty one names no file, and is a mistake rather than "no file". */
    juce::String pathFor (const juce::String& option, std::optional<juce::String>& attached)
    {
        // "--state=" arrives here as an attached but empty string, which is different from no
        // value at all.
        const auto path = valueFor (option, attached);
        if (path.isEmpty())
            throw usageFailure (option.toStdString() + " needs a file name, not an empty one");
        return path;
    }

private:
    const juce::StringArray& arguments;
    int position = 0;
};

// Checks only that the text is a finite number; the range is up to the caller. The option's name
// is needed just for the message.
double numberFor (const juce::String& option, const juce::String& text)
{
    const auto value = wholeNumber (text);
    if (!value.has_value())
        throw usageFailure (option.toStdString() + " needs a number, not " + quoted (text));
    return *value;
}
} // namespace

// The list must not include the program's own name, which would be counted as a file. When an
// option is repeated the last one wins, except --set, which accumulates.
Options parseCommandLine (const juce::StringArray& arguments)
{
    Options options;
    juce::StringArray positional;
    ArgumentReader reader (arguments);
    bool optionsEnded = false;

    while (!reader.atEnd())
    {
        auto argument = reader.next();
        // A lone "-" counts as a file name, not as an option.
        if (optionsEnded || !argument.startsWith ("-") || argument == "-")
        {
            positional.add (argument);
            continue;
        }
        if (argument == "--")
        {
            // From here on even "-take.wav" is a file name.
            optionsEnded = true;
            continue;
        }

        std::optional<juce::String> attached;
        // Only the first '=' splits, so "--set=mix=40" becomes "--set" with "mix=40" attached.
        // Short options are not split: "-q=1" stays whole and ends as an unknown option.
        if (argument.startsWith ("--") && argument.containsChar ('='))
        {
            // Must come before the next line, which cuts the value off the argument.
            attached = argument.fromFirstOccurrenceOf ("=", false, false);
            argument = argument.upToFirstOccurrenceOf ("=", false, false);
        }

        if (argument == "-h" || argument == "--help")
        {
            options.help = true;
        }
        else if (argument == "-q" || argument == "--quiet")
        {
            options.quiet = true;
        }
        else if (argument == "--impulse")
        {
            options.impulse = true;
        }
        else if (argument == "--random-blocks")
        {
            options.randomBlocks = true;
        }
        else if (argument == "--list-programs")
        {
            options.listPrograms = true;
        }
        else if (argument == "--list-parameters")
        {
            options.listParameters = true;
        }
        else if (argument == "--program")
        {
            options.program = reader.valueFor (argument, attached);
        }
        else if (argument == "--set")
        {
            const auto assignment = reader.valueFor (argument, attached);
            if (!assignment.containsChar ('='))
                throw usageFailure ("--set needs id=value, not " + quoted (assignment));
            // Split at the first '=' and trimmed, so "mix = 40" gives "mix" and "40". The value
            // may be empty or hold further '=' signs, and the id is not looked up here.
            options.settings.push_back ({ assignment.upToFirstOccurrenceOf ("=", false, false).trim(),
                                          assignment.fromFirstOccurrenceOf ("=", false, false).trim() });
        }
        else if (argument == "--state")
        {
            options.statePath = reader.pathFor (argument, attached);
        }
        else if (argument == "--ir")
        {
            options.impulseResponsePath = reader.pathFor (argument, attached);
        }
        else if (argument == "--save-state")
        {
            options.saveStatePath = reader.pathFor (argument, attached);
        }
        else if (argument == "--block")
        {
            const auto value = numberFor (argument, reader.valueFor (argument, attached));
            // Tested while still a double, so the cast below is exact and in range: "5e2" gives
            // 500, "512.5" is refused.
            if (value < 1.0 || value > 65536.0 || value != std::floor (value))
                throw usageFailure ("--block needs a whole number of samples from 1 to 65536");
            options.blockSize = static_cast<int> (value);
        }
        else if (argument == "--seed")
        {
            const auto text = reader.valueFor (argument, attached);
            // Does not go through numberFor: a double holds every whole number only up to 2^53,
            // far below the upper limit here.
            options.seed = seedValue (text);
            if (!options.seed.has_value())
                throw usageFailure ("--seed needs a whole number from 0 to 9223372036854775807, not " +
                                    quoted (text));
        }
        else if (argument == "--tail")
        {
            const auto value = numberFor (argument, reader.valueFor (argument, attached));
            // Relies on numberFor having refused NaN, for which both comparisons would be false.
            if (value < 0.0 || value > 3600.0)
                throw usageFailure ("--tail needs seconds from 0 to 3600");
            options.tailSeconds = value;
        }
        else if (argument == "--rate")
        {
            const auto value = numberFor (argument, reader.valueFor (argument, attached));
            if (value < 8000.0 || value > 384000.0)
                throw usageFailure ("--rate needs a sample rate from 8000 to 384000 Hz");
            options.impulseRate = value;
        }
        else if (argument == "--format")
        {
            options.format = reader.valueFor (argument, attached).toLowerCase();
            // The alias is folded in after lower-casing and before the list check, so "AIF" is
            // accepted as "aiff". Whether the format suits --bits is not checked here.
            if (options.format == "aif")
                options.format = "aiff";
            if (!juce::StringArray { "wav", "flac", "aiff" }.contains (options.format))
                throw usageFailure ("--format is wav, flac or aiff, not " + quoted (options.format));
        }
        else if (argument == "--bits")
        {
            options.bits = reader.valueFor (argument, attached).toLowerCase();
            // "32" and "32f" mean the same; later code sees only "32f".
            if (options.bits == "32")
                options.bits = "32f";
            if (!juce::StringArray { "16", "24", "32f" }.contains (options.bits))
                throw usageFailure ("--bits is 16, 24 or 32f, not " + quoted (options.bits));
        }
        else
        {
            throw usageFailure ("unknown option " + argument.toStdString());
        }

        // Catches "--quiet=1": options with a value have emptied `attached` through valueFor by
        // now.
        if (attached.has_value())
            throw usageFailure (argument.toStdString() + " takes no value");
    }

    // Returns before the file count is checked, so --help works alone. A mistake anywhere on the
    // line has already thrown, even after --help.
    if (options.help)
        return options;

    // Lists and --save-state are complete jobs on their own; anything else renders.
    const bool renderOptional =
        options.listPrograms || options.listParameters || options.saveStatePath.isNotEmpty();
    // With --impulse there is no INPUT, so the single file is OUTPUT.
    const int wanted = options.impulse ? 1 : 2;
    if (positional.size() == wanted)
    {
        options.inputPath = options.impulse ? juce::String() : positional[0];
        // The last file is OUTPUT: index 0 with --impulse, 1 without.
        options.outputPath = positional[wanted - 1];
    }
    else if (!(positional.isEmpty() && renderOptional))
    {
        // Also reached by "--list-programs a.wav": a listing may go without files, but if any are
        // given the count must be right.
        throw usageFailure (options.impulse ? "--impulse renders into one file: give OUTPUT only"
                                            : "give an INPUT and an OUTPUT file");
    }

    if (options.impulseRate.has_value() && !options.impulse)
        throw usageFailure ("--rate applies to --impulse only: a file renders at its own rate");

    return options;
}

juce::String helpText()
{
    // A raw string, so line breaks and spacing appear as typed. A closing parenthesis directly
    // followed by a double quote would end it early.
    return R"(usage: corvane-render [options] INPUT OUTPUT
       corvane-render [options] --impulse OUTPUT
       corvane-render [options] --list-programs | --list-parameters | --save-state FILE

Runs an audio file through Corvane as a host would: at the file's own sample rate, block by
block, followed by the reverb's tail. INPUT is a mono or stereo WAV, AIFF or FLAC file (a mono
file plays into a mono-in, stereo-out instance); OUTPUT is always stereo.

Sound:
  --program N|LABEL   factory program by its number (1-49, 90-94, 96-99), its full label
                      ("21 Large Warm 2.2 s") or a name that picks one program ("Stereo Wide")
  --set ID=VALUE      set a parameter; repeatable, applied in order after --program. A plain
                      number is in the parameter's own unit (mix=100, hicut=5000, reverse=1);
                      anything else is read as the plug-in reads typed text (hicut="5 kHz",
                      bloom="500 ms", locut=off). --list-parameters shows the ids and ranges
  --state FILE        start from a state block saved by --save-state or a host
  --ir FILE           play your own impulse response (a mono, stereo or four-channel true-stereo
                      WAV, AIFF or FLAC file in the order LL, LR, RL, RR; 8 to 384 kHz, up to
                      20 s) in place of the program's, shaped by reverse, bloom, decay and size
                      and brought to the factory programs' loudness; loaded after --state,
                      --program and --set
  --save-state FILE   write the state after --state, --program, --set and --ir are applied;
                      it holds the impulse response itself, not the file's path

Rendering:
  --impulse           render a unit impulse on both channels instead of INPUT (with a
                      true-stereo response, on both inputs at once); the output is as long as
                      the tail
  --rate R            sample rate for --impulse (default 48000)
  --tail SECONDS      length rendered after the input ends (default: the reported tail,
                      the response's length + 0.25 s)
  --block N           samples per processing call (default 512)
  --random-blocks     vary the block size per call from 1 to N (fixed seed: repeatable)
  --seed N            seed drift's modulation with N (a whole number from 0): renders with the
                      same seed and settings are the same to the sample

Without --seed, drift's modulation is seeded from the clock, as in a host, so two renders with
drift above 0 differ slightly.

Output file:
  --format F          wav, flac or aiff (default: from OUTPUT's extension, else wav)
  --bits B            16, 24 or 32f (float, WAV only); default 32f for WAV, 24 otherwise

Other:
  --list-programs     print the factory programs' labels
  --list-parameters   print each parameter's id, name, range, default and current value
                      (after --state, --program, --set and --ir)
  -q, --quiet         no progress bar and no summary
  -h, --help          this text

The output is written to a hidden temporary file beside OUTPUT and renamed when complete, so a
failed or interrupted render leaves no partial file. Exit status: 0 on success, 1 when the
render fails, 2 for a command line that makes no sense.
)";
}
} // namespace corvane::cli
