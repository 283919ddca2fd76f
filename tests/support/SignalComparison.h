#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane::test
{
/** The largest difference between a signal and its reference, relative to the reference's peak. */
inline double largestErrorRelativeToPeak (const std::vector<float>& actual,
                                          const std::vector<double>& expected)
{
    double peak = 0.0, error = 0.0;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        peak = std::max (peak, std::abs (expected[i]));
        error = std::max (error, std::abs (actual[i] - expected[i]));
    }
    return error / peak;
}

/** The largest change from one sample to the next in [from, to): a click stands out as a step
    larger than the signal's own. */
inline float largestStep (const std::vector<float>& signal, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = from + 1; i < to; ++i)
        step = std::max (step, std::abs (signal[i] - signal[i - 1]));
    return step;
}
} // namespace corvane::test
