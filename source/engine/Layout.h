#pragma once

#include <array>

namespace corvane
{
/** The convolver's geometry for one sample rate.

    Every length scales with the rate factor, so the stages keep the same durations at 96 and
    192 kHz as at 48 kHz. Stage 2 starts at twice its partition size: the extra partition of
    delay lets its work be spread over most of a block. Above 50 kHz stage 1 does the same, and
    stage 0 then has 15 partitions and stage 1 14.
*/
struct Layout
{
    int rateFactor = 1;
    int headLength = 128;
    std::array<int, 3> partitionSize { 128, 1024, 8192 };
    std::array<int, 3> stageOffset { 128, 1024, 16384 };
    std::array<int, 3> partitionLimit { 7, 15, 0 };
    int maxLength = 0; // longest response the convolver holds: 20 seconds
};

Layout computeLayout (double sampleRate);
} // namespace corvane
