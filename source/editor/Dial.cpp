#include "editor/Dial.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

Dial::Dial (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
            const juce::String& caption, const juce::String& tooltip, bool markDefaultAsOrigin)
    : label (caption)
    , parameter (state.getParameter (parameterId))
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // A 288° sweep clockwise from 216°, its gap centred at the bottom; no wrap at the ends.
    slider.setRotaryParameters (1.2f * juce::MathConstants<float>::pi, 2.8f * juce::MathConstants<float>::pi,
                                true);
    slider.setTooltip (tooltip);
    // The value text is drawn by the dial, so it must follow every change of the knob.
    slider.onValueChange = [this] { repaint(); };
    addAndMakeVisible (slider);

    // The attachment brings the range, skew, text conversions and double-click reset; with an
    // unknown id it binds nothing.
    if (parameter != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            state, parameterId, slider);

    if (markDefaultAsOrigin && parameter != nullptr)
        slider.getProperties().set ("origin", static_cast<double> (parameter->getDefaultValue()));
}

Dial::~Dial() = default;

void Dial::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();
    const auto side = juce::jmin (width, height - juce::roundToInt (38.0f * uiScale));
    slider.setBounds (width / 2 - side / 2, height / 2 - side / 2, side, side);
}

void Dial::paint (juce::Graphics& g)
{
    using namespace corvane::ui;
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());
    const auto s = uiScale;

    g.setColour (bone400);
    g.setFont (monoFont (10.0f * s, 0.16f, true));
    g.drawText (label, juce::Rectangle<float> (0.0f, 0.0f, width, juce::jmax (16.0f * s, 0.0f)),
                juce::Justification::centred, false);

    g.setColour (slider.isMouseOverOrDragging() ? bone100 : bone200);
    g.setFont (monoFont (12.0f * s, 0.02f, true));
    const auto valueTop = height - 17.0f * s;
    g.drawText (parameter != nullptr ? parameter->getCurrentValueAsText() : juce::String(),
                juce::Rectangle<float> (0.0f, valueTop, width, juce::jmax (height - valueTop, 0.0f)),
                juce::Justification::centred, false);
}
