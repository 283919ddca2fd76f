// The state reader against any bytes a host, a damaged song or a copied preset may hand it.
// Whatever the block, restoring it must leave every parameter a finite number inside its range,
// and the state written afterwards must restore to the very same values and user response.
//
// Built as a libFuzzer target by scripts/fuzz-state; the tests replay the committed corpus
// through the same function.

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
std::vector<float> valuesOf (TarnikCorvaneAudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

void failUnless (bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf (stderr, "state fuzzer: %s\n", what);
    std::abort();
}

void resetToDefaults (TarnikCorvaneAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
}
/** JUCE and the two processors, made on the first input and never destroyed: the fuzzer (or a
    test program) exits with them alive, after JUCE itself has shut down. Their response builders
    are stopped: the state reader is what is under test, and builds in the background would take
    most of the machine. */
struct FuzzedProcessors
{
    FuzzedProcessors()
    {
        processor.stopThread (-1);
        copy.stopThread (-1);
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    TarnikCorvaneAudioProcessor processor, copy;
};
} // namespace

// Outside the anonymous namespace, so that it stays in the program and the leak checker sees the
// objects as reachable.
FuzzedProcessors* fuzzedProcessors = nullptr;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (fuzzedProcessors == nullptr)
        fuzzedProcessors = new FuzzedProcessors();
    auto& processor = fuzzedProcessors->processor;
    auto& copy = fuzzedProcessors->copy;

    // Every input starts from the defaults, so a finding replays on its own.
    resetToDefaults (processor);
    processor.setStateInformation (data, static_cast<int> (std::min<std::size_t> (size, 1 << 24)));

    for (auto* parameter : processor.getParameters())
    {
        const auto normalised = parameter->getValue();
        failUnless (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f,
                    "a parameter left outside 0…1 or not a number");
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            failUnless (
                std::isfinite (processor.parameters.getRawParameterValue (ranged->getParameterID())->load()),
                "a parameter's value is not a finite number");
    }

    juce::MemoryBlock written;
    processor.getStateInformation (written);
    resetToDefaults (copy);
    copy.setStateInformation (written.getData(), static_cast<int> (written.getSize()));
    failUnless (valuesOf (copy) == valuesOf (processor),
                "the state written after a restore restores differently");

    // A user's response that restored is written and restores again, sample for sample.
    const auto response = processor.userResponseStatus().response;
    const auto copied = copy.userResponseStatus().response;
    failUnless ((response == nullptr) == (copied == nullptr), "a user response restores differently");
    if (response != nullptr)
    {
        const auto& a = response->samples;
        const auto& b = copied->samples;
        bool same = a.getNumChannels() == b.getNumChannels() && a.getNumSamples() == b.getNumSamples() &&
                    response->sampleRate == copied->sampleRate && response->gain == copied->gain;
        for (int channel = 0; same && channel < a.getNumChannels(); ++channel)
            same = std::equal (a.getReadPointer (channel), a.getReadPointer (channel) + a.getNumSamples(),
                               b.getReadPointer (channel));
        failUnless (same, "a user response's samples restore differently");
    }
    return 0;
}
