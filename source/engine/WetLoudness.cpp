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
    if (plan != nullptr)
    {
        const auto lock = lockDoublePlanner();
        fftw_destroy_plan (static_cast<fftw_plan> (plan));
    }
    fftw_free (timeData);
    fftw_free (spectrum);
}

bool WetLoudnessMeter::prepare (size_t transformSize, const StopRequest& stop)
{
    if (transformSize == size)
        return true;

    {
        const auto lock = lockDoublePlanner();
        if (plan != nullptr)
            fftw_destroy_plan (static_cast<fftw_plan> (plan));
        fftw_free (timeData);
        fftw_free (spectrum);

        size = transformSize;
        timeData = fftw_alloc_real (size);
        auto* bins = fftw_alloc_complex (size / 2 + 1);
        spectrum = bins;
        plan = fftw_plan_dft_r2c_1d (static_cast<int> (size), timeData, bins, FFTW_ESTIMATE);
    }

    // Pink noise has equal power in every octave: power density 1 / f. The weighting's high-pass
    // takes the lowest bins (and DC, which carries nothing) out of the sum by itself. A million
    // bins take tens of milliseconds, so the work is asked in stretches whether to go on; weights
    // left half done are made again by the next measurement.
    const KWeighting weighting (kSampleRate);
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

std::optional<double> WetLoudnessMeter::measureUnlessStopped (const double* left, const double* right,
                                                              size_t length, const StopRequest& stop)
{
    // At least twice the response, so the power spectrum is sampled finely enough for the sum to
    // stand for the integral.
    size_t transformSize = 1024;
    while (transformSize < 2 * length)
        transformSize *= 2;
    if (!prepare (transformSize, stop))
        return std::nullopt;

    auto* bins = static_cast<fftw_complex*> (spectrum);
    double outputPower = 0.0;
    for (const double* channel : { left, right })
    {
        if (stopRequested (stop))
            return std::nullopt;
        std::fill (timeData, timeData + size, 0.0);
        std::copy (channel, channel + length, timeData);
        fftw_execute (static_cast<fftw_plan> (plan));
        for (size_t k = 1; k < size / 2; ++k)
            outputPower += weights[k] * (bins[k][0] * bins[k][0] + bins[k][1] * bins[k][1]);
    }
    return 10.0 * std::log10 (std::max (outputPower, 1.0e-300) / inputPower);
}

double WetLoudnessMeter::measure (const double* left, const double* right, size_t length)
{
    return *measureUnlessStopped (left, right, length, {});
}

double WetLoudnessMeter::measure (const float* left, const float* right, int length)
{
    return *measure (left, right, length, {});
}

std::optional<double> WetLoudnessMeter::measure (const float* left, const float* right, int length,
                                                 const StopRequest& stop)
{
    const auto count = static_cast<size_t> (std::max (length, 0));
    leftCopy.assign (left, left + count);
    rightCopy.assign (right, right + count);
    return measureUnlessStopped (leftCopy.data(), rightCopy.data(), count, stop);
}
} // namespace corvane
