// The program display: seven-segment digits, texts, zones, clicks, hover and the wheel.
#include "editor/ProgramDisplay.h"
#include "support/Pixels.h"
#include "support/RecordingContext.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

using namespace corvane::test;
namespace ui = corvane::ui;

namespace
{
// Builds a single, undragged left-button event in the component's own coordinates. Moves, exits
// and wheel turns use it as well as presses, so the left button counts as held in all of them. The
// press position and time equal the current ones.
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                             0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, position, now, 1, false);
}

juce::MouseWheelDetails wheel (float deltaY, bool reversed = false)
{
    // The empty braces zero the fields that are not set below; without them a handler could read
    // indeterminate values.
    juce::MouseWheelDetails details {};
    details.deltaY = deltaY;
    details.isReversed = reversed;
    return details;
}

// The centre of a segment (a…g) of a digit drawn in `area`, after the digit's lean.
juce::Point<int> segmentCentre (juce::Rectangle<float> area, char segment)
{
    // Segments are 0.17 of the digit's width thick. Their centre lines therefore lie half of that,
    // about 5.2 pixels for a 61.4 wide digit, inside the area's edges.
    const auto half = 0.17f * area.getWidth() / 2.0f;
    const auto left = area.getX() + half, right = area.getRight() - half, middleX = area.getCentreX();
    const auto top = area.getY() + half, middle = area.getCentreY(), bottom = area.getBottom() - half;
    const std::map<char, juce::Point<float>> centres {
        { 'a', { middleX, top } },
        { 'b', { right, (top + middle) / 2.0f } },
        { 'c', { right, (middle + bottom) / 2.0f } },
        { 'd', { middleX, bottom } },
        { 'e', { left, (middle + bottom) / 2.0f } },
        { 'f', { left, (top + middle) / 2.0f } },
        { 'g', { middleX, middle } },
    };
    const auto p = centres.at (segment);
    // The lean is a shear about the middle line: each pixel above it moves a point 0.09 to the
    // right, each pixel below it 0.09 to the left. In the first digit, segment a at (56.7, 70.2)
    // is 53.8 above the middle and moves to x = 61.5, while d at y = 177.8 moves to x = 51.8.
    return { static_cast<int> (p.x - 0.09f * (p.y - middle)), static_cast<int> (p.y) };
}

// The two digit areas of a 196 × 312 display at scale 1: 118 high, 61.4 wide, 21.2 apart.
std::array<juce::Rectangle<float>, 2> digitAreas()
{
    // Two widths and a gap come to (2 × 0.52 + 0.18) = 1.22 heights, so dividing by 1.22 makes the
    // pair exactly 144 wide.
    const float height = 144.0f / 1.22f, width = 0.52f * height, gap = 0.18f * height;
    // The pair is centred on (98, 124): it starts at x = 26 and y = 65, and the second digit
    // starts at x = 108.6.
    const float x0 = 98.0f - (2.0f * width + gap) / 2.0f, y0 = 54.0f + 70.0f - height / 2.0f;
    return { { { x0, y0, width, height }, { x0 + width + gap, y0, width, height } } };
}

// Calls paint directly, so no window is needed. The image takes the display's size, which must be
// set first.
juce::Image paintDisplay (ProgramDisplay& display)
{
    juce::Image image (juce::Image::ARGB, display.getWidth(), display.getHeight(), true);
    juce::Graphics g (image);
    display.paint (g);
    return image;
}
} // namespace

