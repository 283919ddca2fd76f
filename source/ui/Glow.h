#pragma once

#include <juce_graphics/juce_graphics.h>

namespace corvane::ui
{
/** Blends a soft elliptical glow into opaque pixels: `colour` (at its own alpha) at `centre`,
    falling linearly to nothing at `innerStop` (limited to 0.01…0.99) of the way to the ellipse of
    radii radiusX and radiusY, and nothing beyond it. Only pixels inside `area` are touched.
    Coordinates are in the bitmap's pixels, which must be opaque ARGB; radiusX and radiusY must
    not be 0.

    The artwork blends its glows over millions of pixels on every resize, so this works on the
    pixels directly and only inside the glow's reach, rather than filling the whole area with a
    gradient. */
void fillEllipticalGlow (const juce::Image::BitmapData& bitmap, juce::Rectangle<float> area,
                         juce::Point<float> centre, float radiusX, float radiusY, juce::Colour colour,
                         float innerStop);
} // namespace corvane::ui
