#pragma once

#include "engine/ImpulseSet.h"
#include "engine/SteppedRealFft.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvane
{
/** The start of a response (the head and the first two stages, `coverage` samples) in uniform
    partitions of one large size, for hosts that bring whole large blocks per call.

    Through the stages, a block of 8192 samples meets three transform sizes and about two dozen
    small partitions that exist only so that short calls need no latency. When a call brings a
    whole block of this size, aligned to it, the same part of the response costs one transform
    of twice the block, a handful of partitions and two inverse transforms: overlap-save with a
    frequency-domain delay line, computed once the block's input is complete.

    The last coverage + partition samples of both inputs are always kept, so that the spectra of
    blocks that went through the stages instead are made from them when a later block needs
    them; each spectrum is tagged with its block. Never allocates after prepare.
*/
class FrontConvolution
{
public:
    /** `partition` 0 turns it off; `coverage` a multiple of it. Windows of up to `longestWindow`
        samples that start up to `reach` samples before the newest input can be transformed (see
        transformWindow). Allocates. */
    void prepare (int partition, int coverage, int headLength, int longestWindow, int reach);

    /** Silences both inputs' memory. */
    void reset();

    bool isEnabled() const { return partition > 0; }
    int getPartition() const { return partition; }

    /** Keeps `count` samples of the input and of the second input (null: silence). */
    void keep (const float* input, const float* difference, int count);

    /** The covered part of `set` applied to all the input kept so far, for the outputs of the
        last block kept (a whole aligned one): `partition` samples per channel, in block (0)
        and block (1). The second input counts only `withDifference`. */
    void computeBlock (const ImpulseSet& set, bool withDifference);

    const float* block (int channel) const { return output[static_cast<size_t> (channel)].data(); }

    /** The spectrum (re, then im) of the window of one input (the second with `second`) that
        ends `end` samples after the reset, by `transform` in one step: how a later stage's job
        transforms whole while calls bring large blocks, from the input kept here in plain
        order. A window of this object's own blocks is copied from its spectrum, made if
        missing. The window must lie within what is kept. */
    void transformWindow (int64_t end, bool second, SteppedRealFft& transform, float* re, float* im);

    /** The head's part of the outputs after the input kept so far that comes from its last
        headLength − 1 samples: what a block applied through the head leaves for the outputs after
        it. headLength − 1 samples per channel into left and right. */
    void headSpill (const ImpulseSet& set, bool withDifference, float* left, float* right) const;

private:
    struct Input
    {
        std::vector<float> ring;
        std::vector<float> spectra; // per slot: bins real parts, then bins imaginary ones
        std::vector<int64_t> tags;  // the block each slot holds
        int64_t silentRun = 0;      // samples of silence last kept in a row
    };

    void keepInto (Input& kept, const float* samples, int count);
    /** The spectrum of block `index` (the window of it and the block before), made if missing. */
    const float* spectrumOf (Input& kept, int64_t index);
    void headSpillOf (const float* ring, const std::vector<float>& head, float* destination) const;

    int partition = 0;
    int bins = 0;
    int partitionCount = 0;
    int headLength = 0;
    int ringMask = 0;
    int64_t keptSamples = 0;
    Input main, differenceInput;
    std::unique_ptr<SteppedRealFft> fft;
    std::vector<float> window; // the two halves the forward transform reads
    std::array<std::vector<float>, 2> accRe, accIm, output;
};
} // namespace corvane
