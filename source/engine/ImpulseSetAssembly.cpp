#include "engine/ImpulseSetAssembly.h"

#include "engine/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace corvane
{
namespace
{
// Fresh memory is faulted in page by page on first touch, and for the tens of megabytes of a
// long set at a high rate that costs more than all the transforms together. Two hints to Linux
// cut it: the aligned interior of the block may take transparent huge pages (one fault per 2 MiB
// instead of one per 4 KiB) where the system offers them on request, and the whole block is
// populated in one call rather than by thousands of faults. Both only change the time: where a
// kernel does not know them, the block is faulted in as before.
void prepareFreshMemory (std::vector<float>& data)
{
#if defined(__linux__)
    const auto begin = reinterpret_cast<uintptr_t> (data.data());
    const auto end = reinterpret_cast<uintptr_t> (data.data() + data.capacity());
    const auto advise = [begin, end] (uintptr_t unit, int advice)
    {
        const auto first = (begin + unit - 1) & ~(unit - 1);
        const auto last = end & ~(unit - 1);
        if (last > first)
            madvise (reinterpret_cast<void*> (first), last - first, advice);
    };
#if defined(MADV_HUGEPAGE)
    advise (uintptr_t (1) << 21, MADV_HUGEPAGE);
#endif
#if defined(MADV_POPULATE_WRITE)
    advise (static_cast<uintptr_t> (sysconf (_SC_PAGESIZE)), MADV_POPULATE_WRITE);
#endif
#else
    (void) data;
#endif
}

// Leaves `data` empty with room for `count` values, which are then appended: they are written
// once, with no zeros before them, and a recycled vector keeps its memory when it is big enough.
void makeRoom (std::vector<float>& data, size_t count)
{
    data.clear();
    if (data.capacity() >= count)
        return;
    std::vector<float>().swap (data); // the old block goes before the new one is taken
    data.reserve (count);
    prepareFreshMemory (data);
}
} // namespace

ImpulseSetAssembler::ImpulseSetAssembler() = default;
ImpulseSetAssembler::~ImpulseSetAssembler() = default;

void ImpulseSetAssembler::Channel::copy (int offset, int count, float* destination) const
{
    if (second == nullptr)
    {
        std::copy (first + offset, first + offset + count, destination);
        return;
    }
    for (int i = 0; i < count; ++i)
        destination[i] = first[offset + i] + sign * second[offset + i];
}

void ImpulseSetAssembler::recycle (std::unique_ptr<ImpulseSet> set)
{
    if (set != nullptr)
        spare = std::move (set);
}

void ImpulseSetAssembler::releaseWorkingMemory()
{
    spare.reset();
    std::vector<float>().swap (scratch);
}

RealFft& ImpulseSetAssembler::transformFor (int stage, int partitionSize)
{
    auto& transform = transforms[static_cast<size_t> (stage)];
    if (transform == nullptr || transform->getSize() != 2 * partitionSize)
        transform =
            std::make_unique<RealFft> (static_cast<int> (std::lround (std::log2 (2.0 * partitionSize))));
    return *transform;
}

std::unique_ptr<ImpulseSet> ImpulseSetAssembler::assemble (Channel left, Channel right, int length,
                                                           const Layout& layout, int generation,
                                                           const StopRequest& stop)
{
    auto set = spare != nullptr ? std::move (spare) : std::make_unique<ImpulseSet>();
    set->generation = generation;
    set->refCount = 0;
    set->partitionCount = {};

    // A set recycled from a true-stereo one lets go of its differences: only such a set holds them.
    set->trueStereo = false;
    for (auto* head : { &set->differenceHeadLeft, &set->differenceHeadRight })
        std::vector<float>().swap (*head);
    for (auto* spectra : { &set->differenceRe, &set->differenceIm })
        for (auto& stage : *spectra)
            for (auto& channel : stage)
                std::vector<float>().swap (channel);
    for (auto* part : { &set->differenceFront, &set->differenceHeadPartitions })
        *part = {};

    if (!fill (left, right, length, layout, stop, *set, set->headLeft, set->headRight, set->spectrumRe,
               set->spectrumIm, set->front, set->headPartitions))
    {
        recycle (std::move (set));
        return nullptr;
    }
    return set;
}

std::unique_ptr<ImpulseSet> ImpulseSetAssembler::assembleTrueStereo (Channel sumLeft, Channel sumRight,
                                                                     Channel differenceLeft,
                                                                     Channel differenceRight, int length,
                                                                     const Layout& layout, int generation,
                                                                     const StopRequest& stop)
{
    // The differences go into the memory the recycled set kept for them, if it had any.
    std::array<std::vector<float>, 2> heads;
    ImpulseSet::StageSpectra re, im;
    ImpulseSet::PartitionedSpectra front, headPartitions;
    if (spare != nullptr)
    {
        heads = { std::move (spare->differenceHeadLeft), std::move (spare->differenceHeadRight) };
        re = std::move (spare->differenceRe);
        im = std::move (spare->differenceIm);
        front = std::move (spare->differenceFront);
        headPartitions = std::move (spare->differenceHeadPartitions);
    }

    auto set = assemble (sumLeft, sumRight, length, layout, generation, stop);
    if (set == nullptr)
        return nullptr;
    set->differenceHeadLeft = std::move (heads[0]);
    set->differenceHeadRight = std::move (heads[1]);
    set->differenceRe = std::move (re);
    set->differenceIm = std::move (im);
    set->differenceFront = std::move (front);
    set->differenceHeadPartitions = std::move (headPartitions);
    const auto partitions = set->partitionCount;
    if (!fill (differenceLeft, differenceRight, length, layout, stop, *set, set->differenceHeadLeft,
               set->differenceHeadRight, set->differenceRe, set->differenceIm, set->differenceFront,
               set->differenceHeadPartitions))
    {
        recycle (std::move (set));
        return nullptr;
    }
    set->partitionCount = partitions;
    set->trueStereo = true;
    return set;
}

bool ImpulseSetAssembler::fill (Channel left, Channel right, int length, const Layout& layout,
                                const StopRequest& stop, ImpulseSet& set, std::vector<float>& headLeft,
                                std::vector<float>& headRight, ImpulseSet::StageSpectra& spectrumRe,
                                ImpulseSet::StageSpectra& spectrumIm, ImpulseSet::PartitionedSpectra& front,
                                ImpulseSet::PartitionedSpectra& headPartitions)
{
    const Channel channels[2] = { left, right };
    const auto headCount = std::min (length, layout.headLength);
    headLeft.assign (static_cast<size_t> (layout.headLength), 0.0f);
    headRight.assign (static_cast<size_t> (layout.headLength), 0.0f);
    left.copy (0, headCount, headLeft.data());
    right.copy (0, headCount, headRight.data());

    for (int stage = 0; stage < 3; ++stage)
    {
        const auto stageIndex = static_cast<size_t> (stage);
        for (int channel = 0; channel < 2; ++channel)
        {
            spectrumRe[stageIndex][static_cast<size_t> (channel)].clear();
            spectrumIm[stageIndex][static_cast<size_t> (channel)].clear();
        }
        const int start = layout.stageOffset[stageIndex];
        const int end = stage < 2 ? std::min (length, layout.stageOffset[stageIndex + 1]) : length;
        const int partitionSize = layout.partitionSize[stageIndex];
        if (end <= start)
            continue;

        const int count =
            std::min ((end + partitionSize - start - 1) / partitionSize, layout.partitionLimit[stageIndex]);
        set.partitionCount[stageIndex] = count;
        if (count == 0)
            continue;

        auto& fft = transformFor (stage, partitionSize);
        for (int channel = 0; channel < 2; ++channel)
            if (!transformPartitions (channels[channel], start, end, partitionSize, count, fft, stop,
                                      spectrumRe[stageIndex][static_cast<size_t> (channel)],
                                      spectrumIm[stageIndex][static_cast<size_t> (channel)]))
                return false;
    }

    // The front: everything before stage 2, head included, in its own partitions; and the head
    // after its direct taps.
    return partitionPart (channels, 0, std::min (length, layout.stageOffset[2]), layout.frontPartition, 3,
                          stop, front) &&
           partitionPart (channels, layout.directLength, std::min (length, layout.headLength),
                          layout.headLength > layout.directLength ? layout.directLength : 0, 4, stop,
                          headPartitions);
}

bool ImpulseSetAssembler::partitionPart (const Channel (&channels)[2], int start, int end, int partitionSize,
                                         int slot, const StopRequest& stop,
                                         ImpulseSet::PartitionedSpectra& spectra)
{
    for (size_t channel = 0; channel < 2; ++channel)
    {
        auto& re = spectra.re[channel];
        auto& im = spectra.im[channel];
        if (partitionSize == 0 || end <= start)
        {
            std::vector<float>().swap (re);
            std::vector<float>().swap (im);
            continue;
        }
        if (!transformPartitions (channels[channel], start, end, partitionSize,
                                  (end - start + partitionSize - 1) / partitionSize,
                                  transformFor (slot, partitionSize), stop, re, im))
            return false;
    }
    return true;
}

bool ImpulseSetAssembler::transformPartitions (const Channel& channel, int start, int end, int partitionSize,
                                               int count, RealFft& fft, const StopRequest& stop,
                                               std::vector<float>& re, std::vector<float>& im)
{
    const int bins = partitionSize + 1;
    // The transform's array (2 × 2M floats), then the bins' real and imaginary parts apart.
    scratch.resize (static_cast<size_t> (4 * partitionSize + 2 * bins));
    float* transformed = scratch.data();
    float* binsRe = transformed + 4 * partitionSize;
    float* binsIm = binsRe + bins;
    makeRoom (re, static_cast<size_t> (count * bins));
    makeRoom (im, static_cast<size_t> (count * bins));

    for (int partition = 0; partition < count; ++partition)
    {
        if (stopRequested (stop))
            return false;

        // The transform reads 2M samples: the partition, then zeros.
        const int offset = start + partition * partitionSize;
        const int taken = offset < end ? std::min (partitionSize, end - offset) : 0;
        if (taken > 0)
            channel.copy (offset, taken, transformed);
        vec::clear (transformed + taken, 2 * partitionSize - taken);

        fft.performRealOnlyForwardTransform (transformed);
        for (int k = 0; k < bins; ++k)
        {
            binsRe[k] = transformed[2 * k];
            binsIm[k] = transformed[2 * k + 1];
        }
        re.insert (re.end(), binsRe, binsRe + bins);
        im.insert (im.end(), binsIm, binsIm + bins);
    }
    return true;
}

std::unique_ptr<ImpulseSet> assembleImpulseSet (const float* left, const float* right, int length,
                                                const Layout& layout, int generation, const StopRequest& stop)
{
    ImpulseSetAssembler assembler;
    return assembler.assemble (left, right, length, layout, generation, stop);
}

namespace
{
// Eight floats in a vector register (two on machines without AVX).
using Vec8 = float __attribute__ ((vector_size (32)));

// The largest magnitude among `count` samples, looked for in eight lanes at a time: the largest
// value does not depend on the order in which it is looked for. A sample that is not a number is
// passed over, as std::max passes it over.
CORVANE_VECTOR_CLONES float peakOf (const float* data, int64_t count)
{
    Vec8 peaks = {};
    int64_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        Vec8 x;
        std::memcpy (&x, data + i, sizeof (x));
        const Vec8 magnitude = x < 0.0f ? -x : x;
        peaks = peaks < magnitude ? magnitude : peaks;
    }
    float peak = 0.0f;
    for (int lane = 0; lane < 8; ++lane)
        peak = std::max (peak, peaks[lane]);
    for (; i < count; ++i)
        peak = std::max (peak, std::abs (data[i]));
    return peak;
}
} // namespace

