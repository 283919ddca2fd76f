#include "ui/Glow.h"

namespace corvane::ui
{
void fillEllipticalGlow (juce::Graphics& g, juce::Rectangle<float> area, juce::Point<float> centre,
                         float radiusX, float radiusY, juce::Colour colour, float innerStop)
{
    const auto transparent = colour.withAlpha (juce::uint8 { 0 });
    juce::ColourGradient gradient (colour, centre, transparent, { centre.x + radiusX, centre.y }, true);
    gradient.addColour (juce::jlimit (0.01, 0.99, static_cast<double> (innerStop)), transparent);

    // A radial gradient is circular: squash it vertically about the centre into the ellipse.
    g.setFillType (juce::FillType (gradient).transformed (
        juce::AffineTransform::scale (1.0f, radiusY / radiusX, centre.x, centre.y)));
    g.fillRect (area);
}
} // namespace corvane::ui
