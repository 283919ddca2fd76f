#pragma once

#include <juce_graphics/juce_graphics.h>

/** The interface's colours, named by ramp and step. Everything the editor draws takes its
    colour from here; a hairline or a tint is one of these with its alpha byte replaced
    (for example bone100.withAlpha (juce::uint8 { 0x1f })). */
namespace corvane::ui
{
// night: the blues of the sky and the backgrounds, dark to light.
inline const juce::Colour night1000 { 0xff060d1c };
inline const juce::Colour night900 { 0xff0a1428 };
inline const juce::Colour night800 { 0xff0d1b33 };
inline const juce::Colour night700 { 0xff14264a };
inline const juce::Colour night600 { 0xff1e3562 };
inline const juce::Colour night500 { 0xff2b4a82 };
inline const juce::Colour night300 { 0xff7e9ac9 };

// ember: the accent, the glows and the lit segments, dark to light.
inline const juce::Colour ember700 { 0xff8f2a0d };
inline const juce::Colour ember600 { 0xffb93a15 };
inline const juce::Colour ember500 { 0xffe8552b };
inline const juce::Colour ember400 { 0xffff7346 };
inline const juce::Colour ember300 { 0xffff9b77 };
inline const juce::Colour ember200 { 0xffffc7ae };

// brass: words that name a category or a section.
inline const juce::Colour brass500 { 0xffd9a441 };

// bone: text and hairlines, light to dark.
inline const juce::Colour bone100 { 0xfff6f1e8 };
inline const juce::Colour bone200 { 0xffe6ded1 };
inline const juce::Colour bone300 { 0xffc9c0b1 };
inline const juce::Colour bone400 { 0xffa79e90 };
inline const juce::Colour bone500 { 0xff7c7568 };

/** A palette colour with its alpha byte replaced: the notation "bone100 α 0x1f". */
inline juce::Colour withAlphaByte (juce::Colour colour, int alpha)
{
    return colour.withAlpha (static_cast<juce::uint8> (alpha));
}
} // namespace corvane::ui
