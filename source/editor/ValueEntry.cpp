/*
 * Sets up a one-line text editor, colours its text for a moment when an entry is refused, and
 * converts typed text to a normalised parameter value. The conversion is a free function that
 * touches no field; its empty result is the case for refuse(). The running timer is the only
 * record of a refusal.
 */
#include "editor/ValueEntry.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <cmath>

ValueEntry::ValueEntry()
{
    using namespace corvane::ui;
    setMultiLine (false);
    setJustification (juce::Justification::centred);
    setSelectAllWhenFocused (true);
    setIndents (2, 0);
    setBorder ({ 1, 1, 1, 1 });
    setColour (backgroundColourId, night1000);
    setColour (textColourId, bone100);
    setColour (highlightColourId, withAlphaByte (ember500, 0x66));
    setColour (highlightedTextColourId, bone100);
    setColour (outlineColourId, ember500);
    setColour (focusedOutlineColourId, ember500);
    setColour (juce::CaretComponent::caretColourId, ember400);
    setScale (1.0f);
}

ValueEntry::~ValueEntry() = default;

void ValueEntry::setScale (float uiScale)
{
    setFont (corvane::ui::monoFont (12.0f * uiScale, 0.02f, true));
    // setFont alone affects only text inserted later; this restyles what is already typed.
    applyFontToAllText (getFont());
}

void ValueEntry::refuse()
{
    colourText (corvane::ui::ember400);
    selectAll();
    startTimer (refusalMilliseconds);
}

void ValueEntry::timerCallback()
{
    // A JUCE timer repeats until stopped, and isShowingRefusal() reports true while it runs.
    stopTimer();
    colourText (corvane::ui::bone100);
}

void ValueEntry::colourText (juce::Colour colour)
{
    setColour (textColourId, colour);
    applyColourToAllText (colour);
}

std::optional<float> valueForTypedText (const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    const auto trimmed = text.trim();
    // A sign, then a digit or a point followed by one: what the readers take a number from.
    auto rest = trimmed.getCharPointer();
    // "-.5" passes through sign and point to the digit 5; "-" or empty text ends on the
    // terminator, which is no digit.
    if (*rest == '-' || *rest == '+')
        ++rest;
    if (*rest == '.')
        ++rest;
    const bool startsWithNumber = juce::CharacterFunctions::isDigit (*rest);

    const bool hasOff = parameter.getText (0.0f, 32) == "Off" || parameter.getText (1.0f, 32) == "Off";
    const bool saysOff = hasOff && trimmed.startsWithIgnoreCase ("off");
    if (!startsWithNumber && !saysOff)
        return std::nullopt;

    // Past what a float holds, a number reads as infinite (or, unchecked, as anything at all).
    if (startsWithNumber && !std::isfinite (static_cast<float> (trimmed.getDoubleValue())))
        return std::nullopt;
    const auto value = parameter.getValueForText (trimmed);
    // This must precede the limit, since a NaN fails both of its comparisons and would pass
    // through.
    if (!std::isfinite (value))
        return std::nullopt;
    return juce::jlimit (0.0f, 1.0f, value);
}
