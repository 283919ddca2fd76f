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

struct SnapshotOptions
{
    juce::String outputPath;
    std::optional<juce::String> program;
    std::vector<Setting> settings;
    juce::String statePath;
    int width = 1100;
    int ticks = 30;
    float scale = 1.0f;
    bool help = false;
};

Failure snapshotUsage (const std::string& message)
{
    return Failure (message + " (see corvane-snapshot --help)", Failure::usageError);
}

juce::String snapshotHelp()
{
    return "usage: corvane-snapshot [options] OUTPUT.png\n"
           "\n"
           "Draws the Corvane editor off screen, on a processor prepared at 48 kHz, into a PNG.\n"
           "\n"
           "  --program N|LABEL   select a factory program by number, label or name\n"
           "  --set ID=VALUE      set a parameter as the control shows it (repeatable)\n"
           "  --state FILE        restore a saved state first\n"
           "  --width W           editor width in pixels (default 1100; limited to 825..1650)\n"
           "  --ticks N           refresh ticks before the picture (default 30)\n"
           "  --scale S           pixels per editor pixel, 1 to 4 (default 1; 2 for double density)\n"
           "  --help              this text\n";
}

int wholeNumberFor (const juce::String& option, const juce::String& text, int lowest, int highest)
{
    const auto trimmed = text.trim();
    if (!trimmed.containsOnly ("0123456789") || trimmed.isEmpty() || trimmed.length() > 9)
        throw snapshotUsage (option.toStdString() + " needs a whole number, not \"" + text.toStdString() +
                             "\"");
    const auto value = trimmed.getIntValue();
    if (value < lowest || value > highest)
        throw snapshotUsage (option.toStdString() + " must lie between " + std::to_string (lowest) + " and " +
                             std::to_string (highest));
    return value;
}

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
        if (argument.contains ("="))
        {
            attached = argument.fromFirstOccurrenceOf ("=", false, false);
            argument = argument.upToFirstOccurrenceOf ("=", false, false);
        }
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
        else if (argument == "--state")
            options.statePath = value();
        else if (argument == "--width")
            options.width = wholeNumberFor (argument, value(), 1, 100000);
        else if (argument == "--ticks")
            options.ticks = wholeNumberFor (argument, value(), 0, 100000);
        else if (argument == "--scale")
        {
            const auto text = value();
            const auto scale = text.getFloatValue();
            if (!text.trim().containsOnly ("0123456789.") || !(scale >= 1.0f && scale <= 4.0f))
                throw snapshotUsage ("--scale must be a number from 1 to 4, not \"" + text.toStdString() +
                                     "\"");
            options.scale = scale;
        }
        else if (argument == "--set")
        {
            const auto setting = value();
            if (!setting.contains ("="))
                throw snapshotUsage ("--set needs ID=VALUE, not \"" + setting.toStdString() + "\"");
            options.settings.push_back ({ setting.upToFirstOccurrenceOf ("=", false, false).trim(),
                                          setting.fromFirstOccurrenceOf ("=", false, false).trim() });
        }
        else
            throw snapshotUsage ("unknown option " + argument.toStdString());
    }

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
        juce::FileOutputStream stream (temporary.getFile());
        written = stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
        stream.flush();
        written = written && stream.getStatus().wasOk();
    }
    if (!written || !temporary.overwriteTargetFileWithTemporary())
        throw Failure ("cannot write \"" + target.getFullPathName().toStdString() + "\"");
}

int run (const SnapshotOptions& options)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto target = here.getChildFile (options.outputPath);
    if (!target.getParentDirectory().isDirectory())
        throw Failure ("cannot write \"" + target.getFullPathName().toStdString() + "\": no such folder");

    TarnikCorvaneAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    if (options.statePath.isNotEmpty())
        loadState (processor, here.getChildFile (options.statePath));
    if (options.program.has_value())
        selectProgram (processor, findProgram (*options.program));
    for (const auto& setting : options.settings)
        applySetting (processor, setting);

    // The editor opens at the stored width, within its own limits.
    processor.parameters.state.setProperty ("editorWidth", options.width, nullptr);
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    if (editor == nullptr)
        throw Failure ("the processor made no editor");

    if (auto* timer = dynamic_cast<juce::Timer*> (editor.get()))
    {
        timer->stopTimer();
        for (int tick = 0; tick < options.ticks; ++tick)
            timer->timerCallback();
    }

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
                        if (options.help)
                        {
                            std::cout << snapshotHelp();
                            return 0;
                        }
                        return run (options);
                    });
}
