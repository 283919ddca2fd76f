// The font functions on the embedded faces, and the elliptical glow of the background artwork.
#include "support/Pixels.h"
#include "ui/Fonts.h"
#include "ui/Glow.h"

#include <gtest/gtest.h>

using namespace corvane::test;

TEST (Fonts, EachFunctionGivesItsEmbeddedFaceAtTheAskedHeightAndSpacing)
{
    struct Case
    {
        juce::Font font;
        const char* family;
        const char* style;
        float height;
        float kerning;
    };
    const Case cases[] = {
        { corvane::ui::displayFont (33.0f, 0.15f), "Archivo Expanded", "ExtraBold", 33.0f, 0.15f },
        { corvane::ui::headFont (21.0f, -0.01f), "Archivo Expanded", "SemiBold", 21.0f, -0.01f },
        { corvane::ui::monoFont (12.0f, 0.0f, true), "IBM Plex Mono", "Medium", 12.0f, 0.0f },
        { corvane::ui::monoFont (12.0f, 0.0f, false), "IBM Plex Mono", "Regular", 12.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.family) + " " + c.style);
        ASSERT_NE (c.font.getTypefacePtr(), nullptr);
        EXPECT_EQ (c.font.getTypefacePtr()->getName(), c.family);
        EXPECT_EQ (c.font.getTypefacePtr()->getStyle(), c.style);
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height);
        EXPECT_FLOAT_EQ (c.font.getExtraKerningFactor(), c.kerning);
        EXPECT_FLOAT_EQ (c.font.getHorizontalScale(), 1.0f);
    }

    // The faces are parsed once and shared by every font.
    EXPECT_EQ (corvane::ui::monoFont (9.0f, 0.1f, true).getTypefacePtr(),
               corvane::ui::monoFont (30.0f, 0.0f, true).getTypefacePtr());
    EXPECT_NE (corvane::ui::monoFont (12.0f, 0.0f, true).getTypefacePtr(),
               corvane::ui::monoFont (12.0f, 0.0f, false).getTypefacePtr());
}

namespace
{
constexpr float centreX = 100.0f, centreY = 100.0f, radiusX = 80.0f;

juce::Image glowImage (float radiusY, float innerStop)
{
    juce::Image image (juce::Image::ARGB, 200, 200, true);
    juce::Graphics g (image);
    corvane::ui::fillEllipticalGlow (g, { 0.0f, 0.0f, 200.0f, 200.0f }, { centreX, centreY }, radiusX,
                                     radiusY, juce::Colour (0xffe8552b), innerStop);
    return image;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

TEST (EllipticalGlow, FallsLinearlyToTransparentAtTheInnerStopOfEachRadius)
{
    const float radiusY = 0.75f * radiusX;
    const float innerStop = 0.5f;
    const auto image = glowImage (radiusY, innerStop);

    // Pixel centres at a distance d from the glow's centre, along x and along y.
    struct Sample
    {
        int x, y;
        float expectedAlpha;
    };
    const auto alongX = [&] (float d) { return juce::jmax (0.0f, 1.0f - d / (innerStop * radiusX)); };
    const auto alongY = [&] (float d) { return juce::jmax (0.0f, 1.0f - d / (innerStop * radiusY)); };
    const Sample samples[] = {
        { 100, 100, alongX (0.5f) },  { 110, 100, alongX (10.5f) },
        { 125, 100, alongX (25.5f) }, { 70, 100, alongX (29.5f) },
        { 145, 100, 0.0f },           { 100, 110, alongY (10.5f) },
        { 100, 120, alongY (20.5f) }, { 100, 80, alongY (19.5f) },
        { 100, 135, 0.0f },           { 5, 5, 0.0f },
    };
    for (const auto& s : samples)
    {
        const auto pixel = image.getPixelAt (s.x, s.y);
        EXPECT_NEAR (pixel.getFloatAlpha(), s.expectedAlpha, 3.0f / 255.0f) << "at " << s.x << ", " << s.y;
        if (pixel.getAlpha() > 40)
        {
            EXPECT_TRUE (near (pixel.withAlpha (1.0f), juce::Colour (0xffe8552b), 8.0f))
                << "at " << s.x << ", " << s.y;
        }
    }
}

TEST (EllipticalGlow, LeavesPixelsBeyondItsReachUnchanged)
{
    juce::Image image (juce::Image::ARGB, 200, 200, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff0a1428));
    corvane::ui::fillEllipticalGlow (g, { 0.0f, 0.0f, 200.0f, 200.0f }, { centreX, centreY }, radiusX,
                                     radiusX, juce::Colour (0x80e8552b), 0.6f);
    for (const auto& corner : { juce::Point<int> (0, 0), { 199, 0 }, { 0, 199 }, { 199, 199 }, { 100, 151 } })
        EXPECT_EQ (image.getPixelAt (corner.x, corner.y), juce::Colour (0xff0a1428));
    EXPECT_NE (image.getPixelAt (100, 100), juce::Colour (0xff0a1428));
}

TEST (EllipticalGlow, InnerStopIsLimitedToItsRange)
{
    EXPECT_TRUE (samePixels (glowImage (60.0f, 0.0f), glowImage (60.0f, 0.01f)));
    EXPECT_TRUE (samePixels (glowImage (60.0f, 1.0f), glowImage (60.0f, 0.99f)));
    EXPECT_TRUE (samePixels (glowImage (60.0f, 2.0f), glowImage (60.0f, 0.99f)));
    EXPECT_FALSE (samePixels (glowImage (60.0f, 0.5f), glowImage (60.0f, 0.6f)));
}
