// The stages on the reverb's mono input, before the convolver: the ducking detector, grit (an
// overdriven, coarse, slow converter) and the gliding pre-delay.

#include "processor/PluginProcessor.h"

#include <cmath>

void TarnikCorvaneAudioProcessor::detectDucking (int count, float amount)
{
    const auto sampleRate = static_cast<float> (currentSampleRate.load());
    const float rise = 1.0f - std::exp (-1.0f / (0.003f * sampleRate));
    const float fall = 1.0f - std::exp (-1.0f / (0.15f * sampleRate));
    const float duckIn = 1.0f - std::exp (-1.0f / (0.008f * sampleRate));
    const float recover = 1.0f - std::exp (-1.0f / (0.22f * sampleRate));
    const float maxDepth = 24.0f * amount; // decibels

    for (int i = 0; i < count; ++i)
    {
        const float x = std::abs (monoBuffer[static_cast<size_t> (i)]);
        duckEnvelope += (x - duckEnvelope) * (x > duckEnvelope ? rise : fall);

        // The target (a logarithm and a power) every 32 samples: no reduction below −40 dBFS,
        // the full depth from −10 dBFS, linear in decibels in between.
        if (duckCountdown-- <= 1)
        {
            duckCountdown = 32;
            if (amount > 0.001f)
            {
                const float level =
                    duckEnvelope > 0.0f ? std::max (20.0f * std::log10 (duckEnvelope), -100.0f) : -100.0f;
                const float depth = juce::jlimit (0.0f, 1.0f, (level + 40.0f) / 30.0f) * maxDepth;
                duckTarget = depth < 100.0f ? std::pow (10.0f, -depth / 20.0f) : 0.0f;
            }
            else
            {
                duckTarget = 1.0f;
            }
        }

        duckGain += (duckTarget - duckGain) * (duckGain > duckTarget ? duckIn : recover);
        duckGains[static_cast<size_t> (i)] = duckGain;
    }
}

void TarnikCorvaneAudioProcessor::applyGrit (int count)
{
    // The amount holds for the chunk; the smoother advances by the chunk's length.
    const float g = gritSmoothed.getNextValue();
    gritSmoothed.skip (count - 1);
    if (g <= 0.0005f)
        return;

    const auto sampleRate = static_cast<float> (currentSampleRate.load());
    const float drive = std::pow (10.0f, 18.0f * g / 20.0f); // up to 18 dB into the saturation
    const float makeup = std::pow (drive, -0.6f);
    const float bias = 0.08f * g; // asymmetry: even harmonics
    const float biasOut = std::tanh (bias);
    const float levels = std::pow (2.0f, 15.0f - 9.0f * g); // 32768 steps down to 64
    const float step = std::pow (9000.0f / sampleRate, g);  // the clock falls to 9 kHz
    const float blend = std::min (4.0f * g, 1.0f);

    for (int i = 0; i < count; ++i)
    {
        float& sample = monoBuffer[static_cast<size_t> (i)];
        const float x = sample;
        gritPhase += step;
        if (gritPhase >= 1.0f)
        {
            const float y = (std::tanh (x * drive + bias) - biasOut) * makeup;
            gritHeld = std::round (y * levels) / levels;
            gritPhase -= 1.0f;
        }
        sample = x + (gritHeld - x) * blend;
    }
}

void TarnikCorvaneAudioProcessor::applyPredelay (int count, float seconds)
{
    const float target = seconds * static_cast<float> (currentSampleRate.load());

    for (int i = 0; i < count; ++i)
    {
        float& sample = monoBuffer[static_cast<size_t> (i)];
        predelayLine[static_cast<size_t> (predelayWrite)] = sample;

        // The delay glides (60 ms) instead of jumping, bending the pitch while it moves.
        float delay = predelaySamples + (target - predelaySamples) * glideCoefficient;
        if (std::abs (target - delay) < 0.001f)
            delay = target;
        predelaySamples = delay;

        if (delay > 0.0f)
        {
            const float position = static_cast<float> (predelayWrite) - delay;
            const auto whole = static_cast<int> (std::floor (position));
            const float fraction = position - static_cast<float> (whole);
            const float a = predelayLine[static_cast<size_t> (whole & predelayMask)];
            const float b = predelayLine[static_cast<size_t> ((whole + 1) & predelayMask)];
            sample = a + (b - a) * fraction;
        }

        predelayWrite = (predelayWrite + 1) & predelayMask;
    }
}
