/*
 * Turns a sample rate into the convolver's head, three-stage partition geometry and length limit.
 */
#include "engine/Layout.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
Layout computeLayout (double sampleRate)
{
    const int rate = sampleRate <= 50000.0 ? 1 : (sampleRate <= 100000.0 ? 2 : 4);

    Layout layout;
    layout.rateFactor = rate;
    layout.headLength = 128 * rate;
    layout.partitionSize = { 128 * rate, 1024 * rate, 8192 * rate };
    layout.stageOffset = { 128 * rate, 1024 * rate, 16384 * rate };
    layout.maxLength = static_cast<int> (std::ceil (20.0 * sampleRate));

    const int lastOffset = layout.stageOffset[2];
    const int lastSize = layout.partitionSize[2];
    // Seven and fifteen partitions end where the next stage starts; the last count rounds up, so
    // 48 kHz gives 943616 / 8192, hence 116.
    layout.partitionLimit = { 7, 15,
                              std::max (1, (layout.maxLength - lastOffset + lastSize - 1) / lastSize) };
    return layout;
}
} // namespace corvane
