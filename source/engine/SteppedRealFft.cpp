#include "engine/SteppedRealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>

namespace corvane
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

constexpr size_t alignedFloats = 64 / sizeof (float);

// Rounds up to whole 64-byte blocks of 16 floats: 17 becomes 32, 16 stays 16 and 0 stays 0.
size_t roundUpToAlignment (size_t count)
{
    return (count + alignedFloats - 1) / alignedFloats * alignedFloats;
}

/** One radix-2 step on whole rows: a, b ← a + w·b, a − w·b. */
void butterfly (float* __restrict aRe, float* __restrict aIm, float* __restrict bRe, float* __restrict bIm,
                float wRe, float wIm, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const float tRe = bRe[i] * wRe - bIm[i] * wIm;
        const float tIm = bRe[i] * wIm + bIm[i] * wRe;
        bRe[i] = aRe[i] - tRe;
        bIm[i] = aIm[i] - tIm;
        aRe[i] += tRe;
        aIm[i] += tIm;
    }
}

int reverseBits (int value, int bits)
{
    int reversed = 0;
    for (int b = 0; b < bits; ++b)
        reversed |= ((value >> b) & 1) << (bits - 1 - b);
    return reversed;
}
} // namespace

struct SteppedRealFft::Twiddles
{
    // N entries each, in R rows of L: the factor for phase r and row j is at r·L + j.
    std::vector<float> re, im;
};

std::shared_ptr<const SteppedRealFft::Twiddles> SteppedRealFft::sharedTwiddles (int size, int split)
{
    // One table per size and split for the whole process, while any transform uses it: every
    // instance in a session needs the same few, and each costs tens of thousands of sines.
    static std::mutex mutex;
    static std::map<std::pair<int, int>, std::weak_ptr<const Twiddles>> made;
    const std::lock_guard<std::mutex> lock (mutex);
    auto& entry = made[{ size, split }];
    if (auto existing = entry.lock())
        return existing;

    // W_N^(r·j) for every phase r and row j ≤ L/2 (both directions derive the rows above from
    // these), in double precision before rounding to float.
    const int rows = twiddleRows (size / split);
    auto table = std::make_shared<Twiddles>();
    table->re.resize (static_cast<size_t> (split * rows));
    table->im.resize (static_cast<size_t> (split * rows));
    for (int r = 0; r < split; ++r)
        for (int j = 0; j < rows; ++j)
        {
            const double angle = -twoPi * static_cast<double> ((r * j) % size) / static_cast<double> (size);
            const auto at = static_cast<size_t> (r * rows + j);
            table->re[at] = static_cast<float> (std::cos (angle));
            table->im[at] = static_cast<float> (std::sin (angle));
        }
    entry = table;
    return table;
}

