/*
 * Writes the settings file the standalone application starts from, reads back what it left on
 * quitting, and builds the options that launch it on the same home folder. Writer and reader share
 * one path and a matching pair of escaping functions, so names and values come back as they went
 * in. The audio setup takes a separate route: it is itself an XML element, so it is nested in its
 * entry and read back without escaping.
 */
#include "StandaloneSettings.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace corvane::hosting
{
namespace
{
std::filesystem::path settingsFile (const std::filesystem::path& home)
{
    return home / ".config" / "Corvane.settings";
}

// Works character by character, so the ampersands it adds are not escaped again. Apostrophes can
// stay as they are because the writer puts attributes in double quotes.
std::string escapedForXml (const std::string& text)
{
    std::string escaped;
    for (const char c : text)
    {
        switch (c)
        {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// Goes through the text once, stepping past each entity it replaces, so its output is never
// decoded a second time: "&amp;lt;" becomes "&lt;", not "<". An ampersand that starts none of the
// five entities is copied unchanged.
std::string unescapedXml (const std::string& text)
{
    static const std::pair<const char*, char> entities[] {
        { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' }, { "&amp;", '&' },
    };
    std::string plain;
    for (size_t at = 0; at < text.size();)
    {
        bool replaced = false;
        for (const auto& [entity, character] : entities)
        {
            if (text.compare (at, std::char_traits<char>::length (entity), entity) == 0)
            {
                plain += character;
                at += std::char_traits<char>::length (entity);
                replaced = true;
                break;
            }
        }
        if (!replaced)
            plain += text[at++];
    }
    return plain;
}
} // namespace

void writeStandaloneSettings (const std::filesystem::path& home, const StandaloneSettings& settings)
{
    std::filesystem::create_directories (settingsFile (home).parent_path());
    std::ofstream file (settingsFile (home));
    file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";
    // An empty setup writes no entry at all, and the reader then leaves audioSetup empty too.
    if (!settings.audioSetup.empty())
        file << "  <VALUE name=\"audioSetup\">\n    " << settings.audioSetup << "\n  </VALUE>\n";
    for (const auto& [name, value] : settings.values)
        file << "  <VALUE name=\"" << escapedForXml (name) << "\" val=\"" << escapedForXml (value)
             << "\"/>\n";
    file << "</PROPERTIES>\n";
    // A failed open leaves the stream failed through all the insertions above, so this one check
    // covers it as well.
    if (!file)
        throw std::runtime_error ("cannot write " + settingsFile (home).string());
}

StandaloneSettings readStandaloneSettings (const std::filesystem::path& home)
{
    std::ifstream file (settingsFile (home));
    if (!file)
        throw std::runtime_error ("no settings file at " + settingsFile (home).string());
    std::ostringstream contents;
    contents << file.rdbuf();
    const auto text = contents.str();

    StandaloneSettings settings;
    static const std::regex textValue (R"re(<VALUE name="([^"]*)" val="([^"]*)"/>)re");
    // The pattern ends a value at the first double quote, which is why quotes inside must be
    // stored as "&quot;". When a name occurs twice, the later entry wins.
    for (std::sregex_iterator match (text.begin(), text.end(), textValue), end; match != end; ++match)
        settings.values[unescapedXml ((*match)[1].str())] = unescapedXml ((*match)[2].str());
    // The dot would not match line breaks here, hence [\s\S]. The lazy match stops at the first
    // closing tag, and the \s* on both sides drop the indentation the writer adds.
    static const std::regex audioSetup (R"re(<VALUE name="audioSetup">\s*([\s\S]*?)\s*</VALUE>)re");
    if (std::smatch match; std::regex_search (text, match, audioSetup))
        settings.audioSetup = match[1].str();
    return settings;
}

std::string jackDeviceSetup (int sampleRate, int periodFrames)
{
    return "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
           "audioInputDeviceName=\"system\" "
           "audioDeviceRate=\"" +
           std::to_string (sampleRate) + "\" audioDeviceBufferSize=\"" + std::to_string (periodFrames) +
           "\" audioDeviceInChans=\"11\" audioDeviceOutChans=\"11\"/>";
}

ChildProcess::Options standaloneApplication (const std::filesystem::path& home, const std::string& display,
                                             std::vector<std::pair<std::string, std::string>> environment,
                                             const std::filesystem::path& logFile)
{
    // HOME must be the folder given to the read and write functions, or the application would use
    // a different settings file.
    environment.push_back ({ "HOME", home.string() });
    environment.push_back ({ "DISPLAY", display });
    return ChildProcess::Options ({ CORVANE_STANDALONE_PROGRAM }, logFile.string())
        .withEnvironment (std::move (environment));
}
} // namespace corvane::hosting
