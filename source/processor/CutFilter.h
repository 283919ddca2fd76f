#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane
{
/** A 12 dB/octave state-variable filter (trapezoidal integrators, Q = 1/√2), run as a high-pass
    for the low cut and as a low-pass for the high cut. */
struct CutFilter
{
    static constexpr float k = 1.4142135f;

    float s1 = 0.0f, s2 = 0.0f;
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;

    /** Coefficients for cutoff g = tan(π·fc / sr). */
    void setCoefficients (float g)
    {
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    void clear() { s1 = s2 = 0.0f; }

    /** Advances the filter by one sample; returns the band and low outputs. */
    void tick (float x, float& band, float& low) { step (x, s1, s2, a1, a2, a3, band, low); }

    /** The recurrence of one tick, for a single sample or for several channels' samples side by side
        in a vector (filters with the same coefficients); the same operations in the same order. */
    template <typename Samples>
    static void step (Samples x, Samples& s1, Samples& s2, float a1, float a2, float a3, Samples& band,
                      Samples& low)
    {
        const Samples u = x - s2;
        band = a1 * s1 + a2 * u;
        low = s2 + a2 * s1 + a3 * u;
        s1 = 2.0f * band - s1;
        s2 = 2.0f * low - s2;
    }

    float highPass (float x)
    {
        float band, low;
        tick (x, band, low);
        return x - k * band - low;
    }

    float lowPass (float x)
    {
        float band, low;
        tick (x, band, low);
        return low;
    }
};

/** Four ticks of a CutFilter taken at once: the four outputs and the state after them as linear
    maps of the state before and the four inputs. The per-sample recursion makes every tick wait
    for the one before; here a state is needed only once per four samples, and the rest is
    independent products. The outputs differ from the ticks' by rounding alone.

    One channel's four consecutive samples travel side by side in one vector, and so do the four
    outputs: each output is a lane, and the maps are laid out as columns to multiply whole
    vectors by. */
struct CutFilterFourTicks
{
    using Samples = float __attribute__ ((vector_size (16)));

    // outputFromInput[m]: each output n's share of input n − m (lanes n < m have none);
    // outputFromState[j]: each output's share of the state's entry j.
    Samples outputFromInput[4] {}, outputFromState[2] {};
    // stateFromInput[j]: the share of each input in the state's entry j after four ticks;
    // stateFromState[j]: the shares of the state's entry j in the state after them (lanes 0, 1).
    Samples stateFromInput[2] {}, stateFromState[2] {};

    /** The maps of a filter's coefficients, for its high-pass or its low-pass output. */
    void build (const CutFilter& filter, bool highPass)
    {
        // One tick: s ← A·s + B·x, output = C·s + D·x, with
        //   A = [2·a1 − 1, −2·a2; 2·a2, 1 − 2·a3],  B = [2·a2; 2·a3],
        //   band = a1·s1 − a2·s2 + a2·x,  low = a2·s1 + (1 − a3)·s2 + a3·x,
        //   high-pass = x − k·band − low.
        const double a1 = filter.a1, a2 = filter.a2, a3 = filter.a3, k = CutFilter::k;
        const double a[2][2] = { { 2.0 * a1 - 1.0, -2.0 * a2 }, { 2.0 * a2, 1.0 - 2.0 * a3 } };
        const double b[2] = { 2.0 * a2, 2.0 * a3 };
        const double c[2] = { highPass ? -k * a1 - a2 : a2, highPass ? k * a2 - 1.0 + a3 : 1.0 - a3 };
        const double d = highPass ? 1.0 - k * a2 - a3 : a3;

        // Walk the powers of A: after n ticks the state's share is A^n, and an input m ticks back
        // reaches the state through A^(m−1)·B.
        double power[2][2] = { { 1.0, 0.0 }, { 0.0, 1.0 } }; // A^n
        double reach[2] = { b[0], b[1] };                    // A^n·B
        float impulse[4] {};                                 // output m ticks after an input
        impulse[0] = static_cast<float> (d);
        for (int n = 0; n < 4; ++n)
        {
            for (int j = 0; j < 2; ++j)
                outputFromState[j][n] = static_cast<float> (c[0] * power[0][j] + c[1] * power[1][j]);
            if (n < 3)
                impulse[n + 1] = static_cast<float> (c[0] * reach[0] + c[1] * reach[1]);
            for (int i = 0; i < 2; ++i)
                stateFromInput[i][3 - n] = static_cast<float> (reach[i]);

            const double nextPower[2][2] = { { a[0][0] * power[0][0] + a[0][1] * power[1][0],
                                               a[0][0] * power[0][1] + a[0][1] * power[1][1] },
                                             { a[1][0] * power[0][0] + a[1][1] * power[1][0],
                                               a[1][0] * power[0][1] + a[1][1] * power[1][1] } };
            const double nextReach[2] = { a[0][0] * reach[0] + a[0][1] * reach[1],
                                          a[1][0] * reach[0] + a[1][1] * reach[1] };
            std::copy (&nextPower[0][0], &nextPower[0][0] + 4, &power[0][0]);
            std::copy (nextReach, nextReach + 2, reach);
        }
        for (int m = 0; m < 4; ++m)
            for (int n = 0; n < 4; ++n)
                outputFromInput[m][n] = n >= m ? impulse[n - m] : 0.0f;
        for (int j = 0; j < 2; ++j)
            stateFromState[j] =
                Samples { static_cast<float> (power[0][j]), static_cast<float> (power[1][j]) };
    }

    /** Four ticks on one channel's inputs x (lane n the input n), the state (s1, s2) in the first
        two lanes of `state`; returns the four outputs. */
    Samples run (Samples x, Samples& state) const
    {
        const Samples x0 = __builtin_shufflevector (x, x, 0, 0, 0, 0);
        const Samples x1 = __builtin_shufflevector (x, x, 1, 1, 1, 1);
        const Samples x2 = __builtin_shufflevector (x, x, 2, 2, 2, 2);
        const Samples x3 = __builtin_shufflevector (x, x, 3, 3, 3, 3);

        // Output n sums the shares of the inputs n and n − 1, and then of n − 2 and n − 3. Where an
        // output has no input that far back, its lane takes −0 in place of the share, which leaves
        // a sum exactly as it is: lane by lane, the products and sums are the output's own.
        using Bits = int __attribute__ ((vector_size (16)));
        constexpr int sign = std::numeric_limits<int>::min(); // the bits of −0
        const auto absentFrom = [] (Samples shares, Bits lanes)
        { return __builtin_bit_cast(Samples, __builtin_bit_cast(Bits, shares) | lanes); };
        const Samples* h = outputFromInput;
        Samples y = (h[0] * x0 + absentFrom (h[1] * x1, Bits { sign, 0, 0, 0 })) +
                    (absentFrom (h[2] * x2, Bits { sign, sign, 0, 0 }) +
                     absentFrom (h[3] * x3, Bits { sign, sign, sign, 0 }));

        // The inputs' shares in the next state, summed as (0 + 1) + (2 + 3), the two sums side by side.
        const Samples g1 = stateFromInput[0] * x, g2 = stateFromInput[1] * x;
        const Samples pairs =
            __builtin_shufflevector (g1, g2, 0, 2, 4, 6) + __builtin_shufflevector (g1, g2, 1, 3, 5, 7);
        const Samples fromInput = __builtin_shufflevector (pairs, pairs, 0, 2, 0, 2) +
                                  __builtin_shufflevector (pairs, pairs, 1, 3, 1, 3);

        // The states' shares last: the only chain from one four to the next is the state's own
        // products and two sums.
        const Samples s1 = __builtin_shufflevector (state, state, 0, 0, 0, 0);
        const Samples s2 = __builtin_shufflevector (state, state, 1, 1, 1, 1);
        y += outputFromState[0] * s1 + outputFromState[1] * s2;
        state = stateFromState[0] * s1 + stateFromState[1] * s2 + fromInput;
        return y;
    }
};
} // namespace corvane
