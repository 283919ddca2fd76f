#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

namespace corvane
{
/** What a state document keeps: the root's attributes and the kinds of child element under it,
    each with its attributes. Everything else is read for its form and passed over, so a damaged
    or hostile block costs time in proportion to its size and leaves nothing behind that the
    state does not define. */
struct StateVocabulary
{
    struct Child
    {
        juce::String tag;
        juce::StringArray attributes;
        /** Elements of the kind are told apart by this attribute's value, which must be one of
            `keys`; the first element for each key is kept. Empty: the first element alone. */
        juce::String keyAttribute;
        juce::StringArray keys;
    };

    juce::StringArray rootAttributes;
    std::vector<Child> children;
};

/** Reads the document in a state block: the magic number "VC2!", the text's length as a
    little-endian 32-bit number (from 2³¹ up, no length at all), then the text, read up to that
    length, the block's end or the first zero byte, whichever comes first.

    State blocks come from hosts, songs copied between machines and hand edits, so they are
    outside input: the text is read by a strict parser of its own rather than JUCE's, which can
    hang or read past the end of malformed text, in one pass, in time linear in its length. It
    takes what the state writer writes (and what a person writes by hand in its likeness): valid
    UTF-8, an optional XML declaration, comments, elements nested at most 32 deep with quoted
    attributes (the five named character references and numeric ones), whitespace between
    elements and nothing else; anything else gives null. A reference to a code point XML text may
    not hold (a lone surrogate, say) reads as U+FFFD, costing that character alone. Of what it
    reads it keeps what `vocabulary` names: the root with its attributes, and its children of the
    kinds named; an attribute named twice keeps its first value. */
std::unique_ptr<juce::XmlElement> readStateDocument (const void* data, int sizeInBytes,
                                                     const StateVocabulary& vocabulary);

/** A number in a state value's text, read as JUCE reads one (spaces, then a number in decimal or
    exponent form, ignoring what follows it) but without its overflow on long digit runs and huge
    exponents: empty when there is no number, or when it lies beyond a double's range. */
std::optional<double> parseStateNumber (const juce::String& text);

/** The strict parser alone, over `length` bytes of text. */
std::unique_ptr<juce::XmlElement> parseStateText (const char* text, size_t length,
                                                  const StateVocabulary& vocabulary);

/** The text with every code point that XML cannot carry (a lone surrogate, a zero, anything past
    U+10FFFF or bytes that are not UTF-8) replaced by U+FFFD, so that what is written reads back. */
juce::String validXmlText (const juce::String& text);
} // namespace corvane
