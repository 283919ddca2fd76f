// The state block's own strict XML reader: what JUCE's writer writes comes back the same, and
// everything outside that form is refused without reading past the text.
#include "processor/StateDocument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace
{
std::unique_ptr<juce::XmlElement> parse (const std::string& text)
{
    return corvane::parseStateText (text.data(), text.size());
}
} // namespace

TEST (StateDocument, WhatTheWriterWritesReadsBackTheSame)
{
    juce::XmlElement root ("CORVANE");
    root.setAttribute ("editorWidth", 990);
    auto* param = root.createNewChildElement ("PARAM");
    param->setAttribute ("id", "mix");
    param->setAttribute ("value", "64.5");
    auto* tricky = root.createNewChildElement ("USER_RESPONSE");
    tricky->setAttribute (
        "name",
        juce::String::fromUTF8 ("Kirche \"St. Ägidius\" <2> & 'Hall'\t\x01 \xe2\x80\x94 \xf0\x9f\x8e\xb5"));
    tricky->setAttribute ("base64:data", "AAECAwQ=");
    tricky->createNewChildElement ("EMPTY");

    for (const auto& format : { juce::XmlElement::TextFormat().singleLine(), juce::XmlElement::TextFormat(),
                                juce::XmlElement::TextFormat().withoutHeader() })
    {
        const auto text = root.toString (format).toStdString();
        const auto parsed = parse (text);
        ASSERT_NE (parsed, nullptr) << text;
        EXPECT_TRUE (parsed->isEquivalentTo (&root, false)) << text;
    }

    // Written by hand: single quotes, numeric references, spaces around '='.
    const auto byHand = parse ("<CORVANE a = 'x&#65;&#x42;' b=\"&lt;&amp;&gt;\"></CORVANE >");
    ASSERT_NE (byHand, nullptr);
    EXPECT_EQ (byHand->getStringAttribute ("a"), "xAB");
    EXPECT_EQ (byHand->getStringAttribute ("b"), "<&>");

    // An attribute named twice keeps its first value, the one a reader of the tree would see.
    const auto twice = parse (R"(<P value="1" value="2"/>)");
    ASSERT_NE (twice, nullptr);
    EXPECT_EQ (twice->getNumAttributes(), 1);
    EXPECT_EQ (twice->getStringAttribute ("value"), "1");
}

TEST (StateDocument, AnythingOutsideTheWritersFormIsRefused)
{
    std::string deep;
    for (int i = 0; i < 33; ++i)
        deep += "<A>";
    for (int i = 0; i < 33; ++i)
        deep += "</A>";

    const std::pair<const char*, std::string> cases[] = {
        { "empty", "" },
        { "only a declaration", R"(<?xml version="1.0"?>)" },
        { "unterminated declaration", R"(<?xml version="1.0" <A/>)" },
        { "unclosed element", "<A><B/>" },
        { "wrong closing tag", "<A></B>" },
        { "text content", "<A>text</A>" },
        { "a comment", "<A><!-- note --></A>" },
        { "a processing instruction inside", R"(<A><?xml version="1.0"?></A>)" },
        { "attribute without a space", R"(<A b="1"c="2"/>)" },
        { "attribute without a value", "<A b/>" },
        { "unquoted value", "<A b=1/>" },
        { "unterminated value", R"(<A b="1/>)" },
        { "'<' inside a value", R"(<A b="<"/>)" },
        { "unknown reference", R"(<A b="&nbsp;"/>)" },
        { "reference without ';'", R"(<A b="&amp"/>)" },
        { "reference to zero", R"(<A b="&#0;"/>)" },
        { "reference beyond Unicode", R"(<A b="&#x110000;"/>)" },
        { "reference to a surrogate", R"(<A b="&#xD800;"/>)" },
        { "invalid UTF-8", "<A b=\"\xff\xfe\"/>" },
        { "two roots", "<A/><B/>" },
        { "garbage after the root", "<A/>x" },
        { "name starting with a digit", "<1A/>" },
        { "nested 33 deep", deep },
    };
    for (const auto& [what, text] : cases)
        EXPECT_EQ (parse (text), nullptr) << what;

    // 32 deep is still read.
    EXPECT_NE (parse (deep.substr (3, deep.size() - 7)), nullptr);
}

TEST (StateDocument, TheBlockIsReadUpToItsLengthItsEndOrItsFirstZero)
{
    const auto block = [] (const std::string& text, juce::uint32 length)
    {
        juce::MemoryBlock data ("VC2!", 4);
        data.append (&length, 4); // little-endian on the machines this builds for
        data.append (text.data(), text.size());
        return data;
    };
    const auto read = [] (const juce::MemoryBlock& data)
    { return corvane::readStateDocument (data.getData(), static_cast<int> (data.getSize())); };

    const std::string text = "<A b=\"1\"/>";
    EXPECT_NE (read (block (text, static_cast<juce::uint32> (text.size()))), nullptr);
    EXPECT_NE (read (block (text + std::string (1, '\0') + "junk", 1000)), nullptr); // to the zero
    EXPECT_NE (read (block (text, 1u << 30)), nullptr);                              // to the end
    EXPECT_EQ (read (block (text, 5)), nullptr);                                     // cut short
    EXPECT_EQ (read (block (text, 0)), nullptr);
    EXPECT_EQ (read (block (text, 0x80000000u)), nullptr); // no length at all, as JUCE reads it
    auto wrongMagic = block (text, 10);
    static_cast<char*> (wrongMagic.getData())[3] = '?';
    EXPECT_EQ (read (wrongMagic), nullptr);
}

TEST (StateDocument, NumbersAreReadWithoutOverflow)
{
    const std::pair<const char*, std::optional<double>> cases[] = {
        { "64.5", 64.5 },  { " 40grit", 40.0 },   { "+3", 3.0 }, { "-5", -5.0 },
        { "1e-3", 0.001 }, { "1e39", 1.0e39 },    { "abc", {} }, { "", {} },
        { "1e400", {} },   { "4e399999923", {} }, { "- 5", {} },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (corvane::parseStateNumber (text), expected) << text;
    EXPECT_FALSE (corvane::parseStateNumber ("1" + juce::String::repeatedString ("0", 400)).has_value());
    EXPECT_TRUE (std::isnan (corvane::parseStateNumber ("nan").value_or (0.0)));
}
