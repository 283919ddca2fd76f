/*
 * Holds a click recorded through a host against the renderer's response, channel by channel, with
 * the recording read from clickIndex on. Each channel is checked for finite samples and for where
 * its sound begins, then the largest difference is found, printed and tested. Both sides need two
 * channels, and the recording must reach at least clickIndex plus the length of the first rendered
 * channel.
 */
#include "ClickComparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>

namespace corvane::hosting
{
namespace
{
// Takes the mean square over from up to, but not including, to: samples of 0.1 give 0.01, so -20
// dB. The floor of 1e-30 makes silence read -300 dB instead of the logarithm of zero, and an empty
// range divides by one.
double rmsDecibels (const std::vector<float>& samples, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) samples[i] * samples[i];
    return 10.0 * std::log10 (std::max (sum / (double) std::max<size_t> (to - from, 1), 1e-30));
}

} // namespace

void expectClickAsRendered (const JackClickProbe::Recording& recording, const FloatWav& rendered,
                            const std::string& host, int sampleRate)
{
    const auto clickIndex = recording.clickIndex;
    const auto length = rendered.channels[0].size();
    // The tail: from 100 ms after the click to the end of the response.
    const size_t tailStart = (size_t) sampleRate / 10;
    for (size_t channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE ("channel " + std::to_string (channel + 1));
        const auto& recorded = recording.channels[channel];
        const auto& expected = rendered.channels[channel];
        const auto nonFinite =
            std::count_if (recorded.begin(), recorded.end(), [] (float s) { return !std::isfinite (s); });
        EXPECT_EQ (nonFinite, 0) << "samples that are not finite numbers";
        const auto firstSound =
            std::find_if (recorded.begin(), recorded.end(), [] (float s) { return s != 0.0f; });
        // In a silent recording the search stops at the end, so the position is the recording's
        // size and the check fails.
        EXPECT_EQ (firstSound - recorded.begin(), (std::ptrdiff_t) clickIndex)
            << "the dry click comes out on the sample it went in on";

        double largest = 0.0;
        size_t largestAt = 0;
        for (size_t i = 0; i < length; ++i)
        {
            // With the click at 1000, recorded sample 1480 is compared with response sample 480.
            const auto difference = std::abs ((double) recorded[clickIndex + i] - (double) expected[i]);
            if (!(difference <= largest))
            {
                largest = difference;
                largestAt = i;
            }
        }

        // Printed ahead of the tolerance check, so passing runs show the figures too.
        std::cout << "channel " << channel + 1 << ": first samples from the click, " << host;
        for (size_t i = 0; i < 4; ++i)
            std::cout << " " << std::setprecision (7) << recorded[clickIndex + i];
        std::cout << ", renderer";
        for (size_t i = 0; i < 4; ++i)
            std::cout << " " << expected[i];
        std::cout << "\n           tail from 100 ms: " << host << " " << std::setprecision (5)
                  << rmsDecibels (recorded, clickIndex + tailStart, clickIndex + length)
                  << " dB RMS, renderer " << rmsDecibels (expected, tailStart, length)
                  << " dB RMS; largest difference " << largest << " (sample " << largestAt << " of " << length
                  << ")\n";
        // An expectation rather than an assertion, so a failure in the first channel still lets
        // the second be compared.
        EXPECT_LE (largest, 1e-6) << "at sample " << largestAt << ": " << host << " "
                                  << recorded[clickIndex + largestAt] << ", renderer " << expected[largestAt]
                                  << "; " << recording.xruns << " xruns";
    }
}

} // namespace corvane::hosting
