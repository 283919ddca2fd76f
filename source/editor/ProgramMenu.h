#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane
{
/** The program list as a popup menu: one sub-menu per category (Reverbs, Gates, Reverse, Bloom,
    Effects), each holding that category's programs in table order. Item ids are table index + 1,
    so 0 stays the menu's "dismissed" result. The current program and its sub-menu are ticked. */
juce::PopupMenu createProgramMenu (int currentIndex);

/** The table index one step from `currentIndex`, wrapping at both ends. */
int steppedProgramIndex (int currentIndex, int delta);
} // namespace corvane
