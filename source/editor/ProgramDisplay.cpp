/*
 * Draws the panel that shows the current program as two seven-segment digits, and turns clicks,
 * wheel travel and key presses on it into requests for another program. It never changes the
 * program itself: input calls onStep or onClick, and the editor moves the parameter, then writes
 * programIndex and userResponse back and repaints. The same zone rectangles serve hit testing and
 * painting, so what lights up is what reacts. The geometry hangs on uiScale, which the owner sets
 * before the bounds. The glowing digits are rendered into a cached image, and the rest is drawn
 * afresh on each paint.
 */
#include "editor/ProgramDisplay.h"

#include "engine/ProgramTable.h"
#include "processor/ProgramLabels.h"
#include "ui/Fonts.h"
#include "ui/Hairline.h"
#include "ui/Palette.h"

namespace
{
using namespace corvane::ui;

// A wheel notch on most mice is about 0.1–0.15 of travel: one notch, one step.
constexpr float wheelStep = 0.12f;

// Shared by the arrows and the list strip, so they brighten alike under the mouse; only the
// hovered outline differs and comes from the caller. The alphas are bytes: 0x08 is 8 of 255, about
// 3 %, and 0x1a is 26, about 10 %.
void fillHoverBox (juce::Graphics& g, juce::Rectangle<float> box, float corner, bool hovered,
                   juce::Colour hoveredOutline)
{
    g.setColour (withAlphaByte (bone100, hovered ? 0x1a : 0x08));
    g.fillRoundedRectangle (box, corner);
    g.setColour (hovered ? hoveredOutline : withAlphaByte (bone100, 0x1f));
    g.drawRoundedRectangle (hairlineBounds (box), corner, 1.0f);
}
} // namespace

ProgramDisplay::ProgramDisplay()
{
    // The hand applies to the whole display, because a click outside the arrows acts too.
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Program: arrows or wheel to step, click for the list");
    // Without this the display could not take the focus, and keyPressed and the focus ring would
    // never come into play.
    setWantsKeyboardFocus (true);
}

ProgramDisplay::~ProgramDisplay() = default;

// Zones are measured from the bottom edge, and the next arrow from the right edge, so they keep
// their margins when the height or width changes. At scale 1 and a width of 300 the next arrow
// spans x from 248 to 284, leaving the same 16 that the previous arrow has on the left.
juce::Rectangle<float> ProgramDisplay::zoneBounds (Zone zone) const
{
    const auto s = uiScale;
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());
    switch (zone)
    {
        case previousZone:
            return { 16.0f * s, height - 92.0f * s, juce::jmax (36.0f * s, 0.0f), 30.0f * s };
        case nextZone:
            return { width - 52.0f * s, height - 92.0f * s, 36.0f * s, 30.0f * s };
        case listZone:
            return { 16.0f * s, height - 50.0f * s, width - 32.0f * s, 30.0f * s };
        case noZone:
            break;
    }
    // An empty rectangle for noZone, which contains no point.
    return {};
}

ProgramDisplay::Zone ProgramDisplay::zoneAt (juce::Point<float> position) const
{
    for (const auto zone : { previousZone, nextZone, listZone })
    {
        const auto bounds = zoneBounds (zone);
        // The right and bottom edges are excluded: a zone spanning 16 to 52 takes x = 16 but not x
        // = 52.
        if (position.x >= bounds.getX() && position.x < bounds.getRight() && position.y >= bounds.getY() &&
            position.y < bounds.getBottom())
            return zone;
    }
    return noZone;
}

void ProgramDisplay::mouseMove (const juce::MouseEvent& event)
{
    const auto zone = zoneAt (event.position);
    // Repaints only when the pointer crosses into another zone, not on every mouse move.
    if (zone != hoverZone)
    {
        hoverZone = zone;
        repaint();
    }
}

void ProgramDisplay::mouseExit (const juce::MouseEvent&)
{
    if (hoverZone != noZone)
    {
        hoverZone = noZone;
        repaint();
    }
}

// Acts on the press, not the release. Whatever is not a step falls through to onClick, so the
// digits and caption open the list just as the strip does; an arrow does too while no onStep is
// set.
void ProgramDisplay::mouseDown (const juce::MouseEvent& event)
{
    const auto zone = zoneAt (event.position);
    if (zone == previousZone && onStep)
        onStep (-1);
    else if (zone == nextZone && onStep)
        onStep (+1);
    else if (onClick)
        onClick();
}