ResponsePicture drawResponsePicture (const float* left, const float* right, int length, double sampleRate,
                                     int program)
{
    ResponsePicture picture;
    picture.lengthSeconds = static_cast<float> (length / sampleRate);
    picture.program = program;

    const float* channels[2] = { left, right };
    const auto n = static_cast<int64_t> (length);
    for (int channel = 0; channel < 2; ++channel)
    {
        for (int bin = 0; bin < ResponsePicture::binCount; ++bin)
        {
            const auto first = n * bin / ResponsePicture::binCount;
            auto last = n * (bin + 1) / ResponsePicture::binCount;
            last = std::min (std::max (last, first + 1), n);

            picture.envelope[static_cast<size_t> (channel)][static_cast<size_t> (bin)] =
                peakOf (channels[channel] + first, last - first);
        }
    }
    return picture;
}

ResponsePicture drawTrueStereoPicture (const float* ll, const float* lr, const float* rl, const float* rr,
                                       int length, double sampleRate, int program)
{
    auto picture = drawResponsePicture (ll, lr, length, sampleRate, program);
    const auto fromRight = drawResponsePicture (rl, rr, length, sampleRate, program);
    for (size_t channel = 0; channel < 2; ++channel)
        for (size_t bin = 0; bin < ResponsePicture::binCount; ++bin)
            picture.envelope[channel][bin] =
                std::max (picture.envelope[channel][bin], fromRight.envelope[channel][bin]);
    return picture;
}
} // namespace corvane
