#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace corvane::cli
{
/** What a command-line tool's main does around its work: JUCE initialised (headless: the
    processor's builder thread and parameter tree need its message manager, not a display), the
    arguments read as UTF-8, and any Failure reported on standard error under the tool's name with
    its exit code. */
int runTool (const char* toolName, int argc, char* argv[],
             const std::function<int (const juce::StringArray& arguments)>& work);
} // namespace corvane::cli
