// The editor drawn off screen, probed against the colours its drawing rules give: the sky, the two
// glows, the grain's mean, the lower panel, hairlines and the program digits.
#include "editor/PluginEditor.h"
#include "support/Pixels.h"
#include "support/ProcessorHelpers.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

using namespace corvane::test;
namespace ui = corvane::ui;

namespace
{
struct Glow
{
    float centreX, centreY, radiusX, radiusY;
    juce::Colour colour;
    float innerStop;

    float alphaAt (float x, float y) const
    {
        const auto distance = std::hypot ((x - centreX) / radiusX, (y - centreY) / radiusY);
        return colour.getFloatAlpha() * juce::jmax (0.0f, 1.0f - distance / innerStop);
    }
};

/** The artwork's background at the centre of editor pixel (x, y), before anything drawn over it:
    sky, cool glow, warm glow, and the grain at its mean grey. */
Rgb expectedBackground (int x, int y, float width, float height)
{
    const auto px = static_cast<float> (x) + 0.5f, py = static_cast<float> (y) + 0.5f;
    auto colour = mix (rgbOf (ui::night900), rgbOf (ui::night800), py / height);
    const Glow cool {
        0.12f * width, 0.0f, 0.8f * width, 0.6f * height, ui::night500.withAlpha (juce::uint8 { 0x80 }), 0.6f
    };
    const Glow warm { 0.5f * width,
                      1.08f * height,
                      0.62f * width,
                      0.5f * height,
                      ui::ember600.withAlpha (juce::uint8 { 0x75 }),
                      0.92f };
    for (const auto& glow : { cool, warm })
        colour = mix (colour, rgbOf (glow.colour), glow.alphaAt (px, py));
    return mix (colour, { 127.5f, 127.5f, 127.5f }, 0.045f);
}

Rgb expectedAverage (juce::Rectangle<int> area, float width, float height,
                     std::optional<juce::Colour> above = {})
{
    Rgb sum { 0.0f, 0.0f, 0.0f };
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            auto c = expectedBackground (x, y, width, height);
            if (above.has_value())
                c = over (c, *above);
            sum = { sum.r + c.r, sum.g + c.g, sum.b + c.b };
        }
    }
    const auto n = static_cast<float> (area.getWidth() * area.getHeight());
    return { sum.r / n, sum.g / n, sum.b / n };
}

struct Snapshot
{
    TarnikCorvaneAudioProcessor processor;
    std::unique_ptr<TarnikCorvaneAudioProcessorEditor> editor;
    juce::Image image;

    explicit Snapshot (int width, int programIndex = 20)
    {
        setValue (processor, "program", static_cast<float> (programIndex));
        processor.parameters.state.setProperty ("editorWidth", width, nullptr);
        editor = std::make_unique<TarnikCorvaneAudioProcessorEditor> (processor);
        image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    }
};
} // namespace

TEST (EditorPixels, BackgroundFollowsTheSkyGlowsAndGrain)
{
    const Snapshot snapshot (1100);
    const float width = 1100.0f, height = 640.0f;

    struct Probe
    {
        const char* what;
        juce::Rectangle<int> area;
    };
    const Probe probes[] = {
        { "sky far from both glows", { 1078, 200, 16, 16 } },
        { "sky under the cool glow", { 124, 66, 16, 12 } },
        { "warm glow low in the middle", { 542, 624, 16, 16 } },
        { "warm glow's edge", { 246, 616, 16, 16 } },
        { "cool glow beside the program display", { 4, 100, 16, 16 } },
    };
    // A 16 × 16 patch's grain averages to within a few tenths of a level of the mean grey, and the
    // panel's fill is blended in whole levels; a missing or misplaced layer is off by far more.
    const float tolerance = 1.5f;
    for (const auto& probe : probes)
        EXPECT_TRUE (near (averageOf (snapshot.image, probe.area),
                           expectedAverage (probe.area, width, height), tolerance))
            << probe.what;

    // The lower panel's fill between two dials, left and right of the divider.
    const auto panel = ui::night700.withAlpha (juce::uint8 { 0x70 });
    for (const auto area :
         { juce::Rectangle<int> (355, 480, 5, 40), { 364, 480, 5, 40 }, { 600, 590, 16, 8 } })
        EXPECT_TRUE (
            near (averageOf (snapshot.image, area), expectedAverage (area, width, height, panel), tolerance))
            << area.toString();
}

