#include "processor/Drift.h"

#include "engine/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace corvane
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// The two oscillators side by side, and four reads side by side.
using Doubles = double __attribute__ ((vector_size (16)));
using Floats2 = float __attribute__ ((vector_size (8)));
using Floats = float __attribute__ ((vector_size (16)));
using Ints = int __attribute__ ((vector_size (16)));
using Longs = long long __attribute__ ((vector_size (16)));
constexpr Doubles twoPiPair = { twoPi, twoPi };

// Catmull-Rom interpolation at fraction t between p1 and p2.
Floats catmullRom (Floats p0, Floats p1, Floats p2, Floats p3, Floats t)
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
    lineLeft.assign (static_cast<size_t> (size + guard), 0.0f);
    lineRight.assign (static_cast<size_t> (size + guard), 0.0f);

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
    const int size = mask + 1;
    std::copy (lineLeft.begin(), lineLeft.begin() + guard, lineLeft.begin() + size);
    std::copy (lineRight.begin(), lineRight.begin() + guard, lineRight.begin() + size);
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
    // The movement's state in locals for the chunk (members, reachable through the channel
    // pointers, would go back to memory at every sample and each recurrence wait on the store), the
    // two oscillators side by side in vectors. The sines advance by rotation from sin and cos of
    // the phase taken afresh at every call: multiply-adds instead of a sine per sample.
    Doubles phase = { lfoPhase[0], lfoPhase[1] };
    Doubles sine = { std::sin (phase[0]), std::sin (phase[1]) };
    Doubles cosine = { std::cos (phase[0]), std::cos (phase[1]) };
    const Doubles increment = { lfoIncrement[0], lfoIncrement[1] };
    const Longs wrapAt = __builtin_bit_cast(Longs, twoPiPair);
    const Doubles rotationSine = { stepSine[0], stepSine[1] };
    const Doubles rotationCosine = { stepCosine[0], stepCosine[1] };
    Floats2 smoothed = { wander[0], wander[1] }, target = { wanderTarget[0], wanderTarget[1] };
    const auto samplesPerMs = static_cast<float> (0.001 * lineRate);
    const float coefficient = wanderCoefficient;

    // New wandering targets are due when a countdown, which runs while drift is engaged, is at
    // 1 or below. Between draws a single count of the quiet samples left stands for both.
    std::array<int, 2> countdown = wanderCountdown;
    int quietRun = std::max (std::min (countdown[0], countdown[1]) - 1, 0), quietLeft = quietRun;

    // In pieces of `piece` samples, each in three passes: the movement (a recurrence, sample by
    // sample), the interpolated reads (independent of each other, four at a time), the blend.
    // A piece goes into the rings first: the shortest delay, 5 ms, reaches further back than a
    // piece is long, so no read meets a sample of its own piece.
    constexpr int piece = 64;
    alignas (16) std::array<std::array<float, piece>, 2> delays, reads;
    alignas (16) std::array<float, piece> weights;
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
            phase += increment;
            phase -= __builtin_bit_cast(Doubles, wrapAt & (phase > twoPi)); // 2π past it, else 0: exact
            const Doubles rotatedSine = sine * rotationCosine + cosine * rotationSine;
            cosine = cosine * rotationCosine - sine * rotationSine;
            sine = rotatedSine;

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
                        target[j] = 2.0f * random.nextFloat() - 1.0f;
                        countdown[j] = static_cast<int> ((2.0 * random.nextDouble() + 0.5) * lineRate);
                    }
                }
                quietRun = quietLeft = std::max (std::min (countdown[0], countdown[1]) - 1, 0);
            }
            smoothed += (target - smoothed) * coefficient;

            const Floats2 delayMs =
                8.0f + depth * (0.65f * __builtin_convertvector(rotatedSine, Floats2) + 0.35f * smoothed);
            const Floats2 delay = delayMs * samplesPerMs;
            delays[0][at] = delay[0];
            delays[1][at] = delay[1];
        }

        for (int i = n; i % 4 != 0; ++i) // lanes read but not kept
            delays[0][static_cast<size_t> (i)] = delays[1][static_cast<size_t> (i)] = 8.0f * samplesPerMs;

        // Oscillator 0 feeds the left output from the right ring, oscillator 1 the right from the left.
        readInterpolated (lineRight.data(), firstWrite, delays[0].data(), reads[0].data(), n);
        readInterpolated (lineLeft.data(), firstWrite, delays[1].data(), reads[1].data(), n);

        // The blend, four samples at a time, then one by one for the rest.
        const auto blended = [] (auto reverb, auto read, auto d)
        { return reverb * (1.0f - 0.3f * d) + read * 0.7f * d; };
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const auto at = static_cast<size_t> (i);
            Floats d, l, r, readLeft, readRight;
            std::memcpy (&d, weights.data() + at, sizeof (d));
            std::memcpy (&l, pieceLeft + i, sizeof (l));
            std::memcpy (&r, pieceRight + i, sizeof (r));
            std::memcpy (&readLeft, reads[0].data() + at, sizeof (readLeft));
            std::memcpy (&readRight, reads[1].data() + at, sizeof (readRight));
            const Ints engaged = d > 0.0f;
            l = engaged ? blended (l, readLeft, d) : l;
            r = engaged ? blended (r, readRight, d) : r;
            std::memcpy (pieceLeft + i, &l, sizeof (l));
            std::memcpy (pieceRight + i, &r, sizeof (r));
        }
        for (; i < n; ++i)
        {
            const auto at = static_cast<size_t> (i);
            const float d = weights[at];
            pieceLeft[i] = d > 0.0f ? blended (pieceLeft[i], reads[0][at], d) : pieceLeft[i];
            pieceRight[i] = d > 0.0f ? blended (pieceRight[i], reads[1][at], d) : pieceRight[i];
        }
    }

    for (size_t j = 0; j < 2; ++j)
    {
        lfoPhase[j] = phase[j];
        wanderCountdown[j] = countdown[j] - (quietRun - quietLeft);
        wander[j] = smoothed[j];
        wanderTarget[j] = target[j];
    }
}

