#include "SubsonicGain.h"

#include "ResponseDsp.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>

namespace corvane::responses
{

double subsonicGainDb (const std::vector<double>& channel)
{
    // The response zero-padded to a power of two whose bins lie at most 0.37 Hz apart: the mean
    // of the squared magnitude over a band's bins is then the mean over the band itself.
    size_t size = size_t { 1 } << 17;
    while (size < channel.size())
        size <<= 1;

    auto* samples = fftw_alloc_real (size);
    auto* spectrum = fftw_alloc_complex (size / 2 + 1);
    const auto plan = fftw_plan_dft_r2c_1d (static_cast<int> (size), samples, spectrum, FFTW_ESTIMATE);
    std::fill (samples, samples + size, 0.0);
    std::copy (channel.begin(), channel.end(), samples);
    fftw_execute (plan);

    const double binHz = kSampleRate / static_cast<double> (size);
    const auto meanPower = [&] (double lowHz, double highHz)
    {
        double sum = 0.0;
        size_t count = 0;
        for (auto k = static_cast<size_t> (std::ceil (lowHz / binHz)); k * binHz < highHz; ++k, ++count)
            sum += spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
        return sum / static_cast<double> (std::max<size_t> (count, 1));
    };
    const double subsonic = meanPower (0.0, 20.0), audible = meanPower (100.0, 5000.0);

    fftw_destroy_plan (plan);
    fftw_free (spectrum);
    fftw_free (samples);
    return 10.0 * std::log10 (std::max (subsonic, 1.0e-30) / std::max (audible, 1.0e-30));
}

} // namespace corvane::responses
