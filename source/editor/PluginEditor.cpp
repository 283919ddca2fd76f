#include "editor/PluginEditor.h"

TarnikCorvaneAudioProcessorEditor::TarnikCorvaneAudioProcessorEditor (TarnikCorvaneAudioProcessor& owner)
    : AudioProcessorEditor (owner)
{
    setSize (1100, 640);
}

void TarnikCorvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0b0d14));
    g.setColour (juce::Colour (0xffe8dcc8));
    g.setFont (28.0f);
    g.drawFittedText ("Corvane", getLocalBounds(), juce::Justification::centred, 1);
}
