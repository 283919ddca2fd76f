#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's three type styles on the embedded faces. Heights are in pixels; extra kerning is
    a proportion of the height added between characters (0.16 for upper-case captions). The faces
    are parsed once, on first use, and shared by every font returned. Message thread. */
namespace corvane::ui
{
/** The product name's face: Archivo Expanded ExtraBold. */
juce::Font displayFont (float height, float extraKerning);

/** The program name's face: Archivo Expanded SemiBold. */
juce::Font headFont (float height, float extraKerning);

/** The captions, values, menus and tooltips: IBM Plex Mono, Medium or Regular. */
juce::Font monoFont (float height, float extraKerning, bool medium);
} // namespace corvane::ui
