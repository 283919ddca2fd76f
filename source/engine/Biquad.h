#pragma once

#include <cmath>

namespace corvane
{
/** One second-order section in transposed direct form II, in double precision: the K-weighting's
    two stages, and the response tools' tone filters. a0 is normalised to 1; s1 and s2 are the
    state. Coefficients are set by whoever designs the section.
*/
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    double process (double x)
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void reset() { s1 = s2 = 0.0; }

    /** Power gain |H|^2 at a frequency, for a section running at the given rate. */
    double powerAt (double frequency, double sampleRate) const
    {
        constexpr double pi = 3.14159265358979323846;
        const double w = 2.0 * pi * frequency / sampleRate;
        const double c1 = std::cos (w), s1w = std::sin (w), c2 = std::cos (2.0 * w), s2w = std::sin (2.0 * w);
        const double numRe = b0 + b1 * c1 + b2 * c2, numIm = -(b1 * s1w + b2 * s2w);
        const double denRe = 1.0 + a1 * c1 + a2 * c2, denIm = -(a1 * s1w + a2 * s2w);
        return (numRe * numRe + numIm * numIm) / (denRe * denRe + denIm * denIm);
    }
};
} // namespace corvane
