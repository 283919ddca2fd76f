#pragma once

#include "ResponseRecipes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::responses
{

/** Third-octave bands of the diffuse field, 50 Hz to 16 kHz, so it spans 44 Hz to 18 kHz. Decay
    times are set per band along a smooth curve, so an octave-band measurement sees the intended
    decay rather than a staircase blurred by the neighbouring bands.
*/
constexpr int kBandCount = 26;
using BandArray = std::array<double, kBandCount>;

double bandCentre (int band);

/** Band-limited Gaussian noise, a pair of periodic unit-RMS streams (left and right) per band,
    made once and shared by every program. A response reads each band at a random offset, so nothing
    is filtered per program, and the sides, the bands and the layers stay independent.
*/
class NoiseBank
{
public:
    static constexpr uint32_t length = 1u << 19; // 10.9 s: no layer of any response wraps onto itself
    static constexpr uint32_t mask = length - 1;

    NoiseBank();

    const float* stream (int band, size_t channel) const
    {
        return streams[static_cast<size_t> (band)][channel].data();
    }

private:
    std::array<std::array<std::vector<float>, 2>, kBandCount> streams;
};

struct StereoResponse
{
    std::array<std::vector<double>, 2> channels;
    double couplingHz = 0.0; // cutoff of the output coupling's high-pass; 0 when none was needed
};

StereoResponse synthesiseResponse (const ResponseRecipe& recipe, int lengthInSamples, const NoiseBank& bank);

} // namespace corvane::responses
