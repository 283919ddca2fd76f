// The partitioned stages of the convolver: uniformly partitioned overlap-save convolution with a
// frequency-domain delay line, in jobs of units that can run at once or spread over many calls,
// crossfading old and new set across one block. A unit is one step of the forward transform, one
// partition of one set (both channels; in a spread stage with large partitions, one run of its
// bins), one step of an inverse transform, or one channel's output into the ring; each costs
// about as much as the others, so spreading units spreads the load.

#include "engine/Convolver.h"

#include "engine/VectorOps.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
void Convolver::prepareStage (Stage& stage, int index)
{
    const auto s = static_cast<size_t> (index);
    const int size = layout.partitionSize[s];
    // A prepare for the geometry the stage already has (a host preparing at the rate the
    // processor was made with) keeps its transform and history memory; reset clears them.
    const bool sameGeometry = stage.fft != nullptr && stage.blockSize == size &&
                              stage.partitionLimit == layout.partitionLimit[s] &&
                              stage.extraDelay == layout.stageOffset[s] - size;
    stage.blockSize = size;
    stage.binCount = size + 1;
    stage.partitionLimit = layout.partitionLimit[s];
    stage.index = index;

    // A stage that starts a partition late has a block's time for its job, which is then spread
    // over the calls of the block, its large transforms split into steps; the others run at
    // their boundaries.
    stage.extraDelay = layout.stageOffset[s] - size;
    stage.spread = index > 0 && stage.extraDelay >= size;
    stage.runsAhead = index < 2 && !stage.spread;
    const int transformSize = 2 * size;
    const int split = stage.spread ? std::max (1, transformSize / largestStepTransform) : 1;
    // Its partitions, too, come in pieces of at most largestStepPartition bins.
    stage.partitionPieces = stage.spread ? std::max (1, size / largestStepPartition) : 1;
    // And so does a channel's output into the ring, crossfade included.
    stage.outputPieces = stage.partitionPieces;
    if (!sameGeometry)
        stage.fft = std::make_unique<SteppedRealFft> (transformSize, split);
    const bool whole = index == 2 && layout.frontPartition > 0;
    if (!whole)
        stage.wholeFft.reset();
    else if (stage.wholeFft == nullptr || stage.wholeFft->getSize() != transformSize)
        stage.wholeFft = std::make_unique<SteppedRealFft> (transformSize, 1);
    stage.wholeTransforms = false;

    stage.inputBlocks.assign (static_cast<size_t> (3 * size), 0.0f);
    stage.fillingBlock = 0;
    // Memory for the history follows the sets actually run.
    if (!sameGeometry)
        stage.history.prepare (stage.binCount, stage.partitionLimit);
    for (auto& result : stage.results)
        result.assign (static_cast<size_t> (size), 0.0f);
    for (auto& job : stage.accRe)
        for (auto& channel : job)
            channel.assign (static_cast<size_t> (stage.binCount), 0.0f);
    for (auto& job : stage.accIm)
        for (auto& channel : job)
            channel.assign (static_cast<size_t> (stage.binCount), 0.0f);
}

void Convolver::reserveHistory (const ImpulseSet& set)
{
    for (size_t s = 0; s < stages.size(); ++s)
        stages[s].history.reserve (set.partitionCount[s]);
}

void Convolver::startBlock (Stage& stage, int index)
{
    // The window is the previous block and the one just gathered; the next block fills the
    // third, so the window stays as it is until the job has transformed it.
    stage.windowSecond = stage.fillingBlock;
    stage.windowFirst = (stage.fillingBlock + 2) % 3;
    stage.fillingBlock = (stage.fillingBlock + 1) % 3;
    stage.outputPosition = writePosition + stage.extraDelay;
    stage.index = index;

    // A stage that runs ahead opened this job a block ago, unless a reset came between.
    if (!stage.busy)
        openJob (stage);
    // Three quarters of the block leave the last units a wide margin before the output is due.
    // The time ends half a stage-0 block short of that, so that the piece where units held back
    // all come due is never one that already carries a stage-0 boundary (three quarters of a
    // stage's block are whole stage-0 blocks).
    stage.budget = stage.budgetTotal = std::max (1, stage.blockSize * 3 / 4 - layout.partitionSize[0] / 2);
}

