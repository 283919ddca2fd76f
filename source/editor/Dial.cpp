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

    // The knob keeps no keyboard of its own (it would step by the parameter's 0.1 quantum): a
    // click on it gives the dial the focus.
    setWantsKeyboardFocus (parameter != nullptr);

    addChildComponent (valueEntry);
    valueEntry.onReturnKey = [this]
    {
        if (setValueFromText (valueEntry.getText()))
            closeValueEntry();
        else
            valueEntry.refuse();
    };
    valueEntry.onEscapeKey = [this] { closeValueEntry(); };
    // A click anywhere else leaves the value as it was.
    valueEntry.onFocusLost = [this] { valueEntry.setVisible (false); };
}

Dial::~Dial() = default;

void Dial::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();
    const auto side = juce::jmin (width, height - juce::roundToInt (38.0f * uiScale));
    slider.setBounds (width / 2 - side / 2, height / 2 - side / 2, side, side);
    valueEntry.setScale (uiScale);
    valueEntry.setBounds (valueArea().reduced (2.0f * uiScale, 0.0f).getSmallestIntegerContainer());
}

juce::Rectangle<float> Dial::valueArea() const
{
    const auto height = static_cast<float> (getHeight());
    const auto valueTop = height - 17.0f * uiScale;
    return { 0.0f, valueTop, static_cast<float> (getWidth()), juce::jmax (height - valueTop, 0.0f) };
}

void Dial::paint (juce::Graphics& g)
{
    using namespace corvane::ui;
    const auto width = static_cast<float> (getWidth());
    const auto s = uiScale;

    g.setColour (bone400);
    g.setFont (monoFont (10.0f * s, 0.16f, true));
    g.drawText (label, juce::Rectangle<float> (0.0f, 0.0f, width, juce::jmax (16.0f * s, 0.0f)),
                juce::Justification::centred, false);

    if (!valueEntry.isVisible())
    {
        g.setColour (slider.isMouseOverOrDragging() ? bone100 : bone200);
        g.setFont (monoFont (12.0f * s, 0.02f, true));
        g.drawText (parameter != nullptr ? parameter->getCurrentValueAsText() : juce::String(), valueArea(),
                    juce::Justification::centred, false);
    }

    // One device pixel wide at every size, on the pixel grid.
    if (hasKeyboardFocus (true))
    {
        g.setColour (ember500);
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 4.0f * s, 1.0f);
    }
}

void Dial::mouseDown (const juce::MouseEvent& event)
{
    if (parameter != nullptr && valueArea().contains (event.position))
        showValueEntry();
}

void Dial::showValueEntry()
{
    if (parameter == nullptr)
        return;
    valueEntry.setText (parameter->getCurrentValueAsText(), false);
    valueEntry.setVisible (true);
    valueEntry.grabKeyboardFocus();
    valueEntry.selectAll();
    repaint();
}

void Dial::closeValueEntry()
{
    valueEntry.setVisible (false);
    grabKeyboardFocus();
    repaint();
}

bool Dial::setValueFromText (const juce::String& text)
{
    if (parameter == nullptr)
        return false;
    const auto value = valueForTypedText (*parameter, text);
    if (!value)
        return false;
    setValueAsGesture (*value);
    return true;
}

bool Dial::keyPressed (const juce::KeyPress& key)
{
    // Keys with Ctrl or Alt (undo among them) belong to the editor or the host.
    const auto modifiers = key.getModifiers();
    if (parameter == nullptr || modifiers.isCtrlDown() || modifiers.isCommandDown() || modifiers.isAltDown())
        return false;

    const auto step = modifiers.isShiftDown() ? 0.001f : 0.01f;
    const auto code = key.getKeyCode();
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        nudge (step);
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        nudge (-step);
    else if (code == juce::KeyPress::pageUpKey)
        nudge (0.1f);
    else if (code == juce::KeyPress::pageDownKey)
        nudge (-0.1f);
    else if (code == juce::KeyPress::homeKey)
        setValueAsGesture (0.0f);
    else if (code == juce::KeyPress::endKey)
        setValueAsGesture (1.0f);
    else if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        setValueAsGesture (parameter->getDefaultValue());
    else
        return false;
    return true;
}

void Dial::nudge (float fraction)
{
    const auto current = parameter->getValue();
    const auto target = juce::jlimit (0.0f, 1.0f, current + fraction);
    auto next = parameter->convertTo0to1 (parameter->convertFrom0to1 (target));
    // A fine step on a skewed range can fall inside one of the parameter's own steps.
    if (next == current && target != current)
    {
        const auto& range = parameter->getNormalisableRange();
        const auto interval = fraction > 0.0f ? range.interval : -range.interval;
        next = parameter->convertTo0to1 (parameter->convertFrom0to1 (current) + interval);
    }
    setValueAsGesture (next);
}

void Dial::setValueAsGesture (float normalisedValue)
{
    if (parameter->getValue() == normalisedValue)
        return;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalisedValue);
    parameter->endChangeGesture();
}

void Dial::focusGained (FocusChangeType)
{
    repaint();
}

void Dial::focusLost (FocusChangeType)
{
    repaint();
}

void Dial::focusOfChildComponentChanged (FocusChangeType)
{
    repaint();
}
