#pragma once

#include "engine/StopRequest.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace corvane
{
/** Every factory program's wet loudness, in dB against its input, sits within the window around
    the target, so stepping through the programs never jumps by more than the window's width. The
    target is where the rooms sat before their levels were evened out; a response of the user's
    own is brought to it the same way.
*/
constexpr double kWetLoudnessTargetDb = -2.5;
constexpr double kWetLoudnessWindowDb = 2.0;

/** The steady wet loudness of a stereo response: pink noise, the same signal in both channels
    (as the reverb's mono input hears a centred source), K-weighted as ITU-R BS.1770 does, the
    power of both output channels summed against that of both input channels, in dB.

    Computed in the frequency domain as the expected value: the weighted power spectrum of the
    noise against the response's power spectrum. It is what a meter reads over the steady part
    once the whole response has come in (the gating of BS.1770 removes nothing from a steady
    signal), without the spread of a measurement over a finite stretch of random noise. Full
    scale is 1.0 and the response is at the stored rate (48 kHz).

    Keeps its transform, weights and buffers between calls, and reallocates only when a response
    needs a larger transform than the last one: measure on a background thread, never the audio
    thread. One meter serves one thread at a time; meters on different threads may plan at once.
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

    /** A response as the engine holds it; the samples are widened into buffers of the meter's. */
    double measure (const float* left, const float* right, int length);

    /** The same, giving up with no value once `stop` asks, and asking it every few milliseconds
        of work. A long response's transform is taken in eight interleaved parts, combined a
        stretch at a time, rather than as one transform of tens of milliseconds: the result
        agrees with the other overloads' to rounding (far below 1e-9 dB), and is the same from
        one call to the next, so a response measured twice gets the same gain. */
    std::optional<double> measure (const float* left, const float* right, int length,
                                   const StopRequest& stop);

private:
    bool prepareWeights (size_t transformSize, const StopRequest& stop);
    void prepareWholeTransform (size_t transformSize);
    bool prepareParts (size_t transformSize, const StopRequest& stop);
    std::optional<double> powerInParts (const double* channel, size_t length, const StopRequest& stop);
    std::optional<double> measureUnlessStopped (const double* left, const double* right, size_t length,
                                                bool longInParts, const StopRequest& stop);

    size_t size = 0;             // the transform size the weights are for
    std::vector<double> weights; // pink noise's power per bin through the K-weighting
    double inputPower = 0.0;     // summed over both input channels

    size_t wholeSize = 0; // one transform of the whole padded response
    double* timeData = nullptr;
    void* spectrum = nullptr;
    void* plan = nullptr;

    size_t partSize = 0; // one of the eight interleaved parts' transforms
    double* partTime = nullptr;
    void* partSpectrum = nullptr;
    void* partPlan = nullptr;
    std::vector<double> partSpectra; // the parts' half spectra, re and im interleaved, one after another
    std::vector<double> rotations;   // e^(-2 pi i j / transform size) for each bin j of a part: re, im

    std::vector<double> leftCopy, rightCopy;
};
} // namespace corvane