TEST (EditorPixels, HairlinesAreOneEditorPixelWideAtEverySize)
{
    // Summed over the columns around it, a divider adds exactly one pixel's worth of its colour to
    // the panel, whether it lands on a whole pixel or between two.
    for (const int width : { 825, 1100, 1650 })
    {
        const Snapshot snapshot (width);
        const auto s = static_cast<float> (width) / 1100.0f;
        for (const float designX : { 362.0f, 615.0f, 868.0f })
        {
            // Each column averaged down the divider's middle, where the grain evens out.
            const auto first = static_cast<int> (designX * s) - 3;
            const auto rows =
                juce::Rectangle<int> (first, static_cast<int> (450.0f * s), 8, static_cast<int> (100.0f * s));
            std::vector<float> columns;
            for (int x = rows.getX(); x < rows.getRight(); ++x)
                columns.push_back (averageOf (snapshot.image, rows.withX (x).withWidth (1)).g);

            // The outer columns are clear of the divider and give the panel's own colour.
            const auto panel = (columns.front() + columns.back()) / 2.0f;
            float excess = 0.0f;
            for (size_t i = 1; i + 1 < columns.size(); ++i)
                excess += columns[i] - panel;
            const auto onePixel = (rgbOf (ui::bone100).g - panel) * (0x1f / 255.0f);
            EXPECT_NEAR (excess, onePixel, 3.0f) << "divider at " << designX << ", width " << width;
        }
    }
}

TEST (EditorPixels, ProgramDigitsAreLitAndUnlitByTheirSegments)
{
    // Program 21: segment a of the 2 is lit, segment f of the 1 is not.
    const Snapshot snapshot (1100, 20);
    const float digitHeight = 144.0f / 1.22f, digitWidth = 0.52f * digitHeight, gap = 0.18f * digitHeight;
    const float x0 = 24.0f + 98.0f - (2.0f * digitWidth + gap) / 2.0f;
    const float y0 = 80.0f + 54.0f + 70.0f - digitHeight / 2.0f;
    const float half = 0.17f * digitWidth / 2.0f;
    const float middle = y0 + digitHeight / 2.0f;
    const auto lean = [middle] (float x, float y)
    { return juce::Point<int> (static_cast<int> (x - 0.09f * (y - middle)), static_cast<int> (y)); };

    const auto lit = lean (x0 + digitWidth / 2.0f, y0 + half);
    const auto proportion = (static_cast<float> (lit.y) + 0.5f - y0) / digitHeight;
    EXPECT_TRUE (near (snapshot.image.getPixelAt (lit.x, lit.y),
                       ui::ember300.interpolatedWith (ui::ember500, proportion), 4.0f));

    const auto secondX = x0 + digitWidth + gap;
    const auto unlit = lean (secondX + half, (y0 + half + middle) / 2.0f);
    // ember700 at 0x33 over the display's body, which darkens from night1000 towards ember700.
    const auto bodyBottom = ui::night1000.interpolatedWith (ui::ember700, 0.16f);
    const auto body = mix (rgbOf (ui::night1000), rgbOf (bodyBottom),
                           (static_cast<float> (unlit.y) + 0.5f - 80.0f) / 312.0f);
    EXPECT_TRUE (near (rgbOf (snapshot.image.getPixelAt (unlit.x, unlit.y)),
                       over (body, ui::ember700.withAlpha (juce::uint8 { 0x33 })), 3.0f));
}

TEST (EditorPixels, GrainIsTiledAtOneGrainPixelPerEditorPixel)
{
    // In the double-size artwork each grain pixel covers a 2 × 2 block: in a flat stretch of sky
    // the two pixels of every block in a row are the same, while neighbouring blocks differ.
    const Snapshot snapshot (1100);
    const auto& artwork = snapshot.editor->backgroundImage;
    int blocks = 0, differentNeighbours = 0;
    for (int y = 300; y < 340; ++y)
    {
        for (int x = 2000; x < 2100; x += 2)
        {
            EXPECT_EQ (artwork.getPixelAt (x, y), artwork.getPixelAt (x + 1, y)) << x << ", " << y;
            ++blocks;
            if (artwork.getPixelAt (x, y) != artwork.getPixelAt (x + 2, y))
                ++differentNeighbours;
        }
    }
    EXPECT_GT (differentNeighbours, blocks / 2);
}

TEST (EditorPixels, HorizonCornersShowTheArtworkBehindThem)
{
    // The horizon paints the artwork behind its rounded corners itself (it is opaque, so the
    // window skips what lies beneath it): its corners must match the background around them.
    for (const int width : { 825, 1100, 1650 })
    {
        const Snapshot snapshot (width);
        const auto& horizon = snapshot.editor->horizon;
        EXPECT_TRUE (horizon.isOpaque());
        const auto area = horizon.getBounds();
        for (const auto& corner :
             { area.getTopLeft(), area.getTopRight().translated (-1, 0),
               area.getBottomLeft().translated (0, -1), area.getBottomRight().translated (-1, -1) })
        {
            EXPECT_TRUE (near (snapshot.image.getPixelAt (corner.x, corner.y),
                               snapshot.editor->windowBackground.getPixelAt (corner.x, corner.y), 2.0f))
                << "width " << width << ", corner " << corner.toString();
        }
    }
}
