#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane::bench
{
/** The times of single calls, for their percentiles: a benchmark is judged by its worst calls as
    much as by its typical one. */
struct Spread
{
    std::vector<double> calls;

    /** The value below which `fraction` of the calls lie (0.5: the median; 1: the slowest). */
    double at (double fraction) const
    {
        auto sorted = calls;
        std::sort (sorted.begin(), sorted.end());
        const auto rank = static_cast<size_t> (std::ceil (fraction * static_cast<double> (sorted.size())));
        return sorted[std::min (sorted.size() - 1, rank > 0 ? rank - 1 : 0)];
    }
};
} // namespace corvane::bench
