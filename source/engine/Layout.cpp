#include "engine/Layout.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
Layout computeLayout (double sampleRate, int maximumBlockSize)
{
    const int rate = sampleRate <= 50000.0 ? 1 : (sampleRate <= 100000.0 ? 2 : 4);

    Layout layout;
    layout.rateFactor = rate;
    layout.headLength = 128 * rate;
    layout.partitionSize = { 128 * rate, 1024 * rate, 8192 * rate };
    // Above 50 kHz stage 1 also starts a partition late, so that its job is spread over its block
    // as stage 2's is; at its boundary its three transforms would take a quarter of a 64-sample
    // call. Stage 0 covers the extra partition, which costs little beside its transforms.
    const int middleOffset = rate > 1 ? 2 * layout.partitionSize[1] : layout.partitionSize[1];
    layout.stageOffset = { 128 * rate, middleOffset, 16384 * rate };
    layout.maxLength = static_cast<int> (std::ceil (20.0 * sampleRate));

    const auto& offset = layout.stageOffset;
    const auto& size = layout.partitionSize;
    layout.partitionLimit = { (offset[1] - offset[0]) / size[0], (offset[2] - offset[1]) / size[1],
                              std::max (1, (layout.maxLength - offset[2] + size[2] - 1) / size[2]) };

    // Above 50 kHz, for calls shorter than a stage-0 block (or when the host did not say), only
    // the head's first 128 taps are applied sample by sample and the rest in partitions of 128,
    // which costs a small part of the taps it replaces; calls of whole stage-0 blocks meet the
    // whole head in one transform, which costs less than partitions of 128.
    const bool shortCalls = maximumBlockSize <= 0 || maximumBlockSize < size[0];
    layout.directLength = rate > 1 && shortCalls ? 128 : layout.headLength;

    // Where stage 1 runs at its boundaries (up to 50 kHz), a host's whole large blocks can meet
    // the response before stage 2 in partitions of their own size, up to stage 2's. Above, stage
    // 1 works on the block before its output, which such a block would have to undo; there the
    // stages already cost less than the peers' uniform partitions.
    if (rate == 1 && maximumBlockSize >= 2048)
    {
        int partition = 2048;
        while (2 * partition <= std::min (maximumBlockSize, size[2]))
            partition *= 2;
        layout.frontPartition = partition;
    }
    return layout;
}
} // namespace corvane
