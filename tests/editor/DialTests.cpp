// The dial: knob geometry at every scale, its binding to the parameter, the origin mark and the
// two texts.
#include "editor/Dial.h"
#include "support/ProcessorHelpers.h"
#include "support/RecordingContext.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

using namespace corvane::test;

namespace
{
// Builds a synthetic event that can be passed straight to a component's mouse handlers, with no
// window or message loop involved. The press position and time are the same as the current ones,
// so the event itself carries no drag distance; a slider measures that from the mouseDown it
// received before.
juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position, int clicks,
                             juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                             &component, now, position, now, clicks, false);
}

/** The value line the dial paints, as recorded. */
std::optional<RecordedText> valueLine (Dial& dial, const juce::String& text)
{
    RecordingContext recording;
    juce::Graphics g (recording);
    dial.paint (g);
    // The font is part of the lookup and grows with uiScale: 12 high at scale 1, 9 at 0.75.
    return recording.find (text, corvane::ui::monoFont (12.0f * dial.uiScale, 0.02f, true));
}
} // namespace

TEST (Dial, KnobIsTheLargestSquareLeftBetweenCaptionAndValue)
{
    TarnikCorvaneAudioProcessor processor;
    struct Case
    {
        int width, height;
        float scale;
        juce::Rectangle<int> knob;
    };
    // At scale 1, caption and value together take 38 of the height. A 104 × 140 dial has 140 - 38
    // = 102 left, less than its width, so the knob is 102 square; at 79 wide the width is the
    // limit instead. The knob is centred, and an odd spare pixel goes above or to the left: 140 -
    // 79 = 61 splits into 31 above and 30 below.
    const Case cases[] = {
        { 79, 140, 1.0f, { 0, 31, 79, 79 } },    // a panel dial
        { 104, 140, 1.0f, { 1, 19, 102, 102 } }, // the mix dial: limited by the height
        { 59, 105, 0.75f, { 0, 23, 59, 59 } },   // 38 × 0.75 = 28.5 rounds to the even 28
        { 78, 105, 0.75f, { 1, 14, 77, 77 } },   // the mix dial at 825 wide
        { 119, 210, 1.5f, { 0, 46, 119, 119 } },
    };
    for (const auto& c : cases)
    {
        Dial dial (processor.parameters, "size", "SIZE", "", true);
        // The scale has to be set before the size, because setSize calls resized() at once and the
        // bounds are checked straight after it.
        dial.uiScale = c.scale;
        dial.setSize (c.width, c.height);
        EXPECT_EQ (dial.slider.getBounds(), c.knob) << c.width << " x " << c.height << " at " << c.scale;
    }
}

