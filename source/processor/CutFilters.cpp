#include "processor/CutFilters.h"

#include "processor/UpdateClock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvane
{
namespace
{
// The settings at which the cuts read "Off" are where the filters fade out.
float lowCutEngaged (float lowCut)
{
    return lowCut > 20.5f ? 1.0f : 0.0f;
}

float highCutEngaged (float highCut)
{
    return highCut < 19900.0f ? 1.0f : 0.0f;
}

// A fade's weights for what a blend takes: sample i's for both channels' samples side by side, or
// samples i…i + 3's for four of one channel's.
template <typename Samples>
Samples weightsAt (const float* weights, int i)
{
    Samples w;
    if constexpr (sizeof (Samples) == 4 * sizeof (float))
        std::memcpy (&w, weights + i, sizeof (w));
    else
        w = Samples { weights[i], weights[i] };
    return w;
}
} // namespace

void CutFilters::prepare (int maximumChunk)
{
    tableLength = maximumChunk;
    for (auto* tables : { &lowCutTables, &highCutTables })
    {
        tables->powers.assign (static_cast<size_t> (4 * (maximumChunk + 1)), 0.0);
        tables->responses.assign (static_cast<size_t> (2 * maximumChunk), 0.0);
        tables->a1 = tables->a2 = tables->a3 = 0.0f;
    }
}

void CutFilters::StepTables::build (const CutFilter& filter, int length)
{
    // One tick is linear in the state (s1, s2) and the input x: s ← A·s + B·x with
    //   A = [2·a1 − 1, −2·a2; 2·a2, 1 − 2·a3],  B = [2·a2; 2·a3].
    a1 = filter.a1;
    a2 = filter.a2;
    a3 = filter.a3;
    const double m11 = 2.0 * a1 - 1.0, m12 = -2.0 * a2, m21 = 2.0 * a2, m22 = 1.0 - 2.0 * a3;
    double p11 = 1.0, p12 = 0.0, p21 = 0.0, p22 = 1.0;
    for (int m = 0; m <= length; ++m)
    {
        double* power = powers.data() + 4 * m;
        power[0] = p11, power[1] = p12, power[2] = p21, power[3] = p22;
        if (m < length)
        {
            // A sample m ticks before the end reaches it through A^m·B; stored from the
            // longest reach down, so that a chunk of any length reads a contiguous tail.
            double* response = responses.data() + 2 * (length - 1 - m);
            response[0] = p11 * 2.0 * a2 + p12 * 2.0 * a3;
            response[1] = p21 * 2.0 * a2 + p22 * 2.0 * a3;
        }
        const double q11 = m11 * p11 + m12 * p21, q12 = m11 * p12 + m12 * p22;
        const double q21 = m21 * p11 + m22 * p21, q22 = m21 * p12 + m22 * p22;
        p11 = q11, p12 = q12, p21 = q21, p22 = q22;
    }
}

void CutFilters::StepTables::advance (CutFilter& leftFilter, CutFilter& rightFilter, const float* left,
                                      const float* right, int count, int length) const
{
    // Both channels' sums in one pass: four independent chains of additions instead of two, so that
    // each addition's wait for the one before overlaps with the other channel's.
    const double* response = responses.data() + 2 * (length - count);
    double left1 = 0.0, left2 = 0.0, right1 = 0.0, right2 = 0.0;
    for (int k = 0; k < count; ++k)
    {
        const auto x = static_cast<double> (left[k]), y = static_cast<double> (right[k]);
        left1 += response[2 * k] * x;
        left2 += response[2 * k + 1] * x;
        right1 += response[2 * k] * y;
        right2 += response[2 * k + 1] * y;
    }
    const double* power = powers.data() + 4 * count;
    const auto carry = [power] (CutFilter& filter, double sum1, double sum2)
    {
        const double s1 = filter.s1, s2 = filter.s2;
        filter.s1 = static_cast<float> (power[0] * s1 + power[1] * s2 + sum1);
        filter.s2 = static_cast<float> (power[2] * s1 + power[3] * s2 + sum2);
    };
    carry (leftFilter, left1, left2);
    carry (rightFilter, right1, right2);
}

void CutFilters::jumpTo (float lowCut, float highCut)
{
    cutoffLow = lowCut;
    cutoffHigh = highCut;
    lowCutOn = lowCutEngaged (lowCut);
    highCutOn = highCutEngaged (highCut);
}

void CutFilters::reset()
{
    for (auto* filter : { &lowCutLeft, &lowCutRight, &highCutLeft, &highCutRight })
        filter->clear();
    coefficientCountdown = 0;
}

void CutFilters::process (float* left, float* right, int count, float lowCut, float highCut, float sampleRate,
                          float fadeCoefficient)
{
    const float lowOnTarget = lowCutEngaged (lowCut);
    const float highOnTarget = highCutEngaged (highCut);

    // Whatever reached the glide (a non-number can only come from outside), it starts again
    // from the targets rather than staying poisoned.
    if (!std::isfinite (cutoffLow + cutoffHigh + lowCutOn + highCutOn))
    {
        jumpTo (lowCut, highCut);
        reset();
    }

    if (bothOff (lowCut, highCut) && count <= tableLength)
    {
        skipWhileOff (left, right, count, sampleRate);
        return;
    }

    // Between two coefficient updates the filters are fixed: each such span runs as one plain loop.
    for (int done = 0; done < count;)
    {
        int span;
        if (coefficientCountdown < 2)
        {
            updateCoefficients (lowCut, highCut, sampleRate);
            span = std::min (count - done, 32);
            coefficientCountdown = 33 - span;
        }
        else
        {
            span = std::min (count - done, coefficientCountdown - 1);
            coefficientCountdown -= span;
        }
        filterSpan (left + done, right + done, span, lowOnTarget, highOnTarget, fadeCoefficient);
        done += span;
    }

    // The fades' one-pole would take seconds of its last, inaudible steps (below −100 dB) to
    // arrive; it lands instead, so that cuts turned off soon cost only their memory's upkeep.
    if (std::abs (lowCutOn - lowOnTarget) < 1.0e-5f)
        lowCutOn = lowOnTarget;
    if (std::abs (highCutOn - highOnTarget) < 1.0e-5f)
        highCutOn = highOnTarget;
}

void CutFilters::filterSpan (float* left, float* right, int count, float lowOnTarget, float highOnTarget,
                             float fadeCoefficient)
{
    // Steady, a cut's weight is 0 or 1: the blend passes the dry or the filtered signal as it is.
    if (lowCutOn == lowOnTarget && highCutOn == highOnTarget)
    {
        const bool lowOn = lowCutOn != 0.0f, highOn = highCutOn != 0.0f;
        filterWith (
            left, right, count, [lowOn] (int, auto dry, auto filtered) { return lowOn ? filtered : dry; },
            [highOn] (int, auto dry, auto filtered) { return highOn ? filtered : dry; });
        return;
    }

    // A moving fade weighs them, with weights from a recursion of their own, taken first.
    float lowWeights[32], highWeights[32];
    float lowOn = lowCutOn, highOn = highCutOn;
    for (int i = 0; i < count; ++i)
    {
        lowOn += (lowOnTarget - lowOn) * fadeCoefficient;
        highOn += (highOnTarget - highOn) * fadeCoefficient;
        lowWeights[i] = lowOn;
        highWeights[i] = highOn;
    }
    lowCutOn = lowOn, highCutOn = highOn;
    filterWith (
        left, right, count,
        [&lowWeights] (int i, auto dry, auto filtered)
        { return dry + (filtered - dry) * weightsAt<decltype (dry)> (lowWeights, i); },
        [&highWeights] (int i, auto dry, auto filtered)
        { return dry + (filtered - dry) * weightsAt<decltype (dry)> (highWeights, i); });
}

template <typename LowBlend, typename HighBlend>
void CutFilters::filterWith (float* left, float* right, int count, LowBlend lowBlend, HighBlend highBlend)
{
    // The states stay in registers for the span (members, reachable through the channel pointers,
    // would go back to memory at every sample and each recurrence wait on the store).
    using Samples = CutFilterFourTicks::Samples;
    Samples lowLeft = { lowCutLeft.s1, lowCutLeft.s2 }, lowRight = { lowCutRight.s1, lowCutRight.s2 };
    Samples highLeft = { highCutLeft.s1, highCutLeft.s2 }, highRight = { highCutRight.s1, highCutRight.s2 };

    // Four samples of a channel at a time through the filters' four-tick maps, both channels'
    // recurrences side by side.
    const int fours = count - count % 4;
    const auto filterFour = [this, &lowBlend, &highBlend] (float* samples, int i, Samples& low, Samples& high)
    {
        Samples x;
        std::memcpy (&x, samples + i, sizeof (x));
        const Samples y = lowBlend (i, x, lowCutFourTicks.run (x, low));
        const Samples z = highBlend (i, y, highCutFourTicks.run (y, high));
        std::memcpy (samples + i, &z, sizeof (z));
    };
    for (int i = 0; i < fours; i += 4)
    {
        filterFour (left, i, lowLeft, highLeft);
        filterFour (right, i, lowRight, highRight);
    }

    // The rest tick by tick, both channels of a filter side by side in one vector.
    using Pair = float __attribute__ ((vector_size (8))); // left, right
    Pair lowS1 = { lowLeft[0], lowRight[0] }, lowS2 = { lowLeft[1], lowRight[1] };
    Pair highS1 = { highLeft[0], highRight[0] }, highS2 = { highLeft[1], highRight[1] };
    const CutFilter& low = lowCutLeft;
    const CutFilter& high = highCutLeft;
    for (int i = fours; i < count; ++i)
    {
        const Pair x = { left[i], right[i] };
        Pair band, lowPassed;
        CutFilter::step (x, lowS1, lowS2, low.a1, low.a2, low.a3, band, lowPassed);
        const Pair y = lowBlend (i, x, x - CutFilter::k * band - lowPassed);
        CutFilter::step (y, highS1, highS2, high.a1, high.a2, high.a3, band, lowPassed);
        const Pair z = highBlend (i, y, lowPassed);
        left[i] = z[0];
        right[i] = z[1];
    }
    lowCutLeft.s1 = lowS1[0], lowCutLeft.s2 = lowS2[0], lowCutRight.s1 = lowS1[1], lowCutRight.s2 = lowS2[1];
    highCutLeft.s1 = highS1[0], highCutLeft.s2 = highS2[0];
    highCutRight.s1 = highS1[1], highCutRight.s2 = highS2[1];
}

void CutFilters::updateCoefficients (float lowCut, float highCut, float sampleRate)
{
    constexpr float pi = 3.14159265f;
    const float highest = 0.45f * sampleRate;
    cutoffLow += (lowCut - cutoffLow) * 0.25f;
    cutoffHigh += (highCut - cutoffHigh) * 0.25f;
    // Once a glide has arrived the tangents would come out the same: they are taken only when their
    // argument moved (a non-number never equals itself, so one is always replaced).
    const float lowArgument = std::min (cutoffLow, highest) * pi / sampleRate;
    const float highArgument = std::min (cutoffHigh, highest) * pi / sampleRate;
    if (lowArgument != lowCutArgument)
    {
        lowCutArgument = lowArgument;
        const float g = std::tan (lowArgument);
        lowCutLeft.setCoefficients (g);
        lowCutRight.setCoefficients (g);
        lowCutFourTicks.build (lowCutLeft, true);
    }
    if (highArgument != highCutArgument)
    {
        highCutArgument = highArgument;
        const float g = std::tan (highArgument);
        highCutLeft.setCoefficients (g);
        highCutRight.setCoefficients (g);
        highCutFourTicks.build (highCutLeft, false);
    }
}

bool CutFilters::bothOff (float lowCut, float highCut) const
{
    // Faded out, staying out, and with cutoffs whose glide no longer moves them (it can rest an
    // ulp short of its target): every coefficient update of the chunk would give the same values.
    return lowCutOn == 0.0f && highCutOn == 0.0f && lowCutEngaged (lowCut) == 0.0f &&
           highCutEngaged (highCut) == 0.0f && cutoffLow + (lowCut - cutoffLow) * 0.25f == cutoffLow &&
           cutoffHigh + (highCut - cutoffHigh) * 0.25f == cutoffHigh;
}

void CutFilters::skipWhileOff (const float* left, const float* right, int count, float sampleRate)
{
    // Both cuts off pass the reverb unchanged (x + (filtered − x) × 0), but the filters keep
    // listening, so that a cut engaged later fades in from the state it would have had. Their
    // coefficients hold still, so the chunk's effect on their memory is one linear map, taken
    // from tables instead of count ticks.
    if (coefficientCountdown < 2)
        updateCoefficients (cutoffLow, cutoffHigh, sampleRate); // the update the first tick would make
    advanceUpdateClock (coefficientCountdown, count);

    const auto current = [] (const StepTables& tables, const CutFilter& filter)
    { return tables.a1 == filter.a1 && tables.a2 == filter.a2 && tables.a3 == filter.a3; };
    if (!current (lowCutTables, lowCutLeft))
        lowCutTables.build (lowCutLeft, tableLength);
    if (!current (highCutTables, highCutLeft))
        highCutTables.build (highCutLeft, tableLength);

    // With the low cut's weight at 0 its output is its input, which the high cut takes in.
    lowCutTables.advance (lowCutLeft, lowCutRight, left, right, count, tableLength);
    highCutTables.advance (highCutLeft, highCutRight, left, right, count, tableLength);
}
} // namespace corvane
