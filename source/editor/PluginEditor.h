#pragma once

#include "processor/PluginProcessor.h"

/** The plug-in window. */
class TarnikCorvaneAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TarnikCorvaneAudioProcessorEditor (TarnikCorvaneAudioProcessor& owner);

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnikCorvaneAudioProcessorEditor)
};
