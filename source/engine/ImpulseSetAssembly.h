#pragma once

#include "engine/ImpulseSet.h"
#include "engine/Layout.h"
#include "engine/RealFft.h"
#include "engine/ResponsePicture.h"
#include "engine/StopRequest.h"

#include <array>
#include <memory>
#include <vector>

namespace corvane
{
/** Cuts a stereo response of `length` samples into the layout's head and three stages of
    partition spectra (forward real transforms of size 2M, the partition followed by M zeros).

    Keeps from one set to the next what does not change between them: the transforms planned
    for the layout's partition sizes and their scratch memory, and the memory of a set given back
    by recycle. Fresh pages for tens of megabytes of spectra cost more than the transforms that
    fill them, so a set built into recycled memory is several times quicker to make, and holds
    exactly the same values as one built into new memory.

    Not thread-safe: builder side only, like every place that creates or deletes sets.
*/
class ImpulseSetAssembler
{
public:
    /** One channel of a set: a response, or the sum of two (`first` + `sign` × `second`) where a
        true-stereo response's pairs are combined, formed as each partition is taken. */
    struct Channel
    {
        Channel (const float* response)
            : first (response)
        {
        }
        Channel (const float* firstResponse, const float* secondResponse, float secondSign)
            : first (firstResponse)
            , second (secondResponse)
            , sign (secondSign)
        {
        }

        const float* first;
        const float* second = nullptr;
        float sign = 1.0f;

        /** Writes `count` samples from `offset` on. */
        void copy (int offset, int count, float* destination) const;
    };

    ImpulseSetAssembler();
    ~ImpulseSetAssembler();
    ImpulseSetAssembler (const ImpulseSetAssembler&) = delete;
    ImpulseSetAssembler& operator= (const ImpulseSetAssembler&) = delete;

    /** Null when `stop` asked it to give up part way (the memory is kept for the next set). */
    std::unique_ptr<ImpulseSet> assemble (Channel left, Channel right, int length, const Layout& layout,
                                          int generation, const StopRequest& stop = {});

    /** A true-stereo set: the pairs' sums and their differences, each as `assemble` makes one. */
    std::unique_ptr<ImpulseSet> assembleTrueStereo (Channel sumLeft, Channel sumRight, Channel differenceLeft,
                                                    Channel differenceRight, int length, const Layout& layout,
                                                    int generation, const StopRequest& stop = {});

    /** Takes a set no one else refers to any more; the next set is built into its memory. One is
        kept (the newest), so that memory does not pile up. */
    void recycle (std::unique_ptr<ImpulseSet> set);

    /** Lets go of the kept set and the scratch memory; the transforms stay. */
    void releaseWorkingMemory();

private:
    /** The transform for partitions of a stage (3: the front, 4: the head's). */
    RealFft& transformFor (int stage, int partitionSize);
    /** Heads, stage and front spectra of one pair; false when `stop` asked it to give up. */
    bool fill (Channel left, Channel right, int length, const Layout& layout, const StopRequest& stop,
               ImpulseSet& set, std::vector<float>& headLeft, std::vector<float>& headRight,
               ImpulseSet::StageSpectra& spectrumRe, ImpulseSet::StageSpectra& spectrumIm,
               ImpulseSet::PartitionedSpectra& front, ImpulseSet::PartitionedSpectra& headPartitions);
    /** `start`…`end` of both channels in partitions of `partitionSize` (none when `partitionSize`
        is 0 or the part empty), by the transform `slot` keeps; false when `stop` asked it to give
        up. */
    bool partitionPart (const Channel (&channels)[2], int start, int end, int partitionSize, int slot,
                        const StopRequest& stop, ImpulseSet::PartitionedSpectra& spectra);
    /** `count` partitions of `partitionSize` from `start` (the response ends at `end`) as the
        spectra of one channel; false when `stop` asked it to give up. */
    bool transformPartitions (const Channel& channel, int start, int end, int partitionSize, int count,
                              RealFft& fft, const StopRequest& stop, std::vector<float>& re,
                              std::vector<float>& im);

    std::array<std::unique_ptr<RealFft>, 5> transforms;
    std::vector<float> scratch;
    std::unique_ptr<ImpulseSet> spare;
};

/** One set built into fresh memory, with transforms planned for it alone. */
std::unique_ptr<ImpulseSet> assembleImpulseSet (const float* left, const float* right, int length,
                                                const Layout& layout, int generation,
                                                const StopRequest& stop = {});

/** The peak of each of 640 equal time bins per channel; every bin covers at least one sample. */
ResponsePicture drawResponsePicture (const float* left, const float* right, int length, double sampleRate,
                                     int program);

/** The same for a true-stereo response: each output's bins hold the peak of both responses that
    reach it (LL and RL on the left, LR and RR on the right). */
ResponsePicture drawTrueStereoPicture (const float* ll, const float* lr, const float* rl, const float* rr,
                                       int length, double sampleRate, int program);
} // namespace corvane
