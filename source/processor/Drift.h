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
    // Rings of mask + 1 samples, each followed by a guard that repeats its first samples, so that
    // the four neighbours of a read, and the seven of four reads on neighbouring samples, are
    // always side by side.
    static constexpr int guard = 6;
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

    // sin and cos of lfoIncrement: the rotation that advances each oscillator's sine by a sample.
    std::array<double, 2> stepSine {}, stepCosine {};

    /** Sizes the rings for the rate and draws new oscillator rates and phases from `seed`. */
    void prepare (double sampleRate, juce::int64 seed);

    /** Clears the rings; oscillators and random state carry on. */
    void clear();

    /** Drift is engaged above this amount; at or below it, it rests. */
    static constexpr float engagedAbove = 0.0005f;

    /** The delay, in samples, of the reads while drift rests (8 ms). */
    float restingDelay() const { return 8.0f * static_cast<float> (0.001 * lineRate); }

    /** Writes count samples of the filtered reverb into the rings and replaces them with the
        drifted signal; amounts[i] is the drift amount (0…1) at sample i. */
    void process (float* left, float* right, const float* amounts, int count);

    /** The same with one amount for the whole chunk. */
    void process (float* left, float* right, float amount, int count);

    /** The pass over the signal for a movement a DriftMotion worked out beforehand, one delay for
        each read and one weight per sample (see DriftMotion::step). Both arrays of delays have
        room for count rounded up to 4: the extra lanes are set to the resting delay. */
    void apply (float* left, float* right, float* delaysForLeft, float* delaysForRight, const float* weights,
                int count);

private:
    template <typename Amounts>
    void processWith (float* left, float* right, Amounts amountAt, int count);

    /** Catmull-Rom reads from a ring at the positions `delays` behind the samples written from
        firstWrite on; count is rounded up to a multiple of 4, for which both arrays have room. */
    void readInterpolated (const float* source, int firstWrite, const float* delays, float* reads,
                           int count) const;

    /** Writes count samples into the rings only. */
    void writeRings (const float* left, const float* right, int count);
};
} // namespace corvane
