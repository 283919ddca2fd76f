/*
 * Convolves one input, and optionally a second, with a response held as spectra of equal
 * partitions, by overlap-save. Samples enter through keep into a ring; computeBlock then gets the
 * spectra of the newest blocks from spectrumOf, sums their products with the partitions and
 * inverts the sums into output. transformWindow serves other transforms from the same ring and
 * spectra, and headSpill works in the time domain from the ring. Both inputs share the position
 * keptSamples, so keep has to complete a block before computeBlock runs.
 */
#include "engine/UniformConvolution.h"

#include "engine/VectorOps.h"

#include <algorithm>
#include <limits>

namespace corvane
{
UniformConvolution::Geometry UniformConvolution::frontGeometry (const Layout& layout)
{
    // A window spans two of these blocks and is read a block after it ends, so it starts three
    // back: with blocks of 4096, windows of 8192 and a reach of 12288.
    const int lastBlock = layout.partitionSize[2];
    return { layout.frontPartition, layout.stageOffset[2], 2 * lastBlock, 3 * lastBlock };
}

// With coverage 1024 and partition 256, the oldest of four blocks has a window starting 1280
// samples back, hence the extra partition. The size less one serves as an index mask, which works
// only for a power of two.
int UniformConvolution::ringSizeOf (const Geometry& geometry)
{
    // Room for the oldest window a block reads (coverage and one more block), and for the windows
    // of later stages.
    return vec::ringSizeFor (std::max (geometry.coverage + geometry.partition, geometry.reach));
}

void UniformConvolution::KeptInput::prepare (const Geometry& geometry)
{
    if (geometry.partition <= 0)
    {
        *this = {};
        return;
    }
    const int slots = geometry.coverage / geometry.partition;
    ring.assign (static_cast<size_t> (ringSizeOf (geometry)), 0.0f);
    spectra.assign (static_cast<size_t> (slots * 2 * (geometry.partition + 1)), 0.0f);
    tags.assign (static_cast<size_t> (slots), 0);
    clear();
}

void UniformConvolution::KeptInput::clear()
{
    // The spectra may stay stale, since no tag vouches for them now. The tag for an empty slot
    // can't be 0 or −1: block 0 is real, and blocks before the reset are asked for by negative
    // index.
    std::fill (ring.begin(), ring.end(), 0.0f);
    std::fill (tags.begin(), tags.end(), std::numeric_limits<int64_t>::min());
    // The ring is all zeros here, so it counts as a full run of silence and keepInto can skip
    // clearing it again.
    silentRun = static_cast<int64_t> (ring.size());
}

void UniformConvolution::prepare (const Geometry& geometry, int newDirectLength, bool ownDifference)
{
    partition = std::max (geometry.partition, 0);
    directLength = newDirectLength;
    keepsDifference = ownDifference;
    main.prepare (geometry);
    differenceInput.prepare (keepsDifference ? geometry : Geometry {});
    if (partition == 0)
    {
        fft.reset();
        window = {};
        accRe = accIm = output = {};
        return;
    }

    bins = partition + 1;
    partitionCount = geometry.coverage / partition;
    ringMask = ringSizeOf (geometry) - 1;
    // A split of 1 makes step 0 the whole transform in either direction and takes the window in
    // plain order.
    fft = std::make_unique<SteppedRealFft> (2 * partition, 1);
    // Scratch shared by spectrumOf and transformWindow, sized for the longer use so that neither
    // allocates.
    window.assign (static_cast<size_t> (std::max (2 * partition, geometry.longestWindow)), 0.0f);
    for (auto* buffers : { &accRe, &accIm })
        for (auto& channel : *buffers)
            channel.assign (static_cast<size_t> (bins), 0.0f);
    for (auto& channel : output)
        channel.assign (static_cast<size_t> (partition), 0.0f);
    reset();
}

void UniformConvolution::reset()
{
    keptSamples = 0;
    main.clear();
    differenceInput.clear();
}

void UniformConvolution::keep (const float* input, const float* difference, int count,
                               KeptInput* lentDifference)
{
    if (partition == 0)
        return;
    keepInto (main, input, count);
    if (auto* kept = differenceOf (lentDifference))
        keepInto (*kept, difference, count);
    // Advances after both inputs are written, so that they land at the same ring position.
    keptSamples += count;
}

void UniformConvolution::keepInto (KeptInput& kept, const float* samples, int count)
{
    const int position = static_cast<int> (keptSamples & ringMask);
    if (samples != nullptr)
    {
        vec::copyIntoRing (kept.ring.data(), ringMask, position, samples, count);
        kept.silentRun = 0;
        return;
    }
    // Silence over a whole ring leaves it as it is.
    if (kept.silentRun >= static_cast<int64_t> (kept.ring.size()))
        return;
    // The run may wrap: in a ring of 1024 at position 1000, 64 samples clear 24 at the end and 40
    // at the start. count must not exceed the ring.
    const int first = std::min (count, ringMask + 1 - position);
    vec::clear (kept.ring.data() + position, first);
    vec::clear (kept.ring.data(), count - first);
    kept.silentRun += count;
}

const float* UniformConvolution::spectrumOf (KeptInput& kept, int64_t index)
{
    // The second modulo keeps negative indices in range: with 4 partitions, block −1 goes to slot
    // 3. Any partitionCount consecutive blocks have distinct slots.
    const auto slot = static_cast<size_t> (((index % partitionCount) + partitionCount) % partitionCount);
    float* spectrum = kept.spectra.data() + slot * static_cast<size_t> (2 * bins);
    if (kept.tags[slot] == index)
        return spectrum;

    // The window: the block before and the block itself, in the order overlap-save reads them.
    const int64_t start = (index - 1) * partition;
    // start is negative for the first blocks after a reset; the mask wraps it to ring samples that
    // are still zero.
    for (int i = 0; i < 2 * partition; ++i)
        window[static_cast<size_t> (i)] = kept.ring[static_cast<size_t> ((start + i) & ringMask)];
    fft->forwardStep (0, window.data(), window.data() + partition, spectrum, spectrum + bins);
    // From here the spectrum is reused without looking at the ring, so a block must be fully kept
    // before it is first asked for.
    kept.tags[slot] = index;
    return spectrum;
}

void UniformConvolution::transformWindow (int64_t end, KeptInput* lentDifference, SteppedRealFft& transform,
                                          float* re, float* im)
{
    const int size = transform.getSize();
    const int windowBins = size / 2 + 1;
    auto* chosen = lentDifference != nullptr ? differenceOf (lentDifference) : &main;
    if (chosen == nullptr)
    {
        // A second input this one does not keep is silence.
        vec::clear (re, windowBins);
        vec::clear (im, windowBins);
        return;
    }
    auto& kept = *chosen;
    // With partition 256 and end 1024 this is block 3, whose window is samples 512 to 1023, the
    // same ones the general path would read.
    if (size == 2 * partition && end % partition == 0)
    {
        const float* spectrum = spectrumOf (kept, end / partition - 1);
        std::copy (spectrum, spectrum + windowBins, re);
        std::copy (spectrum + bins, spectrum + bins + windowBins, im);
        return;
    }
    const int64_t start = end - size;
    for (int i = 0; i < size; ++i)
        window[static_cast<size_t> (i)] = kept.ring[static_cast<size_t> ((start + i) & ringMask)];
    transform.forwardStep (0, window.data(), window.data() + size / 2, re, im);
}

void UniformConvolution::computeBlock (const ImpulseSet::PartitionedSpectra& spectra,
                                       const ImpulseSet::PartitionedSpectra* differences,
                                       KeptInput* lentDifference)
{
    auto* keptDifference = differenceOf (lentDifference);
    if (keptDifference == nullptr)
        differences = nullptr;
    // Relies on keptSamples being a multiple of partition: 1024 samples in blocks of 256 make
    // block 3 the newest.
    const int64_t newest = keptSamples / partition - 1;
    // A response shorter than the covered part holds fewer partitions.
    const int count = std::min (partitionCount, static_cast<int> (spectra.re[0].size()) / bins);
    // The accumulators still hold the previous block's sums, so inverting them here would repeat
    // old output.
    if (count == 0)
    {
        for (auto& channel : output)
            vec::clear (channel.data(), partition);
        return;
    }
    for (int k = 0; k < count; ++k)
    {
        // Partition k meets the block k before the newest. In steady running just the newest needs
        // a transform; after a reset the older ones are made here too.
        const float* x = spectrumOf (main, newest - k);
        const size_t offset = static_cast<size_t> (k * bins);
        const vec::Accumulator left { accRe[0].data(), accIm[0].data() };
        const vec::Accumulator right { accRe[1].data(), accIm[1].data() };
        const vec::Spectrum input { x, x + bins };
        const vec::Spectrum hLeft { spectra.re[0].data() + offset, spectra.im[0].data() + offset };
        const vec::Spectrum hRight { spectra.re[1].data() + offset, spectra.im[1].data() + offset };
        // The differences are indexed with the same offset, so they need at least count partitions
        // as well.
        if (differences == nullptr)
        {
            vec::multiplyIntoPair (left, right, input, hLeft, hRight, bins, k == 0);
            continue;
        }
        const float* d = spectrumOf (*keptDifference, newest - k);
        const vec::Spectrum difference { d, d + bins };
        const vec::Spectrum gLeft { differences->re[0].data() + offset, differences->im[0].data() + offset };
        const vec::Spectrum gRight { differences->re[1].data() + offset, differences->im[1].data() + offset };
        vec::multiplyIntoPair (left, right, input, hLeft, hRight, difference, gLeft, gRight, bins, k == 0);
    }
    // The inverse writes the second half of its signal alone, the part free of circular
    // wrap-around, already scaled.
    for (size_t channel = 0; channel < 2; ++channel)
        fft->inverseStep (0, accRe[channel].data(), accIm[channel].data(), output[channel].data());
}

void UniformConvolution::headSpill (const ImpulseSet& set, const KeptInput* lentDifference, float* left,
                                    float* right) const
{
    const auto* keptDifference = differenceOf (lentDifference);
    const int count = directLength - 1;
    // headSpillOf adds to its destination, so both channels start from zero and the second input's
    // share can be summed on top.
    vec::clear (left, count);
    vec::clear (right, count);
    headSpillOf (main.ring.data(), set.headLeft, left);
    headSpillOf (main.ring.data(), set.headRight, right);
    if (keptDifference != nullptr && set.trueStereo)
    {
        headSpillOf (keptDifference->ring.data(), set.differenceHeadLeft, left);
        headSpillOf (keptDifference->ring.data(), set.differenceHeadRight, right);
    }
}

void UniformConvolution::headSpillOf (const float* ring, const std::vector<float>& head,
                                      float* destination) const
{
    // Output t after the last input sample takes input m samples back (m ≥ 1) through tap t + m.
    for (int m = 1; m < directLength; ++m)
    {
        // With directLength 4, the newest sample (m = 1) feeds taps 1 to 3 into outputs 0 to 2,
        // and m = 3 feeds tap 3 into output 0. Zero samples add nothing and are skipped.
        const float x = ring[static_cast<size_t> ((keptSamples - m) & ringMask)];
        if (x != 0.0f)
            vec::multiplyAdd (destination, head.data() + m, x, directLength - m);
    }
}
} // namespace corvane
