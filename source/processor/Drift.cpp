#include "processor/Drift.h"

#include "engine/VectorOps.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// Catmull-Rom interpolation at fraction t between p1 and p2.
float catmullRom (float p0, float p1, float p2, float p3, float t)
{
    return p1 + t * (0.5f * (p2 - p0) + t * ((p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) +
                                             t * (0.5f * (p3 - p0) + 1.5f * (p1 - p2))));
}
} // namespace

void Drift::prepare (double sampleRate, juce::int64 seed)
{
    lineRate = sampleRate;

    // Room for the longest delay, 11 ms, and then some: at least 40 ms, a power of two.
    const int minimum = static_cast<int> (0.04 * sampleRate) - 1;
    int size = 1;
    while (size <= minimum)
        size <<= 1;
    mask = size - 1;
    lineLeft.assign (static_cast<size_t> (size), 0.0f);
    lineRight.assign (static_cast<size_t> (size), 0.0f);

    random.setSeed (seed);
    const double u1 = random.nextDouble(), u2 = random.nextDouble();
    const double u3 = random.nextDouble(), u4 = random.nextDouble();
    lfoIncrement[0] = twoPi * 0.19 * (0.85 + 0.3 * u1) / sampleRate;
    lfoPhase[0] = twoPi * u2;
    lfoIncrement[1] = twoPi * 0.27 * (0.85 + 0.3 * u3) / sampleRate;
    lfoPhase[1] = twoPi * u4;
    for (size_t j = 0; j < 2; ++j)
    {
        stepSine[j] = std::sin (lfoIncrement[j]);
        stepCosine[j] = std::cos (lfoIncrement[j]);
    }

    wanderCoefficient = 1.0f - std::exp (-1.0f / (0.9f * static_cast<float> (sampleRate)));
    clear();
}

void Drift::clear()
{
    std::fill (lineLeft.begin(), lineLeft.end(), 0.0f);
    std::fill (lineRight.begin(), lineRight.end(), 0.0f);
    writeIndex = 0;
}

void Drift::writeRings (const float* left, const float* right, int count)
{
    vec::copyIntoRing (lineLeft.data(), mask, writeIndex, left, count);
    writeIndex = vec::copyIntoRing (lineRight.data(), mask, writeIndex, right, count);
}

void Drift::process (float* left, float* right, const float* amounts, int count)
{
    processWith (
        left, right, [amounts] (int i) { return amounts[i]; }, count);
}

void Drift::process (float* left, float* right, float amount, int count)
{
    // Off, the reverb passes and the oscillators and wandering stand still: only the rings are
    // written, which drift engaged later reads from the first sample on.
    if (amount <= 0.0005f)
        writeRings (left, right, count);
    else
        processWith (
            left, right, [amount] (int) { return amount; }, count);
}

template <typename Amounts>
void Drift::processWith (float* left, float* right, Amounts amountAt, int count)
{
    for (size_t j = 0; j < 2; ++j)
    {
        lfoSine[j] = std::sin (lfoPhase[j]);
        lfoCosine[j] = std::cos (lfoPhase[j]);
    }
    const auto samplesPerMs = static_cast<float> (0.001 * lineRate);

    for (int i = 0; i < count; ++i)
    {
        const float zLeft = left[i], zRight = right[i];
        lineLeft[static_cast<size_t> (writeIndex)] = zLeft;
        lineRight[static_cast<size_t> (writeIndex)] = zRight;

        const float d = amountAt (i);
        if (d > 0.0005f)
        {
            const float depth = 3.0f * d; // milliseconds either side of 8 ms
            float read[2];
            for (size_t j = 0; j < 2; ++j)
            {
                lfoPhase[j] += lfoIncrement[j];
                if (lfoPhase[j] > twoPi)
                    lfoPhase[j] -= twoPi;
                const double sine = lfoSine[j] * stepCosine[j] + lfoCosine[j] * stepSine[j];
                lfoCosine[j] = lfoCosine[j] * stepCosine[j] - lfoSine[j] * stepSine[j];
                lfoSine[j] = sine;

                if (wanderCountdown[j]-- <= 1)
                {
                    wanderTarget[j] = 2.0f * random.nextFloat() - 1.0f;
                    wanderCountdown[j] = static_cast<int> ((2.0 * random.nextDouble() + 0.5) * lineRate);
                }
                wander[j] += (wanderTarget[j] - wander[j]) * wanderCoefficient;

                const float delayMs = 8.0f + depth * (0.65f * static_cast<float> (sine) + 0.35f * wander[j]);
                const float position = static_cast<float> (writeIndex) - delayMs * samplesPerMs;
                auto whole = static_cast<int> (position);
                if (static_cast<float> (whole) > position)
                    --whole; // floor, also for positions before the ring's start
                const float t = position - static_cast<float> (whole);

                const float* source = (j == 0 ? lineRight : lineLeft).data();
                read[j] = catmullRom (source[(whole - 1) & mask], source[whole & mask],
                                      source[(whole + 1) & mask], source[(whole + 2) & mask], t);
            }

            left[i] = zLeft * (1.0f - 0.3f * d) + read[0] * 0.7f * d;
            right[i] = zRight * (1.0f - 0.3f * d) + read[1] * 0.7f * d;
        }

        writeIndex = (writeIndex + 1) & mask;
    }
}
} // namespace corvane
