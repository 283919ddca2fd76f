#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "engine/ProgramTable.h"
#include "processor/ParameterIds.h"
#include "processor/ProgramLabels.h"
#include "processor/StateDocument.h"

#include <cmath>
#include <limits>
#include <optional>

namespace
{
// The tree's type is also the root element of the stored state block.
const juce::Identifier stateType { "CORVANE" };
} // namespace

TarnikCorvaneAudioProcessor::TarnikCorvaneAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , Thread ("Corvane response builder")
    , parameters (*this, nullptr, stateType, createLayout())
{
    namespace ids = corvane::ParameterIds;
    const auto guarded = [this] (const char* id)
    {
        const auto* parameter = parameters.getParameter (id);
        return GuardedValue (parameters.getRawParameterValue (id),
                             parameter->convertFrom0to1 (parameter->getDefaultValue()));
    };
    programValue = guarded (ids::program);
    mixValue = guarded (ids::mix);
    predelayValue = guarded (ids::predelay);
    sizeValue = guarded (ids::size);
    bloomValue = guarded (ids::bloom);
    decayValue = guarded (ids::decay);
    reverseValue = guarded (ids::reverse);
    locutValue = guarded (ids::locut);
    hicutValue = guarded (ids::hicut);
    widthValue = guarded (ids::width);
    gritValue = guarded (ids::grit);
    driftValue = guarded (ids::drift);
    duckValue = guarded (ids::duck);
    outputValue = guarded (ids::output);
    bypassParameter = dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter (ids::bypass));
    parameters.addParameterListener (ids::program, this);
    createUserResponseLoader();

    // Prepare once at a default rate, so that a response plays even before the host prepares.
    prepareToPlay (48000.0, 512);
    startThread (Priority::low);
}

TarnikCorvaneAudioProcessor::~TarnikCorvaneAudioProcessor()
{
    // A build in progress hears the request to exit within milliseconds, so the thread is always
    // waited for and never killed (a killed builder would leave its lock held and its memory torn).
    // The builder asks the loader whether it is busy, so it stops first; the loader then goes
    // before the members it reports into.
    parameters.removeParameterListener (corvane::ParameterIds::program, this);
    stopThread (-1);
    userResponseLoader.reset();
}

const juce::String TarnikCorvaneAudioProcessor::getName() const
{
    return "Tarnik Corvane";
}

void TarnikCorvaneAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    chunkCapacity = maximumBlockSize < 17 ? 16 : maximumBlockSize;
    runPrepareSequence (sampleRate, chunkCapacity);

    const auto rate = static_cast<float> (sampleRate);

    for (auto* buffer :
         { &monoBuffer, &wetLeft, &wetRight, &dryLeft, &dryRight, &duckGains, &monoScratch, &ramp })
        buffer->assign (static_cast<size_t> (chunkCapacity), 0.0f);
    // Drift's reads are taken four at a time: the delays have room for the last group.
    for (auto* buffer : { &driftDelays[0], &driftDelays[1] })
        buffer->assign (static_cast<size_t> (chunkCapacity + 3), 0.0f);
    driftWeights.assign (static_cast<size_t> (chunkCapacity), 0.0f);

    predelay.prepare (sampleRate);
    cuts.prepare (chunkCapacity);

    // A fresh drift pattern for every prepare and every instance, unless a seed was given.
    static std::atomic<juce::int64> instanceCounter { 0 };
    if (driftSeed.has_value())
        drift.prepare (sampleRate, *driftSeed);
    else
        drift.prepare (sampleRate,
                       juce::Time::currentTimeMillis() * 7919 + instanceCounter.fetch_add (1) * 104729);

    ducking.prepare (rate);
    fastCoefficient = 1.0f - std::exp (-1.0f / (0.02f * rate));
    glideCoefficient = 1.0f - std::exp (-1.0f / (0.06f * rate));

    const auto startSmoother =
        [sampleRate] (juce::SmoothedValue<float>& smoother, double seconds, float value)
    {
        smoother.reset (sampleRate, seconds);
        smoother.setCurrentAndTargetValue (value);
    };
    startSmoother (mixSmoothed, 0.03, mixValue.load() * 0.01f);
    startSmoother (outputGainSmoothed, 0.03, juce::Decibels::decibelsToGain (outputValue.load()));
    startSmoother (widthSmoothed, 0.03, widthValue.load() * 0.01f);
    startSmoother (gritSmoothed, 0.05, gritValue.load() * 0.01f);
    startSmoother (driftSmoothed, 0.1, driftValue.load() * 0.01f);

    cuts.jumpTo (locutValue.load(), hicutValue.load());
    predelay.samples = predelayValue.load() * 0.001f * rate;
    bypassMix = bypassParameter != nullptr && bypassParameter->get() ? 1.0f : 0.0f;

    reset();
    announceParameterValues();
}

