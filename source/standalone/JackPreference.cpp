#include "standalone/JackPreference.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace corvane::standalone
{
namespace
{
/** JACK's own name for the sound card if it is there, else the client JUCE lists first. */
juce::String preferredClient (const juce::StringArray& clients)
{
    return clients.contains ("system") ? juce::String ("system") : clients[0];
}
} // namespace

void preferJackWhenNoDeviceChosen (juce::PropertySet& settings)
{
    if (settings.getXmlValue ("audioSetup") != nullptr)
        return;

    // JUCE's JACK backend loads libjack here, and lists nothing when it is missing or no server
    // answers.
    const std::unique_ptr<juce::AudioIODeviceType> jack (
        juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    if (jack == nullptr)
        return;
    jack->scanForDevices();
    const auto playbackClients = jack->getDeviceNames (false);
    if (playbackClients.isEmpty())
        return;

    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", jack->getTypeName());
    setup.setAttribute ("audioOutputDeviceName", preferredClient (playbackClients));
    // JUCE gives the standalone as many inputs as this client has outputs, and connects none of
    // them while no input channel is chosen.
    setup.setAttribute ("audioInputDeviceName", preferredClient (jack->getDeviceNames (true)));
    setup.setAttribute ("audioDeviceInChans", "0");
    settings.setValue ("audioSetup", &setup);
    settings.setValue ("shouldMuteInput", false);
}
} // namespace corvane::standalone
