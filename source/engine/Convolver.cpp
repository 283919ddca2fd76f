#include "engine/Convolver.h"

#include "engine/VectorOps.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
Convolver::Convolver() = default;

Convolver::~Convolver()
{
    releaseAll();
}

void Convolver::prepare (const Layout& newLayout, int newGeneration)
{
    layout = newLayout;
    generation = newGeneration;

    // The smallest power of two above head + two stage-2 blocks + 8191: room for the furthest
    // ahead that any part writes.
    ringSize = vec::ringSizeFor (layout.headLength + 2 * layout.partitionSize[2] + 8192);
    ringMask = ringSize - 1;
    ringLeft.assign (static_cast<size_t> (ringSize), 0.0f);
    ringRight.assign (static_cast<size_t> (ringSize), 0.0f);

    for (int s = 0; s < 3; ++s)
        prepareStage (stages[static_cast<size_t> (s)], s);

    const int blockSize = layout.partitionSize[0];
    pieceBlock = layout.headLength > layout.directLength ? layout.directLength : blockSize;
    const int headTransform = 2 * std::max (pieceBlock, layout.directLength);
    headFft = std::make_unique<RealFft> (static_cast<int> (std::lround (std::log2 (headTransform))));
    headBlock.assign (static_cast<size_t> (2 * headTransform), 0.0f);
    headProduct.assign (static_cast<size_t> (2 * headTransform), 0.0f);
    headDifferenceBlock.assign (static_cast<size_t> (2 * headTransform), 0.0f);
    for (auto& spectrum : headSpectrum)
        spectrum.assign (static_cast<size_t> (headTransform + 2), 0.0f);
    headSpectrumReady = false;

    headFadeRamp.resize (static_cast<size_t> (blockSize));
    for (int i = 0; i < blockSize; ++i)
        headFadeRamp[static_cast<size_t> (i)] = static_cast<float> (i + 1) / static_cast<float> (blockSize);

    front.prepare (UniformConvolution::frontGeometry (layout), layout.directLength, false);
    spillLeft.assign (static_cast<size_t> (layout.directLength), 0.0f);
    spillRight.assign (static_cast<size_t> (layout.directLength), 0.0f);

    const int partitionedHead = layout.headLength - layout.directLength;
    headPartitions.prepare ({ partitionedHead > 0 ? layout.directLength : 0, partitionedHead, 0, 0 },
                            layout.directLength, true);
    for (auto& channel : headPartitionsFaded)
        channel.assign (static_cast<size_t> (layout.directLength), 0.0f);
}

void Convolver::reset()
{
    vec::clear (ringLeft.data(), ringSize);
    vec::clear (ringRight.data(), ringSize);

    for (auto& stage : stages)
    {
        vec::clear (stage.inputBlocks.data(), static_cast<int> (stage.inputBlocks.size()));
        stage.fillingBlock = 0;
        stage.history.clear();
        stage.filled = 0;
        stage.untransformedFrom = -1;
        abandonJob (stage);
    }

    writePosition = 0;
    headFadeIndex = -1;
    front.reset();
    headPartitions.reset();
    frontEnd = -1;
    ringHoldsHeadSpill = true;
    boundaryDeferred = false;
}

void Convolver::releaseAll()
{
    delete pending.exchange (nullptr);

    for (auto& stage : stages)
    {
        abandonJob (stage);
        release (stage.set);
        stage.set = nullptr;
    }

    release (incoming);
    incoming = nullptr;
    release (active);
    active = nullptr;
    headSpectrumReady = false;
    release (current);
    current = nullptr;
    difference = nullptr;
    differenceInUse = false;

    // Audio is stopped, so everything waiting to be deleted goes now: the queue, then what did
    // not fit into it.
    collectRetired();
    for (int i = 0; i < deferredCount; ++i)
        delete deferred[static_cast<size_t> (i)];
    deferredCount = 0;
}

void Convolver::abandonJob (Stage& stage)
{
    if (stage.busy && stage.dual)
        release (stage.jobNew);
    stage.jobNew = nullptr;
    stage.jobDifference = nullptr;
    stage.busy = false;
    stage.dual = false;
}