SteppedRealFft::SteppedRealFft (int transformSize, int transformSplit)
    : size (transformSize)
    , split (transformSplit)
    , subSize (transformSize / transformSplit)
    // The combining pass and the inverse's gathering each come in R/2 steps, each a little less
    // than a sub-transform (a row's R-point transform takes (R/2)·log2 R butterflies, and the
    // gathering reads the bins apart): no step weighs more than a sub-transform.
    , splitBits (static_cast<int> (std::lround (std::log2 (transformSplit))))
    , combineSteps (std::clamp (transformSplit / 2, 1, transformSize / transformSplit))
    , gatherSteps (std::max (1, transformSplit / 2))
    // A line of cache beyond the rows: slots a power of two apart would meet in the same sets of
    // the cache while the passes run across them.
    , slotStride (subSize + static_cast<int> (alignedFloats))
{
    if (size < 4 || (size & (size - 1)) != 0 || split < 1 || (split & (split - 1)) != 0 || split > size / 4)
        throw std::invalid_argument (
            "SteppedRealFft: size and split must be powers of two, split ≤ size / 4");

    const auto sub = static_cast<size_t> (subSize);
    const bool splitting = split > 1;
    const size_t slots = splitting ? static_cast<size_t> (split) * static_cast<size_t> (slotStride) : 0;
    const size_t lengths[] = { sub, sub + 2, slots, slots };
    size_t total = alignedFloats;
    for (const auto length : lengths)
        total += roundUpToAlignment (length);
    storage.assign (total, 0.0f);

    const auto address = reinterpret_cast<uintptr_t> (storage.data());
    float* next = storage.data() + (((address + 63) & ~uintptr_t (63)) - address) / sizeof (float);
    float** buffers[] = { &subSignal, &subSpectrum, &phasedRe, &phasedIm };
    for (size_t i = 0; i < std::size (buffers); ++i)
    {
        *buffers[i] = lengths[i] > 0 ? next : nullptr;
        next += roundUpToAlignment (lengths[i]);
    }

    if (splitting)
    {
        twiddles = sharedTwiddles (size, split);
        twiddleRe = twiddles->re.data();
        twiddleIm = twiddles->im.data();

        for (int r = 0; r < split; ++r)
        {
            slotOfPhase.push_back (reverseBits (r, splitBits));
            phaseOfSlot.push_back (reverseBits (r, splitBits));
        }
        for (int r = 0; r < split; ++r)
        {
            const double angle = -twoPi * static_cast<double> (r) / static_cast<double> (split);
            phaseRootRe.push_back (static_cast<float> (std::cos (angle)));
            phaseRootIm.push_back (static_cast<float> (std::sin (angle)));
        }
        for (int k = 0; k < split / 2; ++k)
        {
            const double angle = -twoPi * static_cast<double> (k) / static_cast<double> (split);
            rootRe.push_back (static_cast<float> (std::cos (angle)));
            rootIm.push_back (static_cast<float> (std::sin (angle)));
        }
    }

    plans = sharedRealPlans (subSize);
}

void SteppedRealFft::placeSamples (float* half, int offset, const float* samples, int count) const
{
    if (split == 1)
    {
        std::copy (samples, samples + count, half + offset);
        return;
    }
    const int mask = split - 1;
    const int phaseLength = subSize / 2;
    for (int i = 0; i < count; ++i)
    {
        const int at = offset + i;
        half[(at & mask) * phaseLength + (at >> splitBits)] = samples[i];
    }
}

void SteppedRealFft::forwardStep (int step, const float* firstHalf, const float* secondHalf, float* re,
                                  float* im)
{
    if (split == 1)
    {
        const int half = size / 2;
        std::copy (firstHalf, firstHalf + half, subSignal);
        std::copy (secondHalf, secondHalf + half, subSignal + half);
        fftwf_execute_dft_r2c (static_cast<fftwf_plan> (plans.forward), subSignal,
                               reinterpret_cast<fftwf_complex*> (subSpectrum));
        for (int k = 0; k <= half; ++k)
        {
            re[k] = subSpectrum[2 * k];
            im[k] = subSpectrum[2 * k + 1];
        }
        return;
    }

    // Every sub-transform must have run before the first combine. With R = 4, steps 0 to 3
    // transform, and 4 and 5 combine.
    if (step < split)
        forwardSubTransform (step, firstHalf, secondHalf);
    else
        forwardCombine (step - split, re, im);
}

