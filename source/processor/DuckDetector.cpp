#include "processor/DuckDetector.h"

#include "processor/UpdateClock.h"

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
    // Off, with the gain back where the recovery leaves it (single precision stops the one-pole a
    // little short of 1 after a duck): every gain of the chunk is the current one. The follower
    // still runs, so that ducking engaged later starts from the level it would have had.
    if (amount <= 0.001f && target == 1.0f && gain <= target && gain + (target - gain) * recover == gain)
    {
        for (int i = 0; i < count; ++i)
        {
            const float x = std::abs (mono[i]);
            envelope += (x - envelope) * (x > envelope ? rise : fall);
        }
        advanceUpdateClock (countdown, count);
        return false;
    }

    const float maxDepth = 24.0f * amount; // decibels

    for (int i = 0; i < count; ++i)
    {
        const float x = std::abs (mono[i]);
        envelope += (x - envelope) * (x > envelope ? rise : fall);

        // The logarithm and the power only every 32 samples.
        if (countdown-- <= 1)
        {
            countdown = 32;
            if (amount > 0.001f)
            {
                const float level =
                    envelope > 0.0f ? std::max (20.0f * std::log10 (envelope), -100.0f) : -100.0f;
                const float depth = std::clamp ((level + 40.0f) / 30.0f, 0.0f, 1.0f) * maxDepth;
                target = depth < 100.0f ? std::pow (10.0f, -depth / 20.0f) : 0.0f;
            }
            else
            {
                target = 1.0f;
            }
        }

        gain += (target - gain) * (gain > target ? duckIn : recover);
        gains[i] = gain;
    }
    return true;
}
} // namespace corvane
