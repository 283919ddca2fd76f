// The look-and-feel: knob arcs from their origin, toggle pills, text-button colours and tooltips.
#include "editor/TarnikLookAndFeel.h"
#include "support/Pixels.h"
#include "support/RecordingContext.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

using namespace corvane::test;
namespace ui = corvane::ui;

namespace
{
// Angles are in radians clockwise from twelve o'clock, as JUCE's rotary sliders take them. 1.2 pi
// is 216 degrees, at the lower left; 2.8 pi is 504 degrees, one turn past 144, at the lower right.
// Keeping the end above the start lets a value map to an angle by plain interpolation, over a
// sweep of 288 degrees whose middle points straight up.
constexpr float startAngle = 1.2f * juce::MathConstants<float>::pi;
constexpr float endAngle = 2.8f * juce::MathConstants<float>::pi;

// A 100 × 100 knob on the window background.
juce::Image knobImage (TarnikLookAndFeel& lookAndFeel, std::optional<double> origin, float sliderPos)
{
    juce::Slider slider;
    // The property stays unset when there is no origin, because that is a case of its own: the arc
    // then runs from the start of the sweep.
    if (origin.has_value())
        slider.getProperties().set ("origin", *origin);
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    juce::Graphics g (image);
    // An opaque ground gives translucent drawing a known colour to blend with, so the pixels read
    // back can be compared.
    g.fillAll (ui::night900);
    lookAndFeel.drawRotarySlider (g, 0, 0, 100, 100, sliderPos, startAngle, endAngle, slider);
    return image;
}

// The pixel on the middle of the arc at a proportion of the sweep.
juce::Colour arcPixel (const juce::Image& image, float proportion)
{
    // These numbers hold for a 100 × 100 knob only. The arc's middle lies at radius 47 − 3.525 =
    // 43.475, so proportion 0 gives x = 24.4 and y = 85.2, which the casts cut to pixel (24, 85).
    const float radius = 47.0f;                       // (100 − 6) / 2
    const float arcRadius = radius - 0.075f * radius; // less the track's width
    const float angle = startAngle + proportion * (endAngle - startAngle);
    return image.getPixelAt (static_cast<int> (50.0f + arcRadius * std::sin (angle)),
                             static_cast<int> (50.0f - arcRadius * std::cos (angle)));
}

// A range instead of an exact colour, so a pixel slightly blended by antialiasing still counts.
// The unlit checks use the negation and so accept any other colour.
bool isEmber (juce::Colour c)
{
    return c.getRed() > 180 && c.getGreen() < 130 && c.getBlue() < 100;
}

// Brightness is the largest channel over 255, so red, green and blue must all be below 90.
bool isDark (juce::Colour c)
{
    return c.getBrightness() < 0.35f;
}
} // namespace

