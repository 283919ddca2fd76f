#include "processor/DifferencePath.h"

#include <algorithm>

namespace corvane
{
DifferencePath::DifferencePath (const Layout& layout, double sampleRate, int chunkCapacity)
    : history (layout)
    , openingLength (std::max (1, static_cast<int> (sampleRate * 0.02)))
{
    predelay.prepare (sampleRate);
    for (auto* buffer : { &input, &sideLeft, &sideRight })
        buffer->assign (static_cast<size_t> (chunkCapacity), 0.0f);
}

void DifferencePath::takeInputs (const float* left, const float* right, float inputGain, float* mean,
                                 Grit& gritLeft, Grit& gritRight, float gritAmount, float sampleRate,
                                 int count)
{
    if (gritAmount <= Grit::engagedAbove)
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

void DifferencePath::delayInput (float predelaySamples, float glideCoefficient, int count)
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
}

void DifferencePath::reset()
{
    history.clear();
    predelay.reset();
}

DifferencePaths::~DifferencePaths()
{
    releaseAll();
}

void DifferencePaths::prepareFor (const ImpulseSet& set, const Layout& layout, double sampleRate,
                                  int chunkCapacity)
{
    if (offered != nullptr)
    {
        // Called back while the audio thread still holds it: its history carries on unbroken.
        int expected = DifferencePath::leaving;
        offered->state.compare_exchange_strong (expected, DifferencePath::playing, std::memory_order_acq_rel);
        if (offered->state.load (std::memory_order_acquire) == DifferencePath::playing)
        {
            // The blocks are made before the set that needs them is offered, which publishes them.
            offered->history.reserve (set);
            return;
        }
        offered = nullptr; // given back: collect deletes it
    }

    // A new path starts silent, as the convolver's own history would after a reset, so the
    // differences are heard from here on. Nothing waits here: a path never taken was taken back by
    // leave, and one given back is no longer offered.
    auto path = std::make_unique<DifferencePath> (layout, sampleRate, chunkCapacity);
    path->history.reserve (set);
    offered = path.get();
    delete pending.exchange (path.release(), std::memory_order_acq_rel);
}

void DifferencePaths::leave()
{
    if (offered == nullptr)
        return;
    if (auto* untaken = pending.exchange (nullptr, std::memory_order_acq_rel))
    {
        delete untaken; // never heard
        offered = nullptr;
        return;
    }
    int expected = DifferencePath::playing;
    offered->state.compare_exchange_strong (expected, DifferencePath::leaving, std::memory_order_acq_rel);
}

void DifferencePaths::collect()
{
    auto* path = retired.exchange (nullptr, std::memory_order_acq_rel);
    if (path == offered)
        offered = nullptr;
    delete path;
}

void DifferencePaths::install (const ImpulseSet& set, const Layout& layout, double sampleRate,
                               int chunkCapacity)
{
    releaseAll();
    if (!set.trueStereo)
        return;
    playing = new DifferencePath (layout, sampleRate, chunkCapacity);
    playing->history.reserve (set);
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

DifferencePath* DifferencePaths::forChunk (bool stillUsed)
{
    // The builder side deletes what it was given back before it makes a path again, so the slot is
    // empty but for a moment; until then a path that has left waits here, lent no more.
    if (playing != nullptr && !stillUsed && retired.load (std::memory_order_acquire) == nullptr)
    {
        int expected = DifferencePath::leaving;
        if (playing->state.compare_exchange_strong (expected, DifferencePath::givenBack,
                                                    std::memory_order_acq_rel))
        {
            retired.store (playing, std::memory_order_release);
            playing = nullptr;
        }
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