void ProgramDisplay::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // isReversed means the system has flipped the scroll direction; negating the delta undoes
    // that, so the same wheel movement steps the same way under either setting.
    wheelAccumulator += wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    // Small deltas (touchpads) add up; what is left below a step waits for the next event.
    while (std::abs (wheelAccumulator) >= wheelStep)
    {
        // One event can give several steps: a total of 0.30 steps twice (0.30, 0.18, 0.06) and
        // keeps 0.06. Negative totals mirror this. The travel is used up even with no onStep set,
        // otherwise the loop would not end.
        const int direction = wheelAccumulator > 0.0f ? 1 : -1;
        wheelAccumulator -= wheelStep * static_cast<float> (direction);
        if (onStep)
            onStep (direction);
    }
}

bool ProgramDisplay::keyPressed (const juce::KeyPress& key)
{
    // Returning false passes the key on to the parent, which is how the editor's undo and redo
    // shortcuts still work while this display has the focus.
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;
    const auto code = key.getKeyCode();
    if ((code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey) && onStep)
        onStep (code == juce::KeyPress::leftKey ? -1 : +1);
    else if (code == juce::KeyPress::returnKey && onClick)
        onClick();
    else
        return false;
    return true;
}

void ProgramDisplay::focusGained (FocusChangeType)
{
    // paint picks the edge colour from the focus state, so a change of focus has to trigger a
    // redraw.
    repaint();
}

void ProgramDisplay::focusLost (FocusChangeType)
{
    repaint();
}

void ProgramDisplay::paint (juce::Graphics& g)
{
    const auto s = uiScale;
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());
    const juce::Rectangle<float> body (0.0f, 0.0f, width, height);

    g.setGradientFill (juce::ColourGradient (
        night1000, 0.0f, 0.0f, night1000.interpolatedWith (ember700, 0.16f), 0.0f, height, false));
    // The corners outside this shape stay unpainted and show what lies behind, so the component
    // must not be marked opaque.
    g.fillRoundedRectangle (body, 10.0f * s);
    // With the keyboard's focus, the edge is the focus ring.
    g.setColour (hasKeyboardFocus (false) ? ember500 : withAlphaByte (bone100, 0x1f));
    g.drawRoundedRectangle (hairlineBounds (body), 10.0f * s, 1.0f);

    // Clamped for the table lookup only: an index of -1 takes its digits and category from row 0,
    // while the counter below still uses the raw value.
    const auto index = juce::jlimit (0, corvane::kProgramCount - 1, programIndex);
    const auto& program = corvane::kPrograms[static_cast<size_t> (index)];

    // The row ends 18 units short of the right edge, which is the counter's margin; the "PROGRAM"
    // label uses the same row shifted right by 18, giving it an equal margin on the left.
    const juce::Rectangle<float> captionRow (0.0f, 0.0f, juce::jmax (width - 18.0f * s, 0.0f),
                                             juce::jmax (44.0f * s, 0.0f));
    g.setColour (bone400);
    g.setFont (monoFont (10.5f * s, 0.16f, true));
    g.drawText ("PROGRAM", captionRow.withX (18.0f * s), juce::Justification::centredLeft, false);

    // The counter shows the raw index, so an unset display reads "0 / 58"; a user's response has
    // no place in the list.
    g.setColour (bone500);
    g.setFont (monoFont (10.5f * s, 0.04f, false));
    const auto position = userResponse ? juce::String ("--") : juce::String (programIndex + 1);
    g.drawText (position + " / " + juce::String (corvane::kProgramCount), captionRow,
                juce::Justification::centredRight, false);

    drawDigits (g, program.number, userResponse);

    drawArrow (g, previousZone);
    drawArrow (g, nextZone);

    g.setColour (brass500);
    g.setFont (monoFont (11.0f * s, 0.16f, true));
    // The word fills the gap between the arrows: each takes 16 of margin plus 36 of width, hence
    // 52 on either side.
    g.drawText (userResponse ? juce::String ("USER") : corvane::categoryWord (program.category).toUpperCase(),
                juce::Rectangle<float> (52.0f * s, height - 92.0f * s, juce::jmax (width - 104.0f * s, 0.0f),
                                        30.0f * s),
                juce::Justification::centred, false);

    drawListStrip (g);
}

