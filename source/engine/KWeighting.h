#pragma once

#include "engine/Biquad.h"

#include <cmath>

namespace corvane
{
/** The K-weighting of ITU-R BS.1770: a high shelf of about +4 dB above 2 kHz (the head's
    acoustic effect), then the revised low-frequency B-curve, a second-order high-pass near 38 Hz.

    Both sections are designed at the given rate from the analogue prototypes behind the
    standard's 48 kHz coefficient table, so they reproduce that table at 48 kHz and keep the same
    curve at other rates. Header-only, so the response tools, the wet loudness meter and the tests
    that weight what they measure all use the very same filter.
*/
class KWeighting
{
public:
    using Section = Biquad;

    explicit KWeighting (double sampleRate)
        : rate (sampleRate)
    {
        constexpr double pi = 3.14159265358979323846;
        {
            // The shelf: centre, gain in decibels and Q of the prototype.
            constexpr double centre = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
            const double k = std::tan (pi * centre / sampleRate);
            const double high = std::pow (10.0, gainDb / 20.0);
            const double band = std::pow (high, 0.4996667741545416);
            const double a0 = 1.0 + k / q + k * k;
            shelf.b0 = (high + band * k / q + k * k) / a0;
            shelf.b1 = 2.0 * (k * k - high) / a0;
            shelf.b2 = (high - band * k / q + k * k) / a0;
            shelf.a1 = 2.0 * (k * k - 1.0) / a0;
            shelf.a2 = (1.0 - k / q + k * k) / a0;
        }
        {
            constexpr double corner = 38.13547087602444, q = 0.5003270373238773;
            const double k = std::tan (pi * corner / sampleRate);
            const double a0 = 1.0 + k / q + k * k;
            highPass.b0 = 1.0;
            highPass.b1 = -2.0;
            highPass.b2 = 1.0;
            highPass.a1 = 2.0 * (k * k - 1.0) / a0;
            highPass.a2 = (1.0 - k / q + k * k) / a0;
        }
    }

    double process (double x) { return highPass.process (shelf.process (x)); }

    void reset()
    {
        shelf.reset();
        highPass.reset();
    }

    /** Power gain of the whole weighting at a frequency. */
    double powerAt (double frequency) const
    {
        return shelf.powerAt (frequency, rate) * highPass.powerAt (frequency, rate);
    }

    Section shelf, highPass;

private:
    double rate;
};
} // namespace corvane
