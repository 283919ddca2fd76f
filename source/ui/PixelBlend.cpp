#include "ui/PixelBlend.h"

#include "engine/VectorOps.h"

namespace corvane::ui
{
CORVANE_VECTOR_CLONES void blendTowards (juce::uint8* __restrict bytes, const juce::int32* __restrict target,
                                         const juce::int32* __restrict weight, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        const juce::int32 under = bytes[i];
        bytes[i] = static_cast<juce::uint8> (under + (((target[i] - under) * weight[i] + 32768) >> 16));
    }
}
} // namespace corvane::ui
