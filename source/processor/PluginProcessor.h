#pragma once

#include "engine/Convolver.h"
#include "engine/ImpulseBuilder.h"
#include "engine/Layout.h"
#include "engine/ResponsePicture.h"
#include "engine/ShapeParams.h"
#include "processor/CutFilters.h"
#include "processor/DifferencePath.h"
#include "processor/Drift.h"
#include "processor/DuckDetector.h"
#include "processor/EditHistory.h"
#include "processor/Grit.h"
#include "processor/GuardedValue.h"
#include "processor/PreDelay.h"
#include "processor/StateDocument.h"
#include "processor/UserResponseLoader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>
#include <vector>

/** The plug-in's processor: parameters, factory programs, the user's own response, buses and
    state; the response builder thread; and the real-time chain around the convolver (ducking,
    grit, pre-delay, convolution, cut filters, drift, width, mix, output gain, bypass).

    Threads: the constructor, destructor, editor creation and layout questions run on the
    message thread; processBlock (and, in some hosts, reset) on the audio thread, which never
    locks or allocates; run is the response builder thread; a loader thread reads users' files;
    prepareToPlay runs while no audio is processed; the state calls may come from any thread and
    lock only the parameter tree and the user's response.
*/
class TarnikCorvaneAudioProcessor : public juce::AudioProcessor,
                                    public juce::Thread,
                                    private juce::AudioProcessorValueTreeState::Listener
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
    using AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** Called instead of processBlock by a wrapper that bypasses without the bypass parameter:
        JUCE's LV2 wrapper, whose host bypasses through the lv2:enabled port. Either bypass, the
        host's or the parameter's, bypasses. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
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

    /** What a state restore made of a block. */
    struct StateRestore
    {
        bool restored = false;
        juce::String foreignRoot; // the root element's name, when the block is another program's
    };

    /** setStateInformation, telling whether the block was taken: a block that does not parse, or
        is another program's, changes nothing. */
    StateRestore restoreState (const void* data, int sizeInBytes);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The response builder: rebuilds when the shape controls change, hands sets over and
        deletes the retired ones. */
    void run() override;

    /** The shape controls as one build's inputs, each limited to its range, with the current
        rate and prepare generation, and the user's response when one is loaded. Any thread but
        the audio thread. */
    corvane::ShapeParams currentShapeParams() const;

    /** Whether the builder has built what the shape controls ask for now and has nothing left to
        do: false while a build runs or before the first prepare. Not the audio thread. */
    bool responseIsUpToDate() const;

    /** From the next prepare on, drift (the only randomness in the sound) is seeded with `seed`
        instead of the clock and the instance count, so that the same input plays the same to the
        sample: the command-line tools' --seed. Call it before prepareToPlay, on the same thread. */
    void setDriftSeed (juce::int64 seed);

    /** The user's own impulse response. While one is loaded it takes the place of the program's
        response; any choice of a program (from the editor, the host or a state) returns to the
        factory responses. The state block carries it. */
    struct UserResponseStatus
    {
        std::shared_ptr<const corvane::UserResponse> response; // null: the factory responses play
        juce::String error;    // why the last load failed ("CANNOT LOAD: ..."), until the next one
        int errorSequence = 0; // moves with every failed load
        bool loading = false;
    };

    /** Starts reading a response file on the loading thread; the outcome shows in the status.
        Message thread. */
    void loadUserResponseInBackground (const juce::File& file);

    /** Reads a response file on the calling thread (the command-line tools): empty when it
        loaded, else the reason it did not. Not the audio thread. */
    juce::String loadUserResponse (const juce::File& file);

    /** Back to the factory programs. Not the audio thread. */
    void clearUserResponse();

    /** Not the audio thread. */
    UserResponseStatus userResponseStatus() const;

    /** Moves whenever the status changes. */
    std::atomic<int> userResponseCounter { 0 };

    juce::AudioProcessorValueTreeState parameters;

    /** What the user changed in the editor, to undo and redo; a restored state clears it. Kept
        here rather than in the editor, so that closing and reopening the window keeps it. */
    EditHistory editHistory { *this };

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
    void runPrepareSequence (double sampleRate, int chunkSize);
    /** Tells the wrapper every parameter's value as if it had just moved: LV2 hosts learn a value
        only from such a report. Not the audio thread. */
    void announceParameterValues();

    /** A program choice dismisses the user's response. Any thread, the audio thread included:
        it only flags, and the builder lets go of the response later. */
    void parameterChanged (const juce::String& parameterId, float newValue) override;
    std::shared_ptr<const corvane::UserResponse> activeUserResponse() const;
    void installUserResponse (std::shared_ptr<const corvane::UserResponse> response);
    void reportLoadError (const juce::String& error);
    /** Lets go of a dismissed response, on the calling thread (never the audio thread's). */
    void releaseDismissedUserResponse();
    void createUserResponseLoader();
    void writeUserResponse (juce::XmlElement& state) const;
    /** The state document's element for the user's response, as the state reader keeps it. */
    static corvane::StateVocabulary::Child userResponseStateElement();
    /** What the state reader keeps of a block: the parameters, the editor's width and the user's
        response. */
    corvane::StateVocabulary stateVocabulary() const;
    /** Takes the user's response out of a state document (null when it holds none). */
    static std::unique_ptr<juce::XmlElement> takeStoredUserResponse (juce::XmlElement& state);
    /** Installs the stored response, or goes back to the factory responses without one. */
    void restoreUserResponse (const juce::XmlElement* element);

    /** The shape controls as one consistent set: false while a state restore is under way or
        when one ran while they were read. */
    bool takeShapeSnapshot (corvane::ShapeParams& params) const;
    /** Lets the response builder's scratch memory go once builds have paused for a while.
        [builder thread, under the builder lock] */
    void releaseWorkingMemoryWhenQuiet();
    void publish (const corvane::ResponsePicture& newPicture);

    void processChunk (float* left, float* right, int count);
    void processAudio (juce::AudioBuffer<float>& buffer);
    /** Limits the input to finite values within inputCeiling, keeps it as the dry signal and
        forms the reverb's mono input at inputGain. */
    void takeInput (const float* left, const float* right, float inputGain, int count);
    static void applyWidth (float* wetL, float* wetR, const float* widths, int count);
    /** The mix, output gain and bypass stage while any of them moves, sample by sample. */
    void mixMoving (float* left, float* right, int count, float bypassTarget);

    // The user's response, under its lock; dismissed by a program choice until released or
    // replaced. programChoices counts the choices, so a load that a choice overtook is dropped.
    mutable juce::CriticalSection userResponseLock;
    std::shared_ptr<const corvane::UserResponse> userResponse;
    juce::String userResponseError;
    int userResponseErrors = 0;
    std::atomic<bool> userResponseDismissed { false };
    std::atomic<int> programChoices { 0 };
    std::unique_ptr<corvane::UserResponseLoader> userResponseLoader;

    corvane::Convolver convolver;
    // A true-stereo response's second path, from the inputs' difference; none for other responses.
    corvane::DifferencePaths differencePaths;
    corvane::ImpulseBuilder impulseBuilder;
    corvane::Layout layout;
    int pathChunkCapacity = 0; // the chunk size a path is made for [under builderLock]

    mutable juce::CriticalSection builderLock;
    /** Set by a prepare waiting for the builder lock: the build in progress gives up. */
    std::atomic<bool> abandonBuild { false };
    /** State restores begun, and those not yet finished. */
    std::atomic<int> stateRestores { 0 }, restoresUnderWay { 0 };
    corvane::ShapeParams lastParams;
    bool prepared = false;
    juce::uint32 lastBuildMs = 0;
    bool workingMemoryKept = false;

    /** The largest input magnitude the chain takes in (80 dB above full scale): no real signal
        gets near it, and nothing downstream can overflow from it. */
    static constexpr float inputCeiling = 1.0e4f;

    // Whether the last block came through processBlockBypassed. [audio thread]
    bool bypassedByHost = false;

    // The chain, sized in prepareToPlay.
    int chunkCapacity = 0;
    // ramp holds a moving control's per-sample values for one stage at a time.
    std::vector<float> monoBuffer, wetLeft, wetRight, dryLeft, dryRight, duckGains, monoScratch, ramp;

    corvane::PreDelay predelay;
    // grit colours the inputs' mean, or the left input while a difference path runs and gritRight
    // the right; sidesApart tells which (the state moves between them when it changes).
    corvane::Grit grit, gritRight;
    bool sidesApart = false;
    corvane::CutFilters cuts;
    Drift drift;
    std::optional<juce::int64> driftSeed; // empty: every prepare draws a fresh pattern
    // Drift's movement for the chunk, worked out with the ducking: the delays of the reads that
    // feed the left and the right output, and the blend's weights.
    std::array<std::vector<float>, 2> driftDelays;
    std::vector<float> driftWeights;
    corvane::DuckDetector ducking;

    juce::SmoothedValue<float> mixSmoothed, outputGainSmoothed, widthSmoothed, gritSmoothed, driftSmoothed;
    float bypassMix = 0.0f;
    float fastCoefficient = 0.0f;
    float glideCoefficient = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnikCorvaneAudioProcessor)
};
