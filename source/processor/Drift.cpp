#include "processor/Drift.h"

#include "processor/DriftMotion.h"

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

// Four reads side by side.
using Floats = float __attribute__ ((vector_size (16)));
using Ints = int __attribute__ ((vector_size (16)));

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
    if (amount <= engagedAbove)
        writeRings (left, right, count);
    else
        processWith (
            left, right, [amount] (int) { return amount; }, count);
}

template <typename Amounts>
void Drift::processWith (float* left, float* right, Amounts amountAt, int count)
{
    // In pieces, the movement first, then the pass over the signal.
    constexpr int piece = 64;
    alignas (16) std::array<std::array<float, piece + 3>, 2> delays; // room for the last group of 4
    alignas (16) std::array<float, piece> weights;
    DriftMotion motion (*this);
    for (int start = 0; start < count; start += piece)
    {
        const int n = std::min (piece, count - start);
        for (int i = 0; i < n; ++i)
        {
            const auto at = static_cast<size_t> (i);
            motion.step (amountAt (start + i), delays[0][at], delays[1][at], weights[at]);
        }
        apply (left + start, right + start, delays[0].data(), delays[1].data(), weights.data(), n);
    }
    motion.keep();
}

void Drift::apply (float* left, float* right, float* delaysForLeft, float* delaysForRight,
                   const float* weights, int count)
{
    for (int i = count; i % 4 != 0; ++i) // lanes read but not kept
        delaysForLeft[i] = delaysForRight[i] = restingDelay();

    // In pieces of `piece` samples, each in two passes: the interpolated reads (independent of each
    // other, four at a time), then the blend. A piece goes into the rings first: the shortest
    // delay, 5 ms, reaches further back than a piece is long, so no read meets a sample of its own
    // piece.
    constexpr int piece = 64;
    alignas (16) std::array<std::array<float, piece>, 2> reads;
    for (int start = 0; start < count; start += piece)
    {
        const int n = std::min (piece, count - start);
        float* pieceLeft = left + start;
        float* pieceRight = right + start;
        const float* pieceWeights = weights + start;
        const int firstWrite = writeIndex;
        writeRings (pieceLeft, pieceRight, n);

        // Oscillator 0 feeds the left output from the right ring, oscillator 1 the right from the left.
        readInterpolated (lineRight.data(), firstWrite, delaysForLeft + start, reads[0].data(), n);
        readInterpolated (lineLeft.data(), firstWrite, delaysForRight + start, reads[1].data(), n);

        // The blend, four samples at a time, then one by one for the rest.
        const auto blended = [] (auto reverb, auto read, auto d)
        { return reverb * (1.0f - 0.3f * d) + read * 0.7f * d; };
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const auto at = static_cast<size_t> (i);
            Floats d, l, r, readLeft, readRight;
            std::memcpy (&d, pieceWeights + i, sizeof (d));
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
            const float d = pieceWeights[i];
            pieceLeft[i] = d > 0.0f ? blended (pieceLeft[i], reads[0][at], d) : pieceLeft[i];
            pieceRight[i] = d > 0.0f ? blended (pieceRight[i], reads[1][at], d) : pieceRight[i];
        }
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
