// The audio callback: blocks cut into chunks, and the chain of one chunk from the parameter
// snapshot to the output stage (width, duck gain, equal-power mix, output gain, bypass, meter).
// A stage at its neutral setting, or a control that holds still, costs no per-sample work beyond
// what keeps the stage's memory as it would have been; the rest runs as plain passes over arrays.

#include "processor/PluginProcessor.h"

#include "processor/DriftMotion.h"

#include "engine/VectorOps.h"

#include <cmath>

void TarnikCorvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    bypassedByHost = false;
    processAudio (buffer);
}

void TarnikCorvaneAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The host's own bypass (an LV2 host's lv2:enabled port) crossfades like the parameter's.
    bypassedByHost = true;
    processAudio (buffer);
}

void TarnikCorvaneAudioProcessor::processAudio (juce::AudioBuffer<float>& buffer)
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
    const float bypassTarget =
        bypassedByHost || (bypassParameter != nullptr && bypassParameter->get()) ? 1.0f : 0.0f;
    const float inputGain = bypassTarget == 1.0f && bypassMix > 0.999f ? 0.0f : 0.5f;

    // A non-number or an infinity from upstream would poison every stage with memory for good,
    // and a finite but absurd magnitude could overflow one: such input is taken as silence, or
    // limited far above any real signal. Real input passes unchanged.
    // One pass keeps the limited input as the dry signal and forms the reverb's mono input; the
    // output stage overwrites left and right from the dry copies.
    takeInput (left, right, inputGain, count);

    const auto sampleRate = static_cast<float> (currentSampleRate.load());

    // The ducking's follower and gain, and drift's movement, are recurrences that never wait on
    // the reverb: they step side by side in one pass, so that each one's waits on itself overlap
    // with the other's work. A smoother that has arrived gives its target for every sample.
    const bool driftRamps = driftSmoothed.isSmoothing();
    const float driftAmount = driftSmoothed.getTargetValue();
    const bool drifting = driftRamps || driftAmount > Drift::engagedAbove;
    corvane::DuckSteps duck (ducking, duckAmount);
    const float* mono = monoBuffer.data();
    float* gains = duckGains.data();
    if (drifting)
    {
        corvane::DriftMotion motion (drift);
        float* delaysForLeft = driftDelays[0].data();
        float* delaysForRight = driftDelays[1].data();
        float* weights = driftWeights.data();
        for (int i = 0; i < count; ++i)
        {
            gains[i] = duck.step (mono[i]);
            motion.step (driftRamps ? driftSmoothed.getNextValue() : driftAmount, delaysForLeft[i],
                         delaysForRight[i], weights[i]);
        }
        motion.keep();
    }
    else
    {
        for (int i = 0; i < count; ++i)
            gains[i] = duck.step (mono[i]);
    }
    duck.keep();
    const bool ducked = duck.moves();

    // While a true-stereo response plays, the inputs' difference has a path of its own into the
    // convolver, and grit works on each side. The sides' grit starts from the mean's, and the
    // mean's carries on from theirs, so that neither change steps; the path's pre-delay starts
    // where the mean's stands.
    auto* path = differencePaths.forChunk (convolver.usesDifference());
    if (path != nullptr && !path->started)
    {
        path->started = true;
        path->predelay.samples = predelay.samples;
        if (!sidesApart)
            gritRight = grit;
    }
    if (path == nullptr && sidesApart)
        grit.held = (grit.held + gritRight.held) * 0.5f;
    sidesApart = path != nullptr;

    // Grit's amount holds for the chunk; its smoother advances by the chunk's length.
    const float gritAmount = gritSmoothed.getNextValue();
    gritSmoothed.skip (count - 1);
    if (path != nullptr)
        path->takeInputs (dryLeft.data(), dryRight.data(), inputGain, monoBuffer.data(), grit, gritRight,
                          gritAmount, sampleRate, count);
    else
        grit.process (monoBuffer.data(), count, gritAmount, sampleRate);
    const float predelaySamples = predelaySeconds * sampleRate;
    predelay.process (monoBuffer.data(), count, predelaySamples, glideCoefficient);

    if (path != nullptr)
    {
        path->delayInput (predelaySamples, glideCoefficient, count);
        convolver.process (monoBuffer.data(), path->input.data(), &path->history, wetLeft.data(),
                           wetRight.data(), count);
    }
    else
    {
        convolver.process (monoBuffer.data(), wetLeft.data(), wetRight.data(), count);
    }

    // The wet stage: cut filters, then drift, on the movement worked out above. Resting, drift
    // only keeps its rings.
    float* wetL = wetLeft.data();
    float* wetR = wetRight.data();
    cuts.process (wetL, wetR, count, lowCut, highCut, sampleRate, fastCoefficient);
    if (drifting)
        drift.apply (wetL, wetR, driftDelays[0].data(), driftDelays[1].data(), driftWeights.data(), count);
    else
        drift.process (wetL, wetR, driftAmount, count);

    // Width on mid and side; at 100 % both channels pass as they are.
    if (widthSmoothed.isSmoothing())
    {
        for (int i = 0; i < count; ++i)
            ramp[static_cast<size_t> (i)] = widthSmoothed.getNextValue();
        applyWidth (wetL, wetR, ramp.data(), count);
    }
    else if (const float width = widthSmoothed.getTargetValue(); width != 1.0f)
    {
        std::fill (ramp.begin(), ramp.begin() + count, width);
        applyWidth (wetL, wetR, ramp.data(), count);
    }

    // The duck gain, where the ducking moves or holds the reverb down.
    if (ducked)
    {
        corvane::vec::multiply (wetL, duckGains.data(), count);
        corvane::vec::multiply (wetR, duckGains.data(), count);
    }
    else if (ducking.gain != 1.0f)
    {
        corvane::vec::scale (wetL, ducking.gain, count);
        corvane::vec::scale (wetR, ducking.gain, count);
    }
    const float peak =
        std::max (corvane::vec::peakMagnitude (wetL, count), corvane::vec::peakMagnitude (wetR, count));

    // Equal-power mix, output gain and bypass.
    if (mixSmoothed.isSmoothing() || outputGainSmoothed.isSmoothing() || bypassMix != bypassTarget)
    {
        mixMoving (left, right, count, bypassTarget);
    }
    else
    {
        // All three steady: plain passes over the chunk. At bypass 0 the crossfade would add
        // (dry − out) × 0 and leave the output as it is.
        constexpr float halfPi = juce::MathConstants<float>::halfPi;
        const float mix = mixSmoothed.getTargetValue();
        const float wetGain = std::sin (mix * halfPi);
        const float dryGain = std::cos (mix * halfPi);
        const float gain = outputGainSmoothed.getTargetValue();
        for (int i = 0; i < count; ++i)
        {
            const auto at = static_cast<size_t> (i);
            left[i] = (dryLeft[at] * dryGain + wetL[i] * wetGain) * gain;
            right[i] = (dryRight[at] * dryGain + wetR[i] * wetGain) * gain;
        }
        if (bypassMix != 0.0f)
        {
            for (int i = 0; i < count; ++i)
            {
                const auto at = static_cast<size_t> (i);
                left[i] += (dryLeft[at] - left[i]) * bypassMix;
                right[i] += (dryRight[at] - right[i]) * bypassMix;
            }
        }
    }

    if (std::abs (bypassTarget - bypassMix) < 0.0001f)
        bypassMix = bypassTarget;

    if (peak > reverbPeak.load())
        reverbPeak.exchange (peak);
}

