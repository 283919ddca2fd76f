#include "processor/DifferencePath.h"

#include "engine/VectorOps.h"

#include <algorithm>

namespace corvane
{
DifferencePath::DifferencePath (const Layout& layout, int generation, double sampleRate, int chunkCapacity)
    : openingLength (std::max (1, static_cast<int> (sampleRate * 0.02)))
    // As long as the convolver's own crossfade of its head, a few milliseconds.
    , fadeLength (std::max (1, layout.partitionSize[0]))
{
    convolver.prepare (layout, generation);
    convolver.reset();
    predelay.prepare (sampleRate);
    for (auto* buffer : { &input, &sideLeft, &sideRight, &wetLeft, &wetRight })
        buffer->assign (static_cast<size_t> (chunkCapacity), 0.0f);
}

void DifferencePath::takeInputs (const float* left, const float* right, float inputGain, float* mean,
                                 Grit& gritLeft, Grit& gritRight, float gritAmount, float sampleRate,
                                 int count)
{
    if (gritAmount <= 0.0005f)
    {
        // Grit passes everything untouched: the mean is the one the ducking already heard.
        for (int i = 0; i < count; ++i)
            input[static_cast<size_t> (i)] = (left[i] - right[i]) * inputGain;
        return;
    }

    // Each side through converters of its own, as the mean goes through one when the inputs are
    // summed: the same level into the saturation as a centred source gives it there.
    const float sideGain = 2.0f * inputGain;
    for (int i = 0; i < count; ++i)
    {
        sideLeft[static_cast<size_t> (i)] = left[i] * sideGain;
        sideRight[static_cast<size_t> (i)] = right[i] * sideGain;
    }
    gritLeft.process (sideLeft.data(), count, gritAmount, sampleRate);
    gritRight.process (sideRight.data(), count, gritAmount, sampleRate);
    for (int i = 0; i < count; ++i)
    {
        const auto at = static_cast<size_t> (i);
        mean[i] = (sideLeft[at] + sideRight[at]) * 0.5f;
        input[at] = (sideLeft[at] - sideRight[at]) * 0.5f;
    }
}

void DifferencePath::addWet (float* wetL, float* wetR, float predelaySamples, float glideCoefficient,
                             int count)
{
    // The path's memory starts empty. Were the input let in at once, the reverb would hear a step
    // from silence to the signal and ring with it; let in over a few tens of milliseconds, the
    // difference grows into the wet pair as smoothly as the signal itself moves.
    for (int i = 0; i < count && opening < 1.0f; ++i)
    {
        opening = std::min (opening + 1.0f / static_cast<float> (openingLength), 1.0f);
        input[static_cast<size_t> (i)] *= opening;
    }

    predelay.process (input.data(), count, predelaySamples, glideCoefficient);
    convolver.process (input.data(), wetLeft.data(), wetRight.data(), count);

    const float target = leaving.load (std::memory_order_acquire) ? 0.0f : 1.0f;
    if (gain == target)
    {
        if (gain == 1.0f)
        {
            vec::add (wetL, wetLeft.data(), count);
            vec::add (wetR, wetRight.data(), count);
        }
        return;
    }

    // Leaving, the output fades while the main path crossfades to the response that follows.
    const float step = (target > gain ? 1.0f : -1.0f) / static_cast<float> (fadeLength);
    for (int i = 0; i < count; ++i)
    {
        gain = std::clamp (gain + step, 0.0f, 1.0f);
        wetL[i] += gain * wetLeft[static_cast<size_t> (i)];
        wetR[i] += gain * wetRight[static_cast<size_t> (i)];
    }
}

void DifferencePath::reset()
{
    convolver.reset();
    predelay.reset();
}

DifferencePaths::~DifferencePaths()
{
    releaseAll();
}

std::unique_ptr<ImpulseSet> DifferencePaths::offerSet (std::unique_ptr<ImpulseSet> set, const Layout& layout,
                                                       int generation, double sampleRate, int chunkCapacity)
{
    if (offered != nullptr)
        return offered->convolver.offer (std::move (set));

    // The new path holds the set from its first sample and fades in: its history starts empty, as
    // the main convolver's would after a reset, so the differences are heard from here on.
    auto path = std::make_unique<DifferencePath> (layout, generation, sampleRate, chunkCapacity);
    path->convolver.install (std::move (set));
    offered = path.get();
    // Nothing waits here: a path never taken was taken back by leave before another could come.
    delete pending.exchange (path.release(), std::memory_order_acq_rel);
    return nullptr;
}

void DifferencePaths::leave()
{
    if (offered == nullptr)
        return;
    if (auto* untaken = pending.exchange (nullptr, std::memory_order_acq_rel))
        delete untaken; // never heard
    else
        offered->leaving.store (true, std::memory_order_release);
    offered = nullptr;
}

void DifferencePaths::install (std::unique_ptr<ImpulseSet> set, const Layout& layout, int generation,
                               double sampleRate, int chunkCapacity)
{
    releaseAll();
    if (set == nullptr)
        return;
    playing = new DifferencePath (layout, generation, sampleRate, chunkCapacity);
    playing->convolver.install (std::move (set));
    playing->opening = 1.0f;
    offered = playing;
}

void DifferencePaths::releaseAll()
{
    delete pending.exchange (nullptr);
    delete retired.exchange (nullptr);
    delete playing;
    playing = nullptr;
    offered = nullptr;
}

DifferencePath* DifferencePaths::forChunk()
{
    if (playing != nullptr && playing->hasLeft())
    {
        // The builder side deletes what it was given back before it makes a path again, so the slot
        // is empty but for a moment; until then the path that left waits here, silent and unrun.
        DifferencePath* none = nullptr;
        if (!retired.compare_exchange_strong (none, playing, std::memory_order_acq_rel))
            return nullptr;
        playing = nullptr;
    }
    if (playing == nullptr)
        playing = pending.exchange (nullptr, std::memory_order_acq_rel);
    return playing;
}

void DifferencePaths::reset()
{
    if (playing != nullptr)
        playing->reset();
}
} // namespace corvane
