/*
 * Defines the plug-in's automatable parameters and how their values appear and are typed as text.
 * createLayout runs while the processor's parameter tree is being constructed and hands each
 * float's range, default and text functions through floatParam to JUCE, which calls them when a
 * value is shown or entered. The converters keep no state. Where the text is not simply the value
 * with a unit, a matching parser turns it back into the parameter's own units.
 */
#include "engine/ProgramTable.h"
#include "processor/ParameterIds.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
using StringFromValue = std::function<juce::String (float, int)>;
using ValueFromString = std::function<float (const juce::String&)>;

// JUCE's version hint for a parameter id. Audio Unit hosts order parameters by it, so a parameter
// added later needs a higher hint, while the existing ones keep theirs.
constexpr int parameterVersion = 1;

// An empty fromText leaves JUCE's default parsing in place, which reads the leading number and
// ignores the unit; that is enough for the percent, millisecond and decibel texts.
std::unique_ptr<juce::AudioParameterFloat> floatParam (const char* id, const char* name,
                                                       juce::NormalisableRange<float> range,
                                                       float defaultValue, StringFromValue toText,
                                                       ValueFromString fromText = {})
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, parameterVersion }, name, range, defaultValue,
        juce::AudioParameterFloatAttributes()
            .withStringFromValueFunction (std::move (toText))
            .withValueFromStringFunction (std::move (fromText)));
}

juce::String percentText (float value, int)
{
    return juce::String (juce::roundToInt (value)) + " %";
}

juce::String millisecondsText (float value, int)
{
    return juce::String (value, value < 10.0f ? 1 : 0) + " ms";
}

// Bloom's percentage maps onto a fade time of 2 × (v / 100)² seconds.
juce::String bloomText (float value, int)
{
    const auto seconds = 2.0f * (value * 0.01f) * (value * 0.01f);
    // Values up to about 2.2 % give less than 1 ms and read as "Off"; 50 % gives 2 × 0.25 = 0.5 s,
    // shown as "500 ms".
    if (seconds < 0.001f)
        return "Off";
    if (seconds < 1.0f)
        return juce::String (juce::roundToInt (seconds * 1000.0f)) + " ms";
    return juce::String (seconds, 2) + " s";
}

// Inverts bloomText: "500 ms" becomes 0.5 s, then 100 × √(0.5 × 0.5) = 50 %.
float bloomTextValue (const juce::String& text)
{
    if (text.trim().startsWithIgnoreCase ("off"))
        return 0.0f;

    const auto number = text.getFloatValue();
    float seconds;
    // Tested before the plain "s", which "ms" also contains; the other way round, "500 ms" would
    // be read as 500 seconds.
    if (text.containsIgnoreCase ("ms"))
        seconds = number * 0.001f;
    else if (text.containsIgnoreCase ("s"))
        seconds = number;
    else
        return number; // a bare number is taken as the percentage itself

    // Keeps a negative time out of the square root, which would give a non-number.
    if (seconds < 0.0f)
        return 0.0f;
    return 100.0f * std::sqrt (juce::jmin (seconds, 2.0f) * 0.5f);
}

juce::String hertzText (float value)
{
    // One decimal of a kilohertz loses detail: 4321 Hz shows as "4.3 kHz", which reads back as
    // 4300 Hz.
    if (value >= 1000.0f)
        return juce::String (value / 1000.0f, 1) + " kHz";
    return juce::String (juce::roundToInt (value)) + " Hz";
}

float hertzValue (const juce::String& text)
{
    const auto lower = text.trim().toLowerCase();
    if (lower.startsWith ("off"))
        return lower.contains ("hi") ? 20000.0f : 0.0f;

    const auto number = lower.getFloatValue();
    // Any "k" scales by 1000, so "2.5k" and "2.5 kHz" both give 2500.
    return lower.contains ("k") ? number * 1000.0f : number;
}

// The thresholds at which the cuts read "Off" are also where the filters fade out.
juce::String lowCutText (float value, int)
{
    return value <= 20.5f ? juce::String ("Off") : hertzText (value);
}

