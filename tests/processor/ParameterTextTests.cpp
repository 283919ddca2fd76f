// Value texts and text readers of the fifteen parameters, as a host shows and parses them.
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvane::test;

namespace
{
// Checks the conversion between parameter values and their texts in both directions, and the
// parameter layout a host sees. Tables of cases go through textFor for value to text and through
// valueForText for the way back, and a sweep over allIds then joins the two into a round trip. The
// remaining tests hold a fresh processor to its default texts, ranges, parameter order and program
// labels. Values in the tables are in the parameter's own units, such as Hz, ms or percent, not
// the 0 to 1 a host passes.
struct TextCase
{
    const char* id;
    float value;
    const char* text;
};

// The opposite direction of TextCase: value is what remains after reading the text and clamping it
// to the range, so it can differ from the number typed.
struct ReaderCase
{
    const char* id;
    const char* text;
    float value;
};

// The order is part of the check: LayoutMatchesTheHostFacingTable compares it index by index with
// the processor's own list. A parameter added to or moved in the processor needs the same change
// here.
const char* const allIds[] = { "program", "mix",   "predelay", "size",  "bloom", "decay",  "reverse", "locut",
                               "hicut",   "width", "grit",     "drift", "duck",  "output", "bypass" };
} // namespace

TEST (ParameterText, ValueTextsMatchTheirUnits)
{
    TarnikCorvaneAudioProcessor processor;
    // Many entries sit on either side of a switch in format. Bloom shows 2 · (value / 100)²
    // seconds: 2 gives 0.8 ms and reads "Off", 3 gives 1.8 ms and shows as "2 ms", 80 gives 1.28
    // s. Lo cut turns from "Off" to a frequency between 20.5 and 20.6, hi cut between 19900 and
    // 19899. Pre-delay drops the decimal of whole values from 10 ms up but keeps it in 12.6.
    const TextCase cases[] = {
        { "mix", 30.0f, "30 %" },          { "mix", 99.5f, "100 %" },
        { "mix", 12.4f, "12 %" },          { "size", 50.0f, "50 %" },
        { "width", 200.0f, "200 %" },      { "predelay", 0.0f, "0.0 ms" },
        { "predelay", 7.5f, "7.5 ms" },    { "predelay", 9.9f, "9.9 ms" },
        { "predelay", 10.0f, "10 ms" },    { "predelay", 12.6f, "12.6 ms" },
        { "predelay", 40.0f, "40 ms" },    { "predelay", 250.0f, "250 ms" },
        { "bloom", 0.0f, "Off" },          { "bloom", 2.0f, "Off" },
        { "bloom", 3.0f, "2 ms" },         { "bloom", 50.0f, "500 ms" },
        { "bloom", 70.0f, "980 ms" },      { "bloom", 80.0f, "1.28 s" },
        { "bloom", 100.0f, "2.00 s" },     { "locut", 20.0f, "Off" },
        { "locut", 20.5f, "Off" },         { "locut", 20.6f, "21 Hz" },
        { "locut", 150.0f, "150 Hz" },     { "locut", 1000.0f, "1.0 kHz" },
        { "hicut", 20000.0f, "Off" },      { "hicut", 19900.0f, "Off" },
        { "hicut", 19899.0f, "19.9 kHz" }, { "hicut", 5000.0f, "5.0 kHz" },
        { "hicut", 12500.0f, "12.5 kHz" }, { "output", 3.0f, "+3.0 dB" },
        { "output", 0.0f, "0.0 dB" },      { "output", -6.5f, "-6.5 dB" },
        { "output", 0.1f, "+0.1 dB" },     { "output", -0.1f, "-0.1 dB" },
        { "output", -24.0f, "-24.0 dB" },  { "output", 12.0f, "+12.0 dB" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (textFor (processor, c.id, c.value), juce::String (c.text)) << c.id << " at " << c.value;
}

TEST (ParameterText, ReadersAcceptTypedTexts)
{
    TarnikCorvaneAudioProcessor processor;
    // Inverse of bloom's square law, rounded to the 0.1 grid: 0.25 s gives 100 · √0.125 ≈ 35.36,
    // so 35.4.
    const auto bloomOf = [] (double seconds)
    { return std::round (100.0 * std::sqrt (seconds * 0.5) * 10.0) / 10.0; };

    // Units scale the number before the range clamps it: "2k" is 2000, hi cut "500" rises to its
    // 1000 Hz floor, and bloom "3 s" works out at about 122 and stops at 100. Case and surrounding
    // spaces do not matter to "off".
    const ReaderCase cases[] = {
        // "off" reads 0 and is raised to the 20 Hz floor.
        { "locut", "off", 20.0f },       { "locut", "Off", 20.0f },
        { "locut", "150", 150.0f },      { "locut", "150 Hz", 150.0f },
        { "locut", "1.2 kHz", 1000.0f }, // 1200 clamped to the range end
        { "locut", "0.5k", 500.0f },     { "hicut", "Off", 20000.0f },
        { "hicut", "  off ", 20000.0f }, { "hicut", "2k", 2000.0f },
        { "hicut", "5.0 kHz", 5000.0f }, { "hicut", "500", 1000.0f },
        { "bloom", "off", 0.0f },        { "bloom", "250ms", static_cast<float> (bloomOf (0.25)) },
        { "bloom", "500 ms", 50.0f },    { "bloom", "1.28 s", 80.0f },
        { "bloom", "3 s", 100.0f },      { "bloom", "-1 s", 0.0f },
        { "bloom", "42", 42.0f }, // a bare number is the percentage
        { "mix", "42 %", 42.0f },        { "predelay", "12.5 ms", 12.5f },
        { "output", "-6.5 dB", -6.5f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (valueForText (processor, c.id, c.text), c.value, 1.0e-3f)
            << c.id << " reading '" << c.text << "'";
}

TEST (ParameterText, EveryTextReadsBackToItself)
{
    // Whatever a host displays, typing it back in must land on that value or show the same text.
    TarnikCorvaneAudioProcessor processor;
    for (const auto* id : allIds)
    {
        auto& p = parameter (processor, id);
        // 201 evenly spaced positions, both ends included, so the texts at the range limits are
        // tried too.
        for (int step = 0; step <= 200; ++step)
        {
            const auto normalised = static_cast<float> (step) / 200.0f;
            const auto shown = p.getText (normalised, 1024);
            const auto reread = p.getValueForText (shown);
            // Texts are rounded, so a reading may land one grid step away and show a neighbour;
            // near zero, bloom's whole milliseconds are coarser than its 0.1 % grid.
            const auto gridStep =
                (juce::String (id) == "bloom" ? 0.5f : p.getNormalisableRange().interval) * 1.01f;
            // The same text counts as success even if the value moved, because several values can
            // share one rounded text.
            if (p.getText (reread, 1024) != shown)
            {
                // Compared in the parameter's own units, as gridStep is; on a skewed range one
                // grid step covers a different normalised distance at each position. The factor
                // 1.01 leaves room for float rounding.
                EXPECT_NEAR (p.convertFrom0to1 (reread), p.convertFrom0to1 (normalised), gridStep)
                    << id << " showing '" << shown << "'";
            }
        }
    }
}

TEST (ParameterText, FreshProcessorShowsItsDefaults)
{
    TarnikCorvaneAudioProcessor processor;
    const std::pair<const char*, const char*> defaults[] = {
        { "program", "21 Large Warm 2.2 s" },
        { "mix", "30 %" },
        { "predelay", "0.0 ms" },
        { "size", "100 %" },
        { "bloom", "Off" },
        { "decay", "100 %" },
        { "reverse", "Off" },
        { "locut", "Off" },
        { "hicut", "Off" },
        { "width", "100 %" },
        { "grit", "0 %" },
        { "drift", "15 %" },
        { "duck", "0 %" },
        { "output", "0.0 dB" },
        { "bypass", "Off" },
    };

    for (const auto& [id, text] : defaults)
        EXPECT_EQ (parameter (processor, id).getCurrentValueAsText(), juce::String (text)) << id;
    // The value is the index from 0, while the label shown for it starts with 21.
    EXPECT_EQ (value (processor, "program"), 20.0f);
}

TEST (ParameterText, LayoutMatchesTheHostFacingTable)
{
    struct Expected
    {
        const char* id;
        const char* name;
        float start, end, interval, skew, defaultValue;
    };
    // Holds the twelve continuous parameters; program, reverse and bypass are covered by the order
    // check alone. Start, end, interval and skew are compared exactly, so the long skew literals
    // must stay as precise as they are.
    const Expected table[] = {
        { "mix", "Mix", 0.0f, 100.0f, 0.1f, 1.0f, 30.0f },
        { "predelay", "Pre-Delay", 0.0f, 250.0f, 0.1f, 0.378235399723053f, 0.0f },
        { "size", "Size", 50.0f, 200.0f, 0.1f, 0.6309297680854797f, 100.0f },
        { "bloom", "Bloom", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f },
        { "decay", "Decay", 10.0f, 100.0f, 0.1f, 1.0f, 100.0f },
        { "locut", "Lo Cut", 20.0f, 1000.0f, 0.1f, 0.34313908219337463f, 20.0f },
        { "hicut", "Hi Cut", 1000.0f, 20000.0f, 1.0f, 0.4448542296886444f, 20000.0f },
        { "width", "Width", 0.0f, 200.0f, 0.1f, 1.0f, 100.0f },
        { "grit", "Grit", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f },
        { "drift", "Drift", 0.0f, 100.0f, 0.1f, 1.0f, 15.0f },
        { "duck", "Duck", 0.0f, 100.0f, 0.1f, 1.0f, 0.0f },
        { "output", "Output", -24.0f, 12.0f, 0.1f, 1.0f, 0.0f },
    };

    TarnikCorvaneAudioProcessor processor;
    const auto& all = processor.getParameters();
    // Has to stop the test on a mismatch, since the loop below indexes allIds, which has 15
    // entries.
    ASSERT_EQ (all.size(), 15);
    for (int i = 0; i < all.size(); ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (all[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), juce::String (allIds[i])) << "order of parameter " << i;
        EXPECT_EQ (withId->getVersionHint(), 1);
        // The value texts already carry their units, so a label would make a host that appends it
        // show the unit twice.
        EXPECT_TRUE (withId->getLabel().isEmpty());
        EXPECT_TRUE (withId->isAutomatable());
    }

    for (const auto& e : table)
    {
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (processor.parameters.getParameter (e.id));
        ASSERT_NE (p, nullptr) << e.id;
        EXPECT_EQ (p->getName (100), juce::String (e.name));
        EXPECT_EQ (p->range.start, e.start) << e.id;
        EXPECT_EQ (p->range.end, e.end) << e.id;
        EXPECT_EQ (p->range.interval, e.interval) << e.id;
        EXPECT_EQ (p->range.skew, e.skew) << e.id;
        EXPECT_FALSE (p->range.symmetricSkew) << e.id;
        // AudioParameterFloat declares its getDefaultValue override private, so the call goes
        // through the public base class. It returns 0 to 1, hence the conversion.
        const juce::AudioProcessorParameter& base = *p;
        EXPECT_EQ (p->convertFrom0to1 (base.getDefaultValue()), e.defaultValue) << e.id;
    }

    // The skews put these values at the middle of the control's travel.
    const std::pair<const char*, float> centres[] = {
        { "predelay", 40.0f }, { "size", 100.0f }, { "locut", 150.0f }, { "hicut", 5000.0f }
    };
    // A skew is ln 0.5 / ln ((centre − start) / (end − start)): for pre-delay 40 / 250 = 0.16,
    // which gives 0.378. The 0.1 % margin allows for snapping to the interval.
    for (const auto& [id, centre] : centres)
        EXPECT_NEAR (parameter (processor, id).convertFrom0to1 (0.5f), centre, centre * 1.0e-3f) << id;
}

TEST (ParameterText, ProgramChoicesAreTheProgramLabels)
{
    TarnikCorvaneAudioProcessor processor;
    auto* program = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("program"));
    ASSERT_NE (program, nullptr);
    ASSERT_EQ (program->choices.size(), 58);
    // Ties the choices a host lists to programLabel index by index, so neither can be reordered
    // alone.
    for (int i = 0; i < 58; ++i)
        EXPECT_EQ (program->choices[i], TarnikCorvaneAudioProcessor::programLabel (i));

    // The number in a label is not reliably the index plus one: index 0 is "01", but 49 is "90"
    // and 57 is "99". Reading a text therefore has to find the label, not compute from its number.
    EXPECT_EQ (textFor (processor, "program", 0.0f), "01 Small Bright 0.1 s");
    EXPECT_EQ (textFor (processor, "program", 49.0f), "90 2 Tap Ambient");
    EXPECT_EQ (valueForText (processor, "program", "99 Regen Delay 4 s"), 57.0f);
}
