#include "processor/CutFilters.h"

#include <algorithm>
#include <cmath>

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
} // namespace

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
    constexpr float pi = 3.14159265f;
    const float highest = 0.45f * sampleRate;
    const float lowOnTarget = lowCutEngaged (lowCut);
    const float highOnTarget = highCutEngaged (highCut);

    // Whatever reached the glide (a non-number can only come from outside), it starts again
    // from the targets rather than staying poisoned.
    if (!std::isfinite (cutoffLow + cutoffHigh + lowCutOn + highCutOn))
    {
        jumpTo (lowCut, highCut);
        reset();
    }

    const auto filter = [this] (float x, CutFilter& lowCutFilter, CutFilter& highCutFilter)
    {
        const float y = x + (lowCutFilter.highPass (x) - x) * lowCutOn;
        return y + (highCutFilter.lowPass (y) - y) * highCutOn;
    };

    for (int i = 0; i < count; ++i)
    {
        if (coefficientCountdown < 2)
        {
            cutoffLow += (lowCut - cutoffLow) * 0.25f;
            cutoffHigh += (highCut - cutoffHigh) * 0.25f;
            const float gLow = std::tan (std::min (cutoffLow, highest) * pi / sampleRate);
            const float gHigh = std::tan (std::min (cutoffHigh, highest) * pi / sampleRate);
            lowCutLeft.setCoefficients (gLow);
            lowCutRight.setCoefficients (gLow);
            highCutLeft.setCoefficients (gHigh);
            highCutRight.setCoefficients (gHigh);
            coefficientCountdown = 32;
        }
        else
        {
            --coefficientCountdown;
        }

        lowCutOn += (lowOnTarget - lowCutOn) * fadeCoefficient;
        highCutOn += (highOnTarget - highCutOn) * fadeCoefficient;
        left[i] = filter (left[i], lowCutLeft, highCutLeft);
        right[i] = filter (right[i], lowCutRight, highCutRight);
    }
}
} // namespace corvane
