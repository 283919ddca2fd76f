#include "editor/EditorArtwork.h"

#include "engine/ProgramTable.h"
#include "ui/Fonts.h"
#include "ui/Glow.h"
#include "ui/Palette.h"

namespace corvane::artwork
{
namespace
{
using namespace corvane::ui;

const juce::String middleDot = juce::String::charToString (0x00b7);

/** What every layer needs: the graphics (in editor pixels), the window's size and its scale. */
struct Canvas
{
    juce::Graphics& g;
    float width;
    float height;
    float s;

    void text (const juce::String& line, float x, float y, float w, float h,
               juce::Justification justification = juce::Justification::centredLeft) const
    {
        g.drawText (line, juce::Rectangle<float> (x, y, w, h), justification, false);
    }

    // Hairlines are one editor pixel wide at every scale.
    void verticalHairline (float x, float y, float length) const
    {
        g.setColour (withAlphaByte (bone100, 0x1f));
        g.fillRect (juce::Rectangle<float> (x, y, 1.0f, length));
    }
};

void drawSky (const Canvas& c)
{
    c.g.setGradientFill (juce::ColourGradient (night900, 0.0f, 0.0f, night800, 0.0f, c.height, false));
    c.g.fillRect (juce::Rectangle<float> (c.width, c.height));
}

void drawGlows (const Canvas& c)
{
    const juce::Rectangle<float> all (c.width, c.height);
    // A cool glow from the upper left and the warm one rising from below the panel.
    fillEllipticalGlow (c.g, all, { 0.12f * c.width, 0.0f }, 0.8f * c.width, 0.6f * c.height,
                        withAlphaByte (night500, 0x80), 0.6f);
    fillEllipticalGlow (c.g, all, { 0.5f * c.width, 1.08f * c.height }, 0.62f * c.width, 0.5f * c.height,
                        withAlphaByte (ember600, 0x75), 0.92f);
}

void drawGrain (const Canvas& c, const juce::Image& grain)
{
    c.g.setTiledImageFill (grain, 0, 0, 0.045f);
    c.g.fillRect (juce::Rectangle<float> (c.width, c.height));
}

void drawHeader (const Canvas& c)
{
    const auto s = c.s;
    const auto makerFont = monoFont (10.5f * s, 0.16f, true);
    c.g.setFont (makerFont);
    c.g.setColour (bone400);
    const juce::String maker ("TARNIK PLUGINS");
    c.text (maker, 28.0f * s, 15.0f * s, 300.0f * s, 14.0f * s);
    const auto makerWidth = makerFont.getStringWidthFloat (maker);

    c.g.setColour (brass500);
    c.text (" " + middleDot + " NO. 7", 28.0f * s + makerWidth, 15.0f * s, 120.0f * s, 14.0f * s);

    const auto nameFont = displayFont (33.0f * s, 0.15f);
    const juce::String name ("CORVANE");
    c.g.setFont (nameFont);
    c.g.setColour (bone100);
    c.text (name, 27.0f * s, 30.0f * s, 360.0f * s, 36.0f * s);
    const auto nameWidth = nameFont.getStringWidthFloat (name);

    c.verticalHairline (27.0f * s + nameWidth + 6.0f * s, 36.0f * s, 24.0f * s);

    const auto factsX = 27.0f * s + nameWidth + 20.0f * s;
    c.g.setFont (monoFont (10.0f * s, 0.16f, true));
    c.g.setColour (bone500);
    c.text ("DIGITAL REVERB", factsX, 35.0f * s, 260.0f * s, 12.0f * s);
    const auto separator = " " + middleDot + " ";
    c.text (juce::String (corvane::kProgramCount) + " PROGRAMS" + separator + "16-BIT" + separator + "1987",
            factsX, 49.0f * s, 320.0f * s, 12.0f * s);
}

void drawPanel (const Canvas& c)
{
    const auto s = c.s;
    const juce::Rectangle<float> panel (24.0f * s, 406.0f * s, c.width - 48.0f * s, 196.0f * s);
    c.g.setColour (withAlphaByte (night700, 0x70));
    c.g.fillRoundedRectangle (panel, 10.0f * s);

    c.g.setColour (withAlphaByte (bone100, 0x1f));
    c.g.drawRoundedRectangle ({ panel.getX() + 0.5f, panel.getY() + 0.5f,
                                juce::jmax (panel.getWidth() - 1.0f, 0.0f),
                                juce::jmax (panel.getHeight() - 1.0f, 0.0f) },
                              10.0f * s, 1.0f);
}

void drawSectionHeads (const Canvas& c)
{
    struct Section
    {
        float x;
        const char* number;
        const char* title;
        float dividerX; // 0: no divider before this section
    };
    static const Section sections[] = {
        { 44.0f, "01", "SPACE", 0.0f },
        { 376.0f, "02", "TONE", 362.0f },
        { 629.0f, "03", "CHARACTER", 615.0f },
        { 882.0f, "04", "OUTPUT", 868.0f },
    };

    const auto s = c.s;
    const auto numberFont = monoFont (10.5f * s, 0.08f, true);
    const auto titleFont = monoFont (10.5f * s, 0.16f, true);
    for (const auto& section : sections)
    {
        c.g.setFont (numberFont);
        c.g.setColour (ember400);
        c.text (section.number, section.x * s, 419.0f * s, 24.0f * s, 16.0f * s);
        c.g.setFont (titleFont);
        c.g.setColour (bone300);
        c.text (section.title, (section.x + 24.0f) * s, 419.0f * s, 160.0f * s, 16.0f * s);
        if (section.dividerX > 0.0f)
            c.verticalHairline (section.dividerX * s, 420.0f * s, 168.0f * s);
    }
}

void drawFooter (const Canvas& c)
{
    const auto s = c.s;
    c.g.setFont (monoFont (9.5f * s, 0.16f, true));
    c.g.setColour (bone500);
    c.text ("SMALL ROOMS. ENDLESS HALLS.", 28.0f * s, 611.0f * s, 400.0f * s, 16.0f * s);
    c.text ("MADE FOR THE SPACE BETWEEN NOTES.", c.width - 28.0f * s - 400.0f * s, 611.0f * s, 400.0f * s,
            16.0f * s, juce::Justification::centredRight);
}
} // namespace

juce::Image makeGrainImage()
{
    juce::Image grain (juce::Image::ARGB, 192, 192, true);
    juce::Random random (4);
    for (int y = 0; y < grain.getHeight(); ++y)
    {
        for (int x = 0; x < grain.getWidth(); ++x)
        {
            const auto level = static_cast<juce::uint8> (random.nextInt (256));
            grain.setPixelAt (x, y, juce::Colour (level, level, level));
        }
    }
    return grain;
}

juce::Image render (int width, int height, float uiScale, const juce::Image& grain)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);
    // Every pixel is painted by the opaque sky first, so the image needs no clearing.
    juce::Image image (juce::Image::ARGB, juce::roundToInt (2.0f * w), juce::roundToInt (2.0f * h), false);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (2.0f));

    const Canvas canvas { g, w, h, uiScale };
    drawSky (canvas);
    drawGlows (canvas);
    drawGrain (canvas, grain);
    drawHeader (canvas);
    drawPanel (canvas);
    drawSectionHeads (canvas);
    drawFooter (canvas);
    return image;
}
} // namespace corvane::artwork
