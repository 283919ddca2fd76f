#pragma once

// Reading rendered pictures: single pixels and averages over small areas (the editor's grain is
// noise, so its background is compared by the mean of a patch).

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::test
{
struct Rgb
{
    float r, g, b;
};

inline Rgb rgbOf (juce::Colour c)
{
    return { static_cast<float> (c.getRed()), static_cast<float> (c.getGreen()),
             static_cast<float> (c.getBlue()) };
}

/** `top` with its own alpha over the opaque `bottom`, in 0…255 per channel. */
inline Rgb over (Rgb bottom, juce::Colour top)
{
    const auto a = top.getFloatAlpha();
    const auto t = rgbOf (top);
    return { bottom.r + (t.r - bottom.r) * a, bottom.g + (t.g - bottom.g) * a,
             bottom.b + (t.b - bottom.b) * a };
}

inline Rgb mix (Rgb a, Rgb b, float proportionOfB)
{
    return { a.r + (b.r - a.r) * proportionOfB, a.g + (b.g - a.g) * proportionOfB,
             a.b + (b.b - a.b) * proportionOfB };
}

/** The mean colour of the pixels in `area`. */
inline Rgb averageOf (const juce::Image& image, juce::Rectangle<int> area)
{
    double r = 0.0, g = 0.0, b = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
        }
    }
    const auto n = static_cast<double> (area.getWidth() * area.getHeight());
    return { static_cast<float> (r / n), static_cast<float> (g / n), static_cast<float> (b / n) };
}

inline ::testing::AssertionResult near (Rgb actual, Rgb expected, float tolerance)
{
    if (std::abs (actual.r - expected.r) <= tolerance && std::abs (actual.g - expected.g) <= tolerance &&
        std::abs (actual.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << actual.r << ", " << actual.g << ", " << actual.b << "), expected (" << expected.r
           << ", " << expected.g << ", " << expected.b << ") within " << tolerance;
}

inline ::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, float tolerance)
{
    return near (rgbOf (actual), rgbOf (expected), tolerance);
}
} // namespace corvane::test
