#pragma once

#include "processor/Drift.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvane
{
/** Drift's movement, its oscillators and its wandering, which never depend on the signal: made at
    a chunk's start, stepped once a sample, then kept. Its state stays in locals meanwhile (members,
    reachable through the caller's buffers, would go back to memory at every sample and each
    recurrence wait on the store), and it is all inline, so that a caller can step it in one loop
    with another stage's recurrences and the processor overlaps their waits. The two oscillators
    run side by side in vectors; their sines advance by rotation from sin and cos of the phase
    taken afresh for every chunk: multiply-adds instead of a sine per sample. Audio thread only. */
class DriftMotion
{
public:
    explicit DriftMotion (Drift& driftToMove)
        : drift (driftToMove)
        , phase { drift.lfoPhase[0], drift.lfoPhase[1] }
        , sine { std::sin (phase[0]), std::sin (phase[1]) }
        , cosine { std::cos (phase[0]), std::cos (phase[1]) }
        , increment { drift.lfoIncrement[0], drift.lfoIncrement[1] }
        , rotationSine { drift.stepSine[0], drift.stepSine[1] }
        , rotationCosine { drift.stepCosine[0], drift.stepCosine[1] }
        , smoothed { drift.wander[0], drift.wander[1] }
        , target { drift.wanderTarget[0], drift.wanderTarget[1] }
        , samplesPerMs (static_cast<float> (0.001 * drift.lineRate))
        , coefficient (drift.wanderCoefficient)
        , countdown (drift.wanderCountdown)
    {
        quietRun = quietLeft = std::max (std::min (countdown[0], countdown[1]) - 1, 0);
    }

    /** One sample at amount d (0…1): the delays, in samples, of the reads that feed the left output
        (from the right ring) and the right output (from the left ring), and the blend's weight.
        The oscillators and the wandering advance only while drift is engaged. */
    void step (float d, float& delayForLeft, float& delayForRight, float& weight)
    {
        if (d <= Drift::engagedAbove)
        {
            weight = 0.0f;
            delayForLeft = delayForRight = drift.restingDelay();
            return;
        }
        weight = d;
        const float depth = 3.0f * d; // milliseconds either side of 8 ms
        phase += increment;
        phase -= __builtin_bit_cast(Doubles, wrapAt & (phase > twoPi)); // 2π past it, else 0: exact
        const Doubles rotatedSine = sine * rotationCosine + cosine * rotationSine;
        cosine = cosine * rotationCosine - sine * rotationSine;
        sine = rotatedSine;

        // New wandering targets are due when a countdown, which runs while drift is engaged, is at
        // 1 or below. Between draws a single count of the quiet samples left stands for both.
        if (quietLeft > 0)
        {
            --quietLeft;
        }
        else
        {
            // New targets are drawn for oscillator 0, then for 1.
            for (size_t j = 0; j < 2; ++j)
            {
                countdown[j] -= quietRun;
                if (countdown[j]-- <= 1)
                {
                    target[j] = 2.0f * drift.random.nextFloat() - 1.0f;
                    countdown[j] =
                        static_cast<int> ((2.0 * drift.random.nextDouble() + 0.5) * drift.lineRate);
                }
            }
            quietRun = quietLeft = std::max (std::min (countdown[0], countdown[1]) - 1, 0);
        }
        smoothed += (target - smoothed) * coefficient;

        const Floats2 delayMs =
            8.0f + depth * (0.65f * __builtin_convertvector(rotatedSine, Floats2) + 0.35f * smoothed);
        const Floats2 delay = delayMs * samplesPerMs;
        delayForLeft = delay[0];
        delayForRight = delay[1];
    }

    /** Hands the state back to the drift. */
    void keep()
    {
        for (size_t j = 0; j < 2; ++j)
        {
            drift.lfoPhase[j] = phase[j];
            drift.wanderCountdown[j] = countdown[j] - (quietRun - quietLeft);
            drift.wander[j] = smoothed[j];
            drift.wanderTarget[j] = target[j];
        }
    }

private:
    using Doubles = double __attribute__ ((vector_size (16)));
    using Longs = long long __attribute__ ((vector_size (16)));
    using Floats2 = float __attribute__ ((vector_size (8)));
    static constexpr double twoPi = 6.283185307179586;

    Drift& drift;
    Doubles phase, sine, cosine;
    const Doubles increment, rotationSine, rotationCosine;
    const Longs wrapAt = __builtin_bit_cast(Longs, (Doubles { twoPi, twoPi }));
    Floats2 smoothed, target;
    const float samplesPerMs;
    const float coefficient;
    std::array<int, 2> countdown;
    int quietRun = 0, quietLeft = 0;
};
} // namespace corvane
