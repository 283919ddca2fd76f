#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace corvane::ui
{
/** Moves each byte towards its target by its weight (a proportion in 1/65536ths):
    bytes[i] += (target[i] − bytes[i]) × weight[i] / 65536, rounded to nearest.

    The artwork's layers blend millions of pixels on every resize; kept as one flat loop over
    plain arrays, this compiles to vector code. */
void blendTowards (juce::uint8* bytes, const juce::int32* target, const juce::int32* weight, size_t count);

/** Draws premultiplied ARGB pixels over others with an extra opacity of 1…256 (256: as they are),
    with the same arithmetic as JUCE's software renderer, so a picture composed here matches one
    drawn through a Graphics context. One flat loop over whole pixels, which compiles to vector
    code where the renderer blends one pixel at a time. */
void blendOver (juce::uint32* destination, const juce::uint32* source, size_t count, juce::uint32 extraAlpha);

/** `source` drawn over `destination` within `area` (pixels of both; ARGB images of one size), at
    an opacity of 0…1. */
void drawOver (juce::Image& destination, const juce::Image& source, juce::Rectangle<int> area, float opacity);

/** `source`'s pixels copied into `destination` within `area` (ARGB images of one size). */
void copyPixels (juce::Image& destination, const juce::Image& source, juce::Rectangle<int> area);

/** The smallest rectangle holding every pixel of an ARGB image that is not fully transparent
    (empty when there is none). */
juce::Rectangle<int> visibleBounds (const juce::Image& image);
} // namespace corvane::ui
