#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace corvane::standalone
{
/** Makes JACK the audio device of a user who has not chosen one yet, when a JACK server (jackd,
    or PipeWire's JACK interface) is running: most Linux musicians play through one, and the
    first device JUCE would pick otherwise is an ALSA card that the server or the desktop already
    holds.

    It writes the choice into the standalone's settings (their "audioSetup") before the window
    opens them, as if the user had made it in the Audio/MIDI settings; a user who chose any
    device keeps it, and a choice of JACK made here falls back to JUCE's default device on a
    start without a server, to return when one runs again. The outputs go to the sound card's
    playback ports ("system", as JACK names the card, when there is one). The inputs are left
    for the user to connect in a patchbay: unconnected, they pick up nothing, so no microphone
    can feed the speakers back into itself, and the input is not muted as JUCE's standalone
    otherwise mutes it for that reason. Message thread, before the window is created. */
void preferJackWhenNoDeviceChosen (juce::PropertySet& settings);
} // namespace corvane::standalone
