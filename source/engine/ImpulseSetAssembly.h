#pragma once

#include "engine/ImpulseSet.h"
#include "engine/Layout.h"
#include "engine/ResponsePicture.h"
#include "engine/StopRequest.h"

#include <memory>

namespace corvane
{
/** Cuts a stereo response of `length` samples into the layout's head and three stages of
    partition spectra (forward real transforms of size 2M, the partition followed by M zeros).
    Null when `stop` asked it to give up part way. */
std::unique_ptr<ImpulseSet> assembleImpulseSet (const float* left, const float* right, int length,
                                                const Layout& layout, int generation,
                                                const StopRequest& stop = {});

/** The peak of each of 640 equal time bins per channel; every bin covers at least one sample. */
ResponsePicture drawResponsePicture (const float* left, const float* right, int length, double sampleRate,
                                     int program);
} // namespace corvane
