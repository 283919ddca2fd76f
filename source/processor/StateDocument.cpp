#include "processor/StateDocument.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <string>

namespace corvane
{
namespace
{
constexpr int deepestNesting = 32;

bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool startsName (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool continuesName (char c)
{
    return startsName (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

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

/** One pass over the text, never looking past its end; every step either advances or fails. */
class StrictParser
{
public:
    StrictParser (const char* text, size_t length)
        : position (text)
        , end (text + length)
    {
    }

    std::unique_ptr<juce::XmlElement> readDocument()
    {
        skipSpace();
        if (startsWith ("<?xml"))
        {
            const auto* close = find ("?>");
            if (close == nullptr)
                return {};
            position = close + 2;
            skipSpace();
        }
        auto root = readElement (0);
        skipSpace();
        return position == end ? std::move (root) : nullptr;
    }

private:
    const char* position;
    const char* const end;

    bool startsWith (const char* literal) const
    {
        const auto length = std::strlen (literal);
        return static_cast<size_t> (end - position) >= length && std::memcmp (position, literal, length) == 0;
    }

    const char* find (const char* literal) const
    {
        const auto length = std::strlen (literal);
        for (const auto* at = position; static_cast<size_t> (end - at) >= length; ++at)
            if (std::memcmp (at, literal, length) == 0)
                return at;
        return nullptr;
    }

    void skipSpace()
    {
        while (position != end && isSpace (*position))
            ++position;
    }

    bool readName (juce::String& name)
    {
        if (position == end || !startsName (*position))
            return false;
        const auto* start = position;
        while (position != end && continuesName (*position))
            ++position;
        name = juce::String (start, static_cast<size_t> (position - start));
        return true;
    }

    /** A character reference after its '&', up to and with its ';'. */
    bool readReference (std::string& value)
    {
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
            if (digit < 0 || (!hexadecimal && digit > 9) || digits >= 8)
                return false;
            codePoint = codePoint * (hexadecimal ? 16u : 10u) + static_cast<juce::uint32> (digit);
        }
        if (position == end || digits == 0 || codePoint == 0 || codePoint > 0x10ffff ||
            (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
        ++position;
        appendUtf8 (value, codePoint);
        return true;
    }

    bool readQuoted (juce::String& result)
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
                if (!readReference (value))
                    return false;
            }
            else
            {
                value += c;
            }
        }
        if (position == end)
            return false;
        ++position;
        result = juce::String::fromUTF8 (value.data(), static_cast<int> (value.size()));
        return true;
    }

    std::unique_ptr<juce::XmlElement> readElement (int depth)
    {
        if (depth >= deepestNesting || position == end || *position != '<')
            return {};
        ++position;
        juce::String name;
        if (!readName (name))
            return {};
        auto element = std::make_unique<juce::XmlElement> (name);

        for (;;)
        {
            const auto* beforeSpace = position;
            skipSpace();
            if (startsWith ("/>"))
            {
                position += 2;
                return element;
            }
            if (startsWith (">"))
            {
                ++position;
                break;
            }
            // An attribute, after at least one space.
            juce::String attribute, value;
            if (position == beforeSpace || !readName (attribute))
                return {};
            skipSpace();
            if (!startsWith ("="))
                return {};
            ++position;
            skipSpace();
            if (!readQuoted (value))
                return {};
            if (!element->hasAttribute (attribute))
                element->setAttribute (attribute, value);
        }

        // The content: child elements and whitespace, then the closing tag.
        for (;;)
        {
            skipSpace();
            if (startsWith ("</"))
            {
                position += 2;
                juce::String closing;
                if (!readName (closing) || closing != name)
                    return {};
                skipSpace();
                if (!startsWith (">"))
                    return {};
                ++position;
                return element;
            }
            auto child = readElement (depth + 1);
            if (child == nullptr)
                return {};
            element->addChildElement (child.release());
        }
    }
};
} // namespace

std::optional<double> parseStateNumber (const juce::String& text)
{
    const auto utf8 = text.trimStart().toStdString();
    const auto* first = utf8.data();
    const auto* last = utf8.data() + utf8.size();
    if (first != last && *first == '+')
        ++first;
    double value = 0.0;
    const auto [end, error] = std::from_chars (first, last, value, std::chars_format::general);
    if (error != std::errc() || end == first)
        return std::nullopt;
    return value;
}

std::unique_ptr<juce::XmlElement> parseStateText (const char* text, size_t length)
{
    if (text == nullptr || length == 0 || length > static_cast<size_t> (std::numeric_limits<int>::max()) ||
        !juce::CharPointer_UTF8::isValidString (text, static_cast<int> (length)))
        return {};
    return StrictParser (text, length).readDocument();
}

std::unique_ptr<juce::XmlElement> readStateDocument (const void* data, int sizeInBytes)
{
    constexpr int headerSize = 8;
    constexpr juce::uint32 magic = 0x21324356; // "VC2!", little-endian
    if (data == nullptr || sizeInBytes <= headerSize || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto declared = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (declared == 0 || declared > static_cast<juce::uint32> (std::numeric_limits<int>::max()))
        return {};
    const auto* text = static_cast<const char*> (data) + headerSize;
    const auto available =
        std::min (static_cast<size_t> (sizeInBytes - headerSize), static_cast<size_t> (declared));
    return parseStateText (text, strnlen (text, available));
}
} // namespace corvane
