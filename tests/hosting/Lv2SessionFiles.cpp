/*
 * Translates between files on disk and the values the hosting tests compare. A state block is read
 * as raw bytes, turned into JUCE's text form and wrapped in two Turtle files that a host can load
 * as a session. The two parameter readers each give a map from id to number, one from the block
 * itself and one from a host's printed log, so a test can match what was saved against what was
 * shown. The WAV reader shares the same byte loader and splits interleaved samples into channels.
 * Unusable input mostly ends in std::runtime_error.
 */
#include "Lv2SessionFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

namespace corvane::hosting
{
namespace
{
// Puts a backslash before each character that has a meaning in a regex ($& stands for the matched
// character), so "a.b" becomes "a\.b". Without it, the dots in a plug-in URI would match any
// character.
std::string escapedForRegex (const std::string& text)
{
    static const std::regex special (R"([.^$|()\[\]{}*+?\\/])");
    return std::regex_replace (text, special, R"(\$&)");
}

// Walks from the last byte to the first, shifting as it goes: 80 BB 00 00 gives 0xBB80, which is
// 48000. The result holds at most four bytes.
uint32_t littleEndian (const unsigned char* bytes, int count)
{
    uint32_t value = 0;
    for (int i = count; --i >= 0;)
        value = (value << 8) | bytes[i];
    return value;
}
} // namespace

std::vector<unsigned char> readBytes (const std::filesystem::path& file)
{
    std::ifstream stream (file, std::ios::binary);
    if (!stream)
        throw std::runtime_error ("cannot read " + file.string());
    // Stream buffer iterators take the bytes as they are, whitespace included; an empty file gives
    // an empty vector.
    return { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
}

namespace
{
constexpr char juceBase64Alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
} // namespace

// The byte 0xFF becomes "1.+C": its low six bits make digit 63, the last of the alphabet, and the
// two bits left make digit 3. Bits past the end of the block count as 0, and an empty block gives
// "0.".
std::string juceBase64 (const std::vector<unsigned char>& block)
{
    const auto& alphabet = juceBase64Alphabet;
    auto text = std::to_string (block.size()) + ".";
    const auto bits = block.size() * 8;
    for (size_t start = 0; start < bits; start += 6)
    {
        unsigned digit = 0;
        for (size_t bit = start; bit < std::min (start + 6, bits); ++bit)
            digit |= ((block[bit / 8] >> (bit % 8)) & 1u) << (bit - start);
        text += alphabet[digit];
    }
    return text;
}

std::vector<unsigned char> fromJuceBase64 (const std::string& text)
{
    // The first character that is not a decimal digit must be the dot itself, so a sign, a space
    // or a missing size is refused before std::stoul sees it.
    const auto dot = text.find ('.');
    if (dot == 0 || dot == std::string::npos || text.find_first_not_of ("0123456789") != dot)
        throw std::runtime_error ("not JUCE's Base64: no size before the dot");
    std::vector<unsigned char> block (std::stoul (text.substr (0, dot)), 0);
    const auto digits = text.substr (dot + 1);
    // The digit count is the bits divided by six, rounded up: 1 byte needs 2 digits, 3 bytes need
    // 4. Checking it first means the loop below neither runs past the block nor leaves part of it
    // unfilled.
    if (digits.size() != (block.size() * 8 + 5) / 6)
        throw std::runtime_error ("not JUCE's Base64: " + std::to_string (digits.size()) + " digits for " +
                                  std::to_string (block.size()) + " bytes");
    for (size_t digitIndex = 0; digitIndex < digits.size(); ++digitIndex)
    {
        const auto* found = std::strchr (juceBase64Alphabet, digits[digitIndex]);
        // std::strchr also finds the terminating null of the alphabet, so a null character in the
        // text would pass as digit 64 without its own test.
        if (digits[digitIndex] == '\0' || found == nullptr)
            throw std::runtime_error ("not JUCE's Base64: a character outside its alphabet");
        const auto digit = (unsigned) (found - juceBase64Alphabet);
        // The last digit can cover more bits than the block has left; for one byte, digit 1 spans
        // bits 6 to 11 and only 6 and 7 are stored.
        for (size_t bit = digitIndex * 6; bit < std::min (digitIndex * 6 + 6, block.size() * 8); ++bit)
            block[bit / 8] |= (unsigned char) (((digit >> (bit - digitIndex * 6)) & 1u) << (bit % 8));
    }
    return block;
}

void writeLv2StateDirectory (const std::filesystem::path& directory, const std::string& pluginUri,
                             const std::vector<unsigned char>& stateBlock)
{
    std::filesystem::create_directories (directory);
    std::ofstream manifest (directory / "manifest.ttl");
    manifest << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
                "<state.ttl>\n"
                "\ta pset:Preset ;\n"
                "\tlv2:appliesTo <"
             << pluginUri
             << "> ;\n"
                "\trdfs:seeAlso <state.ttl> .\n";

    // The Base64 alphabet has no quote or backslash, so the text needs no escaping in Turtle.
    std::ofstream state (directory / "state.ttl");
    // The empty reference <> means this document, so these statements and the manifest's about
    // <state.ttl> describe one preset. Both must carry the same plug-in URI.
    state << "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
             "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
             "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
             "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
             "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
             "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
             "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n"
             "<>\n"
             "\ta pset:Preset ;\n"
             "\tlv2:appliesTo <"
          << pluginUri
          << "> ;\n"
             "\tlv2:port [\n"
             "\t\tlv2:symbol \"enabled\" ;\n"
             "\t\tpset:value 1.0\n"
             "\t] ;\n"
             "\tstate:state [\n"
             "\t\t<"
          << pluginUri << ":StateString> \"" << juceBase64 (stateBlock)
          << "\"\n"
             "\t] .\n";
    // A stream that failed to open ignores what is written to it and stays failed, so one test
    // here covers both files.
    if (!manifest || !state)
        throw std::runtime_error ("cannot write the state directory " + directory.string());
}

std::map<std::string, double> parametersInState (const std::vector<unsigned char>& stateBlock)
{
    const std::string text (stateBlock.begin(), stateBlock.end());
    // The search steps over whatever surrounds the elements, but id and value must stand in this
    // order and spacing. If an id came twice, emplace would keep the first value.
    static const std::regex param (R"re(<PARAM id="([A-Za-z0-9_]+)" value="([^"]*)"/>)re");
    std::map<std::string, double> values;
    for (std::sregex_iterator match (text.begin(), text.end(), param), end; match != end; ++match)
        values.emplace ((*match)[1].str(), std::stod ((*match)[2].str()));
    return values;
}

std::map<std::string, double> valuesReportedToJalv (const std::string& jalvOutput,
                                                    const std::string& pluginUri)
{
    // jalv -d prints each message under a header saying which way it went; only the plug-in's
    // own count.
    static const std::string fromPlugin = "## Plugin => UI";
    // The pattern needs the value's closing quote, so a log read while the host is still printing
    // does not yield half a number.
    const std::regex set ("patch:property <" + escapedForRegex (pluginUri) +
                          R"re(:([A-Za-z0-9_]+)> ;\s*patch:value "([^"]*)")re");
    std::map<std::string, double> values;
    for (auto start = jalvOutput.find (fromPlugin); start != std::string::npos;)
    {
        // A message ends where the next header line begins, whichever way that one went. Without
        // this bound, a match could come from a message sent to the plug-in.
        const auto next = jalvOutput.find ("\n## ", start + fromPlugin.size());
        const auto message = jalvOutput.substr (start, next == std::string::npos ? next : next - start);
        std::smatch match;
        // Assignment replaces an earlier report of the same property, so the latest one stands.
        if (std::regex_search (message, match, set))
            values[match[1].str()] = std::stod (match[2].str());
        start = next == std::string::npos ? next : jalvOutput.find (fromPlugin, next);
    }
    return values;
}

FloatWav readFloatWav (const std::filesystem::path& file)
{
    const auto bytes = readBytes (file);
    const auto fail = [&] (const std::string& why) { throw std::runtime_error (file.string() + ": " + why); };
    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
        fail ("not a WAV file");

    FloatWav wav;
    int channelCount = 0;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const auto* chunk = bytes.data() + at;
        const size_t size = littleEndian (chunk + 4, 4);
        // The declared size is checked against the real one before the body is used, so the sample
        // copy below stays inside the file.
        if (at + 8 + size > bytes.size())
            fail ("a chunk runs past the end");
        const auto* body = chunk + 8;
        if (std::memcmp (chunk, "fmt ", 4) == 0)
        {
            const auto tag = littleEndian (body, 2);
            // Tag 3 is IEEE float. The extensible tag 0xfffe keeps the real format in its
            // sub-format field at byte 24, read only when the chunk is long enough to hold it.
            const bool isFloat =
                tag == 3 || (tag == 0xfffe && size >= 26 && littleEndian (body + 24, 2) == 3);
            if (!isFloat || littleEndian (body + 14, 2) != 32)
                fail ("not 32-bit float");
            channelCount = (int) littleEndian (body + 2, 2);
            wav.sampleRate = (int) littleEndian (body + 4, 4);
        }
        else if (std::memcmp (chunk, "data", 4) == 0 && channelCount > 0)
        {
            // Whole frames only: in stereo a frame is 8 bytes, so 20 bytes of data give 2 frames.
            const size_t frames = size / (4 * (size_t) channelCount);
            wav.channels.assign ((size_t) channelCount, std::vector<float> (frames));
            // Samples are interleaved: in stereo, channel 1 of frame 2 lies at byte 4 * (2 * 2 +
            // 1) = 20. std::memcpy is used because the body need not be aligned for a float.
            for (size_t frame = 0; frame < frames; ++frame)
                for (int channel = 0; channel < channelCount; ++channel)
                    std::memcpy (&wav.channels[(size_t) channel][frame],
                                 body + 4 * (frame * (size_t) channelCount + (size_t) channel), 4);
            return wav;
        }
        // RIFF pads a chunk of odd size with one byte that its size leaves out: a size of 5 moves
        // on by 14.
        at += 8 + size + (size & 1);
    }
    fail ("no format or samples");
    return wav;
}
} // namespace corvane::hosting