void SteppedRealFft::forwardSubTransform (int phase, const float* firstHalf, const float* secondHalf)
{
    // Samples R·m + r: rows m < L/2 lie in the first half, the rest in the second, each half's in
    // one run.
    const int halfRows = subSize / 2;
    std::copy (firstHalf + phase * halfRows, firstHalf + (phase + 1) * halfRows, subSignal);
    std::copy (secondHalf + phase * halfRows, secondHalf + (phase + 1) * halfRows, subSignal + halfRows);
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (plans.forward), subSignal,
                           reinterpret_cast<fftwf_complex*> (subSpectrum));

    // Z_r[j] = W_N^(r·j) · X_r[j] for the rows j ≤ L/2. As the sub-signal is real, the rows above
    // follow from those below without a twiddle of their own: Z_r[L − j] = W_R^r · conj (Z_r[j]).
    // Phase r goes to slot bitrev (r), the order the combining pass takes.
    float* zRe = phasedRe + slotOfPhase[static_cast<size_t> (phase)] * slotStride;
    float* zIm = phasedIm + slotOfPhase[static_cast<size_t> (phase)] * slotStride;
    const float* tRe = twiddleRe + phase * twiddleRows (subSize);
    const float* tIm = twiddleIm + phase * twiddleRows (subSize);
    for (int j = 0; j <= halfRows; ++j)
    {
        const float a = subSpectrum[2 * j], b = subSpectrum[2 * j + 1];
        zRe[j] = a * tRe[j] - b * tIm[j];
        zIm[j] = a * tIm[j] + b * tRe[j];
    }
    const float wRe = phaseRootRe[static_cast<size_t> (phase)];
    const float wIm = phaseRootIm[static_cast<size_t> (phase)];
    for (int j = halfRows + 1; j < subSize; ++j)
    {
        const float a = zRe[subSize - j], b = -zIm[subSize - j];
        zRe[j] = a * wRe - b * wIm;
        zIm[j] = a * wIm + b * wRe;
    }
}

void SteppedRealFft::passesOverRun (int runStart, int count, int spanLimit, bool inverse)
{
    // Radix-2 passes of the R-point transform across the slots, in place, for rows runStart … +count:
    // slot i holds the input of index bitrev (i) and, after every pass up to span R/2, output i.
    // Each butterfly runs along the rows so that the loops vectorise.
    const float conjugate = inverse ? -1.0f : 1.0f;
    for (int span = 1; span < spanLimit; span *= 2)
    {
        const int rootStep = split / (2 * span);
        for (int group = 0; group < split; group += 2 * span)
            for (int k = 0; k < span; ++k)
            {
                float* aRe = phasedRe + (group + k) * slotStride + runStart;
                float* aIm = phasedIm + (group + k) * slotStride + runStart;
                float* bRe = phasedRe + (group + k + span) * slotStride + runStart;
                float* bIm = phasedIm + (group + k + span) * slotStride + runStart;
                const float wRe = rootRe[static_cast<size_t> (k * rootStep)];
                const float wIm = conjugate * rootIm[static_cast<size_t> (k * rootStep)];
                butterfly (aRe, aIm, bRe, bIm, wRe, wIm, count);
            }
    }
}

void SteppedRealFft::forwardCombine (int part, float* re, float* im)
{
    // X[j + L·q] = Σ_r W_R^(r·q) · Z_r[j]; bins up to N/2 need q < R/2, and bin N/2 itself. The
    // rows go in runs small enough for all R slots of a run to stay in the first-level cache
    // through the passes; the last pass writes the bins it makes, and only those.
    const int rowsPerPart = subSize / combineSteps;
    const int firstRow = part * rowsPerPart;
    const int halfSplit = split / 2;
    if (firstRow == 0)
    {
        passesOverRun (0, 1, halfSplit, false);
        re[size / 2] = phasedRe[0] - phasedRe[halfSplit * slotStride];
        im[size / 2] = phasedIm[0] - phasedIm[halfSplit * slotStride];
    }
    for (int runStart = firstRow; runStart < firstRow + rowsPerPart; runStart += rowsPerRun)
    {
        // Row 0 has been through its passes already, for the bin at N/2.
        const int begin = runStart == 0 ? 1 : runStart;
        const int count = std::min (rowsPerRun, firstRow + rowsPerPart - runStart) - (begin - runStart);
        passesOverRun (begin, count, halfSplit, false);
        for (int k = 0; k < halfSplit; ++k)
        {
            const float* aRe = phasedRe + k * slotStride + runStart;
            const float* aIm = phasedIm + k * slotStride + runStart;
            const float* bRe = phasedRe + (k + halfSplit) * slotStride + runStart;
            const float* bIm = phasedIm + (k + halfSplit) * slotStride + runStart;
            float* __restrict outRe = re + k * subSize + runStart;
            float* __restrict outIm = im + k * subSize + runStart;
            const float wRe = rootRe[static_cast<size_t> (k)];
            const float wIm = rootIm[static_cast<size_t> (k)];
            const int runRows = std::min (rowsPerRun, firstRow + rowsPerPart - runStart);
            for (int i = 0; i < runRows; ++i)
            {
                outRe[i] = aRe[i] + bRe[i] * wRe - bIm[i] * wIm;
                outIm[i] = aIm[i] + bRe[i] * wIm + bIm[i] * wRe;
            }
        }
    }
}

