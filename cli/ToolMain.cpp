/*
 * Wraps a tool's work so that a thrown exception becomes a line on standard error and an exit
 * code.
 */
#include "ToolMain.h"

#include "Failure.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace corvane::cli
{
int runTool (const char* toolName, int argc, char* argv[],
             const std::function<int (const juce::StringArray& arguments)>& work)
{
    // Declared outside the try block, so JUCE stays up while a handler runs and shuts down only on
    // return.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    try
    {
        juce::StringArray arguments;
        for (int i = 1; i < argc; ++i)
            arguments.add (juce::String::fromUTF8 (argv[i]));
        return work (arguments);
    }
    catch (const Failure& failure)
    {
        std::cerr << toolName << ": " << failure.what() << "\n";
        return failure.exitCode();
    }
    catch (const std::exception& exception)
    {
        std::cerr << toolName << ": " << exception.what() << "\n";
        return Failure::renderError;
    }
}
} // namespace corvane::cli
