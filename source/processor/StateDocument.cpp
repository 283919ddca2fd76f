/*
 * Reads the binary state block back into an XML tree and refuses whatever departs from a small,
 * strict subset of XML. readStateDocument checks the header and bounds the text, parseStateText
 * checks its length and encoding, and StrictParser then walks it once, keeping just the elements
 * and attributes that the vocabulary names. A null result means that the document as a whole was
 * refused; unknown or repeated parts are dropped without failing it. parseStateNumber and
 * validXmlText stand apart from that path: one reads numbers whatever the locale, the other makes
 * text fit to store.
 */
#include "processor/StateDocument.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace corvane
{
namespace
{
// Levels of elements allowed, the root included: it counts as depth 0, and skipElement refuses
// depth 32. Skipping recurses once per level, so this bounds the stack that a deeply nested text
// can use.
constexpr int deepestNesting = 32;

bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Names are ASCII here, narrower than XML, which allows other letters too. elementWith relies on
// this when it makes a juce::String straight from a name's bytes.
bool startsName (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool continuesName (char c)
{
    return startsName (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Expects a code point of at most 0x10FFFF, which both callers see to. The lead byte carries the
// top bits and each later byte six more: U+20AC becomes 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, so E2
// 82 AC.
void appendUtf8 (std::string& text, juce::uint32 codePoint)
{
    if (codePoint < 0x80)
    {
        text += static_cast<char> (codePoint);
        return;
    }
    if (codePoint < 0x800)
    {
        text += static_cast<char> (0xc0 | (codePoint >> 6));
    }
    else
    {
        if (codePoint < 0x10000)
        {
            text += static_cast<char> (0xe0 | (codePoint >> 12));
        }
        else
        {
            text += static_cast<char> (0xf0 | (codePoint >> 18));
            text += static_cast<char> (0x80 | ((codePoint >> 12) & 0x3f));
        }
        text += static_cast<char> (0x80 | ((codePoint >> 6) & 0x3f));
    }
    text += static_cast<char> (0x80 | (codePoint & 0x3f));
}

constexpr juce::uint32 replacementCharacter = 0xfffd;

// Surrogates have no UTF-8 form of their own, and a zero would end a null-terminated string early.
// Character references and validXmlText share this test, so both replace the same code points.
bool isTextCodePoint (juce::uint32 codePoint)
{
    return codePoint != 0 && codePoint <= 0x10ffff && (codePoint < 0xd800 || codePoint > 0xdfff);
}

/** An attribute as read, before the element it is on is known to be kept. */
struct ReadAttribute
{
    std::string_view name;
    juce::String value;
};

/** One pass over the text, never looking past its end; every step either advances or fails.
    What the vocabulary does not name is read for its form and nothing of it is stored, so no
    step costs more than the text it reads. */
class StrictParser
{
public:
    // Neither the text nor the vocabulary is copied, so both have to outlive the parser.
    // `keptKeys` gets one list for each kind of child, in the vocabulary's order, as readChild
    // finds the list by the kind's index.
    StrictParser (const char* text, size_t length, const StateVocabulary& words)
        : position (text)
        , end (text + length)
        , vocabulary (words)
        , keptKeys (words.children.size())
    {
    }

    std::unique_ptr<juce::XmlElement> readDocument()
    {
        skipSpace();
        // The declaration is passed over whatever encoding it names: parseStateText has already
        // required UTF-8.
        if (startsWith ("<?xml"))
        {
            const auto* close = find ("?>");
            if (close == nullptr)
                return {};
            position = close + 2;
        }
        if (!skipSpaceAndComments())
            return {};
        auto root = readRoot();
        if (root == nullptr || !skipSpaceAndComments())
            return {};
        // Anything left after the root, such as a second element or stray text, refuses the whole
        // document.
        return position == end ? std::move (root) : nullptr;
    }

private:
    const char* position;
    const char* const end;
    const StateVocabulary& vocabulary;
    // For each kind of child, the keys already kept (the first element for a key wins).
    std::vector<juce::StringArray> keptKeys;

    // The length is compared first, so memcmp does not read beyond `end`; the text need not be
    // null-terminated.
    bool startsWith (const char* literal) const
    {
        const auto length = std::strlen (literal);
        return static_cast<size_t> (end - position) >= length && std::memcmp (position, literal, length) == 0;
    }

    const char* find (const char* literal) const
    {
        const auto length = std::strlen (literal);
        if (static_cast<size_t> (end - position) < length)
            return nullptr;
        const auto* found = std::search (position, end, literal, literal + length);
        return found == end ? nullptr : found;
    }

    void skipSpace()
    {
        while (position != end && isSpace (*position))
            ++position;
    }

    /** Whitespace and comments, as XML allows them between elements; false on a comment left
        open. */
    bool skipSpaceAndComments()
    {
        for (;;)
        {
            skipSpace();
            if (!startsWith ("<!--"))
                return true;
            // Steps past the opening before searching, so that its two dashes cannot double as
            // those of the closing.
            position += 4;
            const auto* close = find ("-->");
            if (close == nullptr)
                return false;
            position = close + 3;
        }
    }

    /** A name, as a view into the text: most are passed over, and cost no copy. */
    bool readName (std::string_view& name)
    {
        if (position == end || !startsName (*position))
            return false;
        const auto* start = position;
        while (position != end && continuesName (*position))
            ++position;
        name = std::string_view (start, static_cast<size_t> (position - start));
        return true;
    }

    static bool named (std::string_view name, const juce::String& word)
    {
        return name.size() == word.getNumBytesAsUTF8() &&
               std::memcmp (name.data(), word.toRawUTF8(), name.size()) == 0;
    }

    static bool namedIn (std::string_view name, const juce::StringArray& words)
    {
        return std::any_of (words.begin(), words.end(),
                            [name] (const juce::String& word) { return named (name, word); });
    }

    /** A character reference after its '&', up to and with its ';'. A code point that XML text
        may not hold reads as U+FFFD. */
    bool readReference (std::string& value)
    {
        // The ';' is part of each entry, so "&amp" without it matches none and then fails for lack
        // of a '#'.
        static const std::pair<const char*, char> named[] = {
            { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' }
        };
        for (const auto& [name, character] : named)
        {
            if (startsWith (name))
            {
                position += std::strlen (name);
                value += character;
                return true;
            }
        }

        if (position == end || *position != '#')
            return false;
        ++position;
        const bool hexadecimal = position != end && *position == 'x';
        if (hexadecimal)
            ++position;
        juce::uint32 codePoint = 0;
        int digits = 0;
        for (; position != end && *position != ';'; ++position, ++digits)
        {
            const auto digit =
                juce::CharacterFunctions::getHexDigitValue (static_cast<juce::juce_wchar> (*position));
            // Eight digits at most keep the sum within 32 bits: FFFFFFFF in hexadecimal, 99999999
            // in decimal. Leading zeros count too, so a ninth digit fails however small the value.
            if (digit < 0 || (!hexadecimal && digit > 9) || digits >= 8)
                return false;
            codePoint = codePoint * (hexadecimal ? 16u : 10u) + static_cast<juce::uint32> (digit);
        }
        if (position == end || digits == 0)
            return false;
        ++position;
        appendUtf8 (value, isTextCodePoint (codePoint) ? codePoint : replacementCharacter);
        return true;
    }

    /** A quoted value; stored in `result` only when `keep` (one passed over costs no copy). */
    bool readQuoted (juce::String& result, bool keep)
    {
        if (position == end || (*position != '"' && *position != '\''))
            return false;
        const char quote = *position++;
        std::string value;
        while (position != end && *position != quote)
        {
            const char c = *position++;
            if (c == '<')
                return false;
            if (c == '&')
            {
                // References are checked even in a value that is passed over, so a malformed one
                // refuses the document wherever it stands.
                if (!readReference (value))
                    return false;
            }
            else if (keep)
            {
                value += c;
            }
        }
        if (position == end)
            return false;
        ++position;
        // The cast cannot overflow: a reference is never shorter than the bytes it yields, so the
        // value is no longer than the text, which parseStateText limits to the range of int.
        if (keep)
            result = juce::String::fromUTF8 (value.data(), static_cast<int> (value.size()));
        return true;
    }

    /** An element's name and attributes after its '<', keeping the attributes named in `wanted`
        (the first value of each); `empty` tells whether it closed at once with "/>". */
    bool readStartTag (std::string_view& name, const juce::StringArray* wanted,
                       std::vector<ReadAttribute>& kept, bool& empty)
    {
        if (position == end || *position != '<')
            return false;
        ++position;
        if (!readName (name))
            return false;

        for (;;)
        {
            // Marks where the last token ended: if skipSpace moves nothing and no bracket follows,
            // two attributes touch, as in a="1"b="2", and the tag is refused.
            const auto* beforeSpace = position;
            skipSpace();
            if (startsWith ("/>"))
            {
                position += 2;
                empty = true;
                return true;
            }
            if (startsWith (">"))
            {
                ++position;
                empty = false;
                return true;
            }
            // An attribute, after at least one space.
            std::string_view attribute;
            juce::String value;
            if (position == beforeSpace || !readName (attribute))
                return false;
            skipSpace();
            if (!startsWith ("="))
                return false;
            ++position;
            skipSpace();
            // `kept` is searched too, so that a repeated attribute is read for its form but does
            // not replace the first.
            const bool keep = wanted != nullptr && namedIn (attribute, *wanted) &&
                              std::none_of (kept.begin(), kept.end(),
                                            [&] (const ReadAttribute& a) { return a.name == attribute; });
            if (!readQuoted (value, keep))
                return false;
            if (keep)
                kept.push_back ({ attribute, value });
        }
    }

    /** The content of an element whose start tag has been read: child elements, whitespace and
        comments, then its closing tag. `onChild` reads each child from its '<'. */
    template <typename ReadChild>
    bool readContent (std::string_view name, ReadChild&& onChild)
    {
        for (;;)
        {
            if (!skipSpaceAndComments())
                return false;
            if (startsWith ("</"))
            {
                position += 2;
                std::string_view closing;
                if (!readName (closing) || closing != name)
                    return false;
                skipSpace();
                if (!startsWith (">"))
                    return false;
                ++position;
                return true;
            }
            // Whatever else stands here must be a child. The callbacks refuse anything that does
            // not begin with '<' and a name, so character data, CDATA sections and processing
            // instructions all fail the document.
            if (!onChild())
                return false;
        }
    }

    /** An element read for its form alone. */
    bool skipElement (int depth)
    {
        if (depth >= deepestNesting)
            return false;
        std::string_view name;
        std::vector<ReadAttribute> none;
        bool empty = false;
        if (!readStartTag (name, nullptr, none, empty))
            return false;
        return empty || readContent (name, [this, depth] { return skipElement (depth + 1); });
    }

    static std::unique_ptr<juce::XmlElement> elementWith (std::string_view name,
                                                          const std::vector<ReadAttribute>& attributes)
    {
        const auto text = [] (std::string_view view) { return juce::String (view.data(), view.size()); };
        auto element = std::make_unique<juce::XmlElement> (text (name));
        for (const auto& attribute : attributes)
            element->setAttribute (text (attribute.name), attribute.value);
        return element;
    }

    /** A child of the root: kept when the vocabulary names its kind and, for a kind told apart
        by a key, its key is one of the kind's and not kept already. */
    bool readChild (juce::XmlElement& root)
    {
        // The name first, to know the kind; the start tag is then read from its '<'.
        const auto* start = position;
        if (position == end || *position != '<')
            return false;
        ++position;
        std::string_view name;
        const bool hasName = readName (name);
        position = start;
        if (!hasName)
            return false;

        const auto kind =
            std::find_if (vocabulary.children.begin(), vocabulary.children.end(),
                          [&] (const StateVocabulary::Child& c) { return named (name, c.tag); });
        if (kind == vocabulary.children.end())
            return skipElement (1);

        std::vector<ReadAttribute> attributes;
        bool empty = false;
        if (!readStartTag (name, &kind->attributes, attributes, empty))
            return false;
        // What such an element holds is not part of the state.
        if (!empty && !readContent (name, [this] { return skipElement (2); }))
            return false;

        // Only kept attributes are searched, so the key attribute has to be listed in the kind's
        // `attributes` as well. For a kind without a key the name to find is empty and matches no
        // attribute, which leaves `key` empty.
        const juce::String key = [&]
        {
            for (const auto& attribute : attributes)
                if (named (attribute.name, kind->keyAttribute))
                    return attribute.value;
            return juce::String();
        }();
        auto& kept = keptKeys[static_cast<size_t> (kind - vocabulary.children.begin())];
        const bool keyed = kind->keyAttribute.isNotEmpty();
        // A dropped child still returns true, as it does not fail the document. A kind without a
        // key records an empty key for its one element, so a second finds `kept` filled. With the
        // keys "a" and "b", children a, c, a, b leave the first a and the b.
        if ((keyed && !kind->keys.contains (key)) || kept.contains (key) || (!keyed && !kept.isEmpty()))
            return true;
        kept.add (key);
        root.addChildElement (elementWith (name, attributes).release());
        return true;
    }

    std::unique_ptr<juce::XmlElement> readRoot()
    {
        std::string_view name;
        std::vector<ReadAttribute> attributes;
        bool empty = false;
        // The root is accepted under any name; only its attributes are filtered.
        if (!readStartTag (name, &vocabulary.rootAttributes, attributes, empty))
            return {};
        auto root = elementWith (name, attributes);
        if (!empty && !readContent (name, [this, &root] { return readChild (*root); }))
            return {};
        return root;
    }
};
} // namespace

std::optional<double> parseStateNumber (const juce::String& text)
{
    // std::from_chars takes neither leading space nor a '+', so both are removed first. It ignores
    // the locale, so "0.5" reads the same where the decimal sign is a comma.
    const auto utf8 = text.trimStart().toStdString();
    const auto* first = utf8.data();
    const auto* last = utf8.data() + utf8.size();
    if (first != last && *first == '+')
        ++first;
    double value = 0.0;
    const auto [end, error] = std::from_chars (first, last, value, std::chars_format::general);
    // Text after the number is ignored, so "12 ms" gives 12. Text that does not start with a
    // number, or a value out of range such as "1e999", gives no value.
    if (error != std::errc() || end == first)
        return std::nullopt;
    return value;
}

std::unique_ptr<juce::XmlElement> parseStateText (const char* text, size_t length,
                                                  const StateVocabulary& vocabulary)
{
    // The parser counts on valid UTF-8 when it turns values into strings. The limit is tested
    // before the encoding, as isValidString takes its size as an int.
    if (text == nullptr || length == 0 || length > static_cast<size_t> (std::numeric_limits<int>::max()) ||
        !juce::CharPointer_UTF8::isValidString (text, static_cast<int> (length)))
        return {};
    return StrictParser (text, length, vocabulary).readDocument();
}

std::unique_ptr<juce::XmlElement> readStateDocument (const void* data, int sizeInBytes,
                                                     const StateVocabulary& vocabulary)
{
    constexpr int headerSize = 8;
    constexpr juce::uint32 magic = 0x21324356; // "VC2!", little-endian
    if (data == nullptr || sizeInBytes <= headerSize || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto declared = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (declared == 0 || declared > static_cast<juce::uint32> (std::numeric_limits<int>::max()))
        return {};
    const auto* text = static_cast<const char*> (data) + headerSize;
    // The smaller of what is there and what the header declares: with 100 bytes after the header,
    // a declared 200 gives 100 and a declared 60 gives 60.
    const auto available =
        std::min (static_cast<size_t> (sizeInBytes - headerSize), static_cast<size_t> (declared));
    // The text ends at its first null byte, if it has one: a terminator counted in the declared
    // length would otherwise be left over after the root and refuse the document.
    return parseStateText (text, strnlen (text, available), vocabulary);
}

juce::String validXmlText (const juce::String& text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    const auto length = text.getNumBytesAsUTF8();
    std::string valid;
    valid.reserve (length);
    for (size_t i = 0; i < length;)
    {
        const unsigned char lead = bytes[i];
        // Bytes 80 to BF are continuations, C0 and C1 could begin only overlong forms, and F5
        // upwards would pass 10FFFF: none of them can begin a character.
        const int extra = lead < 0x80                   ? 0
                          : lead >= 0xc2 && lead < 0xe0 ? 1
                          : lead >= 0xe0 && lead < 0xf0 ? 2
                          : lead >= 0xf0 && lead < 0xf5 ? 3
                                                        : -1;
        juce::uint32 codePoint = extra == 0   ? lead
                                 : extra == 1 ? lead & 0x1fu
                                 : extra == 2 ? lead & 0x0fu
                                              : lead & 0x07u;
        // Compared with the bytes left, so a sequence cut off at the end is refused before its
        // missing bytes are read.
        bool ok = extra >= 0 && static_cast<size_t> (extra) < length - i;
        for (int k = 1; ok && k <= extra; ++k)
        {
            const unsigned char next = bytes[i + static_cast<size_t> (k)];
            ok = (next & 0xc0) == 0x80;
            // C3 A9 starts as 3 and becomes 3 * 64 + 0x29 = 0xE9.
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }
        // The shortest form only: an overlong encoding is not UTF-8 either.
        static constexpr juce::uint32 smallest[] = { 0, 0x80, 0x800, 0x10000 };
        ok = ok && codePoint >= smallest[extra < 0 ? 0 : extra] && isTextCodePoint (codePoint);
        appendUtf8 (valid, ok ? codePoint : replacementCharacter);
        // After a bad sequence only its first byte is passed over, so a good character right
        // behind it survives: E2 28 A1 gives U+FFFD, then "(", then U+FFFD again.
        i += ok ? static_cast<size_t> (extra) + 1 : 1;
    }
    return juce::String::fromUTF8 (valid.data(), static_cast<int> (valid.size()));
}
} // namespace corvane
