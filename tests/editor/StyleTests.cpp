// The font functions on the embedded faces, the elliptical glow of the background artwork, and the
// pixel blending the horizon composes its layers with.
#include "support/Pixels.h"
#include "ui/Fonts.h"
#include "ui/Glow.h"
#include "ui/PixelBlend.h"

#include <gtest/gtest.h>

using namespace corvane::test;

// Checks the font, glow and pixel-blending functions through the pixels and font properties they
// yield. The glow tests paint onto a fixed opaque background and compare pixels with a linear
// falloff worked out here, or compare two whole images byte by byte. The blending tests take
// seeded random layers, so a run can be repeated, and set the results against JUCE's own renderer
// or the source pixels. Each test builds its own images, and the only state they share is the
// constants for the glow's geometry and colours.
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
    // The flag of monoFont picks the face: true gives Medium, false gives Regular. The two rows
    // differ in nothing else.
    const Case cases[] = {
        { corvane::ui::displayFont (33.0f, 0.15f), "Archivo Expanded", "ExtraBold", 33.0f, 0.15f },
        { corvane::ui::headFont (21.0f, -0.01f), "Archivo Expanded", "SemiBold", 21.0f, -0.01f },
        { corvane::ui::monoFont (12.0f, 0.0f, true), "IBM Plex Mono", "Medium", 12.0f, 0.0f },
        { corvane::ui::monoFont (12.0f, 0.0f, false), "IBM Plex Mono", "Regular", 12.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.family) + " " + c.style);
        // Stops the test here on a null typeface, since the next lines dereference it.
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
    // The counterpart of the sharing check: the two weights must not end up with one cached
    // typeface.
    EXPECT_NE (corvane::ui::monoFont (12.0f, 0.0f, true).getTypefacePtr(),
               corvane::ui::monoFont (12.0f, 0.0f, false).getTypefacePtr());
}

namespace
{
// The centre lies on the corner between pixels 99 and 100, so even the nearest pixel centres are
// half a pixel away on each axis and never get the full strength.
constexpr float centreX = 100.0f, centreY = 100.0f, radiusX = 80.0f;
// Both are opaque, so an expected pixel is a plain mix of their RGB values, weighted by the glow's
// strength.
const juce::Colour base (0xff0a1428), glowColour (0xffe8552b);

juce::Image glowImage (float radiusY, float innerStop, juce::Colour colour = glowColour)
{
    juce::Image image (juce::Image::ARGB, 200, 200, false);
    image.clear (image.getBounds(), base);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    corvane::ui::fillEllipticalGlow (pixels, { 0.0f, 0.0f, 200.0f, 200.0f }, { centreX, centreY }, radiusX,
                                     radiusY, colour, innerStop);
    return image;
}

// Compares the stored bytes, four to a pixel, so alpha counts and colours are compared
// premultiplied. Both images must be ARGB, and b at least as large as a. The tolerance applies to
// each byte separately.
bool samePixels (const juce::Image& a, const juce::Image& b, int tolerance = 0)
{
    const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData second (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < 4 * a.getWidth(); ++x)
            if (std::abs (first.getLinePointer (y)[x] - second.getLinePointer (y)[x]) > tolerance)
                return false;
    return true;
}
} // namespace

TEST (EllipticalGlow, FallsLinearlyToNothingAtTheInnerStopOfEachRadius)
{
    const float radiusY = 0.75f * radiusX;
    const float innerStop = 0.5f;
    const auto image = glowImage (radiusY, innerStop);

    // The glow's strength at a pixel's centre: 1 at the centre, 0 at innerStop of each radius.
    const auto strengthAt = [&] (int x, int y)
    {
        // The half moves from the pixel's corner to its centre. Pixel (110, 100) gives u = 10.5 /
        // 40 = 0.2625 and v = 0.5 / 30 = 0.017, so a strength of about 0.74; at (145, 100) u is
        // already 1.14 and jmax holds the strength at 0.
        const auto u = (static_cast<float> (x) + 0.5f - centreX) / (innerStop * radiusX);
        const auto v = (static_cast<float> (y) + 0.5f - centreY) / (innerStop * radiusY);
        return juce::jmax (0.0f, 1.0f - std::hypot (u, v));
    };
    // Along both axes, both ways, near and beyond the rim (40 pixels along x, 30 along y).
    const juce::Point<int> samples[] = { { 100, 100 }, { 110, 100 }, { 125, 100 }, { 70, 100 }, { 138, 100 },
                                         { 145, 100 }, { 100, 110 }, { 100, 120 }, { 100, 80 }, { 100, 128 },
                                         { 100, 135 }, { 5, 5 },     { 120, 115 }, { 80, 85 } };
    for (const auto& p : samples)
    {
        const auto expected = mix (rgbOf (base), rgbOf (glowColour), strengthAt (p.x, p.y));
        EXPECT_TRUE (near (rgbOf (image.getPixelAt (p.x, p.y)), expected, 1.0f))
            << "at " << p.x << ", " << p.y;
    }
    // Beyond the rim the background must be exactly unchanged, which is stricter than the one
    // level allowed in the loop.
    EXPECT_EQ (image.getPixelAt (145, 100), base);
    EXPECT_EQ (image.getPixelAt (100, 135), base);
}