TEST (ProgramDisplay, DigitsLightTheSegmentsOfTheProgramNumber)
{
    ProgramDisplay display;
    display.setSize (196, 312);

    struct Case
    {
        int programIndex;
        const char* firstLit;
        const char* secondLit;
        bool userResponse = false;
    };
    // The number shown is looked up, not counted: index 47 shows 48, but index 49 shows 90.
    // Indices outside the table are held to its first or last program. The rows share one display
    // and run in order, which the switches into and out of a user's response depend on.
    const Case cases[] = {
        { 6, "abcdef", "abc" },      // program 7: 0 7
        { 49, "abcdfg", "abcdef" },  // program 90: 9 0
        { -1, "abcdef", "bc" },      // nothing set yet: program 1
        { 47, "bcfg", "abcdefg" },   // program 48
        { 57, "abcdfg", "abcdfg" },  // program 99
        { 200, "abcdfg", "abcdfg" }, // beyond the table: the last program
        { 2, "abcdef", "abcdg" },    // program 3
        // A user's response: dashes in place of the number, and back to it.
        { 20, "abdeg", "bc" },
        { 20, "g", "g", true },
        { 20, "abdeg", "bc" },
        { 57, "g", "g", true },
    };
    const auto areas = digitAreas();
    for (const auto& c : cases)
    {
        // The fields are written directly and painted at once, so painting has to work from their
        // current values.
        display.programIndex = c.programIndex;
        display.userResponse = c.userResponse;
        const auto image = paintDisplay (display);
        for (size_t digit = 0; digit < 2; ++digit)
        {
            const juce::String lit (digit == 0 ? c.firstLit : c.secondLit);
            for (const char segment : juce::String ("abcdefg"))
            {
                const auto at = segmentCentre (areas[digit], segment);
                const auto pixel = image.getPixelAt (at.x, at.y);
                const auto where = juce::String ("program index ") + juce::String (c.programIndex) +
                                   (c.userResponse ? " under a user's response" : "") + ", digit " +
                                   juce::String ((int) digit) + ", segment " +
                                   juce::String::charToString (segment);
                if (lit.containsChar (segment))
                {
                    // The lit fill runs from ember300 at the digit's top to ember500 at its bottom.
                    const auto proportion =
                        (static_cast<float> (at.y) + 0.5f - areas[digit].getY()) / areas[digit].getHeight();
                    // The added half takes the centre of the pixel row. For the first digit,
                    // segment a in row 70 gives a proportion of about 0.05 and segment d in row
                    // 177 about 0.95.
                    EXPECT_TRUE (near (pixel, ui::ember300.interpolatedWith (ui::ember500, proportion), 6.0f))
                        << where;
                }
                else
                {
                    // An unlit segment need not match a particular colour; it only has to be
                    // clearly less red than a lit one.
                    EXPECT_LT (pixel.getRed(), 160) << where;
                }
            }
        }
    }
}

TEST (ProgramDisplay, TextsNameTheProgramAndItsPosition)
{
    ProgramDisplay display;
    display.setSize (196, 312);

    struct Case
    {
        int programIndex;
        const char* counter;
        const char* category;
        bool userResponse = false;
    };
    // The counter is the index plus one, so with nothing set it reads 0, although the category is
    // already that of the first program. Under a user's response the index stays at 29, but the
    // position becomes dashes.
    const Case cases[] = { { -1, "0 / 58", "REVERB" },   { 29, "30 / 58", "GATE" },
                           { 44, "45 / 58", "BLOOM" },   { 49, "50 / 58", "EFFECT" },
                           { 39, "40 / 58", "REVERSE" }, { 29, "-- / 58", "USER", true } };
    for (const auto& c : cases)
    {
        display.programIndex = c.programIndex;
        display.userResponse = c.userResponse;
        RecordingContext recording;
        {
            juce::Graphics g (recording);
            display.paint (g);
        }
        const auto counter = recording.find (c.counter, ui::monoFont (10.5f, 0.04f, false));
        // Stops the test here if the text was not drawn, since the next line reads through the
        // optional.
        ASSERT_TRUE (counter.has_value()) << c.counter;
        EXPECT_EQ (counter->colour, ui::bone500);
        const auto category = recording.find (c.category, ui::monoFont (11.0f, 0.16f, true));
        ASSERT_TRUE (category.has_value()) << c.category;
        EXPECT_EQ (category->colour, ui::brass500);
        if (c.userResponse) // in place of the program's category, not beside it
        {
            // GATE is the category of index 29, as the second row shows, so finding it would mean
            // both texts were drawn.
            EXPECT_FALSE (recording.find ("GATE", ui::monoFont (11.0f, 0.16f, true)).has_value());
        }
        const auto caption = recording.find ("PROGRAM", ui::monoFont (10.5f, 0.16f, true));
        ASSERT_TRUE (caption.has_value());
        EXPECT_NEAR (caption->position.x, 18.0f, 0.01f);
        EXPECT_TRUE (recording.find ("ALL PROGRAMS", ui::monoFont (10.5f, 0.16f, true)).has_value());
    }
}

