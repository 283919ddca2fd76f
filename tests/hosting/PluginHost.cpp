/*
 * Finds the built plug-in through JUCE's own VST3 or LV2 format and makes instances of it for the
 * tests. Creating an instance looks up the plug-in's description, which scans the bundle on first
 * use and is remembered after that. The format chosen at construction decides how scanning works
 * and which parameters count as the plug-in's own. The free functions then drive an instance as a
 * host would, by text entry and by blocks of silence.
 */
#include "PluginHost.h"

namespace corvane::hosting
{
std::ostream& operator<< (std::ostream& stream, Format format)
{
    return stream << (format == Format::vst3 ? "VST3" : "LV2");
}

juce::File builtBundle (Format format)
{
    return juce::File (format == Format::vst3 ? CORVANE_VST3_BUNDLE : CORVANE_LV2_BUNDLE);
}

PluginHost::PluginHost (Format formatToUse)
    : format (formatToUse)
{
    if (format == Format::vst3)
        pluginFormat = std::make_unique<juce::VST3PluginFormat>();
    else
        pluginFormat = std::make_unique<juce::LV2PluginFormat>();
}

juce::OwnedArray<juce::PluginDescription> PluginHost::scan()
{
    juce::OwnedArray<juce::PluginDescription> found;
    const auto bundle = builtBundle (format);

    if (format == Format::vst3)
    {
        pluginFormat->findAllTypesForFile (found, bundle.getFullPathName());
        return found;
    }

    // LV2 plug-ins are found by URI in a world loaded from folders of bundles, never by file. An
    // installed copy with the same URI in ~/.lv2 or /usr/lib/lv2 would be loaded first and win.
    const juce::FileSearchPath folder (bundle.getParentDirectory().getFullPathName());
    for (const auto& uri : pluginFormat->searchPathsForPlugins (folder, false, false))
        pluginFormat->findAllTypesForFile (found, uri);

    return found;
}

// Zero matches and several matches both end as an empty description, which createInstance()
// recognises by its empty fileOrIdentifier. That answer is kept too, so a failed search is not
// repeated by this object.
juce::PluginDescription PluginHost::findCorvane()
{
    if (corvane == nullptr)
    {
        juce::PluginDescription match;
        int count = 0;

        for (const auto* description : scan())
        {
            if (description->name.contains ("Corvane"))
            {
                // Copied, because the array from scan() deletes its descriptions when the loop
                // ends.
                match = *description;
                ++count;
            }
        }

        corvane = std::make_unique<juce::PluginDescription> (count == 1 ? match : juce::PluginDescription());
    }

    return *corvane;
}

std::unique_ptr<juce::AudioPluginInstance> PluginHost::createInstance (double sampleRate, int blockSize)
{
    const auto description = findCorvane();
    if (description.fileOrIdentifier.isEmpty())
    {
        lastError = "no single Corvane plug-in in " + builtBundle (format).getFullPathName();
        return nullptr;
    }

    return pluginFormat->createInstanceFromDescription (description, sampleRate, blockSize, lastError);
}

juce::Array<juce::AudioProcessorParameter*>
    PluginHost::pluginParameters (juce::AudioPluginInstance& instance) const
{
    auto parameters = instance.getParameters();
    // LV2 alone gets a bypass added by the host side, so it is taken out here to leave both
    // formats with the same list to compare.
    if (format == Format::lv2)
        parameters.removeFirstMatchingValue (instance.getBypassParameter());
    return parameters;
}

void setFromText (juce::AudioProcessorParameter& parameter, const juce::String& text)
{
    // The text is first turned into the normalised 0 to 1 value that setValueNotifyingHost()
    // expects.
    parameter.setValueNotifyingHost (parameter.getValueForText (text));
}

void processSilence (juce::AudioPluginInstance& instance, int numSamples)
{
    // processBlock() reads its input and writes its output in one buffer, so the buffer needs the
    // larger count: 1 in and 2 out takes 2 channels.
    const auto channels =
        juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, numSamples);
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
}
} // namespace corvane::hosting
