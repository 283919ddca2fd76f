#include "engine/ImpulseBuilder.h"

#include "engine/EmbeddedResources.h"
#include "engine/Fades.h"
#include "engine/ProgramTable.h"
#include "engine/VectorOps.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace corvane
{
namespace
{
constexpr float floatPi = 3.1415927f;

double energy (const juce::AudioBuffer<float>& buffer, int length)
{
    double sum = 0.0;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const float* data = buffer.getReadPointer (channel);
        for (int i = 0; i < length; ++i)
            sum += static_cast<double> (data[i]) * static_cast<double> (data[i]);
    }
    return sum;
}

void applyBloom (juce::AudioBuffer<float>& work, int length, float bloom, double sourceRate)
{
    // The fade is counted in source samples, up to 2 s, and never covers more than 85 %.
    const int fadeLength =
        std::min (static_cast<int> (length * 0.85),
                  static_cast<int> (static_cast<double> (bloom * bloom * 2.0f) * sourceRate));
    if (fadeLength < 9)
        return;

    for (int channel = 0; channel < work.getNumChannels(); ++channel)
    {
        float* data = work.getWritePointer (channel);
        for (int i = 0; i < fadeLength; ++i)
            data[i] *=
                0.5f - 0.5f * std::cos (floatPi * static_cast<float> (i) / static_cast<float> (fadeLength));
    }
}

// Bends the tail down exponentially and cuts it where the envelope is 80 dB down; returns the
// new length. At decay d the end of the unshortened response sits (1/d − 1) × 60 dB down.
int applyDecay (juce::AudioBuffer<float>& work, int length, float decay)
{
    const double k = (1.0 / static_cast<double> (decay) - 1.0) * 6.908 / length;
    const double g = std::exp (-k);
    const int envelopeLength = std::min (static_cast<int> (9.2 / k) + 1, length);

    for (int channel = 0; channel < work.getNumChannels(); ++channel)
    {
        float* data = work.getWritePointer (channel);
        double envelope = 1.0;
        for (int i = 0; i < envelopeLength; ++i)
        {
            data[i] *= static_cast<float> (envelope);
            envelope *= g;
        }
    }

    // The fade keeps the cut from clicking, over at most the later half of what is kept: a
    // response of a few samples (a user's single-sample click) keeps its onset rather than fading
    // to nothing.
    const int cutLength = envelopeLength >= 65 ? envelopeLength : std::min (length, 64);
    fadeOutEnd (work, cutLength, std::min (cutLength / 2, 240));
    return cutLength;
}
} // namespace

ImpulseBuilder::ImpulseBuilder()
    : ImpulseBuilder (findEmbeddedResource)
{
}

ImpulseBuilder::ImpulseBuilder (ResourceLookup lookup)
    : lookupResource (std::move (lookup))
{
}

void ImpulseBuilder::loadSource (const ShapeParams& params, const StopRequest& stop)
{
    if (params.userResponse != nullptr)
    {
        loadUserSource (*params.userResponse);
        return;
    }

    const int index = std::clamp (params.program, 0, kProgramCount - 1);
    if (index == loadedProgram && loadedUserResponse == nullptr)
        return;

    // Recorded before decoding, so a program that fails is not looked up again until another
    // program has been loaded in between.
    source.setSize (2, 0);
    sourceEnergy = -1.0;
    sourceRate = kStoredSampleRate;
    loadedProgram = index;
    loadedUserResponse = nullptr;

    const auto& info = kPrograms[static_cast<size_t> (index)];
    int size = 0;
    const char* data = lookupResource (info.resourceName, size);
    if (data == nullptr || size <= 0)
        return;

    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (
        flac.createReaderFor (new juce::MemoryInputStream (data, static_cast<size_t> (size), false), true));
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return;

    // Decoded in stretches, so that a request to stop is heard; a source left half decoded is
    // forgotten, and decoded whole the next time.
    const auto length = static_cast<int> (reader->lengthInSamples);
    source.setSize (2, length);
    constexpr int stretch = 1 << 16;
    for (int start = 0; start < length; start += stretch)
    {
        if (stopRequested (stop))
        {
            source.setSize (2, 0);
            loadedProgram = -1;
            return;
        }
        if (!reader->read (&source, start, std::min (stretch, length - start), start, true, true))
        {
            source.clear();
            return;
        }
    }
    for (int channel = 0; channel < source.getNumChannels(); ++channel)
        vec::scale (source.getWritePointer (channel), info.gain, length);
}

void ImpulseBuilder::loadUserSource (const UserResponse& response)
{
    if (loadedUserResponse == &response)
        return;

    // A mono response plays the same in both channels, as a factory program's centred one would;
    // a true-stereo one keeps its four.
    const int length = response.samples.getNumSamples();
    const int channels = response.isTrueStereo() ? 4 : 2;
    source.setSize (channels, length);
    for (int channel = 0; channel < channels; ++channel)
    {
        const int from = std::min (channel, response.samples.getNumChannels() - 1);
        std::copy_n (response.samples.getReadPointer (from), length, source.getWritePointer (channel));
        vec::scale (source.getWritePointer (channel), response.gain, length);
    }
    sourceEnergy = -1.0;
    sourceRate = response.sampleRate;
    loadedProgram = -1;
    loadedUserResponse = &response;
}