void Convolver::openJob (Stage& stage)
{
    // A stage with no set starts with the current one without a fade; a stage whose set differs
    // from the current one computes both and crossfades.
    stage.dual = current != nullptr && stage.set != nullptr && current != stage.set;
    if (current != nullptr && stage.set == nullptr)
    {
        retain (current);
        stage.set = current;
    }
    stage.jobOld = stage.set;
    stage.jobNew = nullptr;
    if (stage.dual)
    {
        stage.jobNew = current;
        retain (current);
    }

    const auto s = static_cast<size_t> (stage.index);
    stage.oldPartitions = stage.jobOld != nullptr ? stage.jobOld->partitionCount[s] : 0;
    stage.newPartitions = stage.dual ? stage.jobNew->partitionCount[s] : 0;
    const int needed = std::max (stage.oldPartitions, stage.newPartitions);
    // The second input's history grows only for its own sets, whose blocks were made before they
    // were offered: the builder may be making blocks for the next one meanwhile.
    const int neededDifference = std::max (isTrueStereo (stage.jobOld) ? stage.oldPartitions : 0,
                                           isTrueStereo (stage.jobNew) ? stage.newPartitions : 0);
    if (needed > stage.history.getCapacity())
        stage.history.grow (needed);
    // Every set's blocks were reserved before it arrived; were one missing, its partitions beyond
    // the ring would be left out rather than read from another slot.
    stage.oldPartitions = std::min (stage.oldPartitions, stage.history.getCapacity());
    stage.newPartitions = std::min (stage.newPartitions, stage.history.getCapacity());

    // The job's own history slot; its transform fills it once the window is complete. The second
    // input's history moves on with every job while it is lent, whatever the job's sets.
    stage.history.advance();
    stage.jobDifference = difference;
    if (difference != nullptr)
    {
        auto& differenceHistory = difference->spectra[s];
        if (neededDifference > differenceHistory.getCapacity())
            differenceHistory.grow (neededDifference);
        differenceHistory.advance();
    }
    // A partition of a set heard from both inputs takes as many pieces as another set's, each
    // with both inputs' products: about half as much again, where twice the pieces would only add
    // twice the units' own costs.
    const int pieces = stage.partitionPieces;
    stage.tailUnits =
        (std::max (stage.oldPartitions - 1, 0) + std::max (stage.newPartitions - 1, 0)) * pieces;
    stage.firstPartitionUnits =
        ((stage.oldPartitions > 0 ? 1 : 0) + (stage.newPartitions > 0 ? 1 : 0)) * pieces;
    // While the front runs, calls are large and bring the job's units a whole block at a time:
    // steps would only cost their own passes.
    stage.wholeTransforms = stage.wholeFft != nullptr && writePosition < frontEnd;
    stage.windowEnd = writePosition;
    const auto& transform = stage.wholeTransforms ? *stage.wholeFft : *stage.fft;
    stage.forwardUnits = transform.getForwardSteps();
    stage.differenceUnits = difference != nullptr ? stage.forwardUnits : 0;
    stage.inverseUnits = transform.getInverseSteps();
    stage.channelUnits = (stage.oldPartitions > 0 ? stage.inverseUnits : 0) +
                         (stage.newPartitions > 0 ? stage.inverseUnits : 0) + stage.outputPieces;
    stage.unitsTotal = stage.tailUnits + stage.firstPartitionUnits + stage.forwardUnits +
                       stage.differenceUnits + 2 * stage.channelUnits;
    stage.unitsDone = 0;
    stage.weightTotal = jobWeight (stage);
    stage.weightDone = 0;
    // Running ahead, the older partitions are done a stage-0 block and a half before the boundary
    // (stage 0's own a quarter of its block before), which then carries only what needs the
    // newest input.
    stage.budget = stage.budgetTotal = std::max (
        1, stage.index == 0 ? stage.blockSize * 3 / 4 : stage.blockSize - layout.partitionSize[0] * 3 / 2);
    stage.busy = true;
    stage.accumulating = { false, false };
}

