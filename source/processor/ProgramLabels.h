#pragma once

#include <juce_core/juce_core.h>

namespace corvane
{
/** The singular word of a program category ("Reverb", "Gate", "Reverse", "Bloom", "Effect"),
    or an empty string for an id outside 0…4. */
juce::String categoryWord (int category);

/** The "program" parameter's raw value as an index into the program table: rounded to the
    nearest integer (ties to even) and limited to the table. */
int programIndexFromValue (float rawValue);
} // namespace corvane
