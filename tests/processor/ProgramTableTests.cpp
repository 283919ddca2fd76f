// The factory program table, its labels and what hosts see of programs.
#include "engine/ProgramTable.h"
#include "processor/PluginProcessor.h"
#include "processor/ProgramLabels.h"

#include <gtest/gtest.h>

#include <set>

TEST (ProgramTable, LabelsJoinNumberNameAndDecay)
{
    // The index is a position in the table, the first figure of the label the displayed number:
    // index 0 shows 01 and index 49 shows 90. The last two cases lie outside 0 to 57 and take the
    // label of the nearer end.
    const std::pair<int, const char*> cases[] = {
        { 0, "01 Small Bright 0.1 s" },  { 20, "21 Large Warm 2.2 s" }, { 28, "29 XLarge Warm 15.0 s" },
        { 44, "45 Bloom I 8 s" },        { 49, "90 2 Tap Ambient" },    { 57, "99 Regen Delay 4 s" },
        { -5, "01 Small Bright 0.1 s" }, { 100, "99 Regen Delay 4 s" },
    };
    for (const auto& [index, label] : cases)
        EXPECT_EQ (TarnikCorvaneAudioProcessor::programLabel (index), juce::String (label)) << index;
}

TEST (ProgramTable, LabelsAreDistinctAndTrimmed)
{
    std::set<juce::String> seen;
    // An insert into the set fails on a label already there, which names the duplicate. The size
    // check after the loop fixes the count itself at 58, which the loop alone would not notice
    // changing.
    for (int i = 0; i < corvane::kProgramCount; ++i)
    {
        const auto label = TarnikCorvaneAudioProcessor::programLabel (i);
        EXPECT_EQ (label, label.trim()) << i;
        EXPECT_TRUE (seen.insert (label).second) << "duplicate label " << label;
    }
    EXPECT_EQ (seen.size(), 58u);
}

TEST (ProgramTable, RecordsAreConsistent)
{
    // Starting from 0, the strict comparison demands numbers of at least 1 in rising order, so no
    // number can repeat.
    int previousNumber = 0;
    int perCategory[5] = {};
    for (const auto& program : corvane::kPrograms)
    {
        EXPECT_GT (program.number, previousNumber);
        previousNumber = program.number;
        // These gaps are why index and number part ways: 1 to 49 fill indexes 0 to 48, and 90 to
        // 99 without 95 fill 49 to 57, 58 in all.
        EXPECT_FALSE ((program.number >= 50 && program.number <= 89) || program.number == 95)
            << program.number;

        // The resource name is derived from the displayed number.
        EXPECT_EQ (juce::String (program.resourceName),
                   "p" + juce::String (program.number).paddedLeft ('0', 2) + "_flac");

        // Fatal checks, because the category indexes perCategory next and a value outside 0 to 4
        // would write past the array.
        ASSERT_GE (program.category, 0);
        ASSERT_LE (program.category, 4);
        ++perCategory[program.category];
        EXPECT_GT (program.gain, 0.006f);
        EXPECT_LT (program.gain, 0.1f);
    }

    // The five counts add up to the 58 programs.
    EXPECT_EQ (perCategory[corvane::reverbCategory], 29);
    EXPECT_EQ (perCategory[corvane::gateCategory], 10);
    EXPECT_EQ (perCategory[corvane::reverseCategory], 8);
    EXPECT_EQ (perCategory[corvane::bloomCategory], 2);
    EXPECT_EQ (perCategory[corvane::effectCategory], 9);
    EXPECT_EQ (corvane::kPrograms[44].category, corvane::bloomCategory);
    EXPECT_EQ (corvane::kPrograms[48].category, corvane::bloomCategory);

    EXPECT_EQ (corvane::storedLength (corvane::kPrograms[0]), 11760);
    EXPECT_EQ (corvane::storedLength (corvane::kPrograms[54]), 6720);
    EXPECT_EQ (corvane::storedLength (corvane::kPrograms[28]), 420480);
}

TEST (ProgramTable, CategoryWords)
{
    // 5 and -1 lie one step past each end of the valid categories.
    const std::pair<int, const char*> cases[] = {
        { 0, "Reverb" }, { 1, "Gate" }, { 2, "Reverse" }, { 3, "Bloom" },
        { 4, "Effect" }, { 5, "" },     { -1, "" },
    };
    for (const auto& [category, word] : cases)
        EXPECT_EQ (corvane::categoryWord (category), juce::String (word)) << category;
}

TEST (ProgramTable, ParameterValueMapsToNearestIndex)
{
    // Halves go to the even index, 2.5 to 2 and 3.5 to 4, so adding a half and truncating would
    // fail here. Values beyond the table clamp to 0 or 57.
    const std::pair<float, int> cases[] = {
        { 0.0f, 0 }, { 20.4f, 20 }, { 20.6f, 21 }, { 2.5f, 2 }, { 3.5f, 4 }, { -3.0f, 0 }, { 80.0f, 57 },
    };
    for (const auto& [rawValue, index] : cases)
        EXPECT_EQ (corvane::programIndexFromValue (rawValue), index) << rawValue;
}

TEST (ProgramTable, HostsSeeOneDefaultProgram)
{
    TarnikCorvaneAudioProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    for (const int index : { -3, 0, 1, 57 })
        EXPECT_EQ (processor.getProgramName (index), "Default");

    // Neither call may leave a trace: a host changing programs must not move the "program"
    // parameter, which stays at its default of 20.
    processor.setCurrentProgram (5);
    processor.changeProgramName (0, "Mine");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.parameters.getRawParameterValue ("program")->load(), 20.0f);
}
