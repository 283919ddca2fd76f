#include "ui/Glow.h"

#include "engine/VectorOps.h"
#include "ui/PixelBlend.h"

#include <cmath>
#include <vector>

namespace corvane::ui
{
namespace
{
// The glow's share of each pixel of a run along one row, in 1/65536ths: `alpha` at the centre,
// falling linearly with the distance to nothing on the rim of the reach. `u0` is the first pixel
// centre's horizontal distance from the glow's centre and `du` the step, both in reaches; `v` is
// the row's vertical distance.
CORVANE_VECTOR_CLONES void glowWeights (juce::int32* __restrict weights, int count, float u0, float du,
                                        float v, float alpha)
{
    // An int counter: it converts to float in vector registers, where a size_t would not.
    for (int i = 0; i < count; ++i)
    {
        const auto u = u0 + du * static_cast<float> (i);
        const auto falloff = 1.0f - std::sqrt (u * u + v * v);
        weights[i] = static_cast<juce::int32> ((falloff > 0.0f ? alpha * falloff : 0.0f) * 65536.0f + 0.5f);
    }
}
} // namespace

void fillEllipticalGlow (const juce::Image::BitmapData& bitmap, juce::Rectangle<float> area,
                         juce::Point<float> centre, float radiusX, float radiusY, juce::Colour colour,
                         float innerStop)
{
    jassert (bitmap.pixelFormat == juce::Image::ARGB && bitmap.pixelStride == 4);
    const auto stop = static_cast<float> (juce::jlimit (0.01, 0.99, static_cast<double> (innerStop)));
    const auto reachX = stop * radiusX;
    const auto reachY = stop * radiusY;

    // Only pixels whose centres lie in the area, the image and the glow's reach change.
    const auto reach =
        juce::Rectangle<float> (centre.x - reachX, centre.y - reachY, 2.0f * reachX, 2.0f * reachY);
    const auto clipped = area.getIntersection (reach).getIntersection (
        juce::Rectangle<int> (bitmap.width, bitmap.height).toFloat());
    const auto firstRow = static_cast<int> (std::round (clipped.getY()));
    const auto endRow = static_cast<int> (std::round (clipped.getBottom()));
    const auto firstColumn = static_cast<int> (std::round (clipped.getX()));
    const auto endColumn = static_cast<int> (std::round (clipped.getRight()));
    if (endRow <= firstRow || endColumn <= firstColumn)
        return;

    const auto pixels = static_cast<size_t> (endColumn - firstColumn);
    std::vector<juce::int32> target (4 * pixels), weight (4 * pixels), pixelWeights (pixels);
    // In memory an ARGB pixel is blue, green, red, alpha; alpha stays as it is (opaque).
    for (size_t i = 0; i < pixels; ++i)
    {
        target[4 * i] = colour.getBlue();
        target[4 * i + 1] = colour.getGreen();
        target[4 * i + 2] = colour.getRed();
        target[4 * i + 3] = 255;
    }

    const auto u0 = (static_cast<float> (firstColumn) + 0.5f - centre.x) / reachX;
    for (int y = firstRow; y < endRow; ++y)
    {
        const auto v = (static_cast<float> (y) + 0.5f - centre.y) / reachY;
        glowWeights (pixelWeights.data(), static_cast<int> (pixels), u0, 1.0f / reachX, v,
                     colour.getFloatAlpha());
        for (size_t i = 0; i < pixels; ++i)
            weight[4 * i] = weight[4 * i + 1] = weight[4 * i + 2] = pixelWeights[i];
        blendTowards (bitmap.getPixelPointer (firstColumn, y), target.data(), weight.data(), 4 * pixels);
    }
}
} // namespace corvane::ui