bool Convolver::readsDifference (const Stage& stage, bool fromOldSet)
{
    return stage.jobDifference != nullptr && isTrueStereo (fromOldSet ? stage.jobOld : stage.jobNew);
}

int Convolver::unitWeight (const Stage& stage, int unit)
{
    if (unit < stage.tailUnits)
        return pieceWeight;
    unit -= stage.tailUnits;
    if (unit < stage.forwardUnits + stage.differenceUnits)
        return forwardWeight (stage);
    unit -= stage.forwardUnits + stage.differenceUnits;
    if (unit < stage.firstPartitionUnits)
        return pieceWeight;
    unit -= stage.firstPartitionUnits;

    // Per channel: each set's inverse steps, then the output's pieces.
    return unit % stage.channelUnits >= stage.channelUnits - stage.outputPieces ? outputWeight
                                                                                : transformStepWeight;
}

int Convolver::forwardWeight (const Stage& stage)
{
    return stage.fft->getSplit() > 2 ? splitForwardStepWeight : transformStepWeight;
}

int Convolver::jobWeight (const Stage& stage)
{
    // unitWeight's kinds of unit, counted: summing unit by unit would cost a large job's opening
    // call a loop over its thousand units.
    const int partitionUnits = stage.tailUnits + stage.firstPartitionUnits;
    const int transformSteps = stage.forwardUnits + stage.differenceUnits;
    const int inverseSteps = stage.channelUnits - stage.outputPieces;
    return partitionUnits * pieceWeight + transformSteps * forwardWeight (stage) +
           2 * (inverseSteps * transformStepWeight + stage.outputPieces * outputWeight);
}

int Convolver::spreadJob (Stage& stage, int count, bool olderPartitionsOnly, bool giveWay, int loadBefore)
{
    // The units are due in proportion to their cost and to the part of the first `budgetTotal`
    // samples gone by, so that every piece carries about the same load rather than the units
    // coming one a call from the start (where they would meet the units of the other stages).
    stage.budget = std::max (stage.budget - count, 0);
    const int lastUnit = olderPartitionsOnly ? stage.tailUnits : stage.unitsTotal;
    const int lastWeight = olderPartitionsOnly ? stage.tailUnits * pieceWeight : stage.weightTotal;
    // Giving way is worth it only while the job's share of a piece is at most a transform step;
    // with a larger share it would only pile the work up.
    const double share = static_cast<double> (lastWeight) * count / stage.budgetTotal;
    if (giveWay && stage.budget > 0 && share <= transformStepWeight)
        return 0;

    const double elapsed = static_cast<double> (stage.budgetTotal - stage.budget) / stage.budgetTotal;
    const int dueWeight = stage.budget > 0
                              ? static_cast<int> (std::ceil (static_cast<double> (lastWeight) * elapsed))
                              : lastWeight;
    // A piece takes at most about one and a half times its share, counting what another stage
    // already did in it, and one unit whatever the other did, so that units held back catch up
    // over the following pieces instead of all in one. It takes more when the units left would
    // otherwise not fit the rest of the stage's block with a third of its pieces given way: a job
    // still under way at the block's end runs all that is left at the boundary.
    const double left = std::max (stage.blockSize - stage.filled, count);
    const double catchUp = 1.5 * (lastWeight - stage.weightDone) * count / left;
    const int pieceLimit = std::max ({ transformStepWeight, static_cast<int> (std::ceil (1.4 * share)),
                                       static_cast<int> (std::ceil (catchUp)) });

    int load = 0;
    while (stage.busy && stage.unitsDone < lastUnit && stage.weightDone < dueWeight)
    {
        const int weight = unitWeight (stage, stage.unitsDone);
        if (load > 0 && loadBefore + load + weight > pieceLimit)
            break;
        runUnit (stage, stage.unitsDone);
        ++stage.unitsDone;
        stage.weightDone += weight;
        load += weight;
    }
    if (stage.unitsDone >= stage.unitsTotal)
        finishJob (stage);
    return load;
}