TEST (ProgramDisplay, ZonesAreHitTestedWithInclusiveTopLeftEdges)
{
    struct Case
    {
        float scale;
        juce::Point<float> position;
        int zone;
    };
    // At scale 1 the arrows cover x from 16 to 52 and from 144 to 180, both at y from 220 to 250,
    // and the list covers x from 16 to 180 at y from 262 to 292. Left and top edges belong to a
    // zone, right and bottom edges do not. At 0.75 the edges scale too: the list's top is 262 ×
    // 0.75 = 196.5, and x = 39 is the previous arrow's excluded right edge.
    const Case cases[] = {
        { 1.0f, { 16.0f, 220.0f }, ProgramDisplay::previousZone },
        { 1.0f, { 51.9f, 249.9f }, ProgramDisplay::previousZone },
        { 1.0f, { 52.0f, 230.0f }, ProgramDisplay::noZone },
        { 1.0f, { 15.9f, 230.0f }, ProgramDisplay::noZone },
        { 1.0f, { 30.0f, 250.0f }, ProgramDisplay::noZone },
        { 1.0f, { 144.0f, 220.0f }, ProgramDisplay::nextZone },
        { 1.0f, { 180.0f, 230.0f }, ProgramDisplay::noZone },
        { 1.0f, { 16.0f, 262.0f }, ProgramDisplay::listZone },
        { 1.0f, { 179.9f, 291.9f }, ProgramDisplay::listZone },
        { 1.0f, { 100.0f, 292.0f }, ProgramDisplay::noZone },
        { 1.0f, { 100.0f, 120.0f }, ProgramDisplay::noZone }, // the digits
        { 0.75f, { 12.0f, 165.0f }, ProgramDisplay::previousZone },
        { 0.75f, { 108.0f, 165.0f }, ProgramDisplay::nextZone },
        { 0.75f, { 12.0f, 196.5f }, ProgramDisplay::listZone },
        { 0.75f, { 39.0f, 170.0f }, ProgramDisplay::noZone },
    };
    ProgramDisplay display;
    for (const auto& c : cases)
    {
        display.uiScale = c.scale;
        // The size has to follow the scale: at 0.75 the display is 147 × 234.
        display.setSize (juce::roundToInt (196.0f * c.scale), juce::roundToInt (312.0f * c.scale));
        EXPECT_EQ (display.zoneAt (c.position), c.zone)
            << c.position.x << ", " << c.position.y << " at " << c.scale;
    }
}

TEST (ProgramDisplay, PressesStepOnTheArrowsAndOpenTheListElsewhere)
{
    ProgramDisplay display;
    display.setSize (196, 312);
    std::vector<int> steps;
    int clicks = 0;
    display.onStep = [&] (int delta) { steps.push_back (delta); };
    display.onClick = [&] { ++clicks; };

    display.mouseDown (mouseAt (display, { 30.0f, 235.0f }));
    display.mouseDown (mouseAt (display, { 160.0f, 235.0f }));
    EXPECT_EQ (steps, (std::vector<int> { -1, +1 }));
    EXPECT_EQ (clicks, 0);

    // The four points are on the digits, on the list zone, between the arrows and in the outer
    // margin. Any press that is not on an arrow counts as a click, even outside the zones.
    for (const auto& elsewhere :
         { juce::Point<float> (98.0f, 120.0f), { 98.0f, 277.0f }, { 98.0f, 235.0f }, { 5.0f, 5.0f } })
        display.mouseDown (mouseAt (display, elsewhere));
    EXPECT_EQ (clicks, 4);
    EXPECT_EQ (steps.size(), 2u);

    // Without a step handler an arrow opens the list too.
    display.onStep = nullptr;
    // The same point stepped back by one earlier, so only the missing handler makes the
    // difference.
    display.mouseDown (mouseAt (display, { 30.0f, 235.0f }));
    EXPECT_EQ (clicks, 5);
}