void Convolver::collectRetired()
{
    const int read = retireRead.load (std::memory_order_relaxed);
    const int write = retireWrite.load (std::memory_order_acquire);
    for (int i = read; i != write; i = (i + 1) % retireCapacity)
        delete retired[static_cast<size_t> (i)];
    retireRead.store (write, std::memory_order_release);
}

std::unique_ptr<ImpulseSet> Convolver::takeRetired()
{
    const int read = retireRead.load (std::memory_order_relaxed);
    if (read == retireWrite.load (std::memory_order_acquire))
        return nullptr;
    std::unique_ptr<ImpulseSet> set (retired[static_cast<size_t> (read)]);
    retireRead.store ((read + 1) % retireCapacity, std::memory_order_release);
    return set;
}

void Convolver::install (std::unique_ptr<ImpulseSet> set)
{
    delete pending.exchange (nullptr);
    if (set != nullptr)
        reserveHistory (*set);

    auto* installed = set.release();
    const auto hold = [this, installed] (ImpulseSet*& slot)
    {
        retain (installed);
        release (slot);
        slot = installed;
    };
    hold (current);
    hold (active);
    headSpectrumReady = false;
    for (auto& stage : stages)
    {
        hold (stage.set);
        stage.busy = false;
        stage.dual = false;
    }
    incoming = nullptr;
    headFadeIndex = -1;
    // What the rings hold of the old head is heard as it is: the new set starts without a fade.
    ringHoldsHeadSpill = true;
}

std::unique_ptr<ImpulseSet> Convolver::offer (std::unique_ptr<ImpulseSet> set)
{
    // The history it needs exists before the audio thread can see the set; the exchange below
    // publishes the blocks with it.
    if (set != nullptr && set->generation == generation)
        reserveHistory (*set);
    return std::unique_ptr<ImpulseSet> (pending.exchange (set.release()));
}

void Convolver::retain (ImpulseSet* set)
{
    if (set != nullptr)
        ++set->refCount;
}

void Convolver::release (ImpulseSet* set)
{
    if (set != nullptr && --set->refCount == 0)
        retire (set);
}

void Convolver::retire (ImpulseSet* set)
{
    const int write = retireWrite.load (std::memory_order_relaxed);
    const int next = (write + 1) % retireCapacity;
    if (next == retireRead.load (std::memory_order_acquire))
    {
        // Queue full (the builder has been stalled through many switches): keep the set and
        // try again later. Should even this overflow, the set is abandoned rather than freed here.
        if (deferredCount < retireCapacity)
            deferred[static_cast<size_t> (deferredCount++)] = set;
        return;
    }
    retired[static_cast<size_t> (write)] = set;
    retireWrite.store (next, std::memory_order_release);
}

void Convolver::flushDeferredRetirements()
{
    const int waiting = deferredCount;
    deferredCount = 0;
    for (int i = 0; i < waiting; ++i)
        retire (deferred[static_cast<size_t> (i)]);
}

void Convolver::process (const float* input, float* outLeft, float* outRight, int numSamples)
{
    process (input, nullptr, nullptr, outLeft, outRight, numSamples);
}

