#include "engine/RealFft.h"

#include "engine/VectorOps.h"

#include <fftw3.h>

#include <algorithm>
#include <cstdint>
#include <map>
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

/** The plans made so far, by size; destroyed when the process (or the plug-in's library) goes. */
struct PlanCache
{
    std::map<int, SharedRealPlans> bySize;

    ~PlanCache()
    {
        const auto lock = lockFftwPlanner();
        for (const auto& [size, plans] : bySize)
        {
            fftwf_destroy_plan (static_cast<fftwf_plan> (plans.forward));
            fftwf_destroy_plan (static_cast<fftwf_plan> (plans.inverse));
        }
    }
};
} // namespace

SharedRealPlans sharedRealPlans (int size)
{
    const auto lock = lockFftwPlanner();
    static PlanCache cache; // made under the planner's lock, and so after it: it goes first
    if (const auto found = cache.bySize.find (size); found != cache.bySize.end())
        return found->second;

    // Planned on arrays of the alignment every user's buffers have; FFTW_ESTIMATE leaves their
    // contents alone.
    auto* signal = static_cast<float*> (fftwf_malloc (sizeof (float) * static_cast<size_t> (size)));
    auto* spectrum = static_cast<fftwf_complex*> (
        fftwf_malloc (sizeof (fftwf_complex) * static_cast<size_t> (size / 2 + 1)));
    SharedRealPlans plans;
    if (signal != nullptr && spectrum != nullptr)
    {
        plans.forward = fftwf_plan_dft_r2c_1d (size, signal, spectrum, planFlags);
        plans.inverse = fftwf_plan_dft_c2r_1d (size, spectrum, signal, planFlags);
    }
    fftwf_free (signal);
    fftwf_free (spectrum);
    if (plans.forward == nullptr || plans.inverse == nullptr)
    {
        if (plans.forward != nullptr)
            fftwf_destroy_plan (static_cast<fftwf_plan> (plans.forward));
        if (plans.inverse != nullptr)
            fftwf_destroy_plan (static_cast<fftwf_plan> (plans.inverse));
        throw std::runtime_error ("FFTW could not plan a transform");
    }
    cache.bySize.emplace (size, plans);
    return plans;
}

RealFft::RealFft (int order)
    : size (1 << order)
    , storage (static_cast<size_t> (2 * size + 2) + 2 * alignment)
    , plans (sharedRealPlans (size))
{
    spectrum = alignUp (storage.data());
    signal = alignUp (spectrum + size + 2);
}

void RealFft::performRealOnlyForwardTransform (float* data)
{
    std::copy (data, data + size, signal);
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (plans.forward), signal,
                           reinterpret_cast<fftwf_complex*> (spectrum));
    std::copy (spectrum, spectrum + size + 2, data);
}

void RealFft::performRealOnlyInverseTransform (float* data)
{
    // The complex-to-real transform overwrites its input, so it works on a copy.
    std::copy (data, data + size + 2, spectrum);
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (plans.inverse),
                           reinterpret_cast<fftwf_complex*> (spectrum), signal);
    std::copy (signal, signal + size, data);
    vec::scale (data, 1.0f / static_cast<float> (size), size);
}
} // namespace corvane