float lowCutValue (const juce::String& text)
{
    // "Off" arrives from hertzValue as 0 and is raised to 20 Hz, the bottom of the range, which
    // lowCutText shows as "Off" again.
    return juce::jmax (hertzValue (text), 20.0f);
}

juce::String highCutText (float value, int)
{
    return value >= 19900.0f ? juce::String ("Off") : hertzText (value);
}

float highCutValue (const juce::String& text)
{
    // Handled before hertzValue, which gives 0 for a plain "off"; the range would pull that up to
    // 1000 Hz, the strongest cut instead of none.
    if (text.trim().startsWithIgnoreCase ("off"))
        return 20000.0f;
    return hertzValue (text);
}

juce::String decibelText (float value, int)
{
    // The plus sign starts where one decimal rounds to 0.1, so zero shows without a sign.
    return (value > 0.05f ? "+" : "") + juce::String (value, 1) + " dB";
}

juce::NormalisableRange<float> range (float start, float end, float interval, float skew = 1.0f)
{
    return { start, end, interval, skew };
}
} // namespace

// The processor's constructor looks up each id and uses the result unchecked for its default, so
// an id it reads must be added here.
juce::AudioProcessorValueTreeState::ParameterLayout TarnikCorvaneAudioProcessor::createLayout()
{
    namespace ids = corvane::ParameterIds;

    // Skews put the control's middle at 40 ms, 100 %, 150 Hz and 5 kHz respectively.
    constexpr float predelaySkew = 0.378235399723053f;
    // A skew is ln 0.5 / ln ((middle − start) / (end − start)); here ln 0.5 / ln (50 / 150) ≈
    // 0.631. Changing a range's ends moves its middle unless the skew is recomputed.
    constexpr float sizeSkew = 0.6309297680854797f;
    constexpr float lowCutSkew = 0.34313908219337463f;
    constexpr float highCutSkew = 0.4448542296886444f;
    constexpr int defaultProgram = 20;

    juce::StringArray programLabels;
    // A choice's position is its program index, so the labels must follow the table's order.
    for (int index = 0; index < corvane::kProgramCount; ++index)
        programLabels.add (programLabel (index));

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { ids::program, parameterVersion }, "Program", programLabels, defaultProgram));
    layout.add (floatParam (ids::mix, "Mix", range (0.0f, 100.0f, 0.1f), 30.0f, percentText));
    layout.add (floatParam (ids::predelay, "Pre-Delay", range (0.0f, 250.0f, 0.1f, predelaySkew), 0.0f,
                            millisecondsText));
    layout.add (floatParam (ids::size, "Size", range (50.0f, 200.0f, 0.1f, sizeSkew), 100.0f, percentText));
    layout.add (
        floatParam (ids::bloom, "Bloom", range (0.0f, 100.0f, 0.1f), 0.0f, bloomText, bloomTextValue));
    layout.add (floatParam (ids::decay, "Decay", range (10.0f, 100.0f, 0.1f), 100.0f, percentText));
    layout.add (std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { ids::reverse, parameterVersion }, "Reverse", false));
    layout.add (floatParam (ids::locut, "Lo Cut", range (20.0f, 1000.0f, 0.1f, lowCutSkew), 20.0f, lowCutText,
                            lowCutValue));
    layout.add (floatParam (ids::hicut, "Hi Cut", range (1000.0f, 20000.0f, 1.0f, highCutSkew), 20000.0f,
                            highCutText, highCutValue));
    layout.add (floatParam (ids::width, "Width", range (0.0f, 200.0f, 0.1f), 100.0f, percentText));
    layout.add (floatParam (ids::grit, "Grit", range (0.0f, 100.0f, 0.1f), 0.0f, percentText));
    layout.add (floatParam (ids::drift, "Drift", range (0.0f, 100.0f, 0.1f), 15.0f, percentText));
    layout.add (floatParam (ids::duck, "Duck", range (0.0f, 100.0f, 0.1f), 0.0f, percentText));
    layout.add (floatParam (ids::output, "Output", range (-24.0f, 12.0f, 0.1f), 0.0f, decibelText));
    // Must stay a bool parameter: the processor casts it to one and would otherwise hold null.
    layout.add (std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { ids::bypass, parameterVersion }, "Bypass", false));
    return layout;
}
