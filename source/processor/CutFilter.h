#pragma once

#include <algorithm>
#include <cmath>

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
    independent products. The outputs differ from the ticks' by rounding alone. */
struct CutFilterFourTicks
{
    float outputFromState[4][2] {}; // output n from (s1, s2)
    float outputFromInput[4] {};    // output n from the input n − m ticks before it, m = 0…3
    float stateFromState[2][2] {};  // the state after four ticks from (s1, s2)
    float stateFromInput[2][4] {};  // the state after four ticks from input n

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
        outputFromInput[0] = static_cast<float> (d);
        for (int n = 0; n < 4; ++n)
        {
            for (int j = 0; j < 2; ++j)
                outputFromState[n][j] = static_cast<float> (c[0] * power[0][j] + c[1] * power[1][j]);
            if (n < 3)
                outputFromInput[n + 1] = static_cast<float> (c[0] * reach[0] + c[1] * reach[1]);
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
        std::copy (&power[0][0], &power[0][0] + 4, &stateFromState[0][0]);
    }

    /** Four ticks on inputs x[0…3], of a single filter or of several side by side in a vector. */
    template <typename Samples>
    void run (const Samples* x, Samples& s1, Samples& s2, Samples* y) const
    {
        const auto* h = outputFromInput;
        const auto* g1 = stateFromInput[0];
        const auto* g2 = stateFromInput[1];
        // The inputs' shares first, the states' last: the only chain from one four to the next is
        // the state's own products and two sums.
        const Samples in1 = g1[0] * x[0] + g1[1] * x[1] + (g1[2] * x[2] + g1[3] * x[3]);
        const Samples in2 = g2[0] * x[0] + g2[1] * x[1] + (g2[2] * x[2] + g2[3] * x[3]);
        y[0] = h[0] * x[0];
        y[1] = h[1] * x[0] + h[0] * x[1];
        y[2] = h[2] * x[0] + h[1] * x[1] + h[0] * x[2];
        y[3] = h[3] * x[0] + h[2] * x[1] + (h[1] * x[2] + h[0] * x[3]);
        for (int n = 0; n < 4; ++n)
            y[n] += outputFromState[n][0] * s1 + outputFromState[n][1] * s2;
        const Samples next1 = stateFromState[0][0] * s1 + stateFromState[0][1] * s2 + in1;
        const Samples next2 = stateFromState[1][0] * s1 + stateFromState[1][1] * s2 + in2;
        s1 = next1;
        s2 = next2;
    }
};
} // namespace corvane
