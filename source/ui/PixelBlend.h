#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace corvane::ui
{
/** Moves each byte towards its target by its weight (a proportion in 1/65536ths):
    bytes[i] += (target[i] − bytes[i]) × weight[i] / 65536, rounded to nearest.

    The artwork's layers blend millions of pixels on every resize; kept as one flat loop over
    plain arrays, this compiles to vector code. */
void blendTowards (juce::uint8* bytes, const juce::int32* target, const juce::int32* weight, size_t count);
} // namespace corvane::ui
