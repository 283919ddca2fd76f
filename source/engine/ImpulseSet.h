#pragma once

#include <array>
#include <vector>

namespace corvane
{
/** One built stereo response in the form the convolver runs it.

    The head (the first headLength samples) is kept in the time domain, where its first
    directLength taps are applied sample by sample; where the layout applies only those so (above
    50 kHz, for short calls), the rest of it is also held in partitions of that length. The rest of the
   response is cut into three stages of equal partitions, each stored as the spectrum of its zero-padded
   2M-point transform: bins 0…M, partition after partition, real and imaginary parts apart so that the
   convolver's multiply-accumulate runs over contiguous arrays.

    Created on the builder side, immutable once assembled except for refCount, which only the
    convolver touches; deleted only on the builder side.
*/
struct ImpulseSet
{
    using StageSpectra = std::array<std::array<std::vector<float>, 2>, 3>; // [stage][channel]

    int generation = 0;
    std::vector<float> headLeft, headRight;
    std::array<int, 3> partitionCount {};
    StageSpectra spectrumRe, spectrumIm;

    /** A part of the response in uniform partitions of one size, stored as the stages' are.
        [channel] */
    struct PartitionedSpectra
    {
        std::array<std::vector<float>, 2> re, im;
    };
    // Where the layout has a front partition: the response's start up to stage 2, head included,
    // in partitions of that size, for calls that bring whole blocks of it.
    PartitionedSpectra front;
    // Where the head is longer than its direct taps: the rest of it, in partitions of the direct
    // taps' length.
    PartitionedSpectra headPartitions;

    // A true-stereo response plays its pairs' sums (LL + RL, LR + RR: the parts above) from the
    // inputs' mean, and their differences (LL − RL, LR − RR: these) from half the inputs'
    // difference, with the same partition counts. Empty in every other set.
    bool trueStereo = false;
    std::vector<float> differenceHeadLeft, differenceHeadRight;
    StageSpectra differenceRe, differenceIm;
    PartitionedSpectra differenceFront, differenceHeadPartitions;

    int refCount = 0;
};
} // namespace corvane
