/*
 * Maps category ids, raw parameter values and program indices to words, table indices and labels,
 * checking each index before it reaches an array.
 */
#include "processor/ProgramLabels.h"

#include "engine/ProgramTable.h"
#include "processor/PluginProcessor.h"

#include <iterator>

namespace corvane
{
juce::String categoryWord (int category)
{
    static const char* const words[] = { "Reverb", "Gate", "Reverse", "Bloom", "Effect" };
    if (category < 0 || category >= static_cast<int> (std::size (words)))
        return {};
    return words[category];
}

int programIndexFromValue (float rawValue)
{
    return juce::jlimit (0, kProgramCount - 1, juce::roundToInt (rawValue));
}
} // namespace corvane

juce::String TarnikCorvaneAudioProcessor::programLabel (int index)
{
    const auto& program =
        corvane::kPrograms[static_cast<size_t> (juce::jlimit (0, corvane::kProgramCount - 1, index))];

    // Program 7 starts with "07"; the decay label brings its own space, so an empty one leaves
    // nothing behind the name.
    auto label = juce::String (program.number).paddedLeft ('0', 2) + " " + program.name;
    if (*program.decayLabel != '\0')
        label << " " << program.decayLabel;
    return label;
}