void Convolver::completeJob (Stage& stage)
{
    if (!stage.busy)
        return;
    for (; stage.unitsDone < stage.unitsTotal; ++stage.unitsDone)
        runUnit (stage, stage.unitsDone);
    finishJob (stage);
}

void Convolver::runUnit (Stage& stage, int unit)
{
    if (unit < stage.tailUnits)
    {
        // While two sets crossfade, a run of bins of a partition is taken for the old set and then
        // at once for the new, so that the second finds the input's spectrum in the cache. Each
        // set still meets its partitions in order.
        const int pieces = stage.partitionPieces;
        const int shared =
            stage.dual ? std::max (std::min (stage.oldPartitions, stage.newPartitions) - 1, 0) * pieces : 0;
        if (unit < 2 * shared)
        {
            const int pair = unit / 2;
            accumulatePartition (stage, unit % 2 == 0, pair / pieces + 1, pair % pieces);
            return;
        }
        unit -= 2 * shared;
        const int oldRest = std::max (stage.oldPartitions - 1, 0) * pieces - shared;
        const int index = shared + (unit < oldRest ? unit : unit - oldRest);
        accumulatePartition (stage, unit < oldRest, index / pieces + 1, index % pieces);
        return;
    }
    unit -= stage.tailUnits;

    if (unit < stage.forwardUnits + stage.differenceUnits)
    {
        // The input's transform, then the second input's, each in its own steps.
        const bool second = unit >= stage.forwardUnits;
        if (second && stage.jobDifference == nullptr)
            return;
        const int size = stage.blockSize;
        const float* blocks = second
                                  ? stage.jobDifference->inputBlocks[static_cast<size_t> (stage.index)].data()
                                  : stage.inputBlocks.data();
        float* spectrum = second
                              ? stage.jobDifference->spectra[static_cast<size_t> (stage.index)].newestSlot()
                              : stage.history.newestSlot();
        if (stage.wholeTransforms)
        {
            front.transformWindow (stage.windowEnd, second ? &stage.jobDifference->front : nullptr,
                                   *stage.wholeFft, spectrum, spectrum + stage.binCount);
            return;
        }
        stage.fft->forwardStep (second ? unit - stage.forwardUnits : unit, blocks + stage.windowFirst * size,
                                blocks + stage.windowSecond * size, spectrum, spectrum + stage.binCount);
        return;
    }
    unit -= stage.forwardUnits + stage.differenceUnits;

    if (unit < stage.firstPartitionUnits)
    {
        const int oldUnits = stage.oldPartitions > 0 ? stage.partitionPieces : 0;
        if (unit < oldUnits)
            accumulatePartition (stage, true, 0, unit);
        else
            accumulatePartition (stage, false, 0, unit - oldUnits);
        return;
    }
    unit -= stage.firstPartitionUnits;

    runOutputUnit (stage, unit);
}

