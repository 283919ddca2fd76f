#pragma once

#include <vector>

namespace corvane
{
/** Delays the reverb's input by up to 250 ms. A change glides with a 60 ms time constant,
    bending the pitch while it moves, rather than jumping; fractional delays interpolate
    linearly. Audio thread only, except prepare. */
struct PreDelay
{
    std::vector<float> line; // a power of two
    int mask = 0;
    int write = 0;
    float samples = 0.0f; // the delay in effect, in samples

    /** Sizes the ring for 270 ms plus the interpolation's neighbour at the rate. */
    void prepare (double sampleRate);
    void reset();

    /** Delays count samples in place, gliding towards targetSamples with glideCoefficient. */
    void process (float* mono, int count, float targetSamples, float glideCoefficient);

private:
    void processSettled (float* mono, int count);
};
} // namespace corvane
