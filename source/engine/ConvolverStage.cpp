// The partitioned stages of the convolver: uniformly partitioned overlap-save convolution with a
// frequency-domain delay line, in jobs of units that can run at once or spread over many calls,
// crossfading old and new set across one block. A unit is one step of the forward transform, one
// partition of one set (both channels), one step of an inverse transform, or one channel's output
// into the ring; each costs about as much as the others, so spreading units spreads the load.

#include "engine/Convolver.h"

#include "engine/VectorOps.h"

namespace corvane
{
void Convolver::prepareStage (Stage& stage, int index)
{
    const auto s = static_cast<size_t> (index);
    const int size = layout.partitionSize[s];
    stage.blockSize = size;
    stage.binCount = size + 1;
    stage.partitionLimit = layout.partitionLimit[s];
    stage.index = index;

    // Only the spread stage splits its transforms; the others run whole at their boundaries.
    const int transformSize = 2 * size;
    const int split = index == 2 ? std::max (1, transformSize / largestStepTransform) : 1;
    stage.fft = std::make_unique<SteppedRealFft> (transformSize, split);

    stage.inputBlocks.assign (static_cast<size_t> (3 * size), 0.0f);
    stage.fillingBlock = 0;
    stage.historyRe.assign (static_cast<size_t> (stage.partitionLimit * stage.binCount), 0.0f);
    stage.historyIm.assign (static_cast<size_t> (stage.partitionLimit * stage.binCount), 0.0f);
    for (auto& result : stage.results)
        result.assign (static_cast<size_t> (size), 0.0f);
    for (auto& job : stage.accRe)
        for (auto& channel : job)
            channel.assign (static_cast<size_t> (stage.binCount), 0.0f);
    for (auto& job : stage.accIm)
        for (auto& channel : job)
            channel.assign (static_cast<size_t> (stage.binCount), 0.0f);
    stage.extraDelay = layout.stageOffset[s] - size;
}

void Convolver::startBlock (Stage& stage, int index)
{
    const int bins = stage.binCount;

    // The window is the previous block and the one just gathered; the next block fills the
    // third, so the window stays as it is until the job has transformed it.
    stage.windowSecond = stage.fillingBlock;
    stage.windowFirst = (stage.fillingBlock + 2) % 3;
    stage.fillingBlock = (stage.fillingBlock + 1) % 3;
    stage.slot = (stage.slot + 1) % stage.partitionLimit;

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

    const auto s = static_cast<size_t> (index);
    stage.forwardUnits = stage.fft->getForwardSteps();
    stage.oldPartitions = stage.jobOld != nullptr ? stage.jobOld->partitionCount[s] : 0;
    stage.newPartitions = stage.dual ? stage.jobNew->partitionCount[s] : 0;
    stage.inverseUnits = stage.fft->getInverseSteps();
    stage.channelUnits = (stage.oldPartitions > 0 ? stage.inverseUnits : 0) +
                         (stage.newPartitions > 0 ? stage.inverseUnits : 0) + 1;
    stage.unitsTotal =
        stage.forwardUnits + stage.oldPartitions + stage.newPartitions + 2 * stage.channelUnits;
    stage.unitsDone = 0;
    stage.outputPosition = writePosition + stage.extraDelay;
    stage.budget = std::max (1, stage.blockSize / 2);
    stage.busy = true;
    stage.index = index;

    for (auto* accumulators : { &stage.accRe, &stage.accIm })
        for (auto& job : *accumulators)
            for (auto& channel : job)
                vec::clear (channel.data(), bins);
}

void Convolver::runJob (Stage& stage, int units)
{
    if (!stage.busy)
        return;

    const int target = stage.unitsDone + std::max (units, 0);
    const int stop = std::min (target, stage.unitsTotal);
    for (int unit = stage.unitsDone; unit < stop; ++unit)
        runUnit (stage, unit);

    stage.unitsDone = stop;
    if (target >= stage.unitsTotal)
        finishJob (stage);
}

void Convolver::runUnit (Stage& stage, int unit)
{
    const auto s = static_cast<size_t> (stage.index);
    const int size = stage.blockSize;
    const int bins = stage.binCount;
    float* newestRe = stage.historyRe.data() + stage.slot * bins;
    float* newestIm = stage.historyIm.data() + stage.slot * bins;

    if (unit < stage.forwardUnits)
    {
        const float* blocks = stage.inputBlocks.data();
        stage.fft->forwardStep (unit, blocks + stage.windowFirst * size, blocks + stage.windowSecond * size,
                                newestRe, newestIm);
        return;
    }
    unit -= stage.forwardUnits;

    if (unit < stage.oldPartitions + stage.newPartitions)
    {
        const bool isOld = unit < stage.oldPartitions;
        const ImpulseSet& set = isOld ? *stage.jobOld : *stage.jobNew;
        const int partition = isOld ? unit : unit - stage.oldPartitions;
        const auto job = static_cast<size_t> (isOld ? 0 : 1);

        // The input spectrum of `partition` blocks ago.
        int history = stage.slot - partition;
        if (history < 0)
            history += stage.partitionLimit;
        const float* xRe = stage.historyRe.data() + history * bins;
        const float* xIm = stage.historyIm.data() + history * bins;

        for (size_t channel = 0; channel < 2; ++channel)
        {
            const float* hRe = set.spectrumRe[s][channel].data() + partition * bins;
            const float* hIm = set.spectrumIm[s][channel].data() + partition * bins;
            vec::complexMultiplyAccumulate (stage.accRe[job][channel].data(),
                                            stage.accIm[job][channel].data(), xRe, xIm, hRe, hIm, bins);
        }
        return;
    }
    unit -= stage.oldPartitions + stage.newPartitions;

    runOutputUnit (stage, unit);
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
            stage.fft->inverseStep (inverseStep, stage.accRe[job][channel].data(),
                                    stage.accIm[job][channel].data(), stage.results[job].data());
            return;
        }
        inverseStep -= stage.inverseUnits;
    }

    const bool hasOld = stage.oldPartitions > 0;
    const bool hasNew = stage.newPartitions > 0;
    if (!hasOld && !hasNew)
        return;

    const int size = stage.blockSize;
    float* output = stage.results[hasOld ? 0 : 1].data();
    if (stage.dual)
    {
        // Fade the old set out and the new one in across the block, reaching zero and full at its
        // last sample.
        const float step = 1.0f / static_cast<float> (size);
        const float* fadingIn = stage.results[1].data();
        if (hasOld)
            for (int i = 0; i < size; ++i)
                output[i] = (1.0f - static_cast<float> (i + 1) * step) * output[i];
        if (hasOld && hasNew)
            for (int i = 0; i < size; ++i)
                output[i] += (static_cast<float> (i + 1) * step) * fadingIn[i];
        else if (hasNew)
            for (int i = 0; i < size; ++i)
                output[i] = (static_cast<float> (i + 1) * step) * fadingIn[i];
    }

    addToRing (channel == 0 ? ringLeft : ringRight, stage.outputPosition, output, size);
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
