#include "engine/RealFft.h"

#include "engine/VectorOps.h"

#include <fftw3.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <stdexcept>

namespace corvane
{
namespace
{
// FFTW's planner keeps global state. Our own plans are made and destroyed one at a time; other
// code in the process (another plug-in in the same host, loading the same FFTW) may plan at the
// same moment, so FFTW's planner is also made thread safe for the whole process, once.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    static const bool plannerThreadSafe = []
    {
        fftwf_make_planner_thread_safe();
        return true;
    }();
    (void) plannerThreadSafe;
    return mutex;
}

} // namespace

std::unique_lock<std::mutex> lockFftwPlanner()
{
    return std::unique_lock<std::mutex> (plannerMutex());
}

namespace
{
// Buffered solvers allocate on every execution; without them a plan only computes.
constexpr unsigned planFlags = FFTW_ESTIMATE | FFTW_NO_BUFFERING;

constexpr size_t alignment = 64 / sizeof (float);

float* alignUp (float* address)
{
    const auto value = reinterpret_cast<uintptr_t> (address);
    return reinterpret_cast<float*> ((value + 63) & ~uintptr_t (63));
}
} // namespace

RealFft::RealFft (int order)
    : size (1 << order)
    , storage (static_cast<size_t> (2 * size + 2) + 2 * alignment)
{
    spectrum = alignUp (storage.data());
    signal = alignUp (spectrum + size + 2);

    const auto lock = lockFftwPlanner();
    auto* complexData = reinterpret_cast<fftwf_complex*> (spectrum);
    forwardPlan = fftwf_plan_dft_r2c_1d (size, signal, complexData, planFlags);
    inversePlan = fftwf_plan_dft_c2r_1d (size, complexData, signal, planFlags);
    if (forwardPlan == nullptr || inversePlan == nullptr)
        throw std::runtime_error ("FFTW could not plan a transform");
}

RealFft::~RealFft()
{
    const auto lock = lockFftwPlanner();
    fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
}

void RealFft::performRealOnlyForwardTransform (float* data)
{
    std::copy (data, data + size, signal);
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (forwardPlan), signal,
                           reinterpret_cast<fftwf_complex*> (spectrum));
    std::copy (spectrum, spectrum + size + 2, data);
}

void RealFft::performRealOnlyInverseTransform (float* data)
{
    // The complex-to-real transform overwrites its input, so it works on a copy.
    std::copy (data, data + size + 2, spectrum);
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (inversePlan), reinterpret_cast<fftwf_complex*> (spectrum),
                           signal);
    std::copy (signal, signal + size, data);
    vec::scale (data, 1.0f / static_cast<float> (size), size);
}
} // namespace corvane