TEST (EllipticalGlow, BlendsItsColourAtItsOwnAlphaAndStaysInsideItsArea)
{
    const auto halfStrength = glowColour.withAlpha (juce::uint8 { 0x80 });
    const auto image = glowImage (80.0f, 0.6f, halfStrength);
    // The rim is at 0.6 * 80 = 48 pixels and the pixel's centre 0.71 from the middle, so the
    // falloff is 0.985. Times the colour's alpha of 128 / 255, the glow's share is about 0.49.
    EXPECT_TRUE (near (rgbOf (image.getPixelAt (100, 100)),
                       mix (rgbOf (base), rgbOf (glowColour),
                            halfStrength.getFloatAlpha() * (1.0f - std::hypot (0.5f, 0.5f) / 48.0f)),
                       1.0f));

    // Outside the given area nothing changes, however close to the centre.
    juce::Image clipped (juce::Image::ARGB, 200, 200, false);
    clipped.clear (clipped.getBounds(), base);
    {
        const juce::Image::BitmapData pixels (clipped, juce::Image::BitmapData::readWrite);
        // The area ends at x = 100, right at the glow's centre: column 99 is the last one painted
        // and column 100, equally close to the centre, the first left alone.
        corvane::ui::fillEllipticalGlow (pixels, { 0.0f, 0.0f, 100.0f, 200.0f }, { centreX, centreY },
                                         radiusX, radiusX, glowColour, 0.6f);
    }
    EXPECT_EQ (clipped.getPixelAt (100, 100), base);
    EXPECT_EQ (clipped.getPixelAt (150, 100), base);
    EXPECT_NE (clipped.getPixelAt (99, 100), base);

    // A glow reaching past the image's edges is cut at them.
    juce::Image small (juce::Image::ARGB, 20, 20, false);
    small.clear (small.getBounds(), base);
    {
        const juce::Image::BitmapData pixels (small, juce::Image::BitmapData::readWrite);
        // The area starts at negative coordinates and ends far past the 20 pixels. The rim is 270
        // pixels out, so the last pixel (19, 19) still gets about 0.9 of the glow.
        corvane::ui::fillEllipticalGlow (pixels, { -50.0f, -50.0f, 400.0f, 400.0f }, { 0.0f, 0.0f }, 300.0f,
                                         300.0f, glowColour, 0.9f);
    }
    EXPECT_NE (small.getPixelAt (19, 19), base);
}

TEST (EllipticalGlow, InnerStopIsLimitedToItsRange)
{
    EXPECT_TRUE (samePixels (glowImage (60.0f, 0.0f), glowImage (60.0f, 0.01f)));
    EXPECT_TRUE (samePixels (glowImage (60.0f, 1.0f), glowImage (60.0f, 0.99f)));
    EXPECT_TRUE (samePixels (glowImage (60.0f, 2.0f), glowImage (60.0f, 0.99f)));
    // Shows that the comparison can tell two stops apart: along x the rim moves from 40 to 48
    // pixels.
    EXPECT_FALSE (samePixels (glowImage (60.0f, 0.5f), glowImage (60.0f, 0.6f)));
}

