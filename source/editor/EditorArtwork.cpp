/*
 * Builds the editor's background as one bitmap in two stages. The sky, glows and grain first blend
 * straight into the image's memory; then a Graphics scaled by two lays the header, panel, section
 * heads and footer on top, all reading size and scale from one Canvas. The order matters because
 * the image starts uncleared and the sky is what fills it. The grain comes in from the caller, and
 * halved() reduces a finished picture.
 */
#include "editor/EditorArtwork.h"

#include "engine/ProgramTable.h"
#include "ui/Fonts.h"
#include "ui/Glow.h"
#include "ui/Hairline.h"
#include "ui/Palette.h"
#include "ui/PixelBlend.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace corvane::artwork
{
namespace
{
using namespace corvane::ui;

const juce::String middleDot = juce::String::charToString (0x00b7);

/** What the layers drawn through Graphics need: the graphics (in editor pixels), the window's size
    and its scale. */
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
        // Leaves its own colour set on the graphics, so a caller picks a colour again before
        // drawing more text.
        g.setColour (withAlphaByte (bone100, 0x1f));
        g.fillRect (juce::Rectangle<float> (x, y, 1.0f, length));
    }
};

// The sky, the glows and the grain cover every pixel; they are blended straight into the image's
// pixels (opaque from the sky on), which costs a fraction of filling gradients through Graphics.

void drawSky (const juce::Image::BitmapData& pixels)
{
    for (int y = 0; y < pixels.height; ++y)
    {
        // Sampled at the row's centre: of 1280 rows the first takes 0.5 / 1280 and the last 1279.5
        // / 1280, so neither end colour is reached exactly.
        const auto proportion = (static_cast<float> (y) + 0.5f) / static_cast<float> (pixels.height);
        const auto colour = night900.interpolatedWith (night800, proportion).getPixelARGB();
        auto* row = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
        std::fill (row, row + pixels.width, colour);
    }
}

void drawGlows (const juce::Image::BitmapData& pixels)
{
    const auto width = static_cast<float> (pixels.width);
    const auto height = static_cast<float> (pixels.height);
    const juce::Rectangle<float> all (width, height);
    // A cool glow from the upper left and the warm one rising from below the panel.
    fillEllipticalGlow (pixels, all, { 0.12f * width, 0.0f }, 0.8f * width, 0.6f * height,
                        withAlphaByte (night500, 0x80), 0.6f);
    fillEllipticalGlow (pixels, all, { 0.5f * width, 1.08f * height }, 0.62f * width, 0.5f * height,
                        withAlphaByte (ember600, 0x75), 0.92f);
}

// Tiles the grain in both directions and enlarges it without smoothing. The grain must have at
// least one pixel and pixelsPerGrain must be at least 1, since both are divisors here.
void drawGrain (const juce::Image::BitmapData& pixels, const juce::Image& grain, int pixelsPerGrain)
{
    // The grain's grey levels, read once.
    const auto grainWidth = grain.getWidth();
    std::vector<juce::int32> levels (static_cast<size_t> (grainWidth * grain.getHeight()));
    for (int y = 0; y < grain.getHeight(); ++y)
        for (int x = 0; x < grainWidth; ++x)
            levels[static_cast<size_t> (y * grainWidth + x)] = grain.getPixelAt (x, y).getRed();

    // One grain row spread over a row of pixels (blue, green, red, alpha in memory): its grey
    // for the colours at 0.045, and nothing for alpha.
    const auto width = static_cast<size_t> (pixels.width);
    std::vector<juce::int32> spread (4 * width), weight (4 * width);
    for (size_t x = 0; x < width; ++x)
    {
        weight[4 * x] = weight[4 * x + 1] = weight[4 * x + 2] = 2949; // 0.045 × 65536
        weight[4 * x + 3] = 0;
    }

    for (int y = 0; y < pixels.height; ++y)
    {
        // The spread row is rebuilt only when a new grain row begins and is reused for the rows
        // between. With 2 pixels per grain, rows 0 and 1 share grain row 0, and row 384 wraps back
        // to it, because 384 / 2 = 192 and 192 % 192 = 0.
        if (y % pixelsPerGrain == 0)
        {
            const auto* grainRow = levels.data() + ((y / pixelsPerGrain) % grain.getHeight()) * grainWidth;
            // The inner loop moves x and the outer one only steps the grain column; the width test
            // inside stops a last repeat that would run past the row.
            for (size_t x = 0, grainX = 0; x < width;
                 grainX = (grainX + 1) % static_cast<size_t> (grainWidth))
                for (int repeat = 0; repeat < pixelsPerGrain && x < width; ++repeat, ++x)
                    spread[4 * x] = spread[4 * x + 1] = spread[4 * x + 2] = grainRow[grainX];
        }
        blendTowards (pixels.getLinePointer (y), spread.data(), weight.data(), 4 * width);
    }
}