int ImpulseBuilder::shape (const ShapeParams& params, const Layout& layout, const StopRequest& stop)
{
    // Held for the whole build: the response the source came from stays alive while it is used,
    // and its address cannot be taken by another one.
    keptUserResponse = params.userResponse;
    loadSource (params, stop);
    int length = source.getNumSamples();
    if (length == 0 || stopRequested (stop))
        return 0;

    if (sourceEnergy < 0.0)
        sourceEnergy = energy (source, length);
    work.makeCopyOf (source, true);

    if (params.reverse && length >= 2)
        for (int channel = 0; channel < work.getNumChannels(); ++channel)
            std::reverse (work.getWritePointer (channel), work.getWritePointer (channel) + length);

    applyBloom (work, length, params.bloom, sourceRate);

    if (params.decay < 0.999f)
        length = applyDecay (work, length, params.decay);

    // Make up half of the decibels that bloom, decay and the cut took away, at most +12 dB.
    float compensation = 1.0f;
    const double shapedEnergy = energy (work, length);
    if (shapedEnergy > 1.0e-12 && sourceEnergy > 1.0e-12)
        compensation =
            static_cast<float> (std::clamp (std::pow (sourceEnergy / shapedEnergy, 0.25), 1.0, 4.0));

    // Size stretches pitch and time together; the same step converts to the host rate.
    const double ratio = static_cast<double> (params.size) * params.sampleRate / sourceRate;
    const double sizeGain = std::pow (static_cast<double> (params.size), -0.9);
    if (std::abs (ratio - 1.0) < 1.0e-6)
    {
        std::swap (work, shaped);
    }
    else
    {
        if (resampler == nullptr || ratio != resamplerRatio)
        {
            resampler = std::make_unique<WindowedSincResampler> (ratio);
            resamplerRatio = ratio;
        }
        const int resampledLength = resampler->outputLength (length);
        shaped.setSize (work.getNumChannels(), resampledLength, false, false, true);
        for (int channel = 0; channel < work.getNumChannels(); ++channel)
            if (!resampler->process (work.getReadPointer (channel), length, shaped.getWritePointer (channel),
                                     resamplerInput, stop))
                return 0;
        length = resampledLength;
    }

    if (length > layout.maxLength)
    {
        const int fadeLength = std::min (layout.maxLength, static_cast<int> (params.sampleRate * 0.05));
        if (fadeLength >= 1)
            fadeOutEnd (shaped, layout.maxLength, fadeLength);
        length = layout.maxLength;
    }

    // source rate / host rate keeps the loudness independent of the host rate (more samples sum
    // up at higher rates); size^−0.9 keeps stretched responses from growing louder.
    const float gain = static_cast<float> ((sourceRate / params.sampleRate) * sizeGain) * compensation;
    for (int channel = 0; channel < shaped.getNumChannels(); ++channel)
        vec::scale (shaped.getWritePointer (channel), gain, length);

    return length;
}

ImpulseBuilder::Result ImpulseBuilder::build (const ShapeParams& params, const Layout& layout,
                                              const StopRequest& stop)
{
    Result result;
    const int length = shape (params, layout, stop);
    if (length > 0 && shaped.getNumChannels() == 4)
    {
        // True stereo: outL = LL∗L + RL∗R = (LL + RL)∗(L + R)/2 + (LL − RL)∗(L − R)/2, and so on the
        // right. The sums play from the inputs' mean as every other response does, so a switch to
        // or from one is the usual crossfade; the differences play from half the inputs'
        // difference, which the convolver takes in beside the mean only while such a response
        // plays.
        const float* ll = shaped.getReadPointer (0);
        const float* lr = shaped.getReadPointer (1);
        const float* rl = shaped.getReadPointer (2);
        const float* rr = shaped.getReadPointer (3);
        result.set =
            assembler.assembleTrueStereo ({ ll, rl, 1.0f }, { lr, rr, 1.0f }, { ll, rl, -1.0f },
                                          { lr, rr, -1.0f }, length, layout, params.generation, stop);
        if (result.set != nullptr)
            result.picture =
                drawTrueStereoPicture (ll, lr, rl, rr, length, params.sampleRate, params.program);
    }
    else if (length > 0)
    {
        const float* left = shaped.getReadPointer (0);
        const float* right = shaped.getReadPointer (1);
        result.set = assembler.assemble (left, right, length, layout, params.generation, stop);
        if (result.set != nullptr)
            result.picture = drawResponsePicture (left, right, length, params.sampleRate, params.program);
    }
    if (result.set != nullptr)
        result.picture.userResponse = params.userResponse != nullptr;
    result.abandoned = result.set == nullptr && stopRequested (stop);
    return result;
}
void ImpulseBuilder::releaseWorkingMemory()
{
    work = juce::AudioBuffer<float>();
    shaped = juce::AudioBuffer<float>();
    std::vector<float>().swap (resamplerInput);
    assembler.releaseWorkingMemory();
}
} // namespace corvane
