/*
 * Integer arithmetic on 8-bit channels, from single bytes up to whole images. The image-level
 * functions clip a rectangle to both pictures, open it as bitmap data and work row by row;
 * drawOver hands its rows to blendOver, which splits each pixel into two pairs of channels and
 * recombines them through highBytes and limited. blendTowards stands apart and treats its bytes as
 * unrelated values, so the caller's weights decide what happens to alpha. Nothing is kept between
 * calls.
 */
#include "ui/PixelBlend.h"

#include "engine/VectorOps.h"

#include <cstring>

namespace corvane::ui
{
CORVANE_VECTOR_CLONES void blendTowards (juce::uint8* __restrict bytes, const juce::int32* __restrict target,
                                         const juce::int32* __restrict weight, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        const juce::int32 under = bytes[i];
        // Adding 32768, half of 65536, before the shift rounds to nearest in both directions. From
        // 100 towards 200 at weight 16384 the step is 25, giving 125. Weights must stay within 0
        // to 65536, or the result can leave the byte's range and wrap.
        bytes[i] = static_cast<juce::uint8> (under + (((target[i] - under) * weight[i] + 32768) >> 16));
    }
}

namespace
{
// Two of a pixel's four bytes at a time, each in 16 bits: (x >> 8) keeps the high halves' bytes.
inline juce::uint32 highBytes (juce::uint32 x)
{
    return (x >> 8) & 0x00ff00ffu;
}

// Each 16-bit half limited to 255, as the renderer does after adding.
inline juce::uint32 limited (juce::uint32 x)
{
    // A half of 256 to 510 has a high byte of 1, so 0x100 - 1 = 0xff sets all its low bits;
    // otherwise 0x100 falls outside the mask. Thus 0x120 becomes 0xff and 0x90 stays.
    return (x | (0x01000100u - highBytes (x))) & 0x00ff00ffu;
}
} // namespace

CORVANE_VECTOR_CLONES void blendOver (juce::uint32* __restrict destination,
                                      const juce::uint32* __restrict source, size_t count,
                                      juce::uint32 extraAlpha)
{
    for (size_t i = 0; i < count; ++i)
    {
        const auto over = source[i];
        auto redBlue = highBytes (extraAlpha * (over & 0x00ff00ffu));
        auto alphaGreen = highBytes (extraAlpha * ((over >> 8) & 0x00ff00ffu));
        // Taken before the destination is added, while the upper half still holds the source's
        // scaled alpha alone. Alpha 128 leaves 128/256, so 200 beneath contributes 100; alpha 0
        // leaves 256, which keeps the destination exactly.
        const auto uncovered = 0x100u - (alphaGreen >> 16);

        const auto under = destination[i];
        redBlue += highBytes ((under & 0x00ff00ffu) * uncovered);
        alphaGreen += highBytes (((under >> 8) & 0x00ff00ffu) * uncovered);
        destination[i] = limited (redBlue) | (limited (alphaGreen) << 8);
    }
}

void drawOver (juce::Image& destination, const juce::Image& source, juce::Rectangle<int> area, float opacity)
{
    area = area.getIntersection (destination.getBounds()).getIntersection (source.getBounds());
    // An opacity that rounds to byte 0, such as 0.001, draws nothing.
    const auto alpha = static_cast<juce::uint32> (juce::jlimit (0, 255, juce::roundToInt (opacity * 255.0f)));
    if (area.isEmpty() || alpha == 0)
        return;

    const juce::Image::BitmapData to (destination, area.getX(), area.getY(), area.getWidth(),
                                      area.getHeight(), juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData from (source, area.getX(), area.getY(), area.getWidth(), area.getHeight());
    // The renderer draws an image at an opacity below one with an extra alpha of the opacity's
    // byte, and at full opacity as it is.
    const auto extraAlpha = alpha == 255 ? 256u : alpha;
    for (int y = 0; y < area.getHeight(); ++y)
        blendOver (reinterpret_cast<juce::uint32*> (to.getLinePointer (y)),
                   reinterpret_cast<const juce::uint32*> (from.getLinePointer (y)),
                   static_cast<size_t> (area.getWidth()), extraAlpha);
}

void copyPixels (juce::Image& destination, const juce::Image& source, juce::Rectangle<int> area)
{
    area = area.getIntersection (destination.getBounds()).getIntersection (source.getBounds());
    if (area.isEmpty())
        return;

    const juce::Image::BitmapData to (destination, area.getX(), area.getY(), area.getWidth(),
                                      area.getHeight(), juce::Image::BitmapData::writeOnly);
    const juce::Image::BitmapData from (source, area.getX(), area.getY(), area.getWidth(), area.getHeight());
    // Row by row, because a line's stride may be longer than the area's width.
    for (int y = 0; y < area.getHeight(); ++y)
        std::memcpy (to.getLinePointer (y), from.getLinePointer (y),
                     static_cast<size_t> (area.getWidth()) * 4);
}

juce::Rectangle<int> visibleBounds (const juce::Image& image)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    // Inverted limits: the first visible row replaces them all, and without one bottom stays 0,
    // which marks the image as empty.
    int left = pixels.width, right = 0, top = pixels.height, bottom = 0;
    for (int y = 0; y < pixels.height; ++y)
    {
        const auto* line = reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y));
        int first = 0;
        while (first < pixels.width && line[first].getAlpha() == 0)
            ++first;
        if (first == pixels.width)
            continue;
        int last = pixels.width - 1;
        // Needs no bounds check, since the pixel at first stops it.
        while (line[last].getAlpha() == 0)
            --last;
        left = juce::jmin (left, first);
        // Right and bottom are exclusive: a lone pixel at (3, 5) gives 3, 5, 4, 6.
        right = juce::jmax (right, last + 1);
        top = juce::jmin (top, y);
        bottom = y + 1;
    }
    return bottom > top ? juce::Rectangle<int>::leftTopRightBottom (left, top, right, bottom)
                        : juce::Rectangle<int>();
}
} // namespace corvane::ui