void ProgramDisplay::drawDigits (juce::Graphics& g, int number, bool dashes)
{
    // Blurring the glow is most of what a paint of the display costs, and the digits change only
    // with the program, the size and the screen's pixel density: they are kept as an image.
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Everything the image depends on has to be in this key; an input left out would leave stale
    // digits on screen. Hover and focus are absent because they don't affect the digits, so those
    // repaints reuse the image.
    const DigitsKey key { number, getWidth(), getHeight(), uiScale, pixelScale, dashes };
    if (digitsImage.isNull() || !(key == digitsKey))
    {
        digitsKey = key;
        // The image is sized in device pixels to stay sharp on dense screens, and at least 1 × 1
        // because an image needs a positive size.
        digitsImage =
            juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt (getWidth() * pixelScale)),
                         juce::jmax (1, juce::roundToInt (getHeight() * pixelScale)), true);
        juce::Graphics digits (digitsImage);
        // Lets the layout below work in component units; the inverse scale at the final draw
        // brings the image back to the component's size.
        digits.addTransform (juce::AffineTransform::scale (pixelScale));

        // The digits fill the band between the caption row and the arrows, limited by the width.
        const auto s = uiScale;
        const auto width = static_cast<float> (getWidth());
        const auto band = static_cast<float> (getHeight()) - 172.0f * s;
        // The pair is 2 × 0.52 + 0.18 = 1.22 digit heights wide, hence the divisor. With a width
        // of 260 and a band of 128 at scale 1, the width allows 170.5 and the band 112.6, so the
        // band decides.
        const auto digitHeight = juce::jmin ((width - 52.0f * s) / 1.22f, 0.88f * band);
        const auto digitWidth = 0.52f * digitHeight;
        const auto gap = 0.18f * digitHeight;
        const auto x0 = width / 2.0f - (2.0f * digitWidth + gap) / 2.0f;
        const auto y0 = 54.0f * s + band / 2.0f - digitHeight / 2.0f;
        // Tens, then units: 7 is drawn as "07". There is room for two digits only.
        drawDigit (digits, { x0, y0, digitWidth, digitHeight }, dashes ? dash : number / 10);
        drawDigit (digits, { x0 + digitWidth + gap, y0, digitWidth, digitHeight },
                   dashes ? dash : number % 10);
    }
    g.drawImageTransformed (digitsImage, juce::AffineTransform::scale (1.0f / pixelScale));
}

