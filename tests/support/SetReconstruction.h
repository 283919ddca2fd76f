/*
 * Turns the stored partition spectra of an impulse set back into time-domain samples, so that a
 * test can examine the response they hold. reconstructResponse starts from a channel's head and
 * adds the first half of each block from partitionSamples at its place in time.
 */
#pragma once

#include "engine/ImpulseSet.h"
#include "engine/Layout.h"

#include "engine/RealFft.h"

#include <cmath>
#include <vector>

namespace corvane::test
{
/** Inverse-transforms one stored partition spectrum: 2M samples, the partition then (ideally) zeros. */
inline std::vector<float> partitionSamples (const ImpulseSet& set, const Layout& layout, int stage,
                                            int channel, int partition)
{
    const int size = layout.partitionSize[static_cast<size_t> (stage)];
    const int bins = size + 1;
    // The transform order is log2 of twice the partition size: 256 gives 512 points, order 9.
    // Rounding keeps a log2 result just under a whole number from being truncated.
    RealFft fft (static_cast<int> (std::lround (std::log2 (2.0 * size))));
    std::vector<float> data (static_cast<size_t> (4 * size), 0.0f);
    const auto& re = set.spectrumRe[static_cast<size_t> (stage)][static_cast<size_t> (channel)];
    const auto& im = set.spectrumIm[static_cast<size_t> (stage)][static_cast<size_t> (channel)];
    for (int k = 0; k < bins; ++k)
    {
        // Partitions lie back to back, bins values each: with size 4, partition 2 starts at index
        // 10.
        data[static_cast<size_t> (2 * k)] = re[static_cast<size_t> (partition * bins + k)];
        data[static_cast<size_t> (2 * k + 1)] = im[static_cast<size_t> (partition * bins + k)];
    }
    fft.performRealOnlyInverseTransform (data.data());
    data.resize (static_cast<size_t> (2 * size));
    return data;
}

/** The response a set holds, put back together from its head and every partition. */
inline std::vector<float> reconstructResponse (const ImpulseSet& set, const Layout& layout, int channel)
{
    const auto& head = channel == 0 ? set.headLeft : set.headRight;
    std::vector<float> response (head.begin(), head.end());
    for (int stage = 0; stage < 3; ++stage)
    {
        const int size = layout.partitionSize[static_cast<size_t> (stage)];
        for (int p = 0; p < set.partitionCount[static_cast<size_t> (stage)]; ++p)
        {
            const auto samples = partitionSamples (set, layout, stage, channel, p);
            const auto offset =
                static_cast<size_t> (layout.stageOffset[static_cast<size_t> (stage)] + p * size);
            // Grows but never shrinks, and zeros fill any gap before the offset.
            if (response.size() < offset + static_cast<size_t> (size))
                response.resize (offset + static_cast<size_t> (size), 0.0f);
            // Adding rather than assigning sums any overlap; the second half of samples is ignored
            // here.
            for (int i = 0; i < size; ++i)
                response[offset + static_cast<size_t> (i)] += samples[static_cast<size_t> (i)];
        }
    }
    return response;
}
} // namespace corvane::test
