#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <ostream>

namespace corvane::hosting
{
enum class Format
{
    vst3,
    lv2
};

std::ostream& operator<< (std::ostream& stream, Format format);

/** The URI that LV2 hosts store in their sessions: it must never change. */
inline constexpr const char* lv2Uri = "https://tarnik.invalid/plugins/corvane";

/** The bundle the build produced for a format. */
juce::File builtBundle (Format format);

/** One format's own scanner and loader, pointed at the bundle the build produced.

    Instances it creates must be destroyed before it: the LV2 format owns the world that its
    instances were loaded from.
*/
class PluginHost
{
public:
    explicit PluginHost (Format format);

    /** Every plug-in type the format reports for the built bundle. LV2 scans whole folders, so
        for it this also lists whatever the system's LV2 folders hold.
    */
    juce::OwnedArray<juce::PluginDescription> scan();

    /** The one type named Corvane, or an empty description when there isn't exactly one. The
        first scan's answer is kept: rescanning makes the LV2 world reload the bundle.
    */
    juce::PluginDescription findCorvane();

    /** Creates an instance the way a host does on its message thread; null on failure, with the
        format's message in lastError.
    */
    std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate = 48000.0,
                                                               int blockSize = 512);

    /** The parameters the plug-in declares, in the host's order. LV2 hosts add a bypass of their
        own, made from the port the plug-in declares with lv2:enabled, and name it "Bypass" too.
    */
    juce::Array<juce::AudioProcessorParameter*> pluginParameters (juce::AudioPluginInstance& instance) const;

    juce::String lastError;

private:
    Format format;
    std::unique_ptr<juce::AudioPluginFormat> pluginFormat;
    std::unique_ptr<juce::PluginDescription> corvane;
};

/** Sets a parameter from text as a host's text box does, telling the plug-in as automation would. */
void setFromText (juce::AudioProcessorParameter& parameter, const juce::String& text);

/** Runs one block of silence. LV2 carries parameter changes and restored values between host and
    plug-in on the audio thread, so a host has always processed audio before it saves or shows
    them; doing the same here keeps both formats on their normal path.
*/
void processSilence (juce::AudioPluginInstance& instance, int numSamples = 512);
} // namespace corvane::hosting
