/*
 * Computes a real Fourier transform of size N in steps, so that a caller can spread its cost. With
 * R the split and L = N / R, the forward path transforms R interleaved sub-signals, one per step,
 * then combines slices of their results into bins 0 to N/2. The inverse path expands the half
 * spectrum, then recovers one interleaved phase of the second output half per step. Steps hand
 * results on through the object's buffers, so two transforms in the same direction must not
 * overlap; a forward and an inverse may, as each step refills the scratch they share.
 */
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

// Split-complex arithmetic on whole rows, written so that the loops vectorise.

/** out = w × z */
void multiplyByScalar (float* __restrict outRe, float* __restrict outIm, const float* __restrict zRe,
                       const float* __restrict zIm, float wRe, float wIm, int count)
{
    for (int i = 0; i < count; ++i)
    {
        outRe[i] = zRe[i] * wRe - zIm[i] * wIm;
        outIm[i] = zRe[i] * wIm + zIm[i] * wRe;
    }
}

/** out += w × z */
void multiplyAddScalar (float* __restrict outRe, float* __restrict outIm, const float* __restrict zRe,
                        const float* __restrict zIm, float wRe, float wIm, int count)
{
    for (int i = 0; i < count; ++i)
    {
        outRe[i] += zRe[i] * wRe - zIm[i] * wIm;
        outIm[i] += zRe[i] * wIm + zIm[i] * wRe;
    }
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
    // Weak pointers let a table go with its last user; the expired entry stays and is refilled
    // when that size and split are asked for again.
    static std::map<std::pair<int, int>, std::weak_ptr<const Twiddles>> made;
    // Held while the table is computed, so a second caller waits for it rather than making its
    // own.
    const std::lock_guard<std::mutex> lock (mutex);
    auto& entry = made[{ size, split }];
    if (auto existing = entry.lock())
        return existing;

    // W_N^(r·j) for every phase r and row j, in double precision before rounding to float.
    const int subSize = size / split;
    auto table = std::make_shared<Twiddles>();
    table->re.resize (static_cast<size_t> (size));
    table->im.resize (static_cast<size_t> (size));
    for (int r = 0; r < split; ++r)
        for (int j = 0; j < subSize; ++j)
        {
            const double angle = -twoPi * static_cast<double> ((r * j) % size) / static_cast<double> (size);
            const auto at = static_cast<size_t> (r * subSize + j);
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
    , combineSteps (std::max (1, transformSplit / 2))
{
    // A power of two has one bit set, so size & (size - 1) is zero. The limit on split leaves at
    // least four samples in each sub-signal.
    if (size < 4 || (size & (size - 1)) != 0 || split < 1 || (split & (split - 1)) != 0 || split > size / 4)
        throw std::invalid_argument (
            "SteppedRealFft: size and split must be powers of two, split ≤ size / 4");

    const auto sub = static_cast<size_t> (subSize);
    const auto full = static_cast<size_t> (size);
    const bool splitting = split > 1;
    const size_t lengths[] = { sub,
                               sub + 2,
                               splitting ? full : 0,
                               splitting ? full : 0,
                               splitting ? full : 0,
                               splitting ? full : 0,
                               splitting ? sub / 2 + 1 : 0,
                               splitting ? sub / 2 + 1 : 0 };
    // One extra block of 16 floats leaves room to move the first buffer up to a 64-byte boundary.
    size_t total = alignedFloats;
    for (const auto length : lengths)
        total += roundUpToAlignment (length);
    storage.assign (total, 0.0f);

    // The shared plans were made for 64-byte aligned arrays and must run on such arrays. Each
    // buffer starts a whole number of blocks after the first, so aligning that one aligns them
    // all.
    const auto address = reinterpret_cast<uintptr_t> (storage.data());
    float* next = storage.data() + (((address + 63) & ~uintptr_t (63)) - address) / sizeof (float);
    float** buffers[] = { &subSignal, &subSpectrum, &phasedRe,  &phasedIm,
                          &fullRe,    &fullIm,      &inverseRe, &inverseIm };
    for (size_t i = 0; i < std::size (buffers); ++i)
    {
        *buffers[i] = lengths[i] > 0 ? next : nullptr;
        next += roundUpToAlignment (lengths[i]);
    }

    if (splitting)
    {
        // The shared pointer keeps the table alive for the raw pointers taken from it.
        twiddles = sharedTwiddles (size, split);
        twiddleRe = twiddles->re.data();
        twiddleIm = twiddles->im.data();
    }

    // Planned for L rather than N, and owned by the process-wide cache, so this object must not
    // destroy them. Throws if FFTW cannot plan.
    plans = sharedRealPlans (subSize);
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
    // Samples R·m + r: rows m < L/2 lie in the first half, the rest in the second.
    const int halfRows = subSize / 2;
    // With N = 16 and R = 4, phase 1 takes elements 1 and 5 of each half, which are samples 1, 5,
    // 9 and 13 of the signal.
    for (int m = 0; m < halfRows; ++m)
        subSignal[m] = firstHalf[split * m + phase];
    for (int m = 0; m < halfRows; ++m)
        subSignal[halfRows + m] = secondHalf[split * m + phase];
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (plans.forward), subSignal,
                           reinterpret_cast<fftwf_complex*> (subSpectrum));

    // Z_r[j] = W_N^(r·j) · X_r[j] for every row j; rows above L/2 mirror the lower ones, as the
    // sub-signal is real.
    float* zRe = phasedRe + phase * subSize;
    float* zIm = phasedIm + phase * subSize;
    for (int j = 0; j <= halfRows; ++j)
    {
        zRe[j] = subSpectrum[2 * j];
        zIm[j] = subSpectrum[2 * j + 1];
    }
    for (int j = halfRows + 1; j < subSize; ++j)
    {
        zRe[j] = subSpectrum[2 * (subSize - j)];
        zIm[j] = -subSpectrum[2 * (subSize - j) + 1];
    }
    const float* tRe = twiddleRe + phase * subSize;
    const float* tIm = twiddleIm + phase * subSize;
    for (int j = 0; j < subSize; ++j)
    {
        const float a = zRe[j], b = zIm[j];
        zRe[j] = a * tRe[j] - b * tIm[j];
        zIm[j] = a * tIm[j] + b * tRe[j];
    }
}

void SteppedRealFft::forwardCombine (int part, float* re, float* im)
{
    // X[j + L·q] = Σ_r W_R^(r·q) · Z_r[j]; bins up to N/2 need q < R/2, and bin N/2 itself.
    const int rowsPerPart = subSize / combineSteps;
    // Parts write separate rows, so they may run in any order. With N = 16 and R = 4, part 1
    // covers rows 2 and 3 and writes bins 2, 3, 6 and 7.
    const int firstRow = part * rowsPerPart;
    for (int q = 0; q < split / 2; ++q)
    {
        float* outRe = re + q * subSize + firstRow;
        float* outIm = im + q * subSize + firstRow;
        for (int r = 0; r < split; ++r)
        {
            const double angle = -twoPi * static_cast<double> ((r * q) % split) / static_cast<double> (split);
            const auto wRe = static_cast<float> (std::cos (angle));
            const auto wIm = static_cast<float> (std::sin (angle));
            const float* zRe = phasedRe + r * subSize + firstRow;
            const float* zIm = phasedIm + r * subSize + firstRow;
            // The first phase overwrites, so whatever the caller's arrays held before does not
            // enter the sum.
            if (r == 0)
                multiplyByScalar (outRe, outIm, zRe, zIm, wRe, wIm, rowsPerPart);
            else
                multiplyAddScalar (outRe, outIm, zRe, zIm, wRe, wIm, rowsPerPart);
        }
    }

    // Bin N/2 is row 0 with q = R/2, where W_R^(r·q) is +1 or -1 by the parity of r. The loop
    // above stops before that q, so the last part adds it.
    if (part == combineSteps - 1)
    {
        float nyquistRe = 0.0f, nyquistIm = 0.0f;
        for (int r = 0; r < split; ++r)
        {
            const float sign = (r % 2 == 0) ? 1.0f : -1.0f;
            nyquistRe += sign * phasedRe[r * subSize];
            nyquistIm += sign * phasedIm[r * subSize];
        }
        re[size / 2] = nyquistRe;
        im[size / 2] = nyquistIm;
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
        // FFTW leaves both directions unscaled, so the round trip needs the division by N.
        const float scale = 1.0f / static_cast<float> (size);
        for (int i = 0; i < half; ++i)
            secondHalf[i] = subSignal[half + i] * scale;
        return;
    }

    // Step 0 must come first, as the R phase steps read its copy; they may follow in any order,
    // and secondHalf is complete when all have run.
    if (step == 0)
        expandSpectrum (re, im);
    else
        inversePhase (step - 1, secondHalf);
}

void SteppedRealFft::expandSpectrum (const float* re, const float* im)
{
    const int half = size / 2;
    std::copy (re, re + half + 1, fullRe);
    std::copy (im, im + half + 1, fullIm);
    // The phases read across all N bins, so the upper ones are rebuilt by conjugate symmetry: with
    // N = 16, bin 9 comes from bin 7. After this the caller's re and im are not read again.
    for (int k = half + 1; k < size; ++k)
    {
        fullRe[k] = re[size - k];
        fullIm[k] = -im[size - k];
    }
}

void SteppedRealFft::inversePhase (int phase, float* secondHalf)
{
    // Y_r[j] = conj (W_N^(r·j)) · Σ_q conj (W_R^(r·q)) · X[j + L·q]: the spectrum of samples
    // R·m + r, Hermitian, so rows 0…L/2 suffice.
    const int rows = subSize / 2 + 1;
    for (int q = 0; q < split; ++q)
    {
        const double angle = twoPi * static_cast<double> ((phase * q) % split) / static_cast<double> (split);
        const auto wRe = static_cast<float> (std::cos (angle));
        const auto wIm = static_cast<float> (std::sin (angle));
        if (q == 0)
            multiplyByScalar (inverseRe, inverseIm, fullRe, fullIm, wRe, wIm, rows);
        else
            multiplyAddScalar (inverseRe, inverseIm, fullRe + q * subSize, fullIm + q * subSize, wRe, wIm,
                               rows);
    }

    const float* tRe = twiddleRe + phase * subSize;
    const float* tIm = twiddleIm + phase * subSize;
    for (int j = 0; j < rows; ++j)
    {
        const float a = inverseRe[j], b = inverseIm[j];
        // The minus sign sits on a·tIm because this multiplies by the conjugate of the stored
        // factor, undoing the forward rotation.
        subSpectrum[2 * j] = a * tRe[j] + b * tIm[j];
        subSpectrum[2 * j + 1] = b * tRe[j] - a * tIm[j];
    }
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (plans.inverse),
                           reinterpret_cast<fftwf_complex*> (subSpectrum), subSignal);

    // Divides by N, not L: the sum over q contributes the other factor of R.
    const float scale = 1.0f / static_cast<float> (size);
    const int halfRows = subSize / 2;
    // The first half of the sub-signal is dropped. With N = 16 and R = 4, phase 1 fills
    // secondHalf[1] and secondHalf[5], which are samples 9 and 13.
    for (int m = 0; m < halfRows; ++m)
        secondHalf[split * m + phase] = subSignal[halfRows + m] * scale;
}
} // namespace corvane
