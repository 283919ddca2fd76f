/*
 * Follows how loud a mono chunk is and turns it into ducking gains. The coefficients depend on the
 * rate, so prepare comes first; reset restores only the moving state, which process carries from
 * chunk to chunk through a DuckSteps.
 */
#include "processor/DuckDetector.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
namespace
{
float onePole (float seconds, float sampleRate)
{
    return 1.0f - std::exp (-1.0f / (seconds * sampleRate));
}
} // namespace

void DuckDetector::prepare (float sampleRate)
{
    rise = onePole (0.003f, sampleRate);
    fall = onePole (0.15f, sampleRate);
    duckIn = onePole (0.008f, sampleRate);
    recover = onePole (0.22f, sampleRate);
}

void DuckDetector::reset()
{
    envelope = 0.0f;
    gain = 1.0f;
    target = 1.0f;
    countdown = 0; // the first sample computes a target
}

bool DuckDetector::process (const float* mono, float* gains, int count, float amount)
{
    DuckSteps steps (*this, amount);
    if (steps.moves())
        for (int i = 0; i < count; ++i)
            gains[i] = steps.step (mono[i]);
    else
        for (int i = 0; i < count; ++i)
            steps.step (mono[i]);
    // steps worked on copies, so without this the next chunk would start from the old state.
    steps.keep();
    return steps.moves();
}

float DuckDetector::targetFor (float level, float amount) const
{
    const float maxDepth = 24.0f * amount; // decibels
    const float levelDb = level > 0.0f ? std::max (20.0f * std::log10 (level), -100.0f) : -100.0f;
    // A level of −25 dB at amount 1 gives 15 / 30 × 24 = 12 dB, a gain of about 0.25.
    const float depth = std::clamp ((levelDb + 40.0f) / 30.0f, 0.0f, 1.0f) * maxDepth;
    return depth < 100.0f ? std::pow (10.0f, -depth / 20.0f) : 0.0f;
}
} // namespace corvane
