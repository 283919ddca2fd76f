#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace corvane::hosting
{
/** A file's bytes. */
std::vector<unsigned char> readBytes (const std::filesystem::path& file);

/** A block in the text form JUCE's MemoryBlock::toBase64Encoding() writes, which JUCE's LV2
    wrapper stores a processor's state in: the block's size in decimal, a dot, then its bits six
    at a time, least significant first, from JUCE's own alphabet (not RFC 4648 Base64). */
std::string juceBase64 (const std::vector<unsigned char>& block);

/** The block juceBase64() made the text of; throws std::runtime_error on text it cannot have made. */
std::vector<unsigned char> fromJuceBase64 (const std::string& text);

/** Writes an LV2 state directory as an LV2 host saves a session (manifest.ttl and state.ttl, as
    lilv_state_save() lays them out), holding a processor state block the way JUCE's LV2 wrapper
    stores it: one string property, <pluginUri:StateString>, of the block in juceBase64(). The
    plug-in is enabled (its lv2:enabled port at 1), as a saved session has it. */
void writeLv2StateDirectory (const std::filesystem::path& directory, const std::string& pluginUri,
                             const std::vector<unsigned char>& stateBlock);

/** The parameter values a Corvane state block holds (its PARAM elements), by id. */
std::map<std::string, double> parametersInState (const std::vector<unsigned char>& stateBlock);

/** The value the plug-in last reported for each of its properties, read from what jalv prints with
    -d: the patch:Set messages that came from the plug-in, in Turtle. */
std::map<std::string, double> valuesReportedToJalv (const std::string& jalvOutput,
                                                    const std::string& pluginUri);

/** A 32-bit float WAV file's channels (throws std::runtime_error on anything else). */
struct FloatWav
{
    int sampleRate = 0;
    std::vector<std::vector<float>> channels;
};
FloatWav readFloatWav (const std::filesystem::path& file);
} // namespace corvane::hosting
