#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace corvane
{
/** Reads the document in a state block: the magic number "VC2!", the text's length as a
    little-endian 32-bit number (from 2³¹ up, no length at all), then the text, read up to that
    length, the block's end or the first zero byte, whichever comes first.

    State blocks come from hosts, songs copied between machines and hand edits, so they are
    outside input: the text is read by a strict parser of its own rather than JUCE's, which can
    hang or read past the end of malformed text. It takes exactly what the state writer writes
    (and what a person writes by hand in its likeness): valid UTF-8, an optional XML declaration,
    elements nested at most 32 deep with quoted attributes (the five named character references
    and numeric ones), whitespace between elements and nothing else. An attribute named twice
    keeps its first value. Anything else gives null. */
std::unique_ptr<juce::XmlElement> readStateDocument (const void* data, int sizeInBytes);

/** A number in a state value's text, read as JUCE reads one (spaces, then a number in decimal or
    exponent form, ignoring what follows it) but without its overflow on long digit runs and huge
    exponents: empty when there is no number, or when it lies beyond a double's range. */
std::optional<double> parseStateNumber (const juce::String& text);

/** The strict parser alone, over `length` bytes of text. */
std::unique_ptr<juce::XmlElement> parseStateText (const char* text, size_t length);
} // namespace corvane
