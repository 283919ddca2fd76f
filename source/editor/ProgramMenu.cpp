/*
 * Sorts the program table into sub-menus for the popup and computes wrapping steps through the
 * same table. Program ids are table index plus one, so the caller subtracts one from a chosen id.
 */
#include "editor/ProgramMenu.h"

#include "engine/ProgramTable.h"
#include "processor/PluginProcessor.h"

namespace corvane
{
juce::PopupMenu createProgramMenu (int currentIndex, bool userResponseLoaded)
{
    // Parallel to `titles`: the same position in both must mean the same category. Programs of a
    // category not listed here would not appear in the menu.
    static const int order[] = { reverbCategory, gateCategory, reverseCategory, bloomCategory,
                                 effectCategory };
    static const char* const titles[] = { "Reverbs", "Gates", "Reverse", "Bloom", "Effects" };

    juce::PopupMenu menu;
    for (size_t position = 0; position < std::size (order); ++position)
    {
        juce::PopupMenu section;
        bool holdsCurrent = false;
        for (int index = 0; index < kProgramCount; ++index)
        {
            if (kPrograms[static_cast<size_t> (index)].category != order[position])
                continue;
            const bool current = index == currentIndex && !userResponseLoaded;
            holdsCurrent = holdsCurrent || current;
            section.addItem (index + 1, TarnikCorvaneAudioProcessor::programLabel (index), true, current);
        }
        menu.addSubMenu (titles[position], section, true, nullptr, holdsCurrent);
    }
    menu.addSeparator();
    menu.addItem (loadResponseItemId, "Load impulse response...");
    menu.addItem (factoryProgramsItemId, "Back to factory programs", userResponseLoaded);
    return menu;
}

int steppedProgramIndex (int currentIndex, int delta)
{
    // Adding the count first keeps a step back from index 0 positive: it lands on kProgramCount -
    // 1. A sum that is still negative gives 0.
    return juce::jmax (0, (currentIndex + delta + kProgramCount) % kProgramCount);
}
} // namespace corvane