namespace
{
/** Premultiplied ARGB pixels of every kind: clear, opaque, and partly covering. */
juce::Image randomLayer (int seed)
{
    juce::Image image (juce::Image::ARGB, 37, 11, true);
    juce::Random random (seed);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // About a quarter of the pixels are clear and a quarter opaque; the other half take a
            // random alpha, which may also be 0 or 255.
            const auto kind = random.nextInt (4);
            const auto alpha = kind == 0 ? 0 : kind == 1 ? 255 : random.nextInt (256);
            image.setPixelAt (x, y,
                              juce::Colour (static_cast<juce::uint8> (random.nextInt (256)),
                                            static_cast<juce::uint8> (random.nextInt (256)),
                                            static_cast<juce::uint8> (random.nextInt (256)),
                                            static_cast<juce::uint8> (alpha)));
        }
    return image;
}
} // namespace

TEST (PixelBlend, DrawOverGivesTheRenderersPixelsInsideItsAreaAndLeavesTheRestAlone)
{
    // The renderer itself is the reference: the same layer drawn through a Graphics context at the
    // same opacity, clipped to the same area, must give the same premultiplied bytes (within one
    // level below full opacity: the renderer blends the first pixel of each row a 256th stronger).
    const auto under = randomLayer (1), layer = randomLayer (2);
    // Covers x 3 to 31 and y 2 to 8 of the 37 by 11 layers, leaving a margin on every side where a
    // stray write would show.
    const juce::Rectangle<int> area (3, 2, 29, 7);
    // The last opacity is worth less than one 8-bit level (0.003 * 255 = 0.77), to test rounding
    // near zero.
    for (const auto opacity : { 1.0f, 0.7f, 0.25f, 0.003f })
    {
        SCOPED_TRACE (opacity);
        // A plain assignment of a juce::Image shares its pixels; without a real copy, drawing
        // would change the background that later rounds start from.
        auto expected = under.createCopy();
        {
            juce::Graphics g (expected);
            g.reduceClipRegion (area);
            g.setOpacity (opacity);
            g.drawImageAt (layer, 0, 0);
        }
        auto composed = under.createCopy();
        corvane::ui::drawOver (composed, layer, area, opacity);
        EXPECT_TRUE (samePixels (composed, expected, opacity < 1.0f ? 1 : 0));
    }

    // Nothing at all at zero opacity; an area reaching outside is cut to the images.
    auto unchanged = under.createCopy();
    corvane::ui::drawOver (unchanged, layer, area, 0.0f);
    EXPECT_TRUE (samePixels (unchanged, under));
    auto whole = under.createCopy();
    corvane::ui::drawOver (whole, layer, { -5, -5, 100, 100 }, 1.0f);
    auto expected = under.createCopy();
    // The temporary context is gone at the end of this statement, so the drawing is finished
    // before the pixels are compared.
    juce::Graphics (expected).drawImageAt (layer, 0, 0);
    EXPECT_TRUE (samePixels (whole, expected));
}

TEST (PixelBlend, CopyAndVisibleBoundsWorkOnTheAskedPixelsOnly)
{
    const auto source = randomLayer (3);
    // Starts cleared, so any pixel copied outside the rectangle differs from the transparent
    // colour expected there.
    juce::Image copy (juce::Image::ARGB, source.getWidth(), source.getHeight(), true);
    corvane::ui::copyPixels (copy, source, { 2, 1, 5, 4 });
    for (int y = 0; y < copy.getHeight(); ++y)
        for (int x = 0; x < copy.getWidth(); ++x)
            EXPECT_EQ (copy.getPixelAt (x, y), juce::Rectangle<int> (2, 1, 5, 4).contains (x, y)
                                                   ? source.getPixelAt (x, y)
                                                   : juce::Colour())
                << x << ", " << y;

    juce::Image sparse (juce::Image::ARGB, 40, 30, true);
    EXPECT_TRUE (corvane::ui::visibleBounds (sparse).isEmpty());
    // Black at alpha 1 has zero in its colour bytes and the smallest alpha that isn't clear, so
    // only a test of alpha above zero finds it.
    sparse.setPixelAt (7, 21, juce::Colour (0x01000000));
    EXPECT_EQ (corvane::ui::visibleBounds (sparse), juce::Rectangle<int> (7, 21, 1, 1));
    sparse.setPixelAt (31, 4, juce::Colours::white);
    sparse.setPixelAt (39, 29, juce::Colours::white);
    // Each pixel sets a different side: the first the left (7), the second the top (4), the third,
    // in the image's last corner, the right and bottom. Both end pixels count, so the width is 39
    // - 7 + 1 = 33 and the height 29 - 4 + 1 = 26.
    EXPECT_EQ (corvane::ui::visibleBounds (sparse), juce::Rectangle<int> (7, 4, 33, 26));
}
