/*
 * Paints buttons, toggle pills, text-field outlines, popup menus, rotary knobs and tooltips when
 * JUCE asks for them, going from the component's state through a few clamped proportions to the
 * Graphics calls. The constructor supplies colours that JUCE's inherited drawing looks up by id,
 * while the overrides largely name palette colours themselves. Tooltips depend on a matched pair:
 * getTooltipBounds measures the text in the font drawTooltip writes it in. Shapes are painted back
 * to front, so the order of calls within a method decides what stays visible.
 */
#include "editor/TarnikLookAndFeel.h"

#include "ui/Fonts.h"
#include "ui/Hairline.h"
#include "ui/Palette.h"

#include <cmath>

namespace
{
using namespace corvane::ui;

juce::PathStrokeType roundStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

// Angles are in radians, clockwise from twelve o'clock. The stroke is centred on `radius`, so it
// reaches half of `width` to either side, and its round caps run the same distance past both end
// angles.
void drawCentredArc (juce::Graphics& g, float cx, float cy, float radius, float fromAngle, float toAngle,
                     float width)
{
    juce::Path arc;
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, fromAngle, toAngle, true);
    g.strokePath (arc, roundStroke (width));
}
} // namespace

TarnikLookAndFeel::TarnikLookAndFeel()
{
    // These are the fallbacks findColour uses when a component has no colour of its own. The popup
    // background and the tooltip are painted below with palette colours named directly, so
    // changing their ids here does not change those two drawings.
    setColour (juce::ResizableWindow::backgroundColourId, night900);
    setColour (juce::Label::textColourId, bone200);
    setColour (juce::TooltipWindow::backgroundColourId, night1000);
    setColour (juce::TooltipWindow::textColourId, bone200);
    setColour (juce::TooltipWindow::outlineColourId, withAlphaByte (bone100, 0x33));
    setColour (juce::PopupMenu::backgroundColourId, night900);
    setColour (juce::PopupMenu::textColourId, bone200);
    setColour (juce::PopupMenu::headerTextColourId, bone500);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, withAlphaByte (ember500, 0x38));
    setColour (juce::PopupMenu::highlightedTextColourId, bone100);
    setColour (juce::TextEditor::highlightColourId, withAlphaByte (ember500, 0x59));
    setColour (juce::CaretComponent::caretColourId, ember400);
    setColour (juce::HyperlinkButton::textColourId, ember400);
}

TarnikLookAndFeel::~TarnikLookAndFeel() = default;

void TarnikLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // One pixel is left free on every side, so the outline, centred on the edge, spans 0.5 to 1.5
    // and is not clipped. The limit keeps the size from going negative in a component under two
    // pixels.
    const auto height = juce::jmax (static_cast<float> (button.getHeight()) - 2.0f, 0.0f);
    const juce::Rectangle<float> r (1.0f, 1.0f,
                                    juce::jmax (static_cast<float> (button.getWidth()) - 2.0f, 0.0f), height);
    // A button 16 high has a body of 14 and a corner of 4.2; from a body height of 20 upwards the
    // corner stays at 6.
    const auto corner = juce::jmin (0.3f * height, 6.0f);
    const bool on = button.getToggleState();

    // A button that is on shows a press but not a hover in its fill. When it is off, the press is
    // tested first and wins over the hover.
    if (on)
        g.setColour (withAlphaByte (ember500, shouldDrawButtonAsDown ? 0x57 : 0x38));
    else
        g.setColour (withAlphaByte (bone100, shouldDrawButtonAsDown          ? 0x1f
                                             : shouldDrawButtonAsHighlighted ? 0x14
                                                                             : 0x08));
    g.fillRoundedRectangle (r, corner);

    if (on)
        g.setColour (withAlphaByte (ember500, 0xd9));
    else
        g.setColour (withAlphaByte (bone100, shouldDrawButtonAsHighlighted ? 0x33 : 0x1f));
    g.drawRoundedRectangle (r, corner, 1.0f);
}

juce::Font TarnikLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Heights up to 22 give the 9 point minimum, 28 gives 11.2, and 33 or more gives the 13 point
    // maximum.
    return monoFont (juce::jlimit (9.0f, 13.0f, 0.4f * static_cast<float> (buttonHeight)), 0.16f, true);
}

void TarnikLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                        bool shouldDrawButtonAsHighlighted, bool)
{
    // Disabled is tested first, so a disabled button that is also on still gets the dim text.
    if (!button.isEnabled())
        g.setColour (bone500);
    else if (button.getToggleState())
        g.setColour (ember200);
    else
        g.setColour (shouldDrawButtonAsHighlighted ? bone100 : bone300);

    g.setFont (getTextButtonFont (button, button.getHeight()));
    const auto width = static_cast<float> (button.getWidth());
    const auto height = static_cast<float> (button.getHeight());
    g.drawText (
        button.getButtonText().toUpperCase(),
        juce::Rectangle<float> (4.0f, 0.0f, juce::jmax (width - 8.0f, 0.0f), juce::jmax (height, 0.0f)),
        juce::Justification::centred, false);
}

void TarnikLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                          bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const bool on = button.getToggleState();
    // Only a tick colour set on this very button counts. Without the check, findColour would fall
    // back to the look and feel's own tick colour and ember500 would never be used.
    const auto accent = button.isColourSpecified (juce::ToggleButton::tickColourId)
                            ? button.findColour (juce::ToggleButton::tickColourId)
                            : ember500;

    const auto w = juce::jmax (static_cast<float> (button.getWidth()) - 2.0f, 0.0f);
    const auto h = juce::jmax (static_cast<float> (button.getHeight()) - 2.0f, 0.0f);
    const juce::Rectangle<float> pill (1.0f, 1.0f, w, h);

    if (on)
        g.setColour (withAlphaByte (accent, 0x29));
    else
        g.setColour (withAlphaByte (bone100, shouldDrawButtonAsDown          ? 0x1a
                                             : shouldDrawButtonAsHighlighted ? 0x0f
                                                                             : 0x05));
    g.fillRoundedRectangle (pill, h / 2.0f);

    if (on)
        g.setColour (withAlphaByte (accent, 0xcc));
    else
        g.setColour (withAlphaByte (bone100, shouldDrawButtonAsHighlighted ? 0x33 : 0x1f));
    g.drawRoundedRectangle (pill, h / 2.0f, 1.0f);

    // The indicator sits in the centre of the pill's left rounded end.
    const auto d = 0.3f * h;
    const juce::Point<float> dotCentre (1.0f + h / 2.0f, 1.0f + h / 2.0f);
    const auto dot = juce::Rectangle<float> (d, d).withCentre (dotCentre);
    if (on)
    {
        // The gradient fades out exactly at the glow's edge: growing a dot of diameter d by 1.1 d
        // on each side gives a radius of 0.5 d + 1.1 d = 1.6 d. With h = 20, d is 6 and the glow's
        // radius 9.6, just inside the pill's half height of 10.
        g.setGradientFill (juce::ColourGradient (withAlphaByte (accent, 0x8c), dotCentre,
                                                 withAlphaByte (accent, 0x00),
                                                 dotCentre.translated (1.6f * d, 0.0f), true));
        g.fillEllipse (dot.expanded (1.1f * d));
        g.setColour (accent.brighter (0.25f));
    }
    else
    {
        g.setColour (withAlphaByte (bone100, 0x29));
    }
    // Painted after the glow so that the dot stays crisp on top of it; the colour was set in
    // whichever branch ran.
    g.fillEllipse (dot);

    if (on)
        g.setColour (bone100);
    else
        g.setColour (shouldDrawButtonAsHighlighted ? bone200 : bone400);
    g.setFont (monoFont (juce::jlimit (8.5f, 12.0f, 0.42f * h), 0.16f, true));
    // With w = 80 and h = 20 the dot ends at x = 14, the label starts at 18.2 and is 56.8 wide, so
    // it stops at 75, one dot diameter short of the pill's right edge at 81.
    const auto labelX = 1.0f + 0.86f * h;
    const auto labelWidth = juce::jmax (juce::jmax (w - 0.86f * h, 0.0f) - d, 0.0f);
    g.drawText (button.getButtonText().toUpperCase(), juce::Rectangle<float> (labelX, 1.0f, labelWidth, h),
                juce::Justification::centredLeft, false);

    // The keyboard's focus: a ring in the pixel around the pill.
    if (button.hasKeyboardFocus (false))
    {
        g.setColour (ember500);
        // The component is two pixels taller than the pill, so the ring's corner radius is one
        // larger and its curve stays parallel to the pill's.
        g.drawRoundedRectangle (hairlineBounds (button.getLocalBounds().toFloat()), h / 2.0f + 1.0f, 1.0f);
    }
}

void TarnikLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height,
                                               juce::TextEditor& editor)
{
    // The colours come from the editor itself. ValueEntry sets both ids alike, so its edge does
    // not change with focus, and its one-pixel border keeps the text off this line.
    g.setColour (editor.findColour (editor.hasKeyboardFocus (true) ? juce::TextEditor::focusedOutlineColourId
                                                                   : juce::TextEditor::outlineColourId));
    g.drawRect (0, 0, width, height, 1);
}

void TarnikLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (night900);
    g.setColour (withAlphaByte (bone100, 0x33));
    g.drawRect (0, 0, width, height, 1);
}

void TarnikLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                    const juce::String& sectionName)
{
    g.setFont (monoFont (10.5f, 0.16f, true));
    g.setColour (brass500);
    g.drawText (sectionName.toUpperCase(),
                juce::Rectangle<float> (static_cast<float> (area.getX() + 12),
                                        static_cast<float> (area.getY()),
                                        static_cast<float> (juce::jmax (area.getWidth() - 24, 0)),
                                        static_cast<float> (juce::jmax (area.getHeight(), 0))),
                juce::Justification::centredLeft, false);
}

juce::Font TarnikLookAndFeel::getPopupMenuFont()
{
    return monoFont (13.5f, 0.02f, true);
}

juce::Font TarnikLookAndFeel::getLabelFont (juce::Label& label)
{
    return label.getFont();
}

void TarnikLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                          juce::Slider& slider)
{
    // The inset leaves room for the value arc's wide under-stroke, which reaches 0.6 of the track
    // width beyond `radius`. A dial 86 square has radius 40 and track width 3, so the overshoot is
    // 1.8 of the 3 pixels.
    const juce::Rectangle<float> bounds (static_cast<float> (x + 3), static_cast<float> (y + 3),
                                         static_cast<float> (juce::jmax (width - 6, 0)),
                                         static_cast<float> (juce::jmax (height - 6, 0)));
    const auto cx = bounds.getCentreX();
    const auto cy = bounds.getCentreY();
    const auto radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) / 2.0f;
    const bool hover = slider.isMouseOverOrDragging();

    // The track: the whole sweep, faint.
    const auto trackWidth = juce::jmax (0.075f * radius, 2.0f);
    const auto arcRadius = radius - trackWidth;
    g.setColour (withAlphaByte (bone100, 0x1a));
    drawCentredArc (g, cx, cy, arcRadius, rotaryStartAngle, rotaryEndAngle, trackWidth);

    // The value arc runs from the origin (the default for centred controls) to the value.
    const auto origin =
        static_cast<float> (static_cast<double> (slider.getProperties().getWithDefault ("origin", 0.0)));
    const auto originAngle = rotaryStartAngle + origin * (rotaryEndAngle - rotaryStartAngle);
    // With a sweep from -2.4 to 2.4 and origin 0.5, the origin angle is 0; a position of 0.75
    // gives 1.2 and 0.25 gives -1.2.
    const auto valueAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    // An arc this short would be hardly more than its round caps, so a dot marks the origin
    // instead. On a sweep of 4.8 radians that means within about 0.2 % of the origin.
    if (std::abs (valueAngle - originAngle) > 0.01f)
    {
        // The value may lie on either side of the origin, so the angles are sorted to draw the arc
        // in the sweep's direction.
        const auto from = juce::jmin (originAngle, valueAngle);
        const auto to = juce::jmax (originAngle, valueAngle);
        g.setColour (withAlphaByte (ember500, hover ? 0x57 : 0x38));
        drawCentredArc (g, cx, cy, arcRadius, from, to, 3.2f * trackWidth);
        g.setColour (hover ? ember400 : ember500);
        drawCentredArc (g, cx, cy, arcRadius, from, to, trackWidth);
    }
    else
    {
        const auto dotDiameter = 1.3f * trackWidth;
        g.setColour (withAlphaByte (ember500, 0xe6));
        // Angle 0 points up and y grows downwards, hence sine for x and minus cosine for y. This
        // matches the arcs' convention, so the dot lies on the track.
        g.fillEllipse (juce::Rectangle<float> (dotDiameter, dotDiameter)
                           .withCentre ({ cx + arcRadius * std::sin (originAngle),
                                          cy - arcRadius * std::cos (originAngle) }));
    }

    const auto knobRadius = 0.7f * radius;
    const juce::Rectangle<float> knob (cx - knobRadius, cy - knobRadius, 2.0f * knobRadius,
                                       2.0f * knobRadius);

    // The shadow goes down before the body, which hides all but a crescent: for a knob radius of
    // 28 it shows 3.92 pixels below and nothing above. The uint8 type selects the byte form of
    // withAlpha; the float form expects 0 to 1.
    g.setColour (juce::Colours::black.withAlpha (juce::uint8 { 0x4c }));
    g.fillEllipse (knob.translated (0.0f, 0.1f * knobRadius).expanded (0.04f * knobRadius));

    const auto bodyTop = hover ? night600.brighter (0.1f) : night600;
    g.setGradientFill (juce::ColourGradient (bodyTop, cx - 0.5f * knobRadius, cy - 0.8f * knobRadius,
                                             night900, cx + 0.5f * knobRadius, cy + knobRadius, false));
    g.fillEllipse (knob);

    g.setGradientFill (juce::ColourGradient (withAlphaByte (bone100, 0x4c), cx, cy - knobRadius,
                                             withAlphaByte (bone100, 0x0a), cx, cy + knobRadius, false));
    g.drawEllipse (hairlineBounds (knob), 1.0f);

    const auto s = std::sin (valueAngle);
    const auto c = std::cos (valueAngle);
    juce::Path pointer;
    // The pointer covers 0.42 to 0.84 of the knob's radius, 11.8 to 23.5 for a radius of 28, so
    // its round cap ends inside the rim.
    pointer.startNewSubPath (cx + 0.42f * knobRadius * s, cy - 0.42f * knobRadius * c);
    pointer.lineTo (cx + 0.84f * knobRadius * s, cy - 0.84f * knobRadius * c);
    g.setColour (bone100);
    g.strokePath (pointer, roundStroke (juce::jmax (0.085f * knobRadius, 1.6f)));
}

juce::Rectangle<int> TarnikLookAndFeel::getTooltipBounds (const juce::String& tipText,
                                                          juce::Point<int> screenPos,
                                                          juce::Rectangle<int> parentArea)
{
    // The cap limits a tooltip to 360 pixels with its padding, and drawTooltip cuts longer text,
    // as it writes a single line. The fraction dropped by the cast is absorbed by the 24 pixels of
    // padding.
    const auto textWidth =
        juce::jmin (static_cast<int> (monoFont (12.0f, 0.0f, true).getStringWidthFloat (tipText)), 336);
    const auto width = textWidth + 24;
    const auto height = 26;

    // To the lower right of the pointer in the upper-left quarter, flipped left or up elsewhere.
    const auto x = screenPos.x > parentArea.getCentreX() ? screenPos.x - 12 - width : screenPos.x + 24;
    const auto y = screenPos.y > parentArea.getCentreY() ? screenPos.y - 34 : screenPos.y + 6;
    // Applied last, because either placement can still run over an edge of a small parent area.
    return juce::Rectangle<int> (x, y, width, height).constrainedWithin (parentArea);
}

void TarnikLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (night1000);
    g.setColour (withAlphaByte (bone100, 0x33));
    g.drawRect (0, 0, width, height, 1);
    g.setColour (bone200);
    g.setFont (monoFont (12.0f, 0.0f, true));
    g.drawText (text, juce::Rectangle<float> (static_cast<float> (width), static_cast<float> (height)),
                juce::Justification::centred, false);
}