void Convolver::process (const float* input, const float* differenceSamples, DifferenceHistory* history,
                         float* outLeft, float* outRight, int numSamples)
{
    if (deferredCount > 0)
        flushDeferredRetirements();

    difference = differenceSamples != nullptr ? history : nullptr;
    differenceInput = difference != nullptr ? differenceSamples : nullptr;
    // A job that began with a history no longer lent passes over its units for it: the caller may
    // already have handed that history back to be deleted.
    for (auto& stage : stages)
        if (stage.jobDifference != difference)
            stage.jobDifference = nullptr;
    if (auto* offered = pending.exchange (nullptr))
    {
        if (offered->generation == generation)
        {
            retain (offered);
            release (current);
            current = offered;
        }
        else
        {
            retire (offered); // built for another layout: never heard
        }
    }

    // Only the front defers a boundary, and a layout with a front has no head partitions (they
    // are for rates above 50 kHz, the front for those up to it).
    if (boundaryDeferred)
    {
        boundaryDeferred = false;
        chooseFrontBlock (numSamples);
        blockBoundary();
    }

    auto& first = stages[0];
    auto& ahead = stages[1];
    auto& last = stages[2];
    int position = 0;
    while (position < numSamples)
    {
        // No piece crosses a stage-0 block boundary, nor one of the head's partitions.
        const int count = std::min (pieceBlock - first.filled % pieceBlock, numSamples - position);
        const bool inFront = writePosition < frontEnd;
        // Whether this call holds the stage-0 block from its start.
        const bool wholeFirstBlock = position >= first.filled;
        const bool headPartitionsDue = headPartitions.isEnabled() && (first.filled + count) % pieceBlock == 0;

        const float* differencePiece = differenceInput != nullptr ? differenceInput + position : nullptr;
        for (size_t s = 0; s < stages.size(); ++s)
        {
            auto& stage = stages[s];
            const int blockStart = stage.fillingBlock * stage.blockSize;
            stage.fft->placeSamples (stage.inputBlocks.data() + blockStart, stage.filled, input + position,
                                     count);
            if (difference != nullptr)
                stage.fft->placeSamples (difference->inputBlocks[s].data() + blockStart, stage.filled,
                                         differencePiece, count);
            stage.filled += count;
        }
        front.keep (input + position, differencePiece, count,
                    difference != nullptr ? &difference->front : nullptr);
        headPartitions.keep (input + position, differencePiece, count);

        if (inFront)
        {
            // The front makes this block's early output at its end; stage 2 goes on as always.
            if (last.busy)
                spreadJob (last, count, false, false);
        }
        else
        {
            // While the head fades between two sets it runs twice, at about a partition's piece, and
            // so do its partitions at the end of each of their blocks.
            const int headLoad =
                (headFadeIndex >= 0 ? pieceWeight : 0) + (headPartitionsDue ? pieceWeight : 0);
            // A whole piece's block meets the direct head in one transform, unless the head is
            // fading between two sets.
            if (count == pieceBlock && headFadeIndex < 0)
                applyHeadToBlock (input + position, differencePiece);
            else
                applyHead (input + position, differencePiece, count);

            // Spread jobs run over three quarters of their blocks; a stage that runs ahead works
            // through the partitions of its next job that need only earlier input. Their units
            // keep out of the pieces that already carry heavy work while their time allows: both
            // give way to a boundary of stage 0, and stage 2 to a boundary of stage 1 or a
            // transform step of a spread stage 1, and takes less where stage 1 did lighter work,
            // so that the heaviest calls carry one heavy part rather than two or three. Where
            // every piece ends at a boundary of stage 0 (calls of whole stage-0 blocks), there is
            // no other piece to go to. A stage that runs ahead has its job open from the first
            // block after a reset, so that not even its first boundary carries its whole job.
            for (auto& stage : stages)
                if (stage.runsAhead && !stage.busy)
                    openJob (stage);
            const bool boundaryFirst = !wholeFirstBlock && first.filled == first.blockSize;
            if (first.runsAhead)
                spreadJob (first, count, true, false);
            const bool boundaryAhead = ahead.runsAhead && ahead.filled == ahead.blockSize;
            // Stage 0's boundary, where the jobs cannot give way, counts as about a transform step.
            const int boundaryLoad = boundaryFirst ? transformStepWeight : 0;
            const int aheadLoad = ahead.busy
                                      ? spreadJob (ahead, count, !ahead.spread, ahead.spread && boundaryFirst,
                                                   headLoad + boundaryLoad)
                                      : 0;
            if (last.busy)
                spreadJob (last, count, false,
                           boundaryFirst || boundaryAhead || aheadLoad >= transformStepWeight,
                           headLoad + boundaryLoad + aheadLoad);

            readRing (ringLeft, outLeft + position, count, writePosition);
            readRing (ringRight, outRight + position, count, writePosition);
        }
        writePosition += count;
        position += count;
        if (inFront && writePosition == frontEnd)
            finishFrontBlock (outLeft + position, outRight + position);

        if (first.filled == first.blockSize)
        {
            if (front.isEnabled() && writePosition % front.getPartition() == 0)
            {
                if (position == numSamples)
                {
                    boundaryDeferred = true;
                    break;
                }
                chooseFrontBlock (numSamples - position);
            }
            blockBoundary();
        }
        if (headPartitionsDue)
            applyHeadPartitions();
    }
    updateDifferenceInUse();
}

void Convolver::updateDifferenceInUse()
{
    bool inUse = isTrueStereo (current) || isTrueStereo (active) || isTrueStereo (incoming);
    for (const auto& stage : stages)
        inUse =
            inUse || isTrueStereo (stage.set) || (stage.busy && stage.dual && isTrueStereo (stage.jobNew));
    differenceInUse = inUse;
}

