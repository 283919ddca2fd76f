#pragma once

#include <algorithm>
#include <cmath>

// Vector primitives of the engine. Element-wise arithmetic only (no reassociation), so results
// match a scalar reference up to the fused multiply-adds that AVX2 machines may use. The hot
// loops are compiled twice, for x86-64-v3 (AVX2, FMA) and for any x86-64, and the processor
// picks its version when the program loads.
// The clones' resolvers run while the program loads, before ThreadSanitizer's runtime is up, and
// crash in its instrumentation: sanitizer builds keep one portable version.
#if defined(__SANITIZE_THREAD__)
#define CORVANE_VECTOR_CLONES
#else
#define CORVANE_VECTOR_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#endif

namespace corvane::vec
{
inline void clear (float* data, int count)
{
    std::fill (data, data + count, 0.0f);
}

inline void scale (float* data, float gain, int count)
{
    for (int i = 0; i < count; ++i)
        data[i] *= gain;
}

inline void add (float* destination, const float* source, int count)
{
    for (int i = 0; i < count; ++i)
        destination[i] += source[i];
}

/** data[i] ×= gains[i] */
inline void multiply (float* data, const float* gains, int count)
{
    for (int i = 0; i < count; ++i)
        data[i] *= gains[i];
}

/** The largest magnitude in data (0 for none), in eight independent lanes so that the loop
    vectorises without reassociating anything but the maxima. */
inline float peakMagnitude (const float* data, int count)
{
    float lanes[8] = {};
    int i = 0;
    for (; i + 8 <= count; i += 8)
        for (int lane = 0; lane < 8; ++lane)
        {
            const float magnitude = std::fabs (data[i + lane]);
            lanes[lane] = lanes[lane] > magnitude ? lanes[lane] : magnitude;
        }
    float peak = 0.0f;
    for (; i < count; ++i)
        peak = std::max (peak, std::fabs (data[i]));
    for (const float lane : lanes)
        peak = std::max (peak, lane);
    return peak;
}

/** The size of a ring that holds at least `samples` (from 1 up to 2^30) and wraps by a mask: the
    smallest power of two not below it. */
inline int ringSizeFor (int samples)
{
    int size = 1;
    while (size < samples)
        size *= 2;
    return size;
}

/** Copies count samples into a ring of mask + 1 samples (a power of two) from position on,
    wrapping at its end; returns the position after them. */
inline int copyIntoRing (float* ring, int mask, int position, const float* source, int count)
{
    const int size = mask + 1;
    for (int done = 0; done < count;)
    {
        const int run = std::min (count - done, size - position);
        std::copy (source + done, source + done + run, ring + position);
        position = (position + run) & mask;
        done += run;
    }
    return position;
}

/** destination[i] += source[i] × factor */
void multiplyAdd (float* destination, const float* source, float factor, int count);

/** Every sample that is not a finite number becomes 0, and every other is limited to
    ±ceiling: what a stage with memory may safely take in. */
void limitToFinite (float* data, float ceiling, int count);

/** Complex values held as separate real and imaginary arrays. */
struct Spectrum
{
    const float* re;
    const float* im;
};

/** The same, written to. */
struct Accumulator
{
    float* re;
    float* im;
};

/** The loops behind multiplyIntoPair, on plain arrays: restrict-qualified parameters are what
    lets the compiler vectorise them. */
void multiplyIntoPairArrays (float* leftRe, float* leftIm, float* rightRe, float* rightIm, const float* xRe,
                             const float* xIm, const float* hLeftRe, const float* hLeftIm,
                             const float* hRightRe, const float* hRightIm, int count, bool set);
void multiplyIntoPairArrays (float* leftRe, float* leftIm, float* rightRe, float* rightIm, const float* xRe,
                             const float* xIm, const float* hLeftRe, const float* hLeftIm,
                             const float* hRightRe, const float* hRightIm, const float* dRe, const float* dIm,
                             const float* gLeftRe, const float* gLeftIm, const float* gRightRe,
                             const float* gRightIm, int count, bool set);

/** left += x × hLeft and right += x × hRight over count values, in one pass that reads x once;
    with `set`, = in place of +=. */
inline void multiplyIntoPair (Accumulator left, Accumulator right, Spectrum x, Spectrum hLeft,
                              Spectrum hRight, int count, bool set)
{
    multiplyIntoPairArrays (left.re, left.im, right.re, right.im, x.re, x.im, hLeft.re, hLeft.im, hRight.re,
                            hRight.im, count, set);
}

/** The same with a second input: left += x × hLeft + d × gLeft, right += x × hRight + d × gRight. */
inline void multiplyIntoPair (Accumulator left, Accumulator right, Spectrum x, Spectrum hLeft,
                              Spectrum hRight, Spectrum d, Spectrum gLeft, Spectrum gRight, int count,
                              bool set)
{
    multiplyIntoPairArrays (left.re, left.im, right.re, right.im, x.re, x.im, hLeft.re, hLeft.im, hRight.re,
                            hRight.im, d.re, d.im, gLeft.re, gLeft.im, gRight.re, gRight.im, count, set);
}
} // namespace corvane::vec
