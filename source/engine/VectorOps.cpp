#include "engine/VectorOps.h"

namespace corvane::vec
{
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
        const float x = data[i];
        // x − x is 0 for every finite x and NaN for NaN and both infinities; no branch, so the
        // loop stays vector code.
        data[i] = x - x == 0.0f ? std::min (std::max (x, -ceiling), ceiling) : 0.0f;
    }
}

// The products of one bin for both channels, shared by the loops below, which the compiler turns
// into vector code for each compiled version of its caller.
#define CORVANE_PAIR_PRODUCTS                                                                                \
    const float re = xRe[k], im = xIm[k];                                                                    \
    float leftRe = re * aRe[k] - im * aIm[k];                                                                \
    float leftIm = re * aIm[k] + im * aRe[k];                                                                \
    float rightRe = re * bRe[k] - im * bIm[k];                                                               \
    float rightIm = re * bIm[k] + im * bRe[k];

CORVANE_VECTOR_CLONES void multiplyIntoPairArrays (float* __restrict lRe, float* __restrict lIm,
                                                   float* __restrict rRe, float* __restrict rIm,
                                                   const float* __restrict xRe, const float* __restrict xIm,
                                                   const float* __restrict aRe, const float* __restrict aIm,
                                                   const float* __restrict bRe, const float* __restrict bIm,
                                                   int count, bool set)
{
    if (set)
        for (int k = 0; k < count; ++k)
        {
            CORVANE_PAIR_PRODUCTS
            lRe[k] = leftRe;
            lIm[k] = leftIm;
            rRe[k] = rightRe;
            rIm[k] = rightIm;
        }
    else
        for (int k = 0; k < count; ++k)
        {
            CORVANE_PAIR_PRODUCTS
            lRe[k] += leftRe;
            lIm[k] += leftIm;
            rRe[k] += rightRe;
            rIm[k] += rightIm;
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
    // The second input's products, added to the first's.
#define CORVANE_SECOND_PRODUCTS                                                                              \
    leftRe += dRe[k] * pRe[k] - dIm[k] * pIm[k];                                                             \
    leftIm += dRe[k] * pIm[k] + dIm[k] * pRe[k];                                                             \
    rightRe += dRe[k] * qRe[k] - dIm[k] * qIm[k];                                                            \
    rightIm += dRe[k] * qIm[k] + dIm[k] * qRe[k];
    if (set)
        for (int k = 0; k < count; ++k)
        {
            CORVANE_PAIR_PRODUCTS
            CORVANE_SECOND_PRODUCTS
            lRe[k] = leftRe;
            lIm[k] = leftIm;
            rRe[k] = rightRe;
            rIm[k] = rightIm;
        }
    else
        for (int k = 0; k < count; ++k)
        {
            CORVANE_PAIR_PRODUCTS
            CORVANE_SECOND_PRODUCTS
            lRe[k] += leftRe;
            lIm[k] += leftIm;
            rRe[k] += rightRe;
            rIm[k] += rightIm;
        }
#undef CORVANE_SECOND_PRODUCTS
}
#undef CORVANE_PAIR_PRODUCTS
} // namespace corvane::vec
