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
    // The follower, the gain and their coefficients in locals: members, reachable through the
    // buffers' pointers, would go back to memory at every sample and each one-pole wait on the
    // store.
    //
    // Each one-pole's step is a chain of dependent operations from one sample to the next, which
    // choosing the coefficient first would lengthen by a comparison and a select (a branch would be
    // mispredicted at every other sample of a noisy input). Both steps are taken instead, and the
    // one wanted is the larger or the smaller result: rising, the follower's quicker coefficient
    // takes it further up, and falling, its slower one less far down, so it keeps the larger
    // result either way; ducking, the gain's quicker coefficient takes it further down, and
    // recovering, its slower one less far up, so it keeps the smaller. Rounding is monotonic, so
    // the pick is exactly the step with the chosen coefficient.
    float level = envelope;
    const float riseCoefficient = rise, fallCoefficient = fall;
    const auto follow = [riseCoefficient, fallCoefficient, &level] (float input)
    {
        const float step = std::abs (input) - level;
        level = std::max (level + step * riseCoefficient, level + step * fallCoefficient);
    };

    // Off, with the gain back where the recovery leaves it (single precision stops the one-pole a
    // little short of 1 after a duck): every gain of the chunk is the current one. The follower
    // still runs, so that ducking engaged later starts from the level it would have had.
    if (amount <= 0.001f && target == 1.0f && gain <= target && gain + (target - gain) * recover == gain)
    {
        for (int i = 0; i < count; ++i)
            follow (mono[i]);
        envelope = level;
        advanceUpdateClock (countdown, count);
        return false;
    }

    // Between two target updates, a plain loop over the samples; the target (with its logarithm and
    // power) is computed at the first sample of a span, after that sample's follower step.
    const float maxDepth = 24.0f * amount; // decibels
    const float duckInCoefficient = duckIn, recoverCoefficient = recover;
    const auto glide = [duckInCoefficient, recoverCoefficient] (float& smoothed, float goal)
    {
        const float step = goal - smoothed;
        smoothed = std::min (smoothed + step * duckInCoefficient, smoothed + step * recoverCoefficient);
    };
    float smoothed = gain;
    for (int done = 0; done < count;)
    {
        int span;
        if (countdown <= 1)
        {
            follow (mono[done]);
            if (amount > 0.001f)
            {
                const float levelDb = level > 0.0f ? std::max (20.0f * std::log10 (level), -100.0f) : -100.0f;
                const float depth = std::clamp ((levelDb + 40.0f) / 30.0f, 0.0f, 1.0f) * maxDepth;
                target = depth < 100.0f ? std::pow (10.0f, -depth / 20.0f) : 0.0f;
            }
            else
            {
                target = 1.0f;
            }
            glide (smoothed, target);
            gains[done] = smoothed;
            span = std::min (count - done - 1, 31);
            countdown = 32 - span;
            ++done;
        }
        else
        {
            span = std::min (count - done, countdown - 1);
            countdown -= span;
        }

        const float goal = target;
        for (int i = done; i < done + span; ++i)
        {
            follow (mono[i]);
            glide (smoothed, goal);
            gains[i] = smoothed;
        }
        done += span;
    }
    envelope = level;
    gain = smoothed;
    return true;
}
} // namespace corvane
