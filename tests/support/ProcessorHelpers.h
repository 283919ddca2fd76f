#pragma once

#include "processor/PluginProcessor.h"

namespace corvane::test
{
inline juce::RangedAudioParameter& parameter (TarnikCorvaneAudioProcessor& processor, const char* id)
{
    auto* found = processor.parameters.getParameter (id);
    if (found == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *found;
}

/** The text a host shows for a denormalised value (after the parameter's own snapping). */
inline juce::String textFor (TarnikCorvaneAudioProcessor& processor, const char* id, float value)
{
    auto& p = parameter (processor, id);
    return p.getText (p.convertTo0to1 (value), 1024);
}

/** The denormalised value a host gets when the user types text. */
inline float valueForText (TarnikCorvaneAudioProcessor& processor, const char* id, const juce::String& text)
{
    auto& p = parameter (processor, id);
    return p.convertFrom0to1 (p.getValueForText (text));
}

inline void setValue (TarnikCorvaneAudioProcessor& processor, const char* id, float value)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

inline float value (TarnikCorvaneAudioProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}
} // namespace corvane::test
