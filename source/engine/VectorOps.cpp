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

namespace
{
// One complex product, (re, im) += x × h; inlined into the loops below, which the compiler turns
// into vector code for each compiled version of its caller.
inline void addProduct (float xRe, float xIm, float hRe, float hIm, float& re, float& im)
{
    re += xRe * hRe - xIm * hIm;
    im += xRe * hIm + xIm * hRe;
}

// The first products a job's accumulators take replace what they held.
void clearAccumulators (float* lRe, float* lIm, float* rRe, float* rIm, int count)
{
    for (float* values : { lRe, lIm, rRe, rIm })
        clear (values, count);
}
} // namespace

CORVANE_VECTOR_CLONES void multiplyIntoPairArrays (float* __restrict lRe, float* __restrict lIm,
                                                   float* __restrict rRe, float* __restrict rIm,
                                                   const float* __restrict xRe, const float* __restrict xIm,
                                                   const float* __restrict aRe, const float* __restrict aIm,
                                                   const float* __restrict bRe, const float* __restrict bIm,
                                                   int count, bool set)
{
    if (set)
        clearAccumulators (lRe, lIm, rRe, rIm, count);
    for (int k = 0; k < count; ++k)
    {
        addProduct (xRe[k], xIm[k], aRe[k], aIm[k], lRe[k], lIm[k]);
        addProduct (xRe[k], xIm[k], bRe[k], bIm[k], rRe[k], rIm[k]);
    }
}

CORVANE_VECTOR_CLONES void multiplyIntoPairArrays (float* __restrict lRe, float* __restrict lIm,
                                                   float* __restrict rRe, float* __restrict rIm,
                                                   const float* __restrict xRe, const float* __restrict xIm,
                                                   const float* __restrict aRe, const float* __restrict aIm,
                                                   const float* __restrict bRe, const float* __restrict bIm,
                                                   const float* __restrict dRe, const float* __restrict dIm,
                                                   const float* __restrict pRe, const float* __restrict pIm,
                                                   const float* __restrict qRe, const float* __restrict qIm,
                                                   int count, bool set)
{
    if (set)
        clearAccumulators (lRe, lIm, rRe, rIm, count);
    for (int k = 0; k < count; ++k)
    {
        addProduct (xRe[k], xIm[k], aRe[k], aIm[k], lRe[k], lIm[k]);
        addProduct (xRe[k], xIm[k], bRe[k], bIm[k], rRe[k], rIm[k]);
        addProduct (dRe[k], dIm[k], pRe[k], pIm[k], lRe[k], lIm[k]);
        addProduct (dRe[k], dIm[k], qRe[k], qIm[k], rRe[k], rIm[k]);
    }
}
} // namespace corvane::vec