void Convolver::applyHead (const float* input, const float* differencePiece, int count)
{
    if (active == nullptr)
        return;

    const int headLength = layout.directLength;
    const bool activeDifference = differencePiece != nullptr && active->trueStereo;
    const bool incomingDifference = differencePiece != nullptr && incoming != nullptr && incoming->trueStereo;
    for (int j = 0; j < count; ++j)
    {
        const float x = input[j];
        const float d = differencePiece != nullptr ? differencePiece[j] : 0.0f;
        if (x == 0.0f && d == 0.0f && headFadeIndex < 0)
            continue;

        // During a fade the sample is split between the old head and the new one, so the head's
        // output is never switched abruptly.
        float toIncoming = 0.0f;
        float toActive = x;
        float differenceToIncoming = 0.0f;
        float differenceToActive = d;
        const bool fading = headFadeIndex >= 0;
        if (fading)
        {
            const float ramp = headFadeRamp[static_cast<size_t> (headFadeIndex)];
            toIncoming = ramp * x;
            toActive = x - toIncoming;
            differenceToIncoming = ramp * d;
            differenceToActive = d - differenceToIncoming;
            ++headFadeIndex;
        }

        const int start = static_cast<int> ((writePosition + j) & ringMask);
        const int firstPart = std::min (headLength, ringSize - start);
        const auto addHead = [&] (std::vector<float>& ring, const std::vector<float>& head, float factor)
        {
            vec::multiplyAdd (ring.data() + start, head.data(), factor, firstPart);
            vec::multiplyAdd (ring.data(), head.data() + firstPart, factor, headLength - firstPart);
        };

        addHead (ringLeft, active->headLeft, toActive);
        if (fading && incoming != nullptr)
            addHead (ringLeft, incoming->headLeft, toIncoming);
        addHead (ringRight, active->headRight, toActive);
        if (fading && incoming != nullptr)
            addHead (ringRight, incoming->headRight, toIncoming);
        if (activeDifference)
        {
            addHead (ringLeft, active->differenceHeadLeft, differenceToActive);
            addHead (ringRight, active->differenceHeadRight, differenceToActive);
        }
        if (fading && incomingDifference)
        {
            addHead (ringLeft, incoming->differenceHeadLeft, differenceToIncoming);
            addHead (ringRight, incoming->differenceHeadRight, differenceToIncoming);
        }
    }
}

void Convolver::applyHeadToBlock (const float* input, const float* differencePiece)
{
    if (active == nullptr)
        return;

    const int blockSize = pieceBlock;
    const auto silent = [blockSize] (const float* samples)
    { return std::all_of (samples, samples + blockSize, [] (float x) { return x == 0.0f; }); };
    const bool withDifference = differencePiece != nullptr && active->trueStereo && !silent (differencePiece);
    if (silent (input) && !withDifference)
        return;

    const int transformSize = headFft->getSize();
    const int bins = transformSize / 2 + 1;
    if (!headSpectrumReady)
    {
        const std::vector<float>* heads[] = { &active->headLeft, &active->headRight,
                                              &active->differenceHeadLeft, &active->differenceHeadRight };
        for (size_t channel = 0; channel < (active->trueStereo ? 4u : 2u); ++channel)
        {
            vec::clear (headBlock.data(), 2 * transformSize);
            std::copy (heads[channel]->begin(), heads[channel]->begin() + layout.directLength,
                       headBlock.begin());
            headFft->performRealOnlyForwardTransform (headBlock.data());
            std::copy (headBlock.begin(), headBlock.begin() + 2 * bins, headSpectrum[channel].begin());
        }
        headSpectrumReady = true;
    }

    vec::clear (headBlock.data(), 2 * transformSize);
    std::copy (input, input + blockSize, headBlock.begin());
    headFft->performRealOnlyForwardTransform (headBlock.data());
    if (withDifference)
    {
        vec::clear (headDifferenceBlock.data(), 2 * transformSize);
        std::copy (differencePiece, differencePiece + blockSize, headDifferenceBlock.begin());
        headFft->performRealOnlyForwardTransform (headDifferenceBlock.data());
    }

    // The block and the head both fit into half the transform, so its whole result is their
    // linear convolution: the block's contribution to this and the following outputs.
    const int resultLength = blockSize + layout.directLength - 1;
    for (size_t channel = 0; channel < 2; ++channel)
    {
        const float* x = headBlock.data();
        const float* h = headSpectrum[channel].data();
        float* y = headProduct.data();
        for (int k = 0; k < bins; ++k)
        {
            y[2 * k] = x[2 * k] * h[2 * k] - x[2 * k + 1] * h[2 * k + 1];
            y[2 * k + 1] = x[2 * k] * h[2 * k + 1] + x[2 * k + 1] * h[2 * k];
        }
        if (withDifference)
        {
            const float* d = headDifferenceBlock.data();
            const float* g = headSpectrum[channel + 2].data();
            for (int k = 0; k < bins; ++k)
            {
                y[2 * k] += d[2 * k] * g[2 * k] - d[2 * k + 1] * g[2 * k + 1];
                y[2 * k + 1] += d[2 * k] * g[2 * k + 1] + d[2 * k + 1] * g[2 * k];
            }
        }
        headFft->performRealOnlyInverseTransform (y);
        addToRing (channel == 0 ? ringLeft : ringRight, writePosition, y, resultLength);
    }
}

