#include "Loudness.h"

#include "KWeighting.h"
#include "ResponseDsp.h"

#include <fftw3.h>

#include <cmath>

namespace corvane::responses
{

WetLoudnessMeter::WetLoudnessMeter() = default;

WetLoudnessMeter::~WetLoudnessMeter()
{
    if (plan != nullptr)
        fftw_destroy_plan (static_cast<fftw_plan> (plan));
    fftw_free (timeData);
    fftw_free (spectrum);
}

void WetLoudnessMeter::prepare (size_t transformSize)
{
    if (transformSize == size)
        return;

    if (plan != nullptr)
        fftw_destroy_plan (static_cast<fftw_plan> (plan));
    fftw_free (timeData);
    fftw_free (spectrum);

    size = transformSize;
    timeData = fftw_alloc_real (size);
    auto* bins = fftw_alloc_complex (size / 2 + 1);
    spectrum = bins;
    plan = fftw_plan_dft_r2c_1d (static_cast<int> (size), timeData, bins, FFTW_ESTIMATE);

    // Pink noise has equal power in every octave: power density 1 / f. The weighting's high-pass
    // takes the lowest bins (and DC, which carries nothing) out of the sum by itself.
    const KWeighting weighting (kSampleRate);
    weights.assign (size / 2, 0.0);
    inputPower = 0.0;
    for (size_t k = 1; k < size / 2; ++k)
    {
        const double frequency = static_cast<double> (k) * kSampleRate / static_cast<double> (size);
        weights[k] = weighting.powerAt (frequency) / frequency;
        inputPower += 2.0 * weights[k];
    }
}

double WetLoudnessMeter::measure (const double* left, const double* right, size_t length)
{
    // At least twice the response, so the power spectrum is sampled finely enough for the sum to
    // stand for the integral.
    size_t transformSize = 1024;
    while (transformSize < 2 * length)
        transformSize *= 2;
    prepare (transformSize);

    auto* bins = static_cast<fftw_complex*> (spectrum);
    double outputPower = 0.0;
    for (const double* channel : { left, right })
    {
        std::fill (timeData, timeData + size, 0.0);
        std::copy (channel, channel + length, timeData);
        fftw_execute (static_cast<fftw_plan> (plan));
        for (size_t k = 1; k < size / 2; ++k)
            outputPower += weights[k] * (bins[k][0] * bins[k][0] + bins[k][1] * bins[k][1]);
    }
    return 10.0 * std::log10 (std::max (outputPower, 1.0e-300) / inputPower);
}

} // namespace corvane::responses
