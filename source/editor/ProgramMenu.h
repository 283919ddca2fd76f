#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane
{
/** The menu's own items after the programs. Program items are table index + 1, so these lie far
    above any program's id, and 0 stays the menu's "dismissed" result. */
inline constexpr int loadResponseItemId = 10001;
inline constexpr int factoryProgramsItemId = 10002;

/** The files a user's response is read from, as a file chooser's patterns. */
inline constexpr const char* responseFilePatterns = "*.wav;*.wave;*.aif;*.aiff;*.aifc;*.flac";

/** The program list as a popup menu: one sub-menu per category (Reverbs, Gates, Reverse, Bloom,
    Effects), each holding that category's programs in table order, then "Load impulse
    response..." and "Back to factory programs" (enabled only while a user's response plays).
    The program that plays and its sub-menu are ticked; while a user's response plays, no program
    is. */
juce::PopupMenu createProgramMenu (int currentIndex, bool userResponseLoaded);

/** The table index one step from `currentIndex`, wrapping at both ends. */
int steppedProgramIndex (int currentIndex, int delta);
} // namespace corvane
