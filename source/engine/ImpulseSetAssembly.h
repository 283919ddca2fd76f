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
    ImpulseSetAssembler();
    ~ImpulseSetAssembler();
    ImpulseSetAssembler (const ImpulseSetAssembler&) = delete;
    ImpulseSetAssembler& operator= (const ImpulseSetAssembler&) = delete;

    /** Null when `stop` asked it to give up part way (the memory is kept for the next set). */
    std::unique_ptr<ImpulseSet> assemble (const float* left, const float* right, int length,
                                          const Layout& layout, int generation, const StopRequest& stop = {});

    /** Takes a set no one else refers to any more; the next set is built into its memory. One is
        kept (the newest), so that memory does not pile up. */
    void recycle (std::unique_ptr<ImpulseSet> set);

    /** Lets go of the kept set and the scratch memory; the transforms stay. */
    void releaseWorkingMemory();

private:
    RealFft& transformFor (int stage, int partitionSize);

    std::array<std::unique_ptr<RealFft>, 3> transforms;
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
} // namespace corvane
