#pragma once

#include "engine/ShapeParams.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** The plug-in's processor: parameters, factory programs, bus layouts and the stored state.

    Threads: the constructor, destructor, editor creation and layout questions run on the
    message thread; processBlock (and, in some hosts, reset) on the audio thread; the state
    calls may come from any thread and lock only the parameter tree.
*/
class TarnikCorvaneAudioProcessor : public juce::AudioProcessor
{
public:
    TarnikCorvaneAudioProcessor();
    ~TarnikCorvaneAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    /** "NN Name Decay" for a program index; out-of-range indices give the nearest end. */
    static juce::String programLabel (int index);

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState parameters;

    // Raw (denormalised) parameter values, read by the audio and builder threads.
    std::atomic<float>* programValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* predelayValue = nullptr;
    std::atomic<float>* sizeValue = nullptr;
    std::atomic<float>* bloomValue = nullptr;
    std::atomic<float>* decayValue = nullptr;
    std::atomic<float>* reverseValue = nullptr;
    std::atomic<float>* locutValue = nullptr;
    std::atomic<float>* hicutValue = nullptr;
    std::atomic<float>* widthValue = nullptr;
    std::atomic<float>* gritValue = nullptr;
    std::atomic<float>* driftValue = nullptr;
    std::atomic<float>* duckValue = nullptr;
    std::atomic<float>* outputValue = nullptr;
    juce::AudioParameterBool* bypassParameter = nullptr;

    /** The shape controls as one build's inputs, each limited to its range, with the current
        rate and prepare generation. Any thread. */
    corvane::ShapeParams currentShapeParams() const;

    std::atomic<int> prepareGeneration { 0 };
    std::atomic<double> currentSampleRate { 48000.0 };
    std::atomic<double> tailSeconds { 2.0 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnikCorvaneAudioProcessor)
};
