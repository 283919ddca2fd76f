#pragma once

#include <mutex>
#include <vector>

namespace corvane
{
/** Real-only Fourier transforms of size N = 2^order on FFTW, in JUCE's convention: the
    forward transform is unscaled and leaves bins 0…N/2 as interleaved (re, im) pairs in the
    first N + 2 floats of its array; the inverse transform reads them back and divides by N.
    Both work in place on an array of at least 2N floats.

    Unlike juce::dsp::FFT on FFTW, whose in-place plans may pick solvers that allocate scratch
    memory on every execution, the plans here are made without buffering solvers, so that
    transforms never allocate: safe on the audio thread. They run on aligned buffers of their
    own, which lets FFTW use its vector code. Construction takes the process's shared plans for
    its size.
*/
/** Holds FFTW's planner for the caller: every plan in the process is made and destroyed under it. */
std::unique_lock<std::mutex> lockFftwPlanner();

/** FFTW's plans for the real transforms of one size: forward real to complex and inverse complex
    to real, out of place, for 64-byte aligned arrays, without buffering solvers. Each size is
    planned once for the whole process and kept until it ends: planning costs more than the
    transforms a small build runs, and every instance in a session needs the same few sizes.
    FFTW runs one plan on different arrays in several threads at once. Not the audio thread. */
struct SharedRealPlans
{
    void* forward = nullptr;
    void* inverse = nullptr;
};
SharedRealPlans sharedRealPlans (int size);

class RealFft
{
public:
    explicit RealFft (int order);
    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    int getSize() const { return size; }

    void performRealOnlyForwardTransform (float* data);
    void performRealOnlyInverseTransform (float* data);

private:
    int size;
    std::vector<float> storage; // room for both buffers below, 64-byte aligned
    float* spectrum = nullptr;  // N + 2 floats, (re, im) pairs
    float* signal = nullptr;    // N floats
    SharedRealPlans plans;
};
} // namespace corvane
