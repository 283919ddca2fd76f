#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/** Where everything sits in the editor, in design units of a 1100 × 640 window. A design
    rectangle becomes pixels by scaling each of its four numbers on its own (see scaledBounds), so
    that equal design widths stay equal in pixels at every size. */
namespace corvane::layout
{
inline constexpr int baseWidth = 1100;
inline constexpr int baseHeight = 640;
inline constexpr int minimumWidth = 825;
inline constexpr int minimumHeight = 480;
inline constexpr int maximumWidth = 1650;
inline constexpr int maximumHeight = 960;

struct DesignRect
{
    float x, y, width, height;
};

inline constexpr DesignRect programDisplay { 24, 80, 196, 312 };
inline constexpr DesignRect horizon { 232, 80, 844, 312 };
inline constexpr DesignRect reverseButton { 266, 416, 86, 22 };
inline constexpr DesignRect bypassButton { 996, 27, 80, 24 };

/** One dial of the lower panel: its parameter, its texts and its place. `origin` marks the
    parameter's default on the knob (for controls centred on a neutral value). */
struct PanelDial
{
    const char* parameterId;
    const char* caption;
    const char* tooltip;
    bool origin;
    DesignRect bounds;
};

inline constexpr std::array<PanelDial, 12> dials { {
    { "predelay", "PRE-DELAY", "Silence before the reverb answers", false, { 38, 447, 79, 140 } },
    { "size",
      "SIZE",
      "Stretches the room: longer and darker, or shorter and brighter",
      true,
      { 117, 447, 79, 140 } },
    { "bloom",
      "BLOOM",
      "Slow attack: the reverb swells in instead of striking",
      false,
      { 196, 447, 79, 140 } },
    { "decay", "DECAY", "Wears the tail down", true, { 275, 447, 79, 140 } },
    { "locut", "LO CUT", "Keeps the low end out of the reverb", false, { 370, 447, 79, 140 } },
    { "hicut", "HI CUT", "Darkens the reverb", true, { 449, 447, 79, 140 } },
    { "width", "WIDTH", "Stereo spread of the reverb, mono to extra wide", true, { 528, 447, 79, 140 } },
    { "grit",
      "GRIT",
      "Pushes the converters: overdrive, fewer bits, a slower clock",
      false,
      { 623, 447, 79, 140 } },
    { "drift", "DRIFT", "Slow movement in the tail that never repeats", false, { 702, 447, 79, 140 } },
    { "duck", "DUCK", "The reverb steps back while you play", false, { 781, 447, 79, 140 } },
    { "mix", "MIX", "Dry to wet", false, { 876, 447, 104, 140 } },
    { "output", "OUTPUT", "Output level", true, { 980, 447, 79, 140 } },
} };

/** A design rectangle in pixels at a scale: each number scaled and rounded on its own. */
inline juce::Rectangle<int> scaledBounds (DesignRect r, float uiScale)
{
    return { juce::roundToInt (r.x * uiScale), juce::roundToInt (r.y * uiScale),
             juce::roundToInt (r.width * uiScale), juce::roundToInt (r.height * uiScale) };
}

/** The window's height for a width, keeping the design's aspect ratio. */
inline int heightForWidth (int width)
{
    return juce::roundToInt (width * static_cast<double> (baseHeight) / static_cast<double> (baseWidth));
}
} // namespace corvane::layout
