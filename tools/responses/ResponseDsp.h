#pragma once

#include "engine/Biquad.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace corvane::responses
{

constexpr double kPi = 3.14159265358979323846;
constexpr double kSampleRate = 48000.0;

/** 60 dB expressed in nepers of amplitude: exp (-kDecayNepers * t / rt60) falls 60 dB at rt60. */
constexpr double kDecayNepers = 6.907755278982137;

inline double decibelsToGain (double decibels)
{
    return std::pow (10.0, decibels / 20.0);
}

inline int millisecondsToSamples (double milliseconds)
{
    return static_cast<int> (std::lround (milliseconds * kSampleRate / 1000.0));
}

/** PCG32 (O'Neill, XSH-RR). We carry our own generator because the noise decides every stored
    byte, and std:: distributions are free to differ between standard libraries.
*/
class Random
{
public:
    explicit Random (uint64_t seed, uint64_t stream = 0xda3e39cb94b95bdbULL)
        : increment ((stream << 1u) | 1u)
    {
        next();
        state += seed;
        next();
    }

    uint32_t next()
    {
        const auto old = state;
        state = old * 6364136223846793005ULL + increment;
        const auto shifted = static_cast<uint32_t> (((old >> 18u) ^ old) >> 27u);
        const auto rotation = static_cast<uint32_t> (old >> 59u);
        return (shifted >> rotation) | (shifted << ((32u - rotation) & 31u));
    }

    /** In [0, 1). */
    double uniform() { return next() * (1.0 / 4294967296.0); }

    double between (double low, double high) { return low + (high - low) * uniform(); }

    double sign() { return (next() & 0x80000000u) != 0 ? 1.0 : -1.0; }

private:
    uint64_t state = 0;
    uint64_t increment;
};

/** The engine's section; the tools design theirs with the RBJ bilinear coefficients below. */
using Biquad = corvane::Biquad;

/** Magnitude of a section's digital response at a frequency, at the stored rate, for loop-gain
    compensation. */
inline double magnitudeAt (const Biquad& section, double frequency)
{
    return std::sqrt (section.powerAt (frequency, kSampleRate));
}

inline Biquad makeLowPass (double frequency, double q)
{
    const double w = 2.0 * kPi * frequency / kSampleRate;
    const double cosW = std::cos (w), alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha;
    Biquad b;
    b.b0 = (1.0 - cosW) * 0.5 / a0;
    b.b1 = (1.0 - cosW) / a0;
    b.b2 = b.b0;
    b.a1 = -2.0 * cosW / a0;
    b.a2 = (1.0 - alpha) / a0;
    return b;
}

inline Biquad makeHighPass (double frequency, double q)
{
    const double w = 2.0 * kPi * frequency / kSampleRate;
    const double cosW = std::cos (w), alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha;
    Biquad b;
    b.b0 = (1.0 + cosW) * 0.5 / a0;
    b.b1 = -(1.0 + cosW) / a0;
    b.b2 = b.b0;
    b.a1 = -2.0 * cosW / a0;
    b.a2 = (1.0 - alpha) / a0;
    return b;
}

/** Cascaded Butterworth sections: the tone of reflections and taps, the output bandwidth, the
    regen delay's loop and the analysis's octave bands.
*/
class FilterChain
{
public:
    void addLowPass (double frequency, int order)
    {
        for (double q : butterworthQs (order))
            sections.push_back (makeLowPass (frequency, q));
    }

    void addHighPass (double frequency, int order)
    {
        for (double q : butterworthQs (order))
            sections.push_back (makeHighPass (frequency, q));
    }

    double process (double x)
    {
        for (auto& section : sections)
            x = section.process (x);
        return x;
    }

    void processInPlace (std::vector<double>& samples)
    {
        for (auto& s : samples)
            s = process (s);
    }

    void reset()
    {
        for (auto& section : sections)
            section.reset();
    }

    double magnitudeAt (double frequency) const
    {
        double magnitude = 1.0;
        for (const auto& section : sections)
            magnitude *= responses::magnitudeAt (section, frequency);
        return magnitude;
    }

private:
    /** Pole-pair Qs of an even-order Butterworth (orders 1 and 2 both give one section). */
    static std::vector<double> butterworthQs (int order)
    {
        const int pairs = std::max (1, order / 2);
        std::vector<double> qs;
        for (int k = 1; k <= pairs; ++k)
            qs.push_back (1.0 / (2.0 * std::cos ((2 * k - 1) * kPi / (4.0 * pairs))));
        return qs;
    }

    std::vector<Biquad> sections;
};

} // namespace corvane::responses
