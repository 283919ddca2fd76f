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

    // In pieces of `piece` samples, each in three passes: the movement (a recurrence, sample by
    // sample), the interpolated reads (independent of each other, so they overlap), the blend.
    // A piece goes into the rings first: the shortest delay, 5 ms, reaches further back than a
    // piece is long, so no read meets a sample of its own piece.
    constexpr int piece = 64;
    std::array<std::array<float, piece>, 2> delays, reads;
    std::array<float, piece> weights;
    for (int start = 0; start < count; start += piece)
    {
        const int n = std::min (piece, count - start);
        float* pieceLeft = left + start;
        float* pieceRight = right + start;
        const int firstWrite = writeIndex;
        writeRings (pieceLeft, pieceRight, n);

        // The oscillators and the wandering advance only while drift is engaged.
        for (int i = 0; i < n; ++i)
        {
            const auto at = static_cast<size_t> (i);
            const float d = amountAt (start + i);
            if (d <= 0.0005f)
            {
                weights[at] = 0.0f;
                delays[0][at] = delays[1][at] = 8.0f * samplesPerMs;
                continue;
            }
            weights[at] = d;
            const float depth = 3.0f * d; // milliseconds either side of 8 ms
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
                delays[j][at] = delayMs * samplesPerMs;
            }
        }

        // Oscillator 0 feeds the left output from the right ring, oscillator 1 the right from the left.
        for (size_t j = 0; j < 2; ++j)
        {
            const float* source = (j == 0 ? lineRight : lineLeft).data();
            for (int i = 0; i < n; ++i)
            {
                const auto at = static_cast<size_t> (i);
                const float position = static_cast<float> ((firstWrite + i) & mask) - delays[j][at];
                auto whole = static_cast<int> (position);
                if (static_cast<float> (whole) > position)
                    --whole; // floor, also for positions before the ring's start
                const float t = position - static_cast<float> (whole);
                reads[j][at] = catmullRom (source[(whole - 1) & mask], source[whole & mask],
                                           source[(whole + 1) & mask], source[(whole + 2) & mask], t);
            }
        }

        for (int i = 0; i < n; ++i)
        {
            const auto at = static_cast<size_t> (i);
            const float d = weights[at];
            if (d > 0.0f)
            {
                pieceLeft[i] = pieceLeft[i] * (1.0f - 0.3f * d) + reads[0][at] * 0.7f * d;
                pieceRight[i] = pieceRight[i] * (1.0f - 0.3f * d) + reads[1][at] * 0.7f * d;
            }
        }
    }
}
} // namespace corvane
