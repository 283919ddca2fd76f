#include "processor/Grit.h"

#include <algorithm>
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

    for (int i = 0; i < count; ++i)
    {
        const float x = mono[i];
        phase += step;
        if (phase >= 1.0f)
        {
            const float y = (std::tanh (x * drive + bias) - biasOut) * makeup;
            held = std::round (y * levels) / levels;
            phase -= 1.0f;
        }
        mono[i] = x + (held - x) * blend;
    }
}
} // namespace corvane
