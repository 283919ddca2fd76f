// The audio callback: blocks cut into chunks, and the chain of one chunk from the parameter
// snapshot to the output stage (width, duck gain, equal-power mix, output gain, bypass, meter).

#include "processor/PluginProcessor.h"

#include "engine/VectorOps.h"

#include <cmath>

void TarnikCorvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int channels = buffer.getNumChannels();
    const int samples = buffer.getNumSamples();
    if (channels == 0 || samples == 0)
        return;

    // A mono input feeds both sides of a stereo output.
    if (!buffer.hasBeenCleared())
        for (int channel = getTotalNumInputChannels();
             channel < std::min (getTotalNumOutputChannels(), channels); ++channel)
            buffer.copyFrom (channel, 0, buffer, 0, 0, samples);

    // A block longer than announced is simply cut into more chunks.
    for (int offset = 0; offset < samples; offset += chunkCapacity)
    {
        const int count = std::min (chunkCapacity, samples - offset);
        float* left = buffer.getWritePointer (0, offset);
        if (channels >= 2)
        {
            processChunk (left, buffer.getWritePointer (1, offset), count);
        }
        else
        {
            // One channel: process it as two identical ones and return their mean.
            std::copy (left, left + count, monoScratch.begin());
            processChunk (left, monoScratch.data(), count);
            for (int i = 0; i < count; ++i)
                left[i] = (left[i] + monoScratch[static_cast<size_t> (i)]) * 0.5f;
        }
    }
}

void TarnikCorvaneAudioProcessor::processChunk (float* left, float* right, int count)
{
    mixSmoothed.setTargetValue (mixValue.load() * 0.01f);
    outputGainSmoothed.setTargetValue (juce::Decibels::decibelsToGain (outputValue.load()));
    widthSmoothed.setTargetValue (widthValue.load() * 0.01f);
    gritSmoothed.setTargetValue (gritValue.load() * 0.01f);
    driftSmoothed.setTargetValue (driftValue.load() * 0.01f);

    const float lowCut = locutValue.load();
    const float highCut = hicutValue.load();
    const float predelaySeconds = predelayValue.load() * 0.001f;
    const float duckAmount = duckValue.load() * 0.01f;

    // While bypassed, the reverb's input is cut once the crossfade is all but complete, so its
    // tail dies away out of hearing.
    const float bypassTarget = bypassParameter != nullptr && bypassParameter->get() ? 1.0f : 0.0f;
    const float inputGain = bypassTarget == 1.0f && bypassMix > 0.999f ? 0.0f : 0.5f;

    // A non-number or an infinity from upstream would poison every stage with memory for good,
    // and a finite but absurd magnitude could overflow one: such input is taken as silence, or
    // limited far above any real signal. Real input passes unchanged.
    corvane::vec::limitToFinite (left, inputCeiling, count);
    corvane::vec::limitToFinite (right, inputCeiling, count);

    std::copy (left, left + count, dryLeft.begin());
    std::copy (right, right + count, dryRight.begin());
    for (int i = 0; i < count; ++i)
        monoBuffer[static_cast<size_t> (i)] = (left[i] + right[i]) * inputGain;

    const auto sampleRate = static_cast<float> (currentSampleRate.load());
    ducking.process (monoBuffer.data(), duckGains.data(), count, duckAmount);

    // Grit's amount holds for the chunk; its smoother advances by the chunk's length.
    const float gritAmount = gritSmoothed.getNextValue();
    gritSmoothed.skip (count - 1);
    grit.process (monoBuffer.data(), count, gritAmount, sampleRate);
    predelay.process (monoBuffer.data(), count, predelaySeconds * sampleRate, glideCoefficient);

    convolver.process (monoBuffer.data(), wetLeft.data(), wetRight.data(), count);

    // Equal-power mix; its sine and cosine are recomputed per sample only while it moves.
    constexpr float halfPi = juce::MathConstants<float>::halfPi;
    const bool mixRamping = mixSmoothed.isSmoothing();
    float mix = mixSmoothed.getCurrentValue();
    float wetGain = std::sin (mix * halfPi);
    float dryGain = std::cos (mix * halfPi);

    // The wet stage: cut filters, then drift.
    cuts.process (wetLeft.data(), wetRight.data(), count, lowCut, highCut, sampleRate, fastCoefficient);
    for (int i = 0; i < count; ++i)
        driftAmounts[static_cast<size_t> (i)] = driftSmoothed.getNextValue();
    drift.process (wetLeft.data(), wetRight.data(), driftAmounts.data(), count);

    float peak = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const auto at = static_cast<size_t> (i);
        const float l = wetLeft[at], r = wetRight[at];

        // Width on mid and side, then the duck gain.
        const float width = widthSmoothed.getNextValue();
        const float mid = (l + r) * 0.5f;
        const float side = (l - r) * 0.5f * width;
        const float wetL = (mid + side) * duckGains[at];
        const float wetR = (mid - side) * duckGains[at];
        peak = std::max (peak, std::max (std::abs (wetL), std::abs (wetR)));

        if (mixRamping)
        {
            mix = mixSmoothed.getNextValue();
            wetGain = std::sin (mix * halfPi);
            dryGain = std::cos (mix * halfPi);
        }

        bypassMix += (bypassTarget - bypassMix) * fastCoefficient;
        const float gain = outputGainSmoothed.getNextValue();
        const float outL = (dryLeft[at] * dryGain + wetL * wetGain) * gain;
        const float outR = (dryRight[at] * dryGain + wetR * wetGain) * gain;
        left[i] = outL + (dryLeft[at] - outL) * bypassMix;
        right[i] = outR + (dryRight[at] - outR) * bypassMix;
    }

    if (std::abs (bypassTarget - bypassMix) < 0.0001f)
        bypassMix = bypassTarget;

    if (peak > reverbPeak.load())
        reverbPeak.exchange (peak);
}
