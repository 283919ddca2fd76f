#pragma once

#include <algorithm>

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

/** destination[i] += source[i] × factor */
void multiplyAdd (float* destination, const float* source, float factor, int count);

/** Every sample that is not a finite number becomes 0, and every other is limited to
    ±ceiling: what a stage with memory may safely take in. */
void limitToFinite (float* data, float ceiling, int count);

/** acc += x × h over count complex values held as separate real and imaginary arrays. */
void complexMultiplyAccumulate (float* accRe, float* accIm, const float* xRe, const float* xIm,
                                const float* hRe, const float* hIm, int count);
} // namespace corvane::vec
