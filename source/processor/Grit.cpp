#include "processor/Grit.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvane
{
void Grit::reset()
{
    held = 0.0f;
    phase = 1.0f;
}

void Grit::process (float* mono, int count, float g, float sampleRate)
{
    if (g <= 0.0005f)
        return;

    const float drive = std::pow (10.0f, 18.0f * g / 20.0f); // up to 18 dB into the saturation
    const float makeup = std::pow (drive, -0.6f);
    const float bias = 0.08f * g; // asymmetry, for even harmonics; silence stays at zero
    const float biasOut = std::tanh (bias);
    const float levels = std::pow (2.0f, 15.0f - 9.0f * g); // steps per unit: 32768 down to 64
    const float step = std::pow (9000.0f / sampleRate, g);  // clock advance per input sample
    const float blend = std::min (4.0f * g, 1.0f);

    // In pieces, each in passes: the clock picks the samples it takes (no branch to mispredict),
    // the converter colours only those, and the held values are spread over the piece and
    // blended in one plain pass.
    constexpr int piece = 64;
    std::array<int, piece> taken;
    std::array<float, piece> holds;
    for (int start = 0; start < count; start += piece)
    {
        const int n = std::min (piece, count - start);
        float* samples = mono + start;

        int takes = 0;
        for (int i = 0; i < n; ++i)
        {
            phase += step;
            const bool take = phase >= 1.0f;
            taken[static_cast<size_t> (takes)] = i;
            takes += take ? 1 : 0;
            phase -= take ? 1.0f : 0.0f;
        }

        int from = 0;
        for (int k = 0; k < takes; ++k)
        {
            const int at = taken[static_cast<size_t> (k)];
            std::fill (holds.begin() + from, holds.begin() + at, held);
            const float y = (std::tanh (samples[at] * drive + bias) - biasOut) * makeup;
            held = std::round (y * levels) / levels;
            from = at;
        }
        std::fill (holds.begin() + from, holds.begin() + n, held);

        for (int i = 0; i < n; ++i)
            samples[i] += (holds[static_cast<size_t> (i)] - samples[i]) * blend;
    }
}
} // namespace corvane
