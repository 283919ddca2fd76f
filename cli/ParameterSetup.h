#pragma once

#include "Options.h"

#include <juce_core/juce_core.h>

#include <optional>

class TarnikCorvaneAudioProcessor;

namespace corvane::cli
{
/** The program table index for --program: a displayed number, a full label or a name that
    picks out one program. Throws a Failure naming the candidates when it picks none or many. */
int findProgram (const juce::String& text);

/** The number of a --seed: a whole number from 0 to 2^63 - 1, or nothing when the text is not one. */
std::optional<juce::int64> seedValue (const juce::String& text);

/** Sets one parameter from --set id=value; throws a Failure for an unknown id or a value the
    parameter cannot read. */
void applySetting (TarnikCorvaneAudioProcessor& processor, const Setting& setting);

/** Selects a program by its table index. */
void selectProgram (TarnikCorvaneAudioProcessor& processor, int index);

/** Restores a state block from a file. Unlike the processor, which ignores a block it cannot
    parse (a host may hand it anything), a file the user names must be a Corvane state. */
void loadState (TarnikCorvaneAudioProcessor& processor, const juce::File& file);

/** Loads the user's own impulse response from a file (--ir); throws a Failure saying why it
    cannot. */
void loadImpulseResponse (TarnikCorvaneAudioProcessor& processor, const juce::File& file);

/** Writes the processor's state block to a file (whole or not at all). */
void saveState (TarnikCorvaneAudioProcessor& processor, const juce::File& file);

/** One label per line, as the program control shows them. */
juce::String programList();

/** A table of every parameter: id, name, range, default, value text and raw value. */
juce::String parameterList (TarnikCorvaneAudioProcessor& processor);
} // namespace corvane::cli