void Convolver::applyHeadPartitions()
{
    if (active == nullptr)
        return;

    const int size = headPartitions.getPartition();
    const auto differencesOf = [this] (const ImpulseSet& set)
    { return differenceInput != nullptr && set.trueStereo ? &set.differenceHeadPartitions : nullptr; };
    headPartitions.computeBlock (active->headPartitions, differencesOf (*active));
    if (headFadeIndex < 0 || incoming == nullptr)
    {
        addToRing (ringLeft, writePosition, headPartitions.block (0), size);
        addToRing (ringRight, writePosition, headPartitions.block (1), size);
        return;
    }

    // The head's fade carried over to its partitions' outputs: the old set's share falls across
    // the same stage-0 block as that of the input to the direct taps.
    for (size_t channel = 0; channel < 2; ++channel)
        std::copy (headPartitions.block (static_cast<int> (channel)),
                   headPartitions.block (static_cast<int> (channel)) + size,
                   headPartitionsFaded[channel].begin());
    headPartitions.computeBlock (incoming->headPartitions, differencesOf (*incoming));
    const float* ramp = headFadeRamp.data() + headFadeIndex;
    for (size_t channel = 0; channel < 2; ++channel)
    {
        float* faded = headPartitionsFaded[channel].data();
        const float* fadingIn = headPartitions.block (static_cast<int> (channel));
        for (int i = 0; i < size; ++i)
            faded[i] = (1.0f - ramp[i]) * faded[i] + ramp[i] * fadingIn[i];
        addToRing (channel == 0 ? ringLeft : ringRight, writePosition, faded, size);
    }
}

void Convolver::readRing (std::vector<float>& ring, float* destination, int count, int64_t position)
{
    const int start = static_cast<int> (position & ringMask);
    const int firstPart = std::min (count, ringSize - start);
    std::copy (ring.begin() + start, ring.begin() + start + firstPart, destination);
    vec::clear (ring.data() + start, firstPart);
    std::copy (ring.begin(), ring.begin() + (count - firstPart), destination + firstPart);
    vec::clear (ring.data(), count - firstPart);
}

void Convolver::blockBoundary()
{
    // A head fade ends: the incoming set becomes the active one.
    if (headFadeIndex >= 0)
    {
        retain (incoming);
        release (active);
        active = incoming;
        headSpectrumReady = false;
        release (incoming);
        incoming = nullptr;
        headFadeIndex = -1;
    }

    // A newer set starts fading in (or simply starts, when nothing plays yet).
    if (current != nullptr && current != active)
    {
        retain (current);
        if (active != nullptr)
        {
            release (incoming);
            incoming = current;
            headFadeIndex = 0;
        }
        else
        {
            active = current;
            headSpectrumReady = false;
        }
    }

    for (int s = 0; s < 3; ++s)
    {
        auto& stage = stages[static_cast<size_t> (s)];
        if (stage.filled < stage.blockSize)
            continue;

        // A job still under way is finished first; one a stage opened ahead waits for its window.
        if (stage.busy && !stage.runsAhead)
            completeJob (stage);
        startBlock (stage, s);
        stage.filled = 0;
        // A spread stage's job runs over the following pieces; the others finish at once, unless
        // the front makes their output.
        if (stage.runsAhead && writePosition < frontEnd)
        {
            skipForFront (stage);
        }
        else if (!stage.spread)
        {
            if (stage.untransformedFrom >= 0)
                catchUpSpectra (stage);
            completeJob (stage);
        }
        if (stage.runsAhead)
            openJob (stage);
    }
}

