// The partitioned stages of the convolver: uniformly partitioned overlap-save convolution with a
// frequency-domain delay line, in jobs of units (one partition of one set, both channels) that
// can run at once or spread over many calls, crossfading old and new set across one block.

#include "engine/Convolver.h"

#include "engine/VectorOps.h"

#include <cmath>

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
    stage.fft = std::make_unique<RealFft> (static_cast<int> (std::lround (std::log2 (2.0 * size))));
    stage.inputWindow.assign (static_cast<size_t> (2 * size), 0.0f);
    stage.historyRe.assign (static_cast<size_t> (stage.partitionLimit * stage.binCount), 0.0f);
    stage.historyIm.assign (static_cast<size_t> (stage.partitionLimit * stage.binCount), 0.0f);
    stage.fftBuffer.assign (static_cast<size_t> (4 * size), 0.0f);
    stage.output.assign (static_cast<size_t> (size), 0.0f);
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
    const int size = stage.blockSize;
    const int bins = stage.binCount;

    // Transform the window of the previous and the current block.
    std::copy (stage.inputWindow.begin(), stage.inputWindow.end(), stage.fftBuffer.begin());
    vec::clear (stage.fftBuffer.data() + 2 * size, 2 * size);
    stage.fft->performRealOnlyForwardTransform (stage.fftBuffer.data());

    stage.slot = (stage.slot + 1) % stage.partitionLimit;
    float* re = stage.historyRe.data() + stage.slot * bins;
    float* im = stage.historyIm.data() + stage.slot * bins;
    for (int k = 0; k < bins; ++k)
    {
        re[k] = stage.fftBuffer[static_cast<size_t> (2 * k)];
        im[k] = stage.fftBuffer[static_cast<size_t> (2 * k + 1)];
    }

    // The current block moves into the first half; the second half fills anew.
    std::copy (stage.inputWindow.begin() + size, stage.inputWindow.end(), stage.inputWindow.begin());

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
    stage.unitsTotal = (stage.jobOld != nullptr ? stage.jobOld->partitionCount[s] : 0) +
                       (stage.dual ? stage.jobNew->partitionCount[s] : 0);
    stage.unitsDone = 0;
    stage.outputPosition = writePosition + stage.extraDelay;
    stage.budget = std::max (1, size / 2);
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

    const auto s = static_cast<size_t> (stage.index);
    const int bins = stage.binCount;
    const int oldUnits = stage.jobOld != nullptr ? stage.jobOld->partitionCount[s] : 0;
    const int target = stage.unitsDone + std::max (units, 0);
    const int stop = std::min (target, stage.unitsTotal);

    for (int unit = stage.unitsDone; unit < stop; ++unit)
    {
        const bool isOld = unit < oldUnits;
        const ImpulseSet& set = isOld ? *stage.jobOld : *stage.jobNew;
        const int partition = isOld ? unit : unit - oldUnits;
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
    }

    stage.unitsDone = stop;
    if (target < stage.unitsTotal)
        return;

    finishJob (stage);
}

void Convolver::finishJob (Stage& stage)
{
    const auto s = static_cast<size_t> (stage.index);
    const int size = stage.blockSize;
    const int bins = stage.binCount;
    const float step = 1.0f / static_cast<float> (size);
    float* buffer = stage.fftBuffer.data();
    float* output = stage.output.data();

    // Back to the time domain; overlap-save keeps the second half of the transform.
    const auto inverse = [&] (size_t job, size_t channel)
    {
        for (int k = 0; k < bins; ++k)
        {
            buffer[2 * k] = stage.accRe[job][channel][static_cast<size_t> (k)];
            buffer[2 * k + 1] = stage.accIm[job][channel][static_cast<size_t> (k)];
        }
        stage.fft->performRealOnlyInverseTransform (buffer);
        return buffer + size;
    };

    const bool oldHasPartitions = stage.jobOld != nullptr && stage.jobOld->partitionCount[s] > 0;
    const bool newHasPartitions = stage.jobNew != nullptr && stage.jobNew->partitionCount[s] > 0;

    for (size_t channel = 0; channel < 2; ++channel)
    {
        if (oldHasPartitions)
        {
            const float* result = inverse (0, channel);
            if (stage.dual)
            {
                // Fade out across the block, reaching zero at its last sample.
                for (int i = 0; i < size; ++i)
                    output[i] = (1.0f - static_cast<float> (i + 1) * step) * result[i];
            }
            else
            {
                std::copy (result, result + size, output);
            }
        }

        if (newHasPartitions)
        {
            const float* result = inverse (1, channel);
            if (stage.dual)
            {
                if (!oldHasPartitions)
                    vec::clear (output, size);
                for (int i = 0; i < size; ++i)
                    output[i] += (static_cast<float> (i + 1) * step) * result[i];
            }
            else
            {
                std::copy (result, result + size, output);
            }
        }

        if (oldHasPartitions || newHasPartitions)
            addToRing (channel == 0 ? ringLeft : ringRight, stage.outputPosition, output, size);
    }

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
