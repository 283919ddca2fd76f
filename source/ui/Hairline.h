#pragma once

#include <juce_graphics/juce_graphics.h>

namespace corvane::ui
{
/** A shape's bounds reduced by half a pixel on every side, so that a one-pixel outline stroked
    along them lands on whole pixels just inside the shape. */
inline juce::Rectangle<float> hairlineBounds (juce::Rectangle<float> r)
{
    return { r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f),
             juce::jmax (r.getHeight() - 1.0f, 0.0f) };
}
} // namespace corvane::ui
