// The state block's own strict XML reader: what JUCE's writer writes comes back the same, and
// everything outside that form is refused without reading past the text.
#include "processor/StateDocument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace
{
// Words much like the plug-in's own: a keyed kind, a kind of one, and attributes of the root.
const corvane::StateVocabulary vocabulary {
    { "editorWidth", "a", "b" },
    { { "PARAM", { "id", "value" }, "id", { "mix", "decay" } },
      { "USER_RESPONSE", { "name", "base64:data" }, {}, {} },
      { "P", { "value" }, {}, {} } },
};

std::unique_ptr<juce::XmlElement> parse (const std::string& text)
{
    return corvane::parseStateText (text.data(), text.size(), vocabulary);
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

    for (const auto& format : { juce::XmlElement::TextFormat().singleLine(), juce::XmlElement::TextFormat(),
                                juce::XmlElement::TextFormat().withoutHeader() })
    {
        const auto text = root.toString (format).toStdString();
        const auto parsed = parse (text);
        ASSERT_NE (parsed, nullptr) << text;
        EXPECT_TRUE (parsed->isEquivalentTo (&root, false)) << text;
    }

    // Written by hand: single quotes, numeric references, spaces around '='.
    const auto byHand = parse ("<!-- mine --><CORVANE a = 'x&#65;&#x42;' b=\"&lt;&amp;&gt;\"></CORVANE >");
    ASSERT_NE (byHand, nullptr);
    EXPECT_EQ (byHand->getStringAttribute ("a"), "xAB");
    EXPECT_EQ (byHand->getStringAttribute ("b"), "<&>");

    // An attribute named twice keeps its first value, the one a reader of the tree would see.
    const auto twice = parse (R"(<R><P value="1" value="2"/></R>)");
    ASSERT_NE (twice, nullptr);
    ASSERT_NE (twice->getChildByName ("P"), nullptr);
    EXPECT_EQ (twice->getChildByName ("P")->getNumAttributes(), 1);
    EXPECT_EQ (twice->getChildByName ("P")->getStringAttribute ("value"), "1");
}

TEST (StateDocument, OnlyWhatTheVocabularyNamesIsKept)
{
    // Unknown elements (with content of their own), unknown attributes, unknown and repeated keys,
    // a second element of a kind of one, and what a kept element holds: all read, none kept.
    const auto parsed = parse (R"(<?xml version="1.0"?>
        <!-- a hand-edited song -->
        <CORVANE editorWidth="900" theme="dark" a="1" a="2">
          <EXTRA x="1"><DEEPER><PARAM id="mix" value="1"/></DEEPER></EXTRA>
          <PARAM id="mix" value="40" note="mine" id="decay"/>
          <PARAM id="mix" value="99"/>
          <PARAM id="bogus" value="3"/>
          <!-- <PARAM id="decay" value="7"/> -->
          <PARAM value="55" id="decay"><PARAM id="mix" value="5"/></PARAM>
          <USER_RESPONSE name="first"/><USER_RESPONSE name="second"/>
          <PARAM/>
        </CORVANE>
        <!-- saved by hand -->)");
    ASSERT_NE (parsed, nullptr);

    juce::XmlElement expected ("CORVANE");
    expected.setAttribute ("editorWidth", "900");
    expected.setAttribute ("a", "1");
    for (const auto& [id, value] : { std::pair { "mix", "40" }, std::pair { "decay", "55" } })
    {
        auto* param = expected.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", value);
    }
    expected.createNewChildElement ("USER_RESPONSE")->setAttribute ("name", "first");
    EXPECT_TRUE (parsed->isEquivalentTo (&expected, true)) << parsed->toString();

    // What is passed over must still be well formed.
    for (const auto* text :
         { R"(<CORVANE><EXTRA x="1></CORVANE>)", "<CORVANE><EXTRA></EXTRO></CORVANE>",
           R"(<CORVANE a="1" z=2/>)", "<CORVANE><PARAM id=\"mix\">text</PARAM></CORVANE>" })
        EXPECT_EQ (parse (text), nullptr) << text;
}

TEST (StateDocument, AReferenceToACodePointTextCannotHoldCostsThatCharacterAlone)
{
    const auto parsed = parse (R"(<CORVANE a="sur&#55296;.wav" b="&#0;&#x110000;&#xDFFF;x"/>)");
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getStringAttribute ("a"), juce::String::fromUTF8 ("sur\xef\xbf\xbd.wav"));
    EXPECT_EQ (parsed->getStringAttribute ("b"),
               juce::String::fromUTF8 ("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx"));
}

TEST (StateDocument, TextIsMadeValidForWritingCharacterByCharacter)
{
    // Each maximal piece that is not UTF-8 becomes one U+FFFD, as Unicode recommends; what JUCE
    // makes of bytes that are not UTF-8 at all varies, so those cases only need to come out valid.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        { "plain.wav", "plain.wav" },
        { "Kirche \xc3\x84 \xe2\x80\x94 \xf0\x9f\x8e\xb5", "Kirche \xc3\x84 \xe2\x80\x94 \xf0\x9f\x8e\xb5" },
        { "sur\xed\xa0\x80.wav", "sur\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.wav" }, // a lone surrogate
        { "a\xff", {} },                                                          // not UTF-8 at all
        { "a\xc0\xaf", {} },                                                      // an overlong '/'
        { "a\xf4\x90\x80\x80", {} },                                              // past U+10FFFF
        { "end\xe2\x80", {} },                                                    // cut short
    };
    for (const auto& [raw, valid] : cases)
    {
        // As a name read from a disk holds them.
        const juce::String text (juce::CharPointer_UTF8 (raw.c_str()));
        const auto made = corvane::validXmlText (text);
        if (valid)
        {
            EXPECT_EQ (made.toStdString(), *valid) << raw;
        }
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (made.toRawUTF8(), made.getNumBytesAsUTF8()))
            << raw;
        for (auto c = made.getCharPointer(); !c.isEmpty(); ++c)
            EXPECT_TRUE (*c < 0xd800 || (*c > 0xdfff && *c <= 0x10ffff)) << raw;
        // And the written text reads back.
        juce::XmlElement element ("CORVANE");
        element.setAttribute ("a", made);
        const auto parsed = parse (element.toString().toStdString());
        ASSERT_NE (parsed, nullptr) << raw;
        EXPECT_EQ (parsed->getStringAttribute ("a"), made) << raw;
    }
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
        { "a comment left open", "<A><!-- note </A>" },
        { "a comment left open after the root", "<A/><!-- note" },
        { "a processing instruction inside", R"(<A><?xml version="1.0"?></A>)" },
        { "attribute without a space", R"(<A b="1"c="2"/>)" },
        { "attribute without a value", "<A b/>" },
        { "unquoted value", "<A b=1/>" },
        { "unterminated value", R"(<A b="1/>)" },
        { "'<' inside a value", R"(<A b="<"/>)" },
        { "unknown reference", R"(<A b="&nbsp;"/>)" },
        { "reference without ';'", R"(<A b="&amp"/>)" },
        { "reference without digits", R"(<A b="&#;"/>)" },
        { "reference with too many digits", R"(<A b="&#000000065;"/>)" },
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
    { return corvane::readStateDocument (data.getData(), static_cast<int> (data.getSize()), vocabulary); };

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
