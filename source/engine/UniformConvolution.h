#pragma once

#include "engine/ImpulseSet.h"
#include "engine/Layout.h"
#include "engine/SteppedRealFft.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvane
{
/** A part of a response, `coverage` samples long, in uniform partitions of one size, by
    overlap-save with a frequency-domain delay line over whole aligned blocks: each block costs
    one transform of twice the block, a handful of partitions and an inverse transform per
    channel. The convolver holds two:
    - the front, for hosts that bring whole large blocks per call: the head and the first two
      stages in partitions of the host's block size, where three transform sizes and about two
      dozen small partitions exist only so that short calls need no latency;
    - at high rates in short calls, the head after its first taps, in partitions of those taps'
      length, so that only they are applied sample by sample.

    The last coverage + partition samples of both inputs are always kept, so that the spectrum
    of a block is made when a block first needs it, from the input in plain order; each is
    tagged with its block. What the front keeps of the second input lives in the second input's
    history, which exists only while a true-stereo set plays. Never allocates after prepare.
*/
class UniformConvolution
{
public:
    /** Its sizes: `partition` 0 for none; `coverage` a multiple of it. Windows of up to
        `longestWindow` samples that start up to `reach` samples before the newest input can be
        transformed (see transformWindow). */
    struct Geometry
    {
        int partition = 0;
        int coverage = 0;
        int longestWindow = 0;
        int reach = 0;
    };

    /** The front's for a layout: the response before stage 2, whose jobs, running a block after
        their window, transform their two blocks from its input. */
    static Geometry frontGeometry (const Layout& layout);

    /** What it keeps of one input. */
    class KeptInput
    {
    public:
        /** Silence, for the given sizes. Allocates. */
        void prepare (const Geometry& geometry);
        void clear();

    private:
        friend class UniformConvolution;
        std::vector<float> ring;
        std::vector<float> spectra; // per slot: bins real parts, then bins imaginary ones
        std::vector<int64_t> tags;  // the block each slot holds
        int64_t silentRun = 0;      // samples of silence last kept in a row
    };

    /** The head's spill covers its first `directLength` taps. Unless it `keepsDifference`, what it
        keeps of the second input is lent to each call that has one. Allocates. */
    void prepare (const Geometry& geometry, int directLength, bool keepsDifference);

    /** Silences both inputs' memory. */
    void reset();

    bool isEnabled() const { return partition > 0; }
    int getPartition() const { return partition; }

    /** Keeps `count` samples of the input and of the second input (null: silence), into
        `lentDifference` where it does not keep that itself (null: not kept). */
    void keep (const float* input, const float* difference, int count, KeptInput* lentDifference = nullptr);

    /** The partitions applied to all the input kept so far, which ends with a whole aligned
        block: their first at no delay gives the outputs of that block, one a partition later
        those of the next. `partition` samples per channel, in block (0) and block (1); with
        `differences`, the second input through those too. */
    void computeBlock (const ImpulseSet::PartitionedSpectra& spectra,
                       const ImpulseSet::PartitionedSpectra* differences,
                       KeptInput* lentDifference = nullptr);

    const float* block (int channel) const { return output[static_cast<size_t> (channel)].data(); }

    /** The spectrum (re, then im) of the window of one input (the second, from `lentDifference`,
        when not null) that ends `end` samples after the reset, by `transform` in one step: how a later
       stage's job transforms whole while calls bring large blocks, from the input kept here in plain order. A
       window of this object's own blocks is copied from its spectrum, made if missing. The window must lie
       within what is kept. */
    void transformWindow (int64_t end, KeptInput* lentDifference, SteppedRealFft& transform, float* re,
                          float* im);

    /** The direct head's part of the outputs after the input kept so far that comes from its last
        directLength − 1 samples: what a block applied through the head leaves for the outputs
        after it. directLength − 1 samples per channel into left and right. */
    void headSpill (const ImpulseSet& set, const KeptInput* lentDifference, float* left, float* right) const;

private:
    static int ringSizeOf (const Geometry& geometry);
    /** Its own second input where it keeps one, else the one lent, if it has this one's sizes. */
    KeptInput* differenceOf (KeptInput* lent)
    {
        return keepsDifference ? &differenceInput : (fits (lent) ? lent : nullptr);
    }
    const KeptInput* differenceOf (const KeptInput* lent) const
    {
        return keepsDifference ? &differenceInput : (fits (lent) ? lent : nullptr);
    }
    bool fits (const KeptInput* lent) const
    {
        return lent != nullptr && lent->ring.size() == main.ring.size() &&
               lent->tags.size() == main.tags.size();
    }
    void keepInto (KeptInput& kept, const float* samples, int count);
    /** The spectrum of block `index` (the window of it and the block before), made if missing. */
    const float* spectrumOf (KeptInput& kept, int64_t index);
    void headSpillOf (const float* ring, const std::vector<float>& head, float* destination) const;

    int partition = 0;
    int bins = 0;
    int partitionCount = 0;
    int directLength = 0;
    int ringMask = 0;
    int64_t keptSamples = 0;
    bool keepsDifference = false;
    KeptInput main, differenceInput;
    std::unique_ptr<SteppedRealFft> fft;
    std::vector<float> window; // the two halves the forward transform reads
    std::array<std::vector<float>, 2> accRe, accIm, output;
};
} // namespace corvane
