#pragma once

#include "engine/Convolver.h"
#include "engine/ImpulseBuilder.h"
#include "engine/Layout.h"
#include "engine/ResponsePicture.h"
#include "engine/ShapeParams.h"
#include "processor/CutFilters.h"
#include "processor/Drift.h"
#include "processor/DuckDetector.h"
#include "processor/Grit.h"
#include "processor/GuardedValue.h"
#include "processor/PreDelay.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

/** The plug-in's processor: parameters, factory programs, buses and state; the response builder
    thread; and the real-time chain around the convolver (ducking, grit, pre-delay, convolution,
    cut filters, drift, width, mix, output gain, bypass).

    Threads: the constructor, destructor, editor creation and layout questions run on the
    message thread; processBlock (and, in some hosts, reset) on the audio thread, which never
    locks or allocates; run is the response builder thread; prepareToPlay runs while no audio is
    processed; the state calls may come from any thread and lock only the parameter tree.
*/
class TarnikCorvaneAudioProcessor : public juce::AudioProcessor, public juce::Thread
{
public:
    using Drift = corvane::Drift;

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

    /** The response builder: rebuilds when the shape controls change, hands sets over and
        deletes the retired ones. */
    void run() override;

    /** The shape controls as one build's inputs, each limited to its range, with the current
        rate and prepare generation. Any thread. */
    corvane::ShapeParams currentShapeParams() const;

    juce::AudioProcessorValueTreeState parameters;

    // Raw (denormalised) parameter values, read by the audio and builder threads; a value that is
    // not a finite number reads as the parameter's default.
    GuardedValue programValue, mixValue, predelayValue, sizeValue, bloomValue, decayValue, reverseValue,
        locutValue, hicutValue, widthValue, gritValue, driftValue, duckValue, outputValue;
    juce::AudioParameterBool* bypassParameter = nullptr;

    // Published for the editor: the latest picture (copy it under pictureLock when
    // pictureCounter has moved) and the reverb's running peak (take it with an exchange to 0).
    juce::CriticalSection pictureLock;
    corvane::ResponsePicture picture;
    std::atomic<int> pictureCounter { 0 };
    std::atomic<float> reverbPeak { 0.0f };

    std::atomic<int> prepareGeneration { 0 };
    std::atomic<double> currentSampleRate { 48000.0 };
    std::atomic<double> tailSeconds { 2.0 };

private:
    void runPrepareSequence (double sampleRate);

    /** The shape controls as one consistent set: false while a state restore is under way or
        when one ran while they were read. */
    bool takeShapeSnapshot (corvane::ShapeParams& params) const;
    void publish (const corvane::ResponsePicture& newPicture);

    void processChunk (float* left, float* right, int count);
    static void applyWidth (float* wetL, float* wetR, const float* widths, int count);
    /** The mix, output gain and bypass stage while any of them moves, sample by sample. */
    void mixMoving (float* left, float* right, int count, float bypassTarget);

    corvane::Convolver convolver;
    corvane::ImpulseBuilder impulseBuilder;
    corvane::Layout layout;

    juce::CriticalSection builderLock;
    /** Set by a prepare waiting for the builder lock: the build in progress gives up. */
    std::atomic<bool> abandonBuild { false };
    /** State restores begun, and those not yet finished. */
    std::atomic<int> stateRestores { 0 }, restoresUnderWay { 0 };
    corvane::ShapeParams lastParams;
    bool prepared = false;

    /** The largest input magnitude the chain takes in (80 dB above full scale): no real signal
        gets near it, and nothing downstream can overflow from it. */
    static constexpr float inputCeiling = 1.0e4f;

    // The chain, sized in prepareToPlay.
    int chunkCapacity = 0;
    // ramp holds a moving control's per-sample values for one stage at a time.
    std::vector<float> monoBuffer, wetLeft, wetRight, dryLeft, dryRight, duckGains, monoScratch, ramp;

    corvane::PreDelay predelay;
    corvane::Grit grit;
    corvane::CutFilters cuts;
    Drift drift;
    corvane::DuckDetector ducking;

    juce::SmoothedValue<float> mixSmoothed, outputGainSmoothed, widthSmoothed, gritSmoothed, driftSmoothed;
    float bypassMix = 0.0f;
    float fastCoefficient = 0.0f;
    float glideCoefficient = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnikCorvaneAudioProcessor)
};
