// The state reader against any bytes a host, a damaged song or a copied preset may hand it.
// Whatever the block, restoring it must leave every parameter a finite number inside its range,
// and the state written afterwards must restore to the very same values and user response.
//
// Built as a libFuzzer target by scripts/fuzz-state; the tests replay the committed corpus
// through the same function. The fuzzer's own build adds a mutator that reaches inside a stored
// user response: its FLAC bytes are Base64 in an attribute, where byte-level mutations of the
// document would mostly just break the Base64.

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

#ifdef CORVANE_STATE_FUZZER_MUTATOR
extern "C" std::size_t LLVMFuzzerMutate (std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace
{
/** Mutates the bytes a `flac="..."` attribute holds in Base64 and writes them back in Base64,
    keeping the length that JUCE's binary wrapper ("VC2!", then the text's length) gives the
    document. Returns the new size, or 0 when there is no such attribute or the result would not
    fit. */
std::size_t mutateStoredResponse (std::uint8_t* data, std::size_t size, std::size_t maxSize)
{
    static constexpr char key[] = "flac=\"";
    auto* const end = data + size;
    auto* const found = std::search (data, end, key, key + std::strlen (key));
    if (found == end)
        return 0;
    auto* const valueStart = found + std::strlen (key);
    auto* const valueEnd = std::find (valueStart, end, static_cast<std::uint8_t> ('"'));
    if (valueEnd == end)
        return 0;

    juce::MemoryOutputStream decoded;
    if (!juce::Base64::convertFromBase64 (decoded,
                                          juce::String::fromUTF8 (reinterpret_cast<const char*> (valueStart),
                                                                  static_cast<int> (valueEnd - valueStart))))
        return 0;
    std::vector<std::uint8_t> bytes (static_cast<const std::uint8_t*> (decoded.getData()),
                                     static_cast<const std::uint8_t*> (decoded.getData()) +
                                         decoded.getDataSize());
    const std::size_t room = bytes.size() * 2 + 64;
    bytes.resize (room);
    const std::size_t mutatedSize = LLVMFuzzerMutate (bytes.data(), decoded.getDataSize(), room);
    const auto encoded = juce::Base64::toBase64 (bytes.data(), mutatedSize).toStdString();

    const std::size_t oldValueSize = static_cast<std::size_t> (valueEnd - valueStart);
    const std::size_t newSize = size - oldValueSize + encoded.size();
    if (newSize > maxSize)
        return 0;
    std::vector<std::uint8_t> result (data, valueStart);
    result.insert (result.end(), encoded.begin(), encoded.end());
    result.insert (result.end(), valueEnd, end);

    if (size >= 8 && std::memcmp (data, "VC2!", 4) == 0)
    {
        const auto length = static_cast<std::int64_t> (juce::ByteOrder::littleEndianInt (data + 4)) +
                            static_cast<std::int64_t> (encoded.size()) -
                            static_cast<std::int64_t> (oldValueSize);
        const auto value = static_cast<std::uint32_t> (std::max<std::int64_t> (length, 0));
        for (int i = 0; i < 4; ++i)
            result[static_cast<std::size_t> (4 + i)] = static_cast<std::uint8_t> (value >> (8 * i));
    }
    std::memcpy (data, result.data(), newSize);
    return newSize;
}
} // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator (std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                                unsigned int seed)
{
    // Three times in four the stored response's own bytes, when there is one; else the document.
    if (seed % 4 != 0)
        if (const auto mutated = mutateStoredResponse (data, size, maxSize))
            return mutated;
    return LLVMFuzzerMutate (data, size, maxSize);
}
#endif