void drawHeader (const Canvas& c)
{
    const auto s = c.s;
    const auto makerFont = monoFont (10.5f * s, 0.16f, true);
    c.g.setFont (makerFont);
    c.g.setColour (bone400);
    const juce::String maker ("TARNIK PLUGINS");
    c.text (maker, 28.0f * s, 15.0f * s, 300.0f * s, 14.0f * s);
    // Text widths are measured rather than assumed, so what follows starts where the drawn text
    // ends at every scale.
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
    c.g.drawRoundedRectangle (hairlineBounds (panel), 10.0f * s, 1.0f);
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
    // Design units, kept by hand in step with layout::dials: each head starts 6 units right of its
    // section's first dial, and each divider halves the gap between sections. TONE's first dial is
    // at 370, so its head is at 376; SPACE's last dial ends at 275 + 79 = 354, so the divider is
    // at 362. Moving a group of dials means moving these too.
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
        // For SPACE the title's box ends at 228 units, short of the reverse button at 266 on the
        // same row.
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
    // The fixed seed makes the noise repeatable; the pattern also depends on the draws going row
    // by row.
    juce::Random random (4);
    for (int y = 0; y < grain.getHeight(); ++y)
    {
        for (int x = 0; x < grain.getWidth(); ++x)
        {
            // One level for all three channels, which lets drawGrain() read red alone.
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
    {
        // The inner block ends this direct access before a Graphics opens on the same image.
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
        drawSky (pixels);
        drawGlows (pixels);
        // Each grain pixel covers one editor pixel: 2 × 2 image pixels.
        drawGrain (pixels, grain, 2);
    }

    // The rest is drawn in editor pixels.
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (2.0f));
    const Canvas canvas { g, w, h, uiScale };
    drawHeader (canvas);
    drawPanel (canvas);
    drawSectionHeads (canvas);
    drawFooter (canvas);
    return image;
}

// Meant for even sizes, such as render() makes: of an image 5 pixels wide, columns 0 to 3 give the
// 2 result pixels and column 4 is left out.
juce::Image halved (const juce::Image& image)
{
    juce::Image half (juce::Image::RGB, juce::jmax (1, image.getWidth() / 2),
                      juce::jmax (1, image.getHeight() / 2), false);
    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData target (half, juce::Image::BitmapData::writeOnly);
    jassert (source.pixelStride == 4);

    // The mean of each 2 × 2 block, what drawing the image at half its size shows. The four
    // channels of a pixel are summed at once, two to a 32-bit word.
    const auto read = [] (const juce::uint8* bytes)
    {
        juce::uint32 word;
        std::memcpy (&word, bytes, sizeof (word));
        return word;
    };
    for (int y = 0; y < target.height; ++y)
    {
        const auto* top = source.getLinePointer (2 * y);
        const auto* bottom = source.getLinePointer (2 * y + 1);
        auto* out = target.getLinePointer (y);
        // The target's step comes from its own bitmap, since RGB pixels need not take four bytes
        // like the source's.
        for (int x = 0; x < target.width; ++x, top += 8, bottom += 8, out += target.pixelStride)
        {
            const juce::uint32 block[] = { read (top), read (top + 4), read (bottom), read (bottom + 4) };
            // Each word holds two sums in 16-bit halves. Four bytes and the rounding 2 come to at
            // most 4 × 255 + 2 = 1022, so the lower half never carries into the upper. Levels 10,
            // 11, 11 and 11 sum to 43, and (43 + 2) >> 2 gives 11 where plain division would give
            // 10.
            juce::uint32 evens = 0x00020002, odds = 0x00020002; // rounding
            for (const auto word : block)
            {
                evens += word & 0x00ff00ffu;
                odds += (word >> 8) & 0x00ff00ffu;
            }
            // The shift pushes the upper sum's two lowest bits into the top of the lower half; the
            // mask clears them.
            evens = (evens >> 2) & 0x00ff00ffu;
            odds = (odds >> 2) & 0x00ff00ffu;
            out[0] = static_cast<juce::uint8> (evens);       // blue
            out[1] = static_cast<juce::uint8> (odds);        // green
            out[2] = static_cast<juce::uint8> (evens >> 16); // red
        }
    }
    return half;
}
} // namespace corvane::artwork