void TarnikCorvaneAudioProcessor::setDriftSeed (juce::int64 seed)
{
    driftSeed = seed;
}

void TarnikCorvaneAudioProcessor::announceParameterValues()
{
    // JUCE's LV2 wrapper sends a host a parameter's value only when the parameter reports a
    // change, so a host would show nothing but zeros for values it never saw move: after the
    // wrapper's prepare (which follows instantiation) and after every state restore, each value is
    // reported as it stands. Reporting an unchanged value moves nothing, here or in the editor.
    // Other formats read the values themselves.
    if (wrapperType != wrapperType_LV2)
        return;
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

corvane::ShapeParams TarnikCorvaneAudioProcessor::currentShapeParams() const
{
    corvane::ShapeParams params;
    params.program = corvane::programIndexFromValue (programValue.load());
    params.size = juce::jlimit (0.5f, 2.0f, sizeValue.load() * 0.01f);
    params.bloom = juce::jlimit (0.0f, 1.0f, bloomValue.load() * 0.01f);
    params.decay = juce::jlimit (0.1f, 1.0f, decayValue.load() * 0.01f);
    params.reverse = reverseValue.load() > 0.5f;
    params.sampleRate = currentSampleRate.load();
    params.generation = prepareGeneration.load();
    params.userResponse = activeUserResponse();
    return params;
}

void TarnikCorvaneAudioProcessor::releaseResources()
{
    // Buffers stay allocated: a host that stops and restarts gets going again without allocating.
}

double TarnikCorvaneAudioProcessor::getTailLengthSeconds() const
{
    return tailSeconds.load();
}

bool TarnikCorvaneAudioProcessor::acceptsMidi() const
{
    return false;
}

bool TarnikCorvaneAudioProcessor::producesMidi() const
{
    return false;
}

bool TarnikCorvaneAudioProcessor::isMidiEffect() const
{
    return false;
}

void TarnikCorvaneAudioProcessor::reset()
{
    convolver.reset();
    differencePaths.reset();
    predelay.reset();
    grit.reset();
    gritRight.reset();
    cuts.reset();
    drift.clear();
    ducking.reset();
}

juce::AudioProcessorParameter* TarnikCorvaneAudioProcessor::getBypassParameter() const
{
    // JUCE's LV2 wrapper would set the bypass parameter from the host's lv2:enabled port before
    // every block, undoing a host's own setting of it and reporting it to the host after every
    // block; without one it calls processBlockBypassed instead. LV2 hosts so have both: the port
    // and the parameter each bypass.
    return wrapperType == wrapperType_LV2 ? nullptr : bypassParameter;
}

juce::AudioProcessorEditor* TarnikCorvaneAudioProcessor::createEditor()
{
    return new TarnikCorvaneAudioProcessorEditor (*this);
}

bool TarnikCorvaneAudioProcessor::hasEditor() const
{
    return true;
}

// Hosts see a single program; the factory programs are the choices of the "program" parameter.
int TarnikCorvaneAudioProcessor::getNumPrograms()
{
    return 1;
}

int TarnikCorvaneAudioProcessor::getCurrentProgram()
{
    return 0;
}

void TarnikCorvaneAudioProcessor::setCurrentProgram (int) {}

const juce::String TarnikCorvaneAudioProcessor::getProgramName (int)
{
    return "Default";
}

void TarnikCorvaneAudioProcessor::changeProgramName (int, const juce::String&) {}

void TarnikCorvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    const auto state = parameters.copyState();
    if (const auto xml = state.createXml())
    {
        writeUserResponse (*xml);
        copyXmlToBinary (*xml, destination);
    }
}