TEST (ProgramDisplay, HoverFollowsTheZoneUnderTheMouse)
{
    ProgramDisplay display;
    display.setSize (196, 312);

    display.mouseMove (mouseAt (display, { 30.0f, 235.0f }));
    EXPECT_EQ (display.hoverZone, ProgramDisplay::previousZone);
    // Painted before the next move, while the arrow is still hovered, because hoverZone decides
    // the chevron's colour.
    const auto hovered = paintDisplay (display);
    display.mouseMove (mouseAt (display, { 98.0f, 120.0f }));
    EXPECT_EQ (display.hoverZone, ProgramDisplay::noZone);
    const auto idle = paintDisplay (display);

    // The hovered arrow's chevron turns from bone to ember. Its upper leg runs from (37, 229) to the
    // tip at (31, 235), through the middle of pixel (34, 231).
    EXPECT_TRUE (near (hovered.getPixelAt (34, 231), ui::ember300, 4.0f));
    EXPECT_TRUE (near (idle.getPixelAt (34, 231), ui::bone300, 4.0f));

    // Hovering the list first gives the exit a zone to clear; from noZone the last check would
    // prove nothing.
    display.mouseMove (mouseAt (display, { 98.0f, 277.0f }));
    EXPECT_EQ (display.hoverZone, ProgramDisplay::listZone);
    display.mouseExit (mouseAt (display, { -5.0f, -5.0f }));
    EXPECT_EQ (display.hoverZone, ProgramDisplay::noZone);
}

TEST (ProgramDisplay, WheelTravelAddsUpToSteps)
{
    struct Case
    {
        const char* what;
        std::vector<juce::MouseWheelDetails> events;
        std::vector<int> steps;
        float remainder;
    };
    // A step costs 0.12 of travel and the rest is carried over: 3 × 0.05 leaves 0.03, and 0.30
    // gives two steps and leaves 0.06. Exactly 0.12 is enough for a step. Reversal flips the sign
    // of the travel, and the remainder keeps that sign.
    const Case cases[] = {
        { "three small deltas make one step", { wheel (0.05f), wheel (0.05f), wheel (0.05f) }, { 1 }, 0.03f },
        { "one large delta makes two", { wheel (0.30f) }, { 1, 1 }, 0.06f },
        { "a reversed wheel steps back", { wheel (0.30f, true) }, { -1, -1 }, -0.06f },
        { "down steps back", { wheel (-0.12f) }, { -1 }, 0.0f },
        { "small deltas both ways cancel", { wheel (0.1f), wheel (-0.1f), wheel (0.1f) }, {}, 0.1f },
    };
    for (const auto& c : cases)
    {
        // Each case needs a fresh display, because the remainder of one would count towards the
        // steps of the next.
        ProgramDisplay display;
        display.setSize (196, 312);
        std::vector<int> steps;
        display.onStep = [&] (int delta) { steps.push_back (delta); };
        for (const auto& event : c.events)
            display.mouseWheelMove (mouseAt (display, { 98.0f, 120.0f }), event);
        EXPECT_EQ (steps, c.steps) << c.what;
        // Sums of floats such as 0.05 are not exact, so the remainder is compared with a
        // tolerance.
        EXPECT_NEAR (display.wheelAccumulator, c.remainder, 1.0e-5f) << c.what;
    }

    // Without a handler the travel drains the same way.
    ProgramDisplay display;
    // Two steps' worth, 0.24, is dropped although nobody receives it. Travel made without a
    // handler therefore cannot pile up and come out as a burst of steps once one is set.
    display.mouseWheelMove (mouseAt (display, { 0.0f, 0.0f }), wheel (0.30f));
    EXPECT_NEAR (display.wheelAccumulator, 0.06f, 1.0e-5f);
}