void Convolver::skipForFront (Stage& stage)
{
    if (stage.untransformedFrom < 0)
        stage.untransformedFrom = writePosition;
    abandonJob (stage);
}

void Convolver::catchUpSpectra (Stage& stage)
{
    // The job's own block is transformed by the job; its older partitions read the blocks before,
    // back to its partition limit, which the front's blocks may have left without a spectrum. The
    // front keeps their input in plain order, the order of a stage that runs ahead.
    const auto s = static_cast<size_t> (stage.index);
    auto* second = stage.jobDifference != nullptr ? &stage.jobDifference->spectra[s] : nullptr;
    auto* secondKept = stage.jobDifference != nullptr ? &stage.jobDifference->front : nullptr;
    const int ages = std::min (stage.partitionLimit, stage.history.getCapacity());
    for (int age = 1; age < ages; ++age)
    {
        const int64_t end = writePosition - static_cast<int64_t> (age) * stage.blockSize;
        if (end < stage.untransformedFrom)
            break;
        float* slot = stage.history.slotBefore (age);
        front.transformWindow (end, nullptr, *stage.fft, slot, slot + stage.binCount);
        if (second != nullptr && age < second->getCapacity())
        {
            float* differenceSlot = second->slotBefore (age);
            front.transformWindow (end, secondKept, *stage.fft, differenceSlot,
                                   differenceSlot + stage.binCount);
        }
    }
    stage.untransformedFrom = -1;
}

bool Convolver::frontMayRun() const
{
    if (!front.isEnabled() || active == nullptr || current != active || incoming != nullptr ||
        headFadeIndex >= 0 || active->front.re[0].empty())
        return false;
    for (const auto* stage : { &stages[0], &stages[1] })
        if (stage->set != active || (stage->busy && stage->dual))
            return false;
    return true;
}

void Convolver::chooseFrontBlock (int samplesAhead)
{
    if (samplesAhead >= front.getPartition() && frontMayRun())
    {
        const bool withDifference = difference != nullptr;
        if (ringHoldsHeadSpill)
            moveHeadSpill (-1.0f, withDifference);
        ringHoldsHeadSpill = false;
        frontEnd = writePosition + front.getPartition();
        frontDifference = withDifference;
        return;
    }
    if (!ringHoldsHeadSpill)
        moveHeadSpill (1.0f, frontDifference);
    ringHoldsHeadSpill = true;
}

void Convolver::moveHeadSpill (float sign, bool withDifference)
{
    if (active == nullptr)
        return;
    const int count = layout.directLength - 1;
    front.headSpill (*active, withDifference && difference != nullptr ? &difference->front : nullptr,
                     spillLeft.data(), spillRight.data());
    vec::scale (spillLeft.data(), sign, count);
    vec::scale (spillRight.data(), sign, count);
    addToRing (ringLeft, writePosition, spillLeft.data(), count);
    addToRing (ringRight, writePosition, spillRight.data(), count);
}

void Convolver::finishFrontBlock (float* outLeft, float* outRight)
{
    const int size = front.getPartition();
    const int64_t start = frontEnd - size;
    front.computeBlock (active->front,
                        frontDifference && active->trueStereo ? &active->differenceFront : nullptr,
                        difference != nullptr ? &difference->front : nullptr);
    addToRing (ringLeft, start, front.block (0), size);
    addToRing (ringRight, start, front.block (1), size);
    readRing (ringLeft, outLeft - size, size, start);
    readRing (ringRight, outRight - size, size, start);
}

void Convolver::addToRing (std::vector<float>& ring, int64_t position, const float* source, int count)
{
    const int start = static_cast<int> (position & ringMask);
    const int firstPart = std::min (count, ringSize - start);
    vec::add (ring.data() + start, source, firstPart);
    vec::add (ring.data(), source + firstPart, count - firstPart);
}
} // namespace corvane
