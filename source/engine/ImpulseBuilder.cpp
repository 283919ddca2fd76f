#include "engine/ImpulseBuilder.h"

#include "engine/EmbeddedResources.h"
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

// Raised-cosine fade-out over the `count` samples ending at `end`; the last sample becomes 0.
void fadeOutEnd (juce::AudioBuffer<float>& buffer, int end, int count)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        float* data = buffer.getWritePointer (channel) + end - count;
        for (int i = 0; i < count; ++i)
            data[i] *=
                0.5f + 0.5f * std::cos (floatPi * static_cast<float> (i + 1) / static_cast<float> (count));
    }
}

void applyBloom (juce::AudioBuffer<float>& work, int length, float bloom)
{
    // The fade is counted in stored (48 kHz) samples, up to 2 s, and never covers more than 85 %.
    const int fadeLength = std::min (static_cast<int> (length * 0.85),
                                     static_cast<int> (static_cast<double> (bloom * bloom * 2.0f) * 48000.0));
    if (fadeLength < 9)
        return;

    for (int channel = 0; channel < 2; ++channel)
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

    for (int channel = 0; channel < 2; ++channel)
    {
        float* data = work.getWritePointer (channel);
        double envelope = 1.0;
        for (int i = 0; i < envelopeLength; ++i)
        {
            data[i] *= static_cast<float> (envelope);
            envelope *= g;
        }
    }

    const int cutLength = envelopeLength >= 65 ? envelopeLength : std::min (length, 64);
    fadeOutEnd (work, cutLength, std::min (cutLength, 240));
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

void ImpulseBuilder::loadSource (int program, const StopRequest& stop)
{
    const int index = std::clamp (program, 0, kProgramCount - 1);
    if (index == loadedProgram)
        return;

    // Recorded before decoding, so a program that fails is not looked up again until another
    // program has been loaded in between.
    source.setSize (2, 0);
    sourceEnergy = -1.0;
    loadedProgram = index;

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

int ImpulseBuilder::shape (const ShapeParams& params, const Layout& layout, const StopRequest& stop)
{
    loadSource (params.program, stop);
    int length = source.getNumSamples();
    if (length == 0 || stopRequested (stop))
        return 0;

    if (sourceEnergy < 0.0)
        sourceEnergy = energy (source, length);
    work.makeCopyOf (source, true);

    if (params.reverse && length >= 2)
        for (int channel = 0; channel < work.getNumChannels(); ++channel)
            std::reverse (work.getWritePointer (channel), work.getWritePointer (channel) + length);

    applyBloom (work, length, params.bloom);

    if (params.decay < 0.999f)
        length = applyDecay (work, length, params.decay);

    // Make up half of the decibels that bloom, decay and the cut took away, at most +12 dB.
    float compensation = 1.0f;
    const double shapedEnergy = energy (work, length);
    if (shapedEnergy > 1.0e-12 && sourceEnergy > 1.0e-12)
        compensation =
            static_cast<float> (std::clamp (std::pow (sourceEnergy / shapedEnergy, 0.25), 1.0, 4.0));

    // Size stretches pitch and time together; the same step converts to the host rate.
    const double ratio = static_cast<double> (params.size) * params.sampleRate / 48000.0;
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
        shaped.setSize (2, resampledLength, false, false, true);
        for (int channel = 0; channel < 2; ++channel)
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

    // 48000 / rate keeps the loudness independent of the host rate (more samples sum up at
    // higher rates); size^−0.9 keeps stretched responses from growing louder.
    const float gain = static_cast<float> ((48000.0 / params.sampleRate) * sizeGain) * compensation;
    for (int channel = 0; channel < 2; ++channel)
        vec::scale (shaped.getWritePointer (channel), gain, length);

    return length;
}

ImpulseBuilder::Result ImpulseBuilder::build (const ShapeParams& params, const Layout& layout,
                                              const StopRequest& stop)
{
    Result result;
    const int length = shape (params, layout, stop);
    if (length > 0)
    {
        const float* left = shaped.getReadPointer (0);
        const float* right = shaped.getReadPointer (1);
        result.set = assembler.assemble (left, right, length, layout, params.generation, stop);
        if (result.set != nullptr)
            result.picture = drawResponsePicture (left, right, length, params.sampleRate, params.program);
    }
    result.abandoned = result.set == nullptr && stopRequested (stop);
    return result;
}
} // namespace corvane
