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
} // namespace corvane::test
