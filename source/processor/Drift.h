#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace corvane
{
/** Slow, never-repeating movement in the tail: each output channel adds the other channel's
    reverb read through a delay of about 8 ms that wanders under a slow sine and a smoothed
    random value, independent per side.

    Oscillator 0 (base 0.19 Hz) feeds the left output from the right ring; oscillator 1
    (0.27 Hz) feeds the right output from the left ring. Audio thread only, except prepare.
*/
struct Drift
{
    std::vector<float> lineLeft, lineRight;
    int mask = 0;
    int writeIndex = 0;
    double lineRate = 48000.0;
    std::array<double, 2> lfoPhase {};
    std::array<double, 2> lfoIncrement {};
    std::array<float, 2> wander {};
    std::array<float, 2> wanderTarget {};
    std::array<int, 2> wanderCountdown {};
    float wanderCoefficient = 0.0f;
    juce::Random random;

    /** Sizes the rings for the rate and draws new oscillator rates and phases from `seed`. */
    void prepare (double sampleRate, juce::int64 seed);

    /** Clears the rings; oscillators and random state carry on. */
    void clear();

    /** One sample: writes the filtered reverb (zLeft, zRight) into the rings and returns the
        drifted pair for drift amount d (0…1). */
    void process (float zLeft, float zRight, float d, float& left, float& right);
};
} // namespace corvane
