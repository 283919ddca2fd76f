#pragma once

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
} // namespace corvane
