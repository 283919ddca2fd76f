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
    // The head's first taps, applied sample by sample (or by one transform of a whole block); the
    // rest of the head, if any, in partitions of this length.
    int directLength = 128;
    std::array<int, 3> partitionSize { 128, 1024, 8192 };
    std::array<int, 3> stageOffset { 128, 1024, 16384 };
    std::array<int, 3> partitionLimit { 7, 15, 0 };
    int maxLength = 0; // longest response the convolver holds: 20 seconds
    // For hosts whose calls bring whole blocks of 2048 samples or more: the partition in which
    // the response up to stage 2 is also held, so that such a block meets it in one transform
    // size rather than the head and two stages (0: none).
    int frontPartition = 0;
};

/** The geometry for a rate and the longest block a host announced (0: unknown). */
Layout computeLayout (double sampleRate, int maximumBlockSize = 0);
} // namespace corvane