TEST (TarnikLookAndFeel, KnobArcRunsBetweenOriginAndValue)
{
    TarnikLookAndFeel lookAndFeel;

    struct Case
    {
        const char* what;
        std::optional<double> origin;
        float value;
        std::vector<float> lit;   // proportions of the sweep in ember
        std::vector<float> unlit; // proportions showing only the track
    };
    // In the last row the value is 0.0015 of a 5.03 radian sweep from the origin, about 0.0075
    // radians and so under the limit of 0.01. The dot rows probe at least 0.05 of the sweep away,
    // about 11 pixels along the arc, which a dot must not reach.
    const Case cases[] = {
        { "no origin, at the start: a dot at the start", std::nullopt, 0.0f, { 0.0f }, { 0.1f, 0.5f, 0.9f } },
        { "no origin, at the end: the whole track", std::nullopt, 1.0f, { 0.05f, 0.5f, 0.95f }, {} },
        { "no origin, in the middle", std::nullopt, 0.5f, { 0.1f, 0.45f }, { 0.55f, 0.9f } },
        { "origin in the middle, value below it", 0.5, 0.25f, { 0.3f, 0.45f }, { 0.2f, 0.55f, 0.1f } },
        { "origin in the middle, value above it", 0.5, 0.75f, { 0.55f, 0.7f }, { 0.45f, 0.8f } },
        { "value at the origin: a dot", 0.5, 0.5f, { 0.5f }, { 0.45f, 0.55f } },
        { "value within 0.01 rad of the origin: still a dot", 0.5, 0.5015f, { 0.5f }, { 0.45f, 0.56f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto image = knobImage (lookAndFeel, c.origin, c.value);
        for (const auto proportion : c.lit)
            EXPECT_TRUE (isEmber (arcPixel (image, proportion))) << "at " << proportion;
        for (const auto proportion : c.unlit)
            EXPECT_FALSE (isEmber (arcPixel (image, proportion))) << "at " << proportion;
    }

    // The arc's core is the accent itself.
    EXPECT_TRUE (near (arcPixel (knobImage (lookAndFeel, std::nullopt, 1.0f), 0.5f), ui::ember500, 2.0f));
}

TEST (TarnikLookAndFeel, PointerPointsAtTheValue)
{
    // Halfway along the pointer (from 0.42 to 0.84 of the knob's radius) in the direction of the
    // value, the pixel is the pointer's bone; where a pointer mirrored top to bottom or left to
    // right would be, it is the knob's dark body. At the start, a quarter and three quarters of
    // the sweep the pointer leans lower left, upper left and upper right.
    TarnikLookAndFeel lookAndFeel;
    const float knobRadius = 0.7f * 47.0f;
    const auto pixelAt = [] (const juce::Image& image, float x, float y)
    { return image.getPixelAt (static_cast<int> (std::floor (x)), static_cast<int> (std::floor (y))); };

    // The middle of the sweep would not do here: the pointer is then upright, and its
    // left-to-right mirror image falls on the pointer itself.
    for (const float value : { 0.0f, 0.25f, 0.75f })
    {
        SCOPED_TRACE (value);
        const auto image = knobImage (lookAndFeel, std::nullopt, value);
        const float angle = startAngle + value * (endAngle - startAngle);
        // 0.63 is midway between 0.42 and 0.84. At value 0.25 the angle is 288 degrees, so dx is
        // about −19.7 and dy about −6.4: the pointer is read at pixel (30, 43), its mirror images
        // at (30, 56) and (69, 43).
        const float dx = 0.63f * knobRadius * std::sin (angle), dy = -0.63f * knobRadius * std::cos (angle);
        EXPECT_TRUE (near (pixelAt (image, 50.0f + dx, 50.0f + dy), ui::bone100, 8.0f));
        EXPECT_TRUE (isDark (pixelAt (image, 50.0f + dx, 50.0f - dy)));
        EXPECT_TRUE (isDark (pixelAt (image, 50.0f - dx, 50.0f + dy)));
    }
}

TEST (TarnikLookAndFeel, TwentyPixelToggleHasItsDotAndLabelWhereTheSizeSays)
{
    TarnikLookAndFeel lookAndFeel;

    struct Case
    {
        bool on;
        // Without a value the button's tick colour is left alone, and the accent is expected to be
        // ember500.
        std::optional<juce::Colour> tick;
        juce::Colour dot;
        juce::Colour label;
    };
    const Case cases[] = {
        { true, std::nullopt, ui::ember500.brighter (0.25f), ui::bone100 },
        { true, ui::brass500, ui::brass500.brighter (0.25f), ui::bone100 },
        { false, std::nullopt, ui::bone100.withAlpha (juce::uint8 { 0x29 }), ui::bone400 },
    };
    for (const auto& c : cases)
    {
        juce::ToggleButton button ("Reverse");
        button.setSize (100, 20);
        button.setToggleState (c.on, juce::dontSendNotification);
        if (c.tick.has_value())
            button.setColour (juce::ToggleButton::tickColourId, *c.tick);

        // h = 18: a dot of diameter 5.4 centred at (10, 10).
        juce::Image image (juce::Image::ARGB, 100, 20, true);
        {
            juce::Graphics g (image);
            g.fillAll (ui::night900);
            lookAndFeel.drawToggleButton (g, button, false, false);
        }
        // The pill is translucent, so its expected colour is worked out over the background: the
        // accent at alpha 41 of 255 when on, bone at only 5 of 255 when off.
        const auto pillFill =
            over (rgbOf (ui::night900), c.on ? c.tick.value_or (ui::ember500).withAlpha (juce::uint8 { 0x29 })
                                             : ui::bone100.withAlpha (juce::uint8 { 0x05 }));
        // The dot is opaque when on. When off it is translucent and lies on the pill, so it has to
        // be blended over the pill's result, not over the bare background.
        const auto expectedDot = c.on ? rgbOf (c.dot) : over (pillFill, c.dot);
        EXPECT_TRUE (near (rgbOf (image.getPixelAt (10, 10)), expectedDot, 2.0f)) << "on " << c.on;
        // The dot's radius is 2.7, so it ends at x = 12.7 and pixel 14 is clear of its antialiased
        // edge.
        EXPECT_FALSE (near (rgbOf (image.getPixelAt (14, 10)), expectedDot, 2.0f))
            << "beyond the dot, on " << c.on;

        // The label: 8.5 pixels high (0.42 × 18 is raised to the minimum), from x = 1 + 0.86 × 18.
        RecordingContext recording;
        {
            juce::Graphics g (recording);
            lookAndFeel.drawToggleButton (g, button, false, false);
        }
        const auto label = recording.find ("REVERSE", ui::monoFont (8.5f, 0.16f, true));
        // This has to be an ASSERT: the lines below dereference the optional, which is empty when
        // no such text was drawn in that font.
        ASSERT_TRUE (label.has_value());
        EXPECT_NEAR (label->position.x, 1.0f + 0.86f * 18.0f, 0.01f);
        EXPECT_FLOAT_EQ (label->font.getHeight(), 8.5f);
        EXPECT_EQ (label->colour, c.label);
    }
}

TEST (TarnikLookAndFeel, TextButtonLabelColourFollowsItsState)
{
    TarnikLookAndFeel lookAndFeel;

    struct Case
    {
        bool enabled, on, highlighted;
        juce::Colour expected;
    };
    // The rows fix an order of precedence. Disabled wins even when the button is also on and
    // highlighted; an enabled button then shows on, highlighted or plain.
    const Case cases[] = {
        { false, true, true, ui::bone500 },  { false, false, false, ui::bone500 },
        { true, true, false, ui::ember200 }, { true, false, true, ui::bone100 },
        { true, false, false, ui::bone300 },
    };
    for (const auto& c : cases)
    {
        juce::TextButton button ("Load");
        button.setSize (80, 24);
        button.setEnabled (c.enabled);
        button.setToggleState (c.on, juce::dontSendNotification);

        RecordingContext recording;
        {
            juce::Graphics g (recording);
            lookAndFeel.drawButtonText (g, button, c.highlighted, false);
        }
        // 0.4 × 24 = 9.6 pixels high, upper case.
        const auto label = recording.find ("LOAD", ui::monoFont (9.6f, 0.16f, true));
        ASSERT_TRUE (label.has_value());
        EXPECT_FLOAT_EQ (label->font.getHeight(), 9.6f);
        EXPECT_EQ (label->colour, c.expected) << "enabled " << c.enabled << ", on " << c.on;
    }

    // A button is disabled when its parent is.
    juce::Component parent;
    juce::TextButton child ("Load");
    child.setSize (80, 24);
    // The parent does not own the child. Declared later, the child is destroyed first and takes
    // itself out of the parent.
    parent.addAndMakeVisible (child);
    parent.setEnabled (false);
    RecordingContext recording;
    {
        juce::Graphics g (recording);
        // Highlighted is passed as true, so a look-and-feel that ignored the parent's state would
        // give bone100 here instead of bone500.
        lookAndFeel.drawButtonText (g, child, true, false);
    }
    ASSERT_FALSE (recording.glyphs.empty());
    EXPECT_EQ (recording.glyphs.front().colour, ui::bone500);
}

TEST (TarnikLookAndFeel, TooltipSitsBesideThePointerAndFlipsInTheOtherHalves)
{
    TarnikLookAndFeel lookAndFeel;

    const juce::String tip ("Dry to wet");
    // The expected width is the text's width cut to whole pixels plus 24 of padding, measured here
    // because it depends on the font.
    const auto width = static_cast<int> (ui::monoFont (12.0f, 0.0f, true).getStringWidthFloat (tip)) + 24;
    const juce::Rectangle<int> parent (0, 0, 1000, 800);

    struct Case
    {
        const char* what;
        juce::Point<int> mouse;
        juce::Rectangle<int> area;
        juce::Rectangle<int> expected;
    };
    // The box starts 24 right of the pointer or ends 12 left of it, and starts 6 below or ends 8
    // above: 500 − 8 − 26 = 466. Only a pointer past the centre flips it. In the short area, y =
    // 16 would end at 42, so it moves up to 14. The offset area's centre is y = 250, not 150, so
    // 240 is still in the upper half.
    const Case cases[] = {
        { "upper left: below right", { 100, 100 }, parent, { 124, 106, width, 26 } },
        { "right half: to the left", { 600, 100 }, parent, { 600 - 12 - width, 106, width, 26 } },
        { "lower half: above", { 100, 500 }, parent, { 124, 466, width, 26 } },
        { "lower right", { 900, 700 }, parent, { 900 - 12 - width, 666, width, 26 } },
        { "on the centre line: to the right", { 500, 400 }, parent, { 524, 406, width, 26 } },
        { "kept inside a short area", { 10, 10 }, { 0, 0, 300, 40 }, { 34, 14, width, 26 } },
        { "halves of an offset area", { 20, 240 }, { 0, 100, 300, 300 }, { 44, 246, width, 26 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (lookAndFeel.getTooltipBounds (tip, c.mouse, c.area), c.expected) << c.what;

    // A long tip is held to 360 pixels.
    const auto longTip = juce::String::repeatedString ("Wide ", 30);
    EXPECT_EQ (lookAndFeel.getTooltipBounds (longTip, { 100, 100 }, parent),
               juce::Rectangle<int> (124, 106, 360, 26));
    // The area's width now limits the tip to 200, which leaves x = 0 as the only place it fits.
    // The pointer is below the centre at y = 50, so the tip goes above: 100 − 8 − 26 = 66.
    EXPECT_EQ (lookAndFeel.getTooltipBounds (longTip, { 100, 100 }, { 0, 0, 200, 100 }),
               juce::Rectangle<int> (0, 66, 200, 26));
}
