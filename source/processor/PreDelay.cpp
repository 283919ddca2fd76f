#include "processor/PreDelay.h"

#include "engine/VectorOps.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
void PreDelay::prepare (double sampleRate)
{
    const int minimum = static_cast<int> (270.0 * sampleRate * 0.001) + 3;
    int size = 1;
    while (size <= minimum)
        size <<= 1;
    line.assign (static_cast<size_t> (size), 0.0f);
    mask = size - 1;
}

void PreDelay::reset()
{
    std::fill (line.begin(), line.end(), 0.0f);
    write = 0;
}

void PreDelay::process (float* mono, int count, float targetSamples, float glideCoefficient)
{
    // A glide poisoned from outside starts again at its target.
    if (!std::isfinite (samples))
        samples = targetSamples;
    if (samples == targetSamples)
    {
        processSettled (mono, count);
        return;
    }

    for (int i = 0; i < count; ++i)
    {
        line[static_cast<size_t> (write)] = mono[i];

        // In single precision, near a large target the glide's last steps round away to nothing
        // (at 1440 samples, anything closer than about a sixth of a sample): once a step no
        // longer moves the delay, it snaps to the target rather than resting short of it, where
        // the interpolation would dull the highs for good.
        float delay = samples + (targetSamples - samples) * glideCoefficient;
        if (delay == samples || std::abs (targetSamples - delay) < 0.001f)
            delay = targetSamples;
        samples = delay;

        if (delay > 0.0f)
        {
            const float position = static_cast<float> (write) - delay;
            const auto whole = static_cast<int> (std::floor (position));
            const float fraction = position - static_cast<float> (whole);
            // A negative index wraps into the ring through the mask (two's complement).
            const float a = line[static_cast<size_t> (whole & mask)];
            const float b = line[static_cast<size_t> ((whole + 1) & mask)];
            mono[i] = a + (b - a) * fraction;
        }

        write = (write + 1) & mask;
    }
}

void PreDelay::processSettled (float* mono, int count)
{
    // The glide has arrived, so every sample reads the same distance back: the glide step would
    // give `samples` again each time.
    const float delay = samples;

    // No delay: the input passes untouched, and only the ring is written, for a later glide to
    // read what it would have read.
    if (delay <= 0.0f)
    {
        write = vec::copyIntoRing (line.data(), mask, write, mono, count);
        return;
    }

    const auto offset = static_cast<int> (std::floor (-delay));
    const float fraction = -delay - static_cast<float> (offset);

    // In pieces, each written into the ring first and then read in runs that stay clear of the
    // ring's end, plain loops over arrays. Every read reaches a sample at or before the one just
    // taken in, and the ring (270 ms and more) outlasts the longest delay (250 ms) by more than a
    // piece, so no write of the piece lands where a read of it still looks: the reads find what
    // writing and reading sample by sample would have found.
    constexpr int piece = 64;
    const float* ring = line.data();
    for (int start = 0; start < count; start += piece)
    {
        const int n = std::min (piece, count - start);
        float* pieceSamples = mono + start;
        int read = (write + offset) & mask;
        write = vec::copyIntoRing (line.data(), mask, write, pieceSamples, n);
        for (int done = 0; done < n;)
        {
            // A read and its neighbour both before the ring's end; the read at its end takes its
            // neighbour from the start.
            const int run = std::min (n - done, mask - read);
            for (int i = 0; i < run; ++i)
            {
                const float a = ring[read + i], b = ring[read + i + 1];
                pieceSamples[done + i] = a + (b - a) * fraction;
            }
            done += run;
            read += run;
            if (done < n)
            {
                const float a = ring[mask], b = ring[0];
                pieceSamples[done++] = a + (b - a) * fraction;
                read = 0;
            }
        }
    }
}
} // namespace corvane