void SteppedRealFft::inverseStep (int step, const float* re, const float* im, float* secondHalf)
{
    const int half = size / 2;
    if (split == 1)
    {
        for (int k = 0; k <= half; ++k)
        {
            subSpectrum[2 * k] = re[k];
            subSpectrum[2 * k + 1] = im[k];
        }
        fftwf_execute_dft_c2r (static_cast<fftwf_plan> (plans.inverse),
                               reinterpret_cast<fftwf_complex*> (subSpectrum), subSignal);
        const float scale = 1.0f / static_cast<float> (size);
        for (int i = 0; i < half; ++i)
            secondHalf[i] = subSignal[half + i] * scale;
        return;
    }

    if (step < gatherSteps)
        inverseGather (step, re, im);
    else
        inversePhase (step - gatherSteps, secondHalf);
}

void SteppedRealFft::inverseGather (int part, const float* re, const float* im)
{
    // Y_r[j] = Σ_q conj (W_R^(r·q)) · X[j + L·q] for rows j ≤ L/2 (the spectra of the phases are
    // Hermitian): bins above N/2 are the conjugates of those below.
    const int rows = subSize / 2 + 1;
    const int rowsPerPart = (rows + gatherSteps - 1) / gatherSteps;
    const int firstRow = part * rowsPerPart;
    const int endRow = std::min (rows, firstRow + rowsPerPart);
    if (firstRow >= endRow)
        return;
    const int half = size / 2;
    for (int runStart = firstRow; runStart < endRow; runStart += rowsPerRun)
    {
        const int runEnd = std::min (endRow, runStart + rowsPerRun);
        for (int slot = 0; slot < split; ++slot)
        {
            const int q = phaseOfSlot[static_cast<size_t> (slot)];
            float* yRe = phasedRe + slot * slotStride;
            float* yIm = phasedIm + slot * slotStride;
            int j = runStart;
            for (; j < runEnd && j + subSize * q <= half; ++j)
            {
                yRe[j] = re[j + subSize * q];
                yIm[j] = im[j + subSize * q];
            }
            const int mirror = size - subSize * q;
            for (; j < runEnd; ++j)
            {
                yRe[j] = re[mirror - j];
                yIm[j] = -im[mirror - j];
            }
        }
        passesOverRun (runStart, runEnd - runStart, split, true);
    }
}

void SteppedRealFft::inversePhase (int phase, float* secondHalf)
{
    // The spectrum of samples R·m + r is conj (W_N^(r·j)) · Y_r[j].
    const int rows = subSize / 2 + 1;
    const float* yRe = phasedRe + phase * slotStride;
    const float* yIm = phasedIm + phase * slotStride;
    const float* tRe = twiddleRe + phase * twiddleRows (subSize);
    const float* tIm = twiddleIm + phase * twiddleRows (subSize);
    for (int j = 0; j < rows; ++j)
    {
        const float a = yRe[j], b = yIm[j];
        subSpectrum[2 * j] = a * tRe[j] + b * tIm[j];
        subSpectrum[2 * j + 1] = b * tRe[j] - a * tIm[j];
    }
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (plans.inverse),
                           reinterpret_cast<fftwf_complex*> (subSpectrum), subSignal);

    const float scale = 1.0f / static_cast<float> (size);
    const int halfRows = subSize / 2;
    for (int m = 0; m < halfRows; ++m)
        secondHalf[split * m + phase] = subSignal[halfRows + m] * scale;
}
} // namespace corvane
