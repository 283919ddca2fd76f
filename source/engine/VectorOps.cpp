/*
 * Loops sample by sample or bin by bin over arrays the caller owns, keeping no state; a count of
 * zero or less leaves them untouched.
 */
#include "engine/VectorOps.h"

namespace corvane::vec
{
// The header's declaration does not show the restrict qualifiers: source must not overlap
// destination.
CORVANE_VECTOR_CLONES void multiplyAdd (float* __restrict destination, const float* __restrict source,
                                        float factor, int count)
{
    for (int i = 0; i < count; ++i)
        destination[i] += source[i] * factor;
}

CORVANE_VECTOR_CLONES void limitToFinite (float* data, float ceiling, int count)
{
    for (int i = 0; i < count; ++i)
    {
        // With a ceiling of 4, 10 becomes 4 but infinity becomes 0. A negative ceiling would cross
        // the bounds.
        const float x = data[i];
        // x − x is 0 for every finite x and NaN for NaN and both infinities; no branch, so the
        // loop stays vector code.
        data[i] = x - x == 0.0f ? std::min (std::max (x, -ceiling), ceiling) : 0.0f;
    }
}

CORVANE_VECTOR_CLONES void complexMultiply (float* __restrict outRe, float* __restrict outIm,
                                            const float* __restrict xRe, const float* __restrict xIm,
                                            const float* __restrict hRe, const float* __restrict hIm,
                                            int count)
{
    for (int k = 0; k < count; ++k)
    {
        // The next line reads xRe[k] again, so out cannot share x's arrays. (1 + 2i)(3 + 4i) gives
        // 3 − 8 = −5 here, then 4 + 6 = 10.
        outRe[k] = xRe[k] * hRe[k] - xIm[k] * hIm[k];
        outIm[k] = xRe[k] * hIm[k] + xIm[k] * hRe[k];
    }
}

CORVANE_VECTOR_CLONES void complexMultiplyAccumulate (float* __restrict accRe, float* __restrict accIm,
                                                      const float* __restrict xRe,
                                                      const float* __restrict xIm,
                                                      const float* __restrict hRe,
                                                      const float* __restrict hIm, int count)
{
    for (int k = 0; k < count; ++k)
    {
        // The accumulators must hold valid values beforehand: zeros, or a first product from
        // complexMultiply.
        accRe[k] += xRe[k] * hRe[k] - xIm[k] * hIm[k];
        accIm[k] += xRe[k] * hIm[k] + xIm[k] * hRe[k];
    }
}
} // namespace corvane::vec
