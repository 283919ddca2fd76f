#pragma once

#include "engine/StopRequest.h"

#include <vector>

namespace corvane
{
/** Band-limited rate conversion by a Kaiser-windowed sinc (β 8.6) with 257 tabulated phases,
    interpolated linearly between neighbouring phases.

    `ratio` is output samples per input sample. The pass band ends at 94 % of the lower of the
    two Nyquist frequencies; each table row sums to exactly 1, so a constant passes with gain 1.
*/
class WindowedSincResampler
{
public:
    explicit WindowedSincResampler (double ratio);

    /** Output length for an input of inputLength samples: ceil(inputLength × ratio), at least 1. */
    int outputLength (int inputLength) const;

    /** Resamples input[0…inputLength) into output[0…outputLength (inputLength)); `scratch`
        holds the zero-padded input and keeps its memory for the next call. Returns false, with
        the output incomplete, when `stop` asked it to give up. */
    bool process (const float* input, int inputLength, float* output, std::vector<float>& scratch,
                  const StopRequest& stop = {}) const;

    int getTapCount() const { return taps; }

    /** The modified Bessel function I0, by its power series. */
    static double besselI0 (double x);

private:
    static constexpr int phaseCount = 256;

    double step;
    int half;
    int taps;
    std::vector<float> table; // (phaseCount + 1) rows of taps coefficients
};
} // namespace corvane
