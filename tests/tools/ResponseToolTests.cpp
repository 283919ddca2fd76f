// The factory-response tools' own arithmetic, apart from the build that runs them: how the stored
// samples are rounded, and the figure that holds every response's gain below 20 Hz in check.
#include "Quantisation.h"
#include "SubsonicGain.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvane::responses;

// The dither is centred and so is the rounding: what is stored differs from the scaled value by
// noise of no mean, within one and a half steps. Rounding down instead would store every sample
// half a step low, a bias the levelling of the whole response cannot see.
TEST (Quantisation, StoredSamplesDifferFromTheScaledResponseByNoiseOfNoMean)
{
    constexpr int length = 100000;
    constexpr double scale = 20000.37;
    StereoResponse response;
    for (size_t c = 0; c < 2; ++c)
    {
        response.channels[c].resize (length);
        for (int n = 0; n < length; ++n)
            response.channels[c][static_cast<size_t> (n)] = 0.9 * std::sin (0.001 * n + 1.3 * c) + 1.0e-3;
    }
    response.channels[1][500] = 0.0;

    const auto stored = quantise (response, scale, 94);
    ASSERT_EQ (stored.size(), 2u * length);
    for (size_t c = 0; c < 2; ++c)
    {
        double errorSum = 0.0, largestError = 0.0;
        for (size_t n = 0; n < length; ++n)
        {
            const double error = stored[2 * n + c] - response.channels[c][n] * scale;
            errorSum += error;
            largestError = std::max (largestError, std::abs (error));
        }
        EXPECT_NEAR (errorSum / length, 0.0, 0.02) << "channel " << c;
        EXPECT_LT (largestError, 1.5) << "channel " << c;
    }
    // An exact zero is stored as silence, not as dither.
    EXPECT_EQ (stored[2 * 500 + 1], 0);
}

// Fixtures whose spectra are known in closed form: a tap is flat, and two taps 0.5 ms apart give
// |H|² = 2 ± 2 cos (2π f · 0.5 ms), whose mean over a band is 2 ± 2 (sin (2π f₂ τ) − sin (2π f₁ τ))
// / (2π τ (f₂ − f₁)): 3.9987 below 20 Hz and 1.9598 over 100 Hz-5 kHz with the plus (3.10 dB),
// 0.0013 and 2.0402 with the minus (-31.90 dB).
TEST (SubsonicGain, MeanPowerBelow20HzAgainstTheMidBand)
{
    const struct
    {
        const char* what;
        double second; // the tap 24 samples after the first
        double expectedDb;
    } cases[] = {
        { "one tap: flat", 0.0, 0.0 },
        { "two taps in phase: boosted towards DC", 1.0, 3.0969 },
        { "two taps in opposite phase: no DC", -1.0, -31.904 },
    };
    for (const auto& c : cases)
    {
        std::vector<double> response (4800, 0.0);
        response[100] = 1.0;
        response[124] = c.second;
        EXPECT_NEAR (subsonicGainDb (response), c.expectedDb, 0.1) << c.what;
    }
}