void Drift::readInterpolated (const float* source, int firstWrite, const float* delays, float* reads,
                              int count) const
{
    const auto load = [source] (int at)
    {
        Floats v;
        std::memcpy (&v, source + at, sizeof (v));
        return v;
    };

    // Four reads side by side, the last group filled up with reads that are not kept.
    for (int i = 0; i < count; i += 4)
    {
        const Ints index = (Ints { 0, 1, 2, 3 } + (firstWrite + i)) & mask;
        // The delays are taken one by one: the movement has just stored them one by one, and a wider
        // load of stores still on their way to memory would wait for all of them to arrive.
        const Floats delay = { delays[i], delays[i + 1], delays[i + 2], delays[i + 3] };
        const Floats position = __builtin_convertvector(index, Floats) - delay;
        Ints whole = __builtin_convertvector(position, Ints);
        whole += __builtin_convertvector(whole, Floats) > position; // floor: true is −1
        const Floats t = position - __builtin_convertvector(whole, Floats);

        // p0…p3 around each read position start a sample before it: past the ring's end, its guard
        // repeats its start.
        Floats p0, p1, p2, p3;
        const int first = whole[0];
        const Ints apart = whole - (Ints { 0, 1, 2, 3 } + first);
        if (_mm_movemask_epi8 (reinterpret_cast<__m128i> (apart == 0)) == 0xffff)
        {
            // The delay moves by far less than a sample per sample, so four reads nearly always
            // stand on four neighbouring samples: their neighbours are then one run of seven.
            const int run = (first - 1) & mask;
            p0 = load (run);
            p1 = load (run + 1);
            p2 = load (run + 2);
            p3 = load (run + 3);
        }
        else
        {
            // Each lane's four neighbours, turned into one vector per neighbour.
            const Floats q0 = load ((whole[0] - 1) & mask), q1 = load ((whole[1] - 1) & mask);
            const Floats q2 = load ((whole[2] - 1) & mask), q3 = load ((whole[3] - 1) & mask);
            const Floats low01 = __builtin_shufflevector (q0, q1, 0, 4, 1, 5);
            const Floats high01 = __builtin_shufflevector (q0, q1, 2, 6, 3, 7);
            const Floats low23 = __builtin_shufflevector (q2, q3, 0, 4, 1, 5);
            const Floats high23 = __builtin_shufflevector (q2, q3, 2, 6, 3, 7);
            p0 = __builtin_shufflevector (low01, low23, 0, 1, 4, 5);
            p1 = __builtin_shufflevector (low01, low23, 2, 3, 6, 7);
            p2 = __builtin_shufflevector (high01, high23, 0, 1, 4, 5);
            p3 = __builtin_shufflevector (high01, high23, 2, 3, 6, 7);
        }

        const Floats read = catmullRom (p0, p1, p2, p3, t);
        std::memcpy (reads + i, &read, sizeof (read));
    }
}
} // namespace corvane
