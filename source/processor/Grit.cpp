#include "processor/Grit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace corvane
{
namespace
{
using Doubles = double __attribute__ ((vector_size (16)));
using Longs = long long __attribute__ ((vector_size (16)));
using Floats = float __attribute__ ((vector_size (16)));
using Ints = int __attribute__ ((vector_size (16)));

// tanh, two at a time, in double precision: rounded to float it is the library's tanhf but for a
// last bit now and then, at a fraction of its cost. tanh |x| = −expm1 (−2|x|) / (2 + expm1 (−2|x|)),
// with expm1 taken as 2^n · expm1 (r) + 2^n − 1 for −2|x| = n ln 2 + r, |r| ≤ ln 2 / 2, so that
// small values keep their precision.
Doubles tanhOf (Doubles x)
{
    const Doubles magnitude = x < 0.0 ? -x : x;
    const Doubles y = -2.0 * (magnitude < 20.0 ? magnitude : 20.0); // tanh (20) is 1 in float
    constexpr double shifter = 0x1.8p52; // adding it rounds to a whole number, kept in the low bits
    const Doubles shifted = y * 1.4426950408889634 + shifter;
    const Doubles n = shifted - shifter;
    const Doubles r = (y - n * 0.6931471803691238) - n * 1.9082149292705877e-10;

    Doubles p = Doubles {} + 1.0 / 39916800.0; // r^11 / 11! down to r / 1!
    for (const double inverseFactorial : { 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0,
                                           1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0 })
        p = p * r + inverseFactorial;
    const Doubles expm1OfR = p * r;

    Longs exponent;
    std::memcpy (&exponent, &shifted, sizeof (exponent));
    exponent = (exponent - Longs { 0x4338000000000000LL, 0x4338000000000000LL } + 1023) << 52;
    Doubles scale;
    std::memcpy (&scale, &exponent, sizeof (scale));
    const Doubles expm1OfY = scale * expm1OfR + (scale - 1.0);

    const Doubles t = -expm1OfY / (2.0 + expm1OfY);
    return x < 0.0 ? -t : t;
}

// std::round to whole steps, four at a time: |v| stays far below 2^31.
Floats roundToSteps (Floats v, float levels)
{
    const Ints whole = __builtin_convertvector(v, Ints);
    const Floats rest = v - __builtin_convertvector(whole, Floats); // exact
    const Ints rounded = whole - (rest >= 0.5f) + (rest <= -0.5f);  // true is −1
    return __builtin_convertvector(rounded, Floats) / levels;
}
} // namespace

void Grit::reset()
{
    held = 0.0f;
    phase = 1.0f;
}

void Grit::process (float* mono, int count, float g, float sampleRate)
{
    if (g <= engagedAbove)
        return;

    const float drive = std::pow (10.0f, 18.0f * g / 20.0f); // up to 18 dB into the saturation
    const float makeup = std::pow (drive, -0.6f);
    const float bias = 0.08f * g; // asymmetry, for even harmonics; silence stays at zero
    const float biasOut = std::tanh (bias);
    const float levels = std::pow (2.0f, 15.0f - 9.0f * g); // steps per unit: 32768 down to 64
    const float step = std::pow (9000.0f / sampleRate, g);  // clock advance per input sample
    const float blend = std::min (4.0f * g, 1.0f);

    // In pieces, each in passes: the clock picks the samples it takes (no branch to mispredict)
    // and notes for each sample which value it holds, the converter colours only the taken
    // samples, and one plain pass blends the held values in.
    constexpr int piece = 64;
    // The clock's two records, the samples it takes and the value each sample holds, share one
    // array: as two, the compiler splits the clock's loop into one per record, and each runs the
    // clock's recurrence, one wait on the last addition after another, all over again.
    std::array<int, 2 * piece> clockRecords;
    int* taken = clockRecords.data();
    int* holding = clockRecords.data() + piece;
    // values[0] is the value held from before the piece, values[1 + k] the k-th take's.
    alignas (16) std::array<float, piece + 4> values;
    for (int start = 0; start < count; start += piece)
    {
        const int n = std::min (piece, count - start);
        float* samples = mono + start;

        int takes = 0;
        for (int i = 0; i < n; ++i)
        {
            phase += step;
            const bool take = phase >= 1.0f;
            taken[static_cast<size_t> (takes)] = i;
            takes += take ? 1 : 0;
            phase -= take ? 1.0f : 0.0f;
            holding[static_cast<size_t> (i)] = takes;
        }

        // The converter on the taken samples, four at a time; the last group's spare lanes are
        // coloured but not kept.
        float* converted = values.data() + 1;
        for (int k = 0; k < takes; ++k)
            converted[k] = samples[taken[static_cast<size_t> (k)]] * drive + bias;
        for (int k = takes; k % 4 != 0; ++k)
            converted[k] = 0.0f;
        for (int k = 0; k < takes; k += 4)
        {
            Floats x;
            std::memcpy (&x, converted + k, sizeof (x));
            const Doubles low = tanhOf (Doubles { x[0], x[1] }), high = tanhOf (Doubles { x[2], x[3] });
            const Floats saturated = { static_cast<float> (low[0]), static_cast<float> (low[1]),
                                       static_cast<float> (high[0]), static_cast<float> (high[1]) };
            const Floats quantised = roundToSteps ((saturated - biasOut) * makeup * levels, levels);
            std::memcpy (converted + k, &quantised, sizeof (quantised));
        }
        values[0] = held;
        held = values[static_cast<size_t> (takes)];

        for (int i = 0; i < n; ++i)
        {
            const float hold = values[static_cast<size_t> (holding[static_cast<size_t> (i)])];
            samples[i] += (hold - samples[i]) * blend;
        }
    }
}
} // namespace corvane
