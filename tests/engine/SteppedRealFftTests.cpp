/*
 * Checks a real FFT that is carried out in numbered steps against results obtained another way. In
 * the forward direction a signal is placed in two half buffers, every step is run in order, and
 * the bins are compared with a reference spectrum. The inverse then runs from those same bins and
 * must give back the second half of the signal. Because an error in one direction could hide in
 * such a round trip, a second test feeds the inverse single bins whose output is known in closed
 * form.
 */
#include "engine/RealFft.h"
#include "engine/SteppedRealFft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using corvane::RealFft;
using corvane::SteppedRealFft;

namespace
{
std::vector<float> noise (int length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> samples (static_cast<size_t> (length));
    for (auto& sample : samples)
        sample = uniform (generator);
    return samples;
}

struct Spectrum
{
    std::vector<double> re, im;
};

/** Bins 0…N/2 of the unscaled transform: by definition in double precision for small sizes, by
    one whole FFTW transform for large ones. */
Spectrum referenceSpectrum (const std::vector<float>& signal)
{
    const int size = static_cast<int> (signal.size());
    Spectrum spectrum { std::vector<double> (static_cast<size_t> (size / 2 + 1)),
                        std::vector<double> (static_cast<size_t> (size / 2 + 1)) };
    // The definition costs about N²/2 sine and cosine pairs: half a million at 1024, but two
    // billion at 65536.
    if (size <= 1024)
    {
        for (int k = 0; k <= size / 2; ++k)
            for (int n = 0; n < size; ++n)
            {
                // Reducing k × n modulo the size keeps the angle within one turn, where sine and
                // cosine lose no precision to a large argument.
                const double angle =
                    2.0 * M_PI * static_cast<double> ((static_cast<int64_t> (k) * n) % size) / size;
                spectrum.re[static_cast<size_t> (k)] += signal[static_cast<size_t> (n)] * std::cos (angle);
                spectrum.im[static_cast<size_t> (k)] -= signal[static_cast<size_t> (n)] * std::sin (angle);
            }
        return spectrum;
    }

    // The size must be a power of two; rounding keeps a logarithm that falls a hair short from
    // being truncated to the order below.
    RealFft whole (static_cast<int> (std::lround (std::log2 (size))));
    std::vector<float> buffer (static_cast<size_t> (2 * size), 0.0f);
    std::copy (signal.begin(), signal.end(), buffer.begin());
    whole.performRealOnlyForwardTransform (buffer.data());
    for (int k = 0; k <= size / 2; ++k)
    {
        spectrum.re[static_cast<size_t> (k)] = buffer[static_cast<size_t> (2 * k)];
        spectrum.im[static_cast<size_t> (k)] = buffer[static_cast<size_t> (2 * k + 1)];
    }
    return spectrum;
}
} // namespace

TEST (SteppedRealFft, EverySplitMatchesTheWholeTransformBothWays)
{
    struct Case
    {
        int size, split;
    };
    for (const auto [size, split] :
         { Case { 64, 1 }, Case { 64, 4 }, Case { 64, 16 }, Case { 256, 2 }, Case { 256, 8 },
           Case { 1024, 16 }, Case { 16384, 2 }, Case { 32768, 4 }, Case { 65536, 8 }, Case { 65536, 16 } })
    {
        SCOPED_TRACE (testing::Message() << "size " << size << ", split " << split);
        const int half = size / 2;
        const auto signal = noise (size, static_cast<unsigned> (size + split));
        const auto expected = referenceSpectrum (signal);

        SteppedRealFft fft (size, split);
        // Filled with −1 so that a bin no step writes is caught; zeros could pass for small
        // values.
        std::vector<float> re (static_cast<size_t> (half + 1), -1.0f), im (re);
        // The halves as the convolver lays them out, a few samples at a time.
        std::vector<float> firstHalf (static_cast<size_t> (half)), secondHalf (firstHalf);
        // Seven does not divide a half, so the pieces start at uneven positions and the last is
        // shorter: a half of 32 takes four pieces of 7 and one of 4.
        for (int at = 0; at < half; at += 7)
        {
            const int count = std::min (7, half - at);
            fft.placeSamples (firstHalf.data(), at, signal.data() + at, count);
            fft.placeSamples (secondHalf.data(), at, signal.data() + half + at, count);
        }
        for (int step = 0; step < fft.getForwardSteps(); ++step)
            fft.forwardStep (step, firstHalf.data(), secondHalf.data(), re.data(), im.data());

        // Rounding grows with the size; the peak bin of noise is about √N.
        const double tolerance = 2.0e-6 * size;
        // The tolerance is 0.000128 at size 64 and about 0.13 at 65536, for bins summed without
        // scaling.
        for (int k = 0; k <= half; ++k)
        {
            ASSERT_NEAR (re[static_cast<size_t> (k)], expected.re[static_cast<size_t> (k)], tolerance) << k;
            ASSERT_NEAR (im[static_cast<size_t> (k)], expected.im[static_cast<size_t> (k)], tolerance) << k;
        }

        // Back again: the second half of the signal, the part overlap-save keeps.
        std::vector<float> kept (static_cast<size_t> (half), 0.0f);
        for (int step = 0; step < fft.getInverseSteps(); ++step)
            fft.inverseStep (step, re.data(), im.data(), kept.data());
        // A fixed tolerance is enough here, because the inverse brings the values back to the
        // signal's own range of −1 to 1.
        for (int i = 0; i < half; ++i)
            ASSERT_NEAR (kept[static_cast<size_t> (i)], signal[static_cast<size_t> (half + i)], 2.0e-6) << i;
    }
}

TEST (SteppedRealFft, InverseOfASingleBinIsItsCosineAndSine)
{
    // An independent check of the inverse alone: bin k with value a − ib gives
    // (2/N)(a cos + b sin)(2πkn/N); bins 0 and N/2 count once.
    const int size = 512, half = size / 2;
    for (const int split : { 1, 2, 8 })
        for (const int bin : { 0, 1, 37, half - 1, half })
        {
            SCOPED_TRACE (testing::Message() << "split " << split << ", bin " << bin);
            std::vector<float> re (static_cast<size_t> (half + 1), 0.0f), im (re);
            // A bin between the edges also stands for its mirror image N − k, hence the factor of
            // 2 below. Bins 0 and N/2 have no such partner, and in a real signal's spectrum their
            // imaginary part is zero.
            const bool edge = bin == 0 || bin == half;
            re[static_cast<size_t> (bin)] = 3.0f;
            im[static_cast<size_t> (bin)] = edge ? 0.0f : -2.0f;

            SteppedRealFft fft (size, split);
            std::vector<float> secondHalf (static_cast<size_t> (half), 0.0f);
            for (int step = 0; step < fft.getInverseSteps(); ++step)
                fft.inverseStep (step, re.data(), im.data(), secondHalf.data());

            for (int i = 0; i < half; ++i)
            {
                // The inverse delivers only the second half, so output 0 is sample 256 of 512.
                const int n = half + i;
                const double angle = 2.0 * M_PI * bin * n / size;
                const double expected = (edge ? 1.0 : 2.0) / size *
                                        (3.0 * std::cos (angle) + (edge ? 0.0 : 2.0) * std::sin (angle));
                ASSERT_NEAR (secondHalf[static_cast<size_t> (i)], expected, 1.0e-6) << n;
            }
        }
}