void Convolver::accumulatePartition (Stage& stage, bool fromOldSet, int partition, int piece)
{
    const auto s = static_cast<size_t> (stage.index);
    const int bins = stage.binCount;
    const ImpulseSet& set = fromOldSet ? *stage.jobOld : *stage.jobNew;
    const auto job = static_cast<size_t> (fromOldSet ? 0 : 1);

    // A piece is a run of bins; the last takes the odd one at Nyquist. A set heard from both
    // inputs takes both inputs' products in each.
    const int pieces = stage.partitionPieces;
    const int pieceBins = (bins - 1) / pieces;
    const int begin = piece * pieceBins;
    const int count = piece == pieces - 1 ? bins - begin : pieceBins;

    // The first partition a set meets sets its accumulators (every piece of it), so they are
    // never cleared apart.
    if (!stage.accumulating[job])
    {
        stage.accumulating[job] = true;
        stage.firstPartition[job] = partition;
    }
    const bool first = stage.firstPartition[job] == partition;

    const auto at = [begin] (const std::vector<float>& values, int offset)
    { return values.data() + offset + begin; };
    const int offset = partition * bins;
    const vec::Accumulator left { stage.accRe[job][0].data() + begin, stage.accIm[job][0].data() + begin };
    const vec::Accumulator right { stage.accRe[job][1].data() + begin, stage.accIm[job][1].data() + begin };
    // The input spectrum of `partition` blocks before the job's own.
    const float* x = stage.history.slotBefore (partition);
    const vec::Spectrum input { x + begin, x + bins + begin };
    const vec::Spectrum hLeft { at (set.spectrumRe[s][0], offset), at (set.spectrumIm[s][0], offset) };
    const vec::Spectrum hRight { at (set.spectrumRe[s][1], offset), at (set.spectrumIm[s][1], offset) };

    // A true-stereo set's differences come from the second input's spectrum of the same block; a
    // history lent later than the set began has no spectrum that old, which is silence, and one
    // no longer lent adds nothing.
    const DifferenceHistory* lent = readsDifference (stage, fromOldSet) ? stage.jobDifference : nullptr;
    if (lent == nullptr || partition >= lent->spectra[s].getCapacity())
    {
        vec::multiplyIntoPair (left, right, input, hLeft, hRight, count, first);
        return;
    }
    const float* d = lent->spectra[s].slotBefore (partition);
    const vec::Spectrum second { d + begin, d + bins + begin };
    const vec::Spectrum gLeft { at (set.differenceRe[s][0], offset), at (set.differenceIm[s][0], offset) };
    const vec::Spectrum gRight { at (set.differenceRe[s][1], offset), at (set.differenceIm[s][1], offset) };
    vec::multiplyIntoPair (left, right, input, hLeft, hRight, second, gLeft, gRight, count, first);
}

void Convolver::runOutputUnit (Stage& stage, int unit)
{
    const auto channel = static_cast<size_t> (unit / stage.channelUnits);
    int inverseStep = unit % stage.channelUnits;

    // Back to the time domain, old set first; overlap-save keeps the second half.
    for (const size_t job : { size_t (0), size_t (1) })
    {
        const int partitions = job == 0 ? stage.oldPartitions : stage.newPartitions;
        if (partitions == 0)
            continue;
        if (inverseStep < stage.inverseUnits)
        {
            auto& transform = stage.wholeTransforms ? *stage.wholeFft : *stage.fft;
            transform.inverseStep (inverseStep, stage.accRe[job][channel].data(),
                                   stage.accIm[job][channel].data(), stage.results[job].data());
            return;
        }
        inverseStep -= stage.inverseUnits;
    }

    const bool hasOld = stage.oldPartitions > 0;
    const bool hasNew = stage.newPartitions > 0;
    if (!hasOld && !hasNew)
        return;

    // One piece of the block, in place of the whole: a crossfade's passes over a large block
    // would weigh several times any other unit.
    const int size = stage.blockSize;
    const int pieceLength = size / stage.outputPieces;
    const int begin = inverseStep * pieceLength;
    float* output = stage.results[hasOld ? 0 : 1].data() + begin;
    if (stage.dual)
    {
        // Fade the old set out and the new one in across the block, reaching zero and full at its
        // last sample.
        const float step = 1.0f / static_cast<float> (size);
        const float* fadingIn = stage.results[1].data() + begin;
        const auto gain = [begin, step] (int i) { return static_cast<float> (begin + i + 1) * step; };
        if (hasOld && hasNew)
            for (int i = 0; i < pieceLength; ++i)
                output[i] = (1.0f - gain (i)) * output[i] + gain (i) * fadingIn[i];
        else if (hasOld)
            for (int i = 0; i < pieceLength; ++i)
                output[i] = (1.0f - gain (i)) * output[i];
        else
            for (int i = 0; i < pieceLength; ++i)
                output[i] = gain (i) * fadingIn[i];
    }

    addToRing (channel == 0 ? ringLeft : ringRight, stage.outputPosition + begin, output, pieceLength);
}

void Convolver::finishJob (Stage& stage)
{
    if (stage.dual)
    {
        retain (stage.jobNew);
        release (stage.set);
        stage.set = stage.jobNew;
        release (stage.jobNew);
        stage.jobNew = nullptr;
    }
    stage.busy = false;
}
} // namespace corvane