void ProgramDisplay::drawArrow (juce::Graphics& g, Zone zone) const
{
    const auto box = zoneBounds (zone);
    const bool hovered = hoverZone == zone;
    fillHoverBox (g, box, 6.0f * uiScale, hovered, withAlphaByte (bone100, 0x33));

    // A chevron pointing left for the previous program, right for the next.
    const auto centre = box.getCentre();
    const auto a = 0.2f * 30.0f * uiScale;
    // At scale 1, a is 6, so the chevron is 12 high and 6 wide. The sign of the offset alone flips
    // it: -3 puts the tip left of the centre and the open ends right.
    const auto tipOffset = zone == previousZone ? -a / 2.0f : a / 2.0f;
    juce::Path chevron;
    chevron.startNewSubPath (centre.x - tipOffset, centre.y - a);
    chevron.lineTo (centre.x + tipOffset, centre.y);
    chevron.lineTo (centre.x - tipOffset, centre.y + a);
    g.setColour (hovered ? ember300 : bone300);
    g.strokePath (chevron, juce::PathStrokeType (1.6f * uiScale, juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
}

void ProgramDisplay::drawListStrip (juce::Graphics& g) const
{
    const auto strip = zoneBounds (listZone);
    const bool hovered = hoverZone == listZone;
    fillHoverBox (g, strip, 6.0f * uiScale, hovered, withAlphaByte (ember500, 0xb2));
    g.setColour (hovered ? bone100 : bone300);
    g.setFont (monoFont (10.5f * uiScale, 0.16f, true));
    g.drawText ("ALL PROGRAMS", strip, juce::Justification::centred, false);
}

void ProgramDisplay::drawDigit (juce::Graphics& g, juce::Rectangle<float> area, int digit) const
{
    // Segments a (top), b (upper right), c (lower right), d (bottom), e (lower left),
    // f (upper left), g (middle) for each digit, then the dash.
    static const bool map[11][7] = {
        { 1, 1, 1, 1, 1, 1, 0 }, { 0, 1, 1, 0, 0, 0, 0 }, { 1, 1, 0, 1, 1, 0, 1 }, { 1, 1, 1, 1, 0, 0, 1 },
        { 0, 1, 1, 0, 0, 1, 1 }, { 1, 0, 1, 1, 0, 1, 1 }, { 1, 0, 1, 1, 1, 1, 1 }, { 1, 1, 1, 0, 0, 0, 0 },
        { 1, 1, 1, 1, 1, 1, 1 }, { 1, 1, 1, 1, 0, 1, 1 }, { 0, 0, 0, 0, 0, 0, 1 },
    };
    // The dash is tested first because the clamp would turn it into a digit. Other values are held
    // to 0–9, keeping the index inside the table.
    const auto& lit = map[digit == dash ? dash : juce::jlimit (0, 9, digit)];

    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();
    // All strokes derive from the digit's width: t is the thickness and trim shortens each end so
    // that neighbouring segments don't touch. The x and y values below are the strokes' centre
    // lines, set in by half a thickness to keep the unsheared digit inside its area.
    const auto t = 0.17f * w;
    const auto trim = 0.14f * t;
    const auto half = t / 2.0f;
    const auto xL = x + half;
    const auto xR = x + w - half;
    const auto yT = y + half;
    const auto yM = y + h / 2.0f;
    const auto yB = y + h - half;

    // Every corner goes through the shear, so the digit leans right about its middle line.
    const auto addHexagon = [yM] (juce::Path& path, const std::array<juce::Point<float>, 6>& corners)
    {
        // Points above the middle move right and points below move left by 0.09 of their distance:
        // in a digit 200 high the top shifts by +9 and the bottom by -9.
        const auto sheared = [yM] (juce::Point<float> p)
        { return juce::Point<float> (p.x - 0.09f * (p.y - yM), p.y); };
        path.startNewSubPath (sheared (corners[0]));
        for (size_t i = 1; i < corners.size(); ++i)
            path.lineTo (sheared (corners[i]));
        path.closeSubPath();
    };
    const auto horizontal = [&] (float atY) -> std::array<juce::Point<float>, 6>
    {
        return { { { xL + trim, atY },
                   { xL + trim + half, atY - half },
                   { xR - trim - half, atY - half },
                   { xR - trim, atY },
                   { xR - trim - half, atY + half },
                   { xL + trim + half, atY + half } } };
    };
    const auto vertical = [&] (float atX, float fromY, float toY) -> std::array<juce::Point<float>, 6>
    {
        return { { { atX, fromY + trim },
                   { atX + half, fromY + trim + half },
                   { atX + half, toY - trim - half },
                   { atX, toY - trim },
                   { atX - half, toY - trim - half },
                   { atX - half, fromY + trim + half } } };
    };
    // The order must match the columns a to g of the map, since one index reads both.
    const std::array<std::array<juce::Point<float>, 6>, 7> segments { {
        horizontal (yT),
        vertical (xR, yT, yM),
        vertical (xR, yM, yB),
        horizontal (yB),
        vertical (xL, yM, yB),
        vertical (xL, yT, yM),
        horizontal (yM),
    } };

    // Lit and unlit segments are gathered separately, so the glow follows the lit ones alone.
    juce::Path litPath, unlitPath;
    for (size_t segment = 0; segment < segments.size(); ++segment)
        addHexagon (lit[segment] ? litPath : unlitPath, segments[segment]);

    g.setColour (withAlphaByte (ember700, 0x33));
    g.fillPath (unlitPath);

    // A wide glow, then a tight one, both before the fill so that the segments lie on top. With t
    // = 10 the radii are 15 and 5; the lower limits keep them positive at small sizes.
    juce::DropShadow (withAlphaByte (ember500, 0x80), juce::jmax (2, juce::roundToInt (1.5f * t)), {})
        .drawForPath (g, litPath);
    juce::DropShadow (withAlphaByte (ember400, 0x59), juce::jmax (1, juce::roundToInt (0.5f * t)), {})
        .drawForPath (g, litPath);

    g.setGradientFill (juce::ColourGradient (ember300, 0.0f, y, ember500, 0.0f, y + h, false));
    g.fillPath (litPath);
}
