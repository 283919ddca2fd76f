// The standalone application: JUCE's standalone window, settings file and quitting as JUCE's own
// standalone application has them, with two additions for Linux. A user who has not chosen an
// audio device yet plays through JACK when a server runs (see JackPreference.h), and SIGTERM and
// SIGINT quit as closing the window does, saving what the user set (see TerminationSignals.h).
#include "standalone/JackPreference.h"
#include "standalone/TerminationSignals.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>

namespace corvane::standalone
{
namespace
{
class StandaloneApplication final : public juce::JUCEApplication
{
public:
    StandaloneApplication()
    {
        // Where JUCE's standalone keeps its settings: ~/.config/Corvane.settings.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        properties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        auto* settings = properties.getUserSettings();
        preferJackWhenNoDeviceChosen (*settings);
        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings, false);
        window->setVisible (true);
        terminationSignals = std::make_unique<TerminationSignals> ([this] { systemRequestedQuit(); });
    }

    void shutdown() override
    {
        terminationSignals = nullptr;
        window = nullptr;
        properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        // An open dialog or menu goes first; quitting waits until it has.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* application = juce::JUCEApplicationBase::getInstance())
                                                 application->systemRequestedQuit();
                                         });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties properties;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    std::unique_ptr<TerminationSignals> terminationSignals;
};
} // namespace
} // namespace corvane::standalone

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new corvane::standalone::StandaloneApplication();
}
