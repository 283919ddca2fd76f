#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's static background: sky, glows, grain, the header's texts, the lower panel with its
    section heads and dividers, and the footer. It changes only with the window's size, so the
    editor renders it once per resize and paints by drawing the image. */
namespace corvane::artwork
{
/** The 192 × 192 grey noise tiled over the sky; the same on every run. */
juce::Image makeGrainImage();

/** The artwork for a window of width × height pixels at `uiScale` (width / 1100), rendered at
    twice the pixel size so that it stays sharp on double-density screens. */
juce::Image render (int width, int height, float uiScale, const juce::Image& grain);

/** An opaque RGB copy of `image` at half its size, each pixel the mean of a 2 × 2 block: the
    artwork as a window at one device pixel per editor pixel shows it, ready to be drawn 1:1. */
juce::Image halved (const juce::Image& image);
} // namespace corvane::artwork