corvane::StateVocabulary TarnikCorvaneAudioProcessor::stateVocabulary() const
{
    corvane::StateVocabulary vocabulary;
    vocabulary.rootAttributes.add ("editorWidth");
    corvane::StateVocabulary::Child parameter { "PARAM", { "id", "value" }, "id", {} };
    for (auto* each : getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (each))
            parameter.keys.add (withId->getParameterID());
    vocabulary.children = { parameter, userResponseStateElement() };
    return vocabulary;
}

void TarnikCorvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

TarnikCorvaneAudioProcessor::StateRestore TarnikCorvaneAudioProcessor::restoreState (const void* data,
                                                                                     int sizeInBytes)
{
    const auto xml = corvane::readStateDocument (data, sizeInBytes, stateVocabulary());
    if (xml == nullptr)
        return {};
    // The root's name is compared without regard to case, as JUCE's own tag checks do.
    if (!xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return { false, xml->getTagName() };

    // A song's response wins over any file still being read from before it.
    ++programChoices;

    // The user's response is the processor's to keep, not the parameter tree's: taken out here,
    // restored after the parameters (whose program choice would dismiss it).
    const auto storedResponse = takeStoredUserResponse (*xml);

    // A block that leaves a parameter out keeps that parameter's value; the tree would otherwise
    // reset it to its default when it adds the missing child. A value that is not a number a
    // float can hold (a damaged block: "nan", "inf", "1e39", text) keeps the parameter as it is
    // too, rather than putting a non-number into the chain (of a repeated element, the reader has
    // kept the first, the one the tree reads). The numbers are handed on as numbers, so the
    // text is read once, here.
    auto state = juce::ValueTree::fromXml (*xml);
    const auto asFloat = [] (const juce::var& text) -> std::optional<double>
    {
        const auto number = corvane::parseStateNumber (text.toString());
        if (number && std::isfinite (*number) && std::abs (*number) <= std::numeric_limits<float>::max())
            return number;
        return std::nullopt;
    };
    for (auto* parameter : getParameters())
    {
        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (withId == nullptr)
            continue;
        const juce::var currentValue = withId->convertFrom0to1 (withId->getValue());
        bool stored = false;
        for (auto child : state)
        {
            if (child.getProperty ("id").toString() != withId->getParameterID())
                continue;
            stored = true;
            const auto number = asFloat (child.getProperty ("value"));
            child.setProperty ("value", number ? juce::var (*number) : currentValue, nullptr);
        }
        if (!stored)
            state.appendChild (
                juce::ValueTree ("PARAM", { { "id", withId->getParameterID() }, { "value", currentValue } }),
                nullptr);
    }

    // The editor reads its width back as a whole number: kept as one, or left out.
    const juce::Identifier editorWidth ("editorWidth");
    if (state.hasProperty (editorWidth))
    {
        const auto width = asFloat (state.getProperty (editorWidth));
        if (width && *width >= 0.0 && *width <= 100000.0)
            state.setProperty (editorWidth, juce::roundToInt (*width), nullptr);
        else
            state.removeProperty (editorWidth, nullptr);
    }

    ++stateRestores;
    ++restoresUnderWay;
    parameters.replaceState (state);
    restoreUserResponse (storedResponse.get());
    --restoresUnderWay;
    ++stateRestores;
    // Undoing an edit from before the song was loaded would mix the two.
    editHistory.forget();
    announceParameterValues();
    return { true, {} };
}

bool TarnikCorvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };

    return monoOrStereo (in) && monoOrStereo (out) && out.size() >= in.size();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TarnikCorvaneAudioProcessor();
}
