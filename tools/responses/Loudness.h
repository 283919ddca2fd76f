#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace corvane::responses
{

/** Every program's wet loudness, in dB against its input, sits within the window around the
    target, so stepping through the programs never jumps by more than the window's width. The
    target is where the rooms sat before their levels were evened out. */
constexpr double kWetLoudnessTargetDb = -2.5;
constexpr double kWetLoudnessWindowDb = 2.0;

/** The steady wet loudness of a stereo response: pink noise, the same signal in both channels
    (as the reverb's mono input hears a centred source), K-weighted as ITU-R BS.1770 does, the
    power of both output channels summed against that of both input channels, in dB.

    Computed in the frequency domain as the expected value: the weighted power spectrum of the
    noise against the response's power spectrum. It is what a meter reads over the steady part
    once the whole response has come in (the gating of BS.1770 removes nothing from a steady
    signal), without the spread of a measurement over a finite stretch of random noise. Full
    scale is 1.0 and the response is at the stored rate (48 kHz). Keeps its transforms and
    weights between calls.
*/
class WetLoudnessMeter
{
public:
    WetLoudnessMeter();
    ~WetLoudnessMeter();
    WetLoudnessMeter (const WetLoudnessMeter&) = delete;
    WetLoudnessMeter& operator= (const WetLoudnessMeter&) = delete;

    double measure (const double* left, const double* right, size_t length);

    double measure (const std::vector<double>& left, const std::vector<double>& right)
    {
        return measure (left.data(), right.data(), std::min (left.size(), right.size()));
    }

private:
    void prepare (size_t transformSize);

    size_t size = 0;
    std::vector<double> weights; // pink noise's power per bin through the K-weighting
    double inputPower = 0.0;     // summed over both input channels
    double* timeData = nullptr;
    void* spectrum = nullptr;
    void* plan = nullptr;
};

} // namespace corvane::responses
