#include "engine/WindowedSincResampler.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
namespace
{
constexpr double kaiserBeta = 8.6;
constexpr double pi = 3.14159265358979323846;

// Two dot products over the same input, with eight partial sums each so that the loop runs on
// vector registers; the rows differ only in phase.
inline void dotTwoRows (const float* input, const float* rowA, const float* rowB, int taps, float& sumA,
                        float& sumB)
{
    constexpr int lanes = 8;
    float accA[lanes] = {};
    float accB[lanes] = {};
    int j = 0;
    for (; j + lanes <= taps; j += lanes)
    {
        for (int lane = 0; lane < lanes; ++lane)
        {
            accA[lane] += input[j + lane] * rowA[j + lane];
            accB[lane] += input[j + lane] * rowB[j + lane];
        }
    }
    float a = 0.0f, b = 0.0f;
    for (int lane = 0; lane < lanes; ++lane)
    {
        a += accA[lane];
        b += accB[lane];
    }
    for (; j < taps; ++j)
    {
        a += input[j] * rowA[j];
        b += input[j] * rowB[j];
    }
    sumA = a;
    sumB = b;
}
} // namespace

double WindowedSincResampler::besselI0 (double x)
{
    double term = 1.0, sum = 1.0;
    for (int k = 2; k <= 78; k += 2)
    {
        term *= (x / k) * (x / k);
        sum += term;
        if (term < sum * 1.0e-12)
            break;
    }
    return sum;
}

WindowedSincResampler::WindowedSincResampler (double ratio)
    : step (1.0 / ratio)
{
    const double bandwidth = std::min (ratio, 1.0);
    const double cutoff = bandwidth * 0.5 * 0.94; // cycles per source sample
    half = static_cast<int> (std::ceil (16.0 / bandwidth));
    taps = 2 * half;

    const double i0Beta = besselI0 (kaiserBeta);
    table.resize (static_cast<size_t> ((phaseCount + 1) * taps));
    std::vector<double> exact (static_cast<size_t> (taps));

    for (int phase = 0; phase <= phaseCount; ++phase)
    {
        const double fraction = phase / static_cast<double> (phaseCount);
        float* row = table.data() + phase * taps;
        double rowSum = 0.0;
        for (int j = 0; j < taps; ++j)
        {
            const double distance = (j - half + 1) - fraction;
            const double t = distance / half;
            const double window =
                std::abs (t) < 1.0 ? besselI0 (kaiserBeta * std::sqrt (1.0 - t * t)) / i0Beta : 0.0;
            const double a = 2.0 * pi * cutoff * distance;
            const double sinc = std::abs (a) < 1.0e-9 ? 1.0 : std::sin (a) / a;
            const double coefficient = sinc * 2.0 * cutoff * window;
            row[j] = static_cast<float> (coefficient);
            rowSum += coefficient;
        }
        for (int j = 0; j < taps; ++j)
            row[j] = static_cast<float> (static_cast<double> (row[j]) / rowSum);
    }
}

int WindowedSincResampler::outputLength (int inputLength) const
{
    return std::max (1, static_cast<int> (std::ceil (inputLength / step)));
}

void WindowedSincResampler::process (const float* input, int inputLength, float* output) const
{
    // Zero padding on both sides, so that every tap reads silence outside the recording.
    std::vector<float> padded (static_cast<size_t> (inputLength + 4 * half + 2), 0.0f);
    std::copy (input, input + inputLength, padded.begin() + 2 * half);

    const int count = outputLength (inputLength);
    for (int o = 0; o < count; ++o)
    {
        const double position = o * step;
        const int whole = static_cast<int> (position);
        const double phase = phaseCount * (position - whole);
        const int row = static_cast<int> (phase);
        const auto fraction = static_cast<float> (phase - row);

        // Tap j meets source sample whole + j − half + 1, which sits at padded index whole + half + 1 + j.
        const float* source = padded.data() + whole + half + 1;
        float a, b;
        dotTwoRows (source, table.data() + row * taps, table.data() + (row + 1) * taps, taps, a, b);
        output[o] = a + fraction * (b - a);
    }
}
} // namespace corvane
