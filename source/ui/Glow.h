#pragma once

#include <juce_graphics/juce_graphics.h>

namespace corvane::ui
{
/** Fills `area` with a soft elliptical glow: `colour` at `centre`, falling to transparent at
    `innerStop` (limited to 0.01…0.99) of the way to the ellipse of radii radiusX and radiusY,
    and transparent beyond it. radiusX must not be 0. */
void fillEllipticalGlow (juce::Graphics& g, juce::Rectangle<float> area, juce::Point<float> centre,
                         float radiusX, float radiusY, juce::Colour colour, float innerStop);
} // namespace corvane::ui
