#pragma once

#include "editor/PluginEditor.h"
#include "support/MessageLoop.h"

namespace corvane::test
{
/** The editor in a window of its own on the desktop, as a host shows it. */
struct OpenWindow
{
    TarnikCorvaneAudioProcessor processor;
    std::unique_ptr<TarnikCorvaneAudioProcessorEditor> editor =
        std::make_unique<TarnikCorvaneAudioProcessorEditor> (processor);
    juce::DocumentWindow frame { "Corvane", juce::Colours::black, 0 };

    OpenWindow()
    {
        frame.setUsingNativeTitleBar (true);
        frame.setContentNonOwned (editor.get(), true);
        frame.setVisible (true);
        dispatchPendingMessages();
    }

    ~OpenWindow() { frame.clearContentComponent(); }

    /** Writes a picture of the window where CORVANE_TEST_PICTURES points, for a reviewer to look at. */
    void keepPicture (const juce::String& name) const
    {
        const auto folder = juce::SystemStats::getEnvironmentVariable ("CORVANE_TEST_PICTURES", {});
        if (folder.isEmpty())
            return;
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        juce::FileOutputStream stream (juce::File (folder).getChildFile (name));
        stream.setPosition (0);
        stream.truncate();
        juce::PNGImageFormat().writeImageToStream (image, stream);
    }
};
} // namespace corvane::test