TEST (Dial, TurnsOverA288DegreeSweepThatStopsAtItsEnds)
{
    TarnikCorvaneAudioProcessor processor;
    Dial dial (processor.parameters, "mix", "MIX", "Dry to wet", false);
    dial.setSize (79, 140);

    const auto rotary = dial.slider.getRotaryParameters();
    // 2.8π - 1.2π = 1.6π, which is 288 degrees. JUCE measures these angles clockwise from the top,
    // so the 72 degrees left over are centred at the bottom.
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, 1.2f * juce::MathConstants<float>::pi);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, 2.8f * juce::MathConstants<float>::pi);
    EXPECT_TRUE (rotary.stopAtEnd);
    EXPECT_EQ (dial.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (dial.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (dial.slider.getTooltip(), "Dry to wet");

    // Dragging far past either end stops there.
    auto& knob = dial.slider;
    const juce::Point<float> centre (knob.getWidth() / 2.0f, knob.getHeight() / 2.0f);
    // Each gesture is a full press, drag and release, so the second starts from the 100 the first
    // one left. Screen y grows downwards, so a negative offset turns the knob up. The result is
    // read from the processor, which also covers the path from slider to parameter.
    knob.mouseDown (mouseEvent (knob, centre, 1));
    knob.mouseDrag (mouseEvent (knob, centre.translated (0.0f, -5000.0f), 1));
    knob.mouseUp (mouseEvent (knob, centre.translated (0.0f, -5000.0f), 1));
    EXPECT_FLOAT_EQ (value (processor, "mix"), 100.0f);
    knob.mouseDown (mouseEvent (knob, centre, 1));
    knob.mouseDrag (mouseEvent (knob, centre.translated (0.0f, 5000.0f), 1));
    knob.mouseUp (mouseEvent (knob, centre.translated (0.0f, 5000.0f), 1));
    EXPECT_FLOAT_EQ (value (processor, "mix"), 0.0f);
}

TEST (Dial, DoubleClickReturnsToTheDefaultAndTheValueTextFollows)
{
    TarnikCorvaneAudioProcessor processor;
    struct Case
    {
        const char* id;
        float moved;
        const char* defaultText;
    };
    const Case cases[] = { { "size", 150.0f, "100 %" },
                           { "predelay", 45.0f, "0.0 ms" },
                           { "output", -12.0f, "0.0 dB" } };
    for (const auto& c : cases)
    {
        Dial dial (processor.parameters, c.id, "", "", false);
        dial.setSize (79, 140);
        setValue (processor, c.id, c.moved);
        // The default's text must be absent while the parameter is moved away; otherwise finding
        // it later would not show that the double click changed anything.
        ASSERT_FALSE (valueLine (dial, c.defaultText).has_value()) << c.id;

        auto& knob = dial.slider;
        knob.mouseDoubleClick (mouseEvent (knob, { 10.0f, 10.0f }, 2));

        auto& p = parameter (processor, c.id);
        // Both values are normalised to 0..1, so one comparison serves parameters with different
        // units.
        EXPECT_FLOAT_EQ (p.getValue(), p.getDefaultValue()) << c.id;
        const auto line = valueLine (dial, c.defaultText);
        ASSERT_TRUE (line.has_value()) << c.id;
        EXPECT_EQ (line->colour, corvane::ui::bone200);
    }
}

TEST (Dial, OriginMarksTheDefaultOnlyWhenAsked)
{
    TarnikCorvaneAudioProcessor processor;
    for (const auto* id : { "size", "decay", "hicut", "width", "output", "mix" })
    {
        Dial marked (processor.parameters, id, "", "", true);
        Dial plain (processor.parameters, id, "", "", false);
        ASSERT_TRUE (marked.slider.getProperties().contains ("origin")) << id;
        // The origin is held as the normalised default, not in the parameter's own unit. Widening
        // a float to double is exact, so the strict comparison is fair.
        EXPECT_DOUBLE_EQ (static_cast<double> (marked.slider.getProperties()["origin"]),
                          static_cast<double> (parameter (processor, id).getDefaultValue()))
            << id;
        EXPECT_FALSE (plain.slider.getProperties().contains ("origin")) << id;
    }
}

TEST (Dial, UnknownIdLeavesAFreeKnobWithAnEmptyValueLine)
{
    TarnikCorvaneAudioProcessor processor;
    juce::MemoryBlock before;
    processor.getStateInformation (before);

    // The origin mark is asked for here, yet with no parameter there is no default to mark, so the
    // property must stay unset.
    Dial dial (processor.parameters, "nonesuch", "NONE", "", true);
    dial.setSize (79, 140);
    EXPECT_EQ (dial.parameter, nullptr);
    EXPECT_FALSE (dial.slider.getProperties().contains ("origin"));

    // With no parameter behind it, the slider still keeps a value of its own. Comparing the
    // processor's state before and after shows that turning it reached no parameter.
    dial.slider.setValue (0.7);
    EXPECT_DOUBLE_EQ (dial.slider.getValue(), 0.7);
    juce::MemoryBlock after;
    processor.getStateInformation (after);
    EXPECT_EQ (before, after);

    RecordingContext recording;
    {
        juce::Graphics g (recording);
        dial.paint (g);
    }
    // The caption and nothing else.
    const auto caption = recording.find ("NONE", corvane::ui::monoFont (10.0f, 0.16f, true));
    ASSERT_TRUE (caption.has_value());
    // One glyph for each letter of NONE; any text on the value line would raise the count.
    EXPECT_EQ (recording.glyphs.size(), 4u);
}
