#include "processor/Drift.h"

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

    wanderCoefficient = 1.0f - std::exp (-1.0f / (0.9f * static_cast<float> (sampleRate)));
    clear();
}

void Drift::clear()
{
    std::fill (lineLeft.begin(), lineLeft.end(), 0.0f);
    std::fill (lineRight.begin(), lineRight.end(), 0.0f);
    writeIndex = 0;
}

void Drift::process (float zLeft, float zRight, float d, float& left, float& right)
{
    lineLeft[static_cast<size_t> (writeIndex)] = zLeft;
    lineRight[static_cast<size_t> (writeIndex)] = zRight;

    if (d > 0.0005f)
    {
        const float depth = 3.0f * d; // milliseconds either side of 8 ms
        float read[2];
        for (size_t j = 0; j < 2; ++j)
        {
            lfoPhase[j] += lfoIncrement[j];
            if (lfoPhase[j] > twoPi)
                lfoPhase[j] -= twoPi;

            if (wanderCountdown[j]-- <= 1)
            {
                wanderTarget[j] = 2.0f * random.nextFloat() - 1.0f;
                wanderCountdown[j] = static_cast<int> ((2.0 * random.nextDouble() + 0.5) * lineRate);
            }
            wander[j] += (wanderTarget[j] - wander[j]) * wanderCoefficient;

            const double delayMs = 8.0 + depth * (0.65 * std::sin (lfoPhase[j]) + 0.35 * wander[j]);
            const auto position = static_cast<float> (writeIndex - delayMs * 0.001 * lineRate);
            const auto whole = static_cast<int> (std::floor (position));
            const float t = position - static_cast<float> (whole);

            const auto& source = j == 0 ? lineRight : lineLeft;
            const auto at = [&] (int index) { return source[static_cast<size_t> (index & mask)]; };
            read[j] = catmullRom (at (whole - 1), at (whole), at (whole + 1), at (whole + 2), t);
        }

        left = zLeft * (1.0f - 0.3f * d) + read[0] * 0.7f * d;
        right = zRight * (1.0f - 0.3f * d) + read[1] * 0.7f * d;
    }
    else
    {
        left = zLeft;
        right = zRight;
    }

    writeIndex = (writeIndex + 1) & mask;
}
} // namespace corvane
