#include "processor/DifferencePath.h"

#include "engine/VectorOps.h"

#include <algorithm>

namespace corvane
{
DifferencePath::DifferencePath (const Layout& layout, int generation, double sampleRate, int chunkCapacity)
    : stageZeroBlock (std::max (1, layout.partitionSize[0]))
    , stageOneBlock (std::max (1, layout.partitionSize[1]))
    , openingLength (std::max (1, static_cast<int> (sampleRate * 0.02)))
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

void DifferencePath::advance (int samples)
{
    std::fill (input.begin(), input.end(), 0.0f);
    for (int done = 0; done < samples;)
    {
        const int count = std::min (samples - done, static_cast<int> (input.size()));
        convolver.process (input.data(), wetLeft.data(), wetRight.data(), count);
        done += count;
    }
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
    // Both convolvers start from their resets together: this one goes half a stage-1 block and half
    // a stage-0 block ahead, so that their heaviest calls, at the boundaries of their stages'
    // blocks, never coincide.
    playing->advance ((playing->stageOneBlock + playing->stageZeroBlock) / 2);
    offered = playing;
}

void DifferencePaths::releaseAll()
{
    delete pending.exchange (nullptr);
    delete retired.exchange (nullptr);
    delete playing;
    playing = nullptr;
    delete waiting;
    waiting = nullptr;
    waited = 0;
    offered = nullptr;
}

bool DifferencePaths::giveBack (DifferencePath*& path)
{
    // The builder side deletes what it was given back before it makes a path again, so the slot is
    // empty but for a moment; until then the path waits here, silent and unrun.
    DifferencePath* none = nullptr;
    if (!retired.compare_exchange_strong (none, path, std::memory_order_acq_rel))
        return false;
    path = nullptr;
    return true;
}

DifferencePath* DifferencePaths::forChunk (int64_t mainPosition, int count)
{
    if (playing != nullptr && playing->hasLeft() && !giveBack (playing))
        return nullptr;

    if (waiting == nullptr)
        waiting = pending.exchange (nullptr, std::memory_order_acq_rel);
    // Told to leave before it was ever heard.
    if (waiting != nullptr && waiting->leaving.load (std::memory_order_acquire))
        giveBack (waiting);

    // A new path starts at the beginning of its blocks. It is taken where the main convolver stands
    // between a quarter and three quarters into its stage-1 block, and so too into its stage-0
    // block, so that their boundaries keep apart; chunks too long to land there (their boundaries'
    // work comes in the same call anyway), or a wait past two blocks, take it at once.
    if (playing == nullptr && waiting != nullptr && !waiting->leaving.load (std::memory_order_acquire))
    {
        const auto apart = [mainPosition, count] (int block)
        {
            const auto into = static_cast<int> (mainPosition % block);
            return (into >= block / 4 && into < 3 * block / 4) || count >= block / 2;
        };
        const int block = waiting->stageOneBlock;
        if ((apart (block) && apart (waiting->stageZeroBlock)) || count >= block / 2 || waited >= 2 * block)
        {
            playing = waiting;
            waiting = nullptr;
            waited = 0;
        }
        else
        {
            waited += count;
        }
    }
    return playing;
}

void DifferencePaths::reset()
{
    if (playing != nullptr)
        playing->reset();
}
} // namespace corvane
