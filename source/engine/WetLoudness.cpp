#include "engine/WetLoudness.h"

#include "engine/KWeighting.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>

namespace corvane
{
namespace
{
constexpr double kSampleRate = 48000.0;

// The double-precision planner is FFTW's second global state, apart from the single-precision one
// that lockFftwPlanner guards: it gets the same treatment. Meters plan one at a time under the
// mutex, and the planner is made thread safe for the whole process, once, for any other code in
// it (another plug-in loading the same FFTW) that may plan at the same moment. Kept here rather
// than beside the float planner's lock, because the response generator compiles this file on its
// own, without the rest of the engine.
std::unique_lock<std::mutex> lockDoublePlanner()
{
    static std::mutex mutex;
    static const bool plannerThreadSafe = []
    {
        fftw_make_planner_thread_safe();
        return true;
    }();
    (void) plannerThreadSafe;
    return std::unique_lock<std::mutex> (mutex);
}
} // namespace

WetLoudnessMeter::WetLoudnessMeter() = default;

WetLoudnessMeter::~WetLoudnessMeter()
{
    {
        const auto lock = lockDoublePlanner();
        for (void* p : { plan, partPlan })
            if (p != nullptr)
                fftw_destroy_plan (static_cast<fftw_plan> (p));
    }
    for (void* p : { static_cast<void*> (timeData), spectrum, static_cast<void*> (partTime), partSpectrum })
        fftw_free (p);
}

bool WetLoudnessMeter::prepareWeights (size_t transformSize, const StopRequest& stop)
{
    if (transformSize == size)
        return true;

    // Pink noise has equal power in every octave: power density 1 / f. The weighting's high-pass
    // takes the lowest bins (and DC, which carries nothing) out of the sum by itself. A million
    // bins take tens of milliseconds, so the work is asked in stretches whether to go on; weights
    // left half done are made again by the next measurement.
    const KWeighting weighting (kSampleRate);
    size = transformSize;
    weights.assign (size / 2, 0.0);
    inputPower = 0.0;
    constexpr size_t stretch = 1 << 15;
    for (size_t first = 1; first < size / 2; first += stretch)
    {
        if (stopRequested (stop))
        {
            size = 0;
            return false;
        }
        for (size_t k = first; k < std::min (size / 2, first + stretch); ++k)
        {
            const double frequency = static_cast<double> (k) * kSampleRate / static_cast<double> (size);
            weights[k] = weighting.powerAt (frequency) / frequency;
            inputPower += 2.0 * weights[k];
        }
    }
    return true;
}

void WetLoudnessMeter::prepareWholeTransform (size_t transformSize)
{
    if (transformSize == wholeSize)
        return;

    const auto lock = lockDoublePlanner();
    if (plan != nullptr)
        fftw_destroy_plan (static_cast<fftw_plan> (plan));
    fftw_free (timeData);
    fftw_free (spectrum);

    wholeSize = transformSize;
    timeData = fftw_alloc_real (wholeSize);
    auto* bins = fftw_alloc_complex (wholeSize / 2 + 1);
    spectrum = bins;
    plan = fftw_plan_dft_r2c_1d (static_cast<int> (wholeSize), timeData, bins, FFTW_ESTIMATE);
}

namespace
{
// A long response's transform in parts: x[8m + r] for each r is its own transform of an eighth of
// the size, and each bin of the whole is a sum of the parts' bins, turned (decimation in time).
constexpr size_t partCount = 8;

// From this transform size on (a response of about 0.7 s at 48 kHz) the parts are used; below
// it one transform takes a few milliseconds at most.
constexpr size_t smallestTransformInParts = size_t (1) << 16;
} // namespace

bool WetLoudnessMeter::prepareParts (size_t transformSize, const StopRequest& stop)
{
    const size_t part = transformSize / partCount;
    if (part != partSize)
    {
        {
            const auto lock = lockDoublePlanner();
            if (partPlan != nullptr)
                fftw_destroy_plan (static_cast<fftw_plan> (partPlan));
            fftw_free (partTime);
            fftw_free (partSpectrum);
            partSize = part;
            partTime = fftw_alloc_real (partSize);
            auto* bins = fftw_alloc_complex (partSize / 2 + 1);
            partSpectrum = bins;
            partPlan = fftw_plan_dft_r2c_1d (static_cast<int> (partSize), partTime, bins, FFTW_ESTIMATE);
        }
        rotations.clear();
    }
    if (rotations.size() == 2 * partSize)
        return true;

    constexpr double pi = 3.14159265358979323846;
    rotations.resize (2 * partSize);
    constexpr size_t stretch = 1 << 15;
    for (size_t first = 0; first < partSize; first += stretch)
    {
        if (stopRequested (stop))
        {
            rotations.clear();
            return false;
        }
        for (size_t j = first; j < std::min (partSize, first + stretch); ++j)
        {
            const double angle = -2.0 * pi * static_cast<double> (j) / static_cast<double> (transformSize);
            rotations[2 * j] = std::cos (angle);
            rotations[2 * j + 1] = std::sin (angle);
        }
    }
    return true;
}

std::optional<double> WetLoudnessMeter::powerInParts (const double* channel, size_t length,
                                                      const StopRequest& stop)
{
    const size_t half = partSize / 2 + 1;
    partSpectra.resize (partCount * 2 * half);
    for (size_t r = 0; r < partCount; ++r)
    {
        if (stopRequested (stop))
            return std::nullopt;
        for (size_t m = 0; m < partSize; ++m)
        {
            const size_t n = m * partCount + r;
            partTime[m] = n < length ? channel[n] : 0.0;
        }
        fftw_execute (static_cast<fftw_plan> (partPlan));
        const auto* bins = static_cast<const fftw_complex*> (partSpectrum);
        for (size_t j = 0; j < half; ++j)
        {
            partSpectra[(r * half + j) * 2] = bins[j][0];
            partSpectra[(r * half + j) * 2 + 1] = bins[j][1];
        }
    }

    // Bin k = j + q × partSize of the whole is the eight-point transform over r of the parts' bin j
    // turned by e^(-2 pi i r j / size); only q < 4 (k below half the size) is wanted.
    constexpr double pi = 3.14159265358979323846;
    double dftRe[partCount][partCount / 2], dftIm[partCount][partCount / 2];
    for (size_t r = 0; r < partCount; ++r)
        for (size_t q = 0; q < partCount / 2; ++q)
        {
            const double angle = -2.0 * pi * static_cast<double> ((r * q) % partCount) / partCount;
            dftRe[r][q] = std::cos (angle);
            dftIm[r][q] = std::sin (angle);
        }

    double power = 0.0;
    constexpr size_t stretch = 1 << 14;
    for (size_t first = 0; first < partSize; first += stretch)
    {
        if (stopRequested (stop))
            return std::nullopt;
        for (size_t j = first; j < std::min (partSize, first + stretch); ++j)
        {
            // A real signal's bins above half a part's size mirror those below it.
            const bool mirrored = j >= half;
            const size_t at = mirrored ? partSize - j : j;
            const double turnRe = rotations[2 * j], turnIm = rotations[2 * j + 1];
            double sumRe[partCount / 2] = {}, sumIm[partCount / 2] = {};
            double turnedRe = 1.0, turnedIm = 0.0; // e^(-2 pi i r j / size), r = 0 first
            for (size_t r = 0; r < partCount; ++r)
            {
                const double binRe = partSpectra[(r * half + at) * 2];
                const double binIm =
                    mirrored ? -partSpectra[(r * half + at) * 2 + 1] : partSpectra[(r * half + at) * 2 + 1];
                const double yRe = binRe * turnedRe - binIm * turnedIm;
                const double yIm = binRe * turnedIm + binIm * turnedRe;
                for (size_t q = 0; q < partCount / 2; ++q)
                {
                    sumRe[q] += yRe * dftRe[r][q] - yIm * dftIm[r][q];
                    sumIm[q] += yRe * dftIm[r][q] + yIm * dftRe[r][q];
                }
                const double nextRe = turnedRe * turnRe - turnedIm * turnIm;
                turnedIm = turnedRe * turnIm + turnedIm * turnRe;
                turnedRe = nextRe;
            }
            for (size_t q = 0; q < partCount / 2; ++q)
            {
                const size_t k = j + q * partSize;
                if (k >= 1 && k < size / 2)
                    power += weights[k] * (sumRe[q] * sumRe[q] + sumIm[q] * sumIm[q]);
            }
        }
    }
    return power;
}

std::optional<double> WetLoudnessMeter::measureUnlessStopped (const double* left, const double* right,
                                                              size_t length, bool longInParts,
                                                              const StopRequest& stop)
{
    // At least twice the response, so the power spectrum is sampled finely enough for the sum to
    // stand for the integral.
    size_t transformSize = 1024;
    while (transformSize < 2 * length)
        transformSize *= 2;
    if (!prepareWeights (transformSize, stop))
        return std::nullopt;

    double outputPower = 0.0;
    if (longInParts && transformSize >= smallestTransformInParts)
    {
        if (!prepareParts (transformSize, stop))
            return std::nullopt;
        for (const double* channel : { left, right })
        {
            const auto power = powerInParts (channel, length, stop);
            if (!power)
                return std::nullopt;
            outputPower += *power;
        }
    }
    else
    {
        prepareWholeTransform (transformSize);
        auto* bins = static_cast<fftw_complex*> (spectrum);
        for (const double* channel : { left, right })
        {
            if (stopRequested (stop))
                return std::nullopt;
            std::fill (timeData, timeData + wholeSize, 0.0);
            std::copy (channel, channel + length, timeData);
            fftw_execute (static_cast<fftw_plan> (plan));
            for (size_t k = 1; k < size / 2; ++k)
                outputPower += weights[k] * (bins[k][0] * bins[k][0] + bins[k][1] * bins[k][1]);
        }
    }
    return 10.0 * std::log10 (std::max (outputPower, 1.0e-300) / inputPower);
}

double WetLoudnessMeter::measure (const double* left, const double* right, size_t length)
{
    return *measureUnlessStopped (left, right, length, false, {});
}

double WetLoudnessMeter::measure (const float* left, const float* right, int length)
{
    const auto count = static_cast<size_t> (std::max (length, 0));
    leftCopy.assign (left, left + count);
    rightCopy.assign (right, right + count);
    return *measureUnlessStopped (leftCopy.data(), rightCopy.data(), count, false, {});
}

std::optional<double> WetLoudnessMeter::measure (const float* left, const float* right, int length,
                                                 const StopRequest& stop)
{
    // In parts for a long response whether or not anyone may ask to stop: the same response gets
    // the same gain when loaded and when restored.
    const auto count = static_cast<size_t> (std::max (length, 0));
    leftCopy.assign (left, left + count);
    rightCopy.assign (right, right + count);
    return measureUnlessStopped (leftCopy.data(), rightCopy.data(), count, true, stop);
}
} // namespace corvane
