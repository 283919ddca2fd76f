#pragma once

#include "ChildProcess.h"

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace corvane::hosting
{
/** What the standalone application keeps between runs, in ~/.config/Corvane.settings (the XML
    file JUCE's PropertiesFile writes): "audioSetup", the audio device as a DEVICESETUP element
    (empty when none was chosen), and the other entries as text: "shouldMuteInput" (0 or 1),
    "filterState" (the plug-in's state block in JUCE's Base64), "windowX", "windowY", ... */
struct StandaloneSettings
{
    std::string audioSetup;
    std::map<std::string, std::string> values;
};

/** Writes the settings file under a home folder, as the application would have left it. */
void writeStandaloneSettings (const std::filesystem::path& home, const StandaloneSettings& settings);

/** Reads the settings file under a home folder; throws std::runtime_error when there is none. */
StandaloneSettings readStandaloneSettings (const std::filesystem::path& home);

/** JACK as a user chooses it in the Audio/MIDI settings: the sound card ("system") both ways, its
    first two channels connected, at the server's rate and period. */
std::string jackDeviceSetup (int sampleRate, int periodFrames);

/** Starts the built standalone application with a home folder of its own (which holds its
    settings), on an X display, with more variables (a JACK server's) on top. */
ChildProcess::Options standaloneApplication (const std::filesystem::path& home, const std::string& display,
                                             std::vector<std::pair<std::string, std::string>> environment,
                                             const std::filesystem::path& logFile);

/** The application's ports on JACK, by channel. */
inline const std::vector<std::string> standaloneInputs { "Corvane:in_1", "Corvane:in_2" };
inline const std::vector<std::string> standaloneOutputs { "Corvane:out_1", "Corvane:out_2" };
} // namespace corvane::hosting