void TarnikCorvaneAudioProcessor::takeInput (const float* left, const float* right, float inputGain,
                                             int count)
{
    // x − x is 0 for every finite x and NaN for NaN and both infinities; no branch, so the loop
    // stays vector code.
    const auto limited = [] (float x)
    { return x - x == 0.0f ? std::min (std::max (x, -inputCeiling), inputCeiling) : 0.0f; };
    float* __restrict dryL = dryLeft.data();
    float* __restrict dryR = dryRight.data();
    float* __restrict mono = monoBuffer.data();
    for (int i = 0; i < count; ++i)
    {
        const float l = limited (left[i]), r = limited (right[i]);
        dryL[i] = l;
        dryR[i] = r;
        mono[i] = (l + r) * inputGain;
    }
}

void TarnikCorvaneAudioProcessor::applyWidth (float* wetL, float* wetR, const float* widths, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const float mid = (wetL[i] + wetR[i]) * 0.5f;
        const float side = (wetL[i] - wetR[i]) * 0.5f * widths[i];
        wetL[i] = mid + side;
        wetR[i] = mid - side;
    }
}

void TarnikCorvaneAudioProcessor::mixMoving (float* left, float* right, int count, float bypassTarget)
{
    // The mix's sine and cosine are recomputed per sample only while it moves.
    constexpr float halfPi = juce::MathConstants<float>::halfPi;
    const bool mixRamping = mixSmoothed.isSmoothing();
    float mix = mixSmoothed.getCurrentValue();
    float wetGain = std::sin (mix * halfPi);
    float dryGain = std::cos (mix * halfPi);
    for (int i = 0; i < count; ++i)
    {
        const auto at = static_cast<size_t> (i);
        if (mixRamping)
        {
            mix = mixSmoothed.getNextValue();
            wetGain = std::sin (mix * halfPi);
            dryGain = std::cos (mix * halfPi);
        }

        bypassMix += (bypassTarget - bypassMix) * fastCoefficient;
        const float gain = outputGainSmoothed.getNextValue();
        const float outL = (dryLeft[at] * dryGain + wetLeft[at] * wetGain) * gain;
        const float outR = (dryRight[at] * dryGain + wetRight[at] * wetGain) * gain;
        left[i] = outL + (dryLeft[at] - outL) * bypassMix;
        right[i] = outR + (dryRight[at] - outR) * bypassMix;
    }
}
