/*
 * Turns a floating-point stereo response into 16-bit values in one pass, both channels drawing
 * from a single dither sequence.
 */
#include "Quantisation.h"

#include "ResponseDsp.h"

#include <algorithm>
#include <cmath>

namespace corvane::responses
{

std::vector<FLAC__int32> quantise (const StereoResponse& response, double scale, int programNumber)
{
    // Restarted on each call, so the passes of level() get the same noise at every scale.
    Random dither (0x8f1bbcdcbfa53e0bULL + static_cast<unsigned long long> (programNumber),
                   0x5bd1e9955bd1e995ULL);

    // The right channel must be at least this long.
    const size_t length = response.channels[0].size();
    std::vector<FLAC__int32> interleaved (length * 2);
    for (size_t n = 0; n < length; ++n)
    {
        for (size_t c = 0; c < 2; ++c)
        {
            const double sample = response.channels[c][n];
            FLAC__int32 value = 0;
            if (sample != 0.0)
            {
                const double dithered = sample * scale + (dither.uniform() - dither.uniform());
                // Halves round upwards, 2.5 to 3 and -2.5 to -2; the clamp precedes the cast
                // because dither can push a peak past 32767.
                value =
                    static_cast<FLAC__int32> (std::clamp (std::floor (dithered + 0.5), -32768.0, 32767.0));
            }
            interleaved[n * 2 + c] = value;
        }
    }
    return interleaved;
}

} // namespace corvane::responses
