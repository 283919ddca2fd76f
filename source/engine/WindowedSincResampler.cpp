#include "engine/WindowedSincResampler.h"

#include "engine/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvane
{
namespace
{
constexpr double kaiserBeta = 8.6;
constexpr double pi = 3.14159265358979323846;

// Eight floats in a vector register (two on machines without AVX). The helpers take them by
// reference, so no vector ever crosses a call boundary by value (whose ABI differs between the
// clones); inlined, they compile to plain register operations.
using Vec8 = float __attribute__ ((vector_size (32)));

inline void load8 (Vec8& v, const float* source)
{
    std::memcpy (&v, source, sizeof (v));
}

using Vec4 = float __attribute__ ((vector_size (16)));

// ((v0 + v1) + (v2 + v3)) + ((v4 + v5) + (v6 + v7)), the same additions in the same order as
// one lane after another, but the pairs of each level added side by side.
inline float sumLanes (const Vec8& v)
{
    const Vec4 pairs =
        __builtin_shufflevector (v, v, 0, 2, 4, 6) + __builtin_shufflevector (v, v, 1, 3, 5, 7);
    const Vec4 halves = __builtin_shufflevector (pairs, pairs, 0, 2, 0, 2) +
                        __builtin_shufflevector (pairs, pairs, 1, 3, 1, 3);
    return halves[0] + halves[1];
}

// sumLanes of two vectors at once.
inline void sumLanes (const Vec8& a, const Vec8& b, float& sumA, float& sumB)
{
    const Vec8 pairs = __builtin_shufflevector (a, b, 0, 2, 4, 6, 8, 10, 12, 14) +
                       __builtin_shufflevector (a, b, 1, 3, 5, 7, 9, 11, 13, 15);
    const Vec4 halves = __builtin_shufflevector (pairs, pairs, 0, 2, 4, 6) +
                        __builtin_shufflevector (pairs, pairs, 1, 3, 5, 7);
    sumA = halves[0] + halves[1];
    sumB = halves[2] + halves[3];
}

// The inner sums of one channel: per output sample, two dot products over the same input (rows
// of neighbouring phases), each kept as eight partial sums that run on vector registers. The
// x86-64-v3 clone uses AVX2 and fused multiply-adds where the processor has them.
CORVANE_VECTOR_CLONES void resampleChannel (const float* padded, const float* table, int taps, int half,
                                            double step, int first, int end, float* output)
{
    for (int o = first; o < end; ++o)
    {
        const double position = o * step;
        const int whole = static_cast<int> (position);
        const double phase = 256.0 * (position - whole);
        const int row = static_cast<int> (phase);
        const auto fraction = static_cast<float> (phase - row);

        // Tap j meets source sample whole + j − half + 1, at padded index whole + half + 1 + j.
        const float* input = padded + whole + half + 1;
        const float* rowA = table + row * taps;
        const float* rowB = rowA + taps;

        // On a tabulated phase (every output of an integer ratio, such as size 1 or 2 at 96 or
        // 192 kHz) the interpolation would add 0 × (b − a) to a: the second row is skipped, and
        // the result is the same to the bit (a sum that starts from +0 is never −0).
        if (fraction == 0.0f)
        {
            Vec8 acc = {};
            int j = 0;
            for (; j + 8 <= taps; j += 8)
            {
                Vec8 x, coefficients;
                load8 (x, input + j);
                load8 (coefficients, rowA + j);
                acc += x * coefficients;
            }
            float a = sumLanes (acc);
            for (; j < taps; ++j)
                a += input[j] * rowA[j];
            output[o] = a;
            continue;
        }

        Vec8 accA = {}, accB = {};
        int j = 0;
        for (; j + 8 <= taps; j += 8)
        {
            Vec8 x, coefficientsA, coefficientsB;
            load8 (x, input + j);
            load8 (coefficientsA, rowA + j);
            load8 (coefficientsB, rowB + j);
            accA += x * coefficientsA;
            accB += x * coefficientsB;
        }
        float a, b;
        sumLanes (accA, accB, a, b);
        for (; j < taps; ++j)
        {
            a += input[j] * rowA[j];
            b += input[j] * rowB[j];
        }
        output[o] = a + fraction * (b - a);
    }
}
} // namespace

double WindowedSincResampler::besselI0 (double x)
{
    double term = 1.0, sum = 1.0;
    for (int k = 2; k <= 78; k += 2)
    {
        term *= (x / k) * (x / k);
        sum += term;
        if (term < sum * 1.0e-12)
            break;
    }
    return sum;
}

WindowedSincResampler::WindowedSincResampler (double ratio)
    : step (1.0 / ratio)
{
    const double bandwidth = std::min (ratio, 1.0);
    const double cutoff = bandwidth * 0.5 * 0.94; // cycles per source sample
    half = static_cast<int> (std::ceil (16.0 / bandwidth));
    taps = 2 * half;

    const double i0Beta = besselI0 (kaiserBeta);
    table.resize (static_cast<size_t> ((phaseCount + 1) * taps));
    std::vector<double> exact (static_cast<size_t> (taps));

    for (int phase = 0; phase <= phaseCount; ++phase)
    {
        const double fraction = phase / static_cast<double> (phaseCount);
        float* row = table.data() + phase * taps;
        double rowSum = 0.0;
        for (int j = 0; j < taps; ++j)
        {
            const double distance = (j - half + 1) - fraction;
            const double t = distance / half;
            const double window =
                std::abs (t) < 1.0 ? besselI0 (kaiserBeta * std::sqrt (1.0 - t * t)) / i0Beta : 0.0;
            const double a = 2.0 * pi * cutoff * distance;
            const double sinc = std::abs (a) < 1.0e-9 ? 1.0 : std::sin (a) / a;
            const double coefficient = sinc * 2.0 * cutoff * window;
            row[j] = static_cast<float> (coefficient);
            rowSum += coefficient;
        }
        for (int j = 0; j < taps; ++j)
            row[j] = static_cast<float> (static_cast<double> (row[j]) / rowSum);
    }
}

int WindowedSincResampler::outputLength (int inputLength) const
{
    return std::max (1, static_cast<int> (std::ceil (inputLength / step)));
}

bool WindowedSincResampler::process (const float* input, int inputLength, float* output,
                                     std::vector<float>& padded, const StopRequest& stop) const
{
    // Zero padding on both sides, so that every tap reads silence outside the recording.
    padded.assign (static_cast<size_t> (inputLength + 4 * half + 2), 0.0f);
    std::copy (input, input + inputLength, padded.begin() + 2 * half);

    // In stretches, so that a request to stop is heard within a few milliseconds.
    constexpr int stretch = 1 << 15;
    const int count = outputLength (inputLength);
    for (int first = 0; first < count; first += stretch)
    {
        if (stopRequested (stop))
            return false;
        resampleChannel (padded.data(), table.data(), taps, half, step, first,
                         std::min (count, first + stretch), output);
    }
    return true;
}
} // namespace corvane
