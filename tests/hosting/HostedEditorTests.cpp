// The built plug-ins' editor, opened by JUCE's VST3 and LV2 hosting code in a host window on a
// virtual display: it comes up at its design size, follows the host's resizing, and stores its
// width in the state the host saves.
#include "PluginHost.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace corvane::hosting
{
namespace
{
class HostedEditor : public ::testing::TestWithParam<Format>
{
protected:
    PluginHost host { GetParam() };
};

/** A host's window around a plug-in's editor. */
struct HostWindow
{
    explicit HostWindow (juce::AudioProcessorEditor& editor)
    {
        frame.setUsingNativeTitleBar (true);
        frame.setContentNonOwned (&editor, true);
        frame.setVisible (true);
        test::dispatchMessagesFor (300);
    }

    ~HostWindow() { frame.clearContentComponent(); }

    juce::DocumentWindow frame { "Corvane", juce::Colours::black, 0 };
};

juce::MemoryBlock savedState (juce::AudioPluginInstance& instance)
{
    processSilence (instance);
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state;
}
} // namespace

TEST_P (HostedEditor, OpensAtItsDesignSizeAndASongKeepsTheWidthTheHostGaveIt)
{
    auto instance = host.createInstance();
    ASSERT_NE (instance, nullptr) << host.lastError;
    instance->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (instance->hasEditor());

    juce::MemoryBlock song;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        const HostWindow window (*editor);
        EXPECT_TRUE (editor->isShowing());
        EXPECT_EQ (editor->getWidth(), 1100);
        EXPECT_EQ (editor->getHeight(), 640);

        // The host resizes its window; the plug-in's editor follows. The song is saved meanwhile.
        editor->setSize (1375, 800);
        test::dispatchMessagesFor (300);
        EXPECT_EQ (editor->getWidth(), 1375);
        song = savedState (*instance);
    }

    // The song loaded again opens the editor at that size.
    auto restored = host.createInstance();
    ASSERT_NE (restored, nullptr) << host.lastError;
    restored->prepareToPlay (48000.0, 512);
    restored->setStateInformation (song.getData(), static_cast<int> (song.getSize()));
    processSilence (*restored);

    std::unique_ptr<juce::AudioProcessorEditor> editor (restored->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    const HostWindow window (*editor);
    EXPECT_EQ (editor->getWidth(), 1375);
    EXPECT_EQ (editor->getHeight(), 800);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedEditor, ::testing::Values (Format::vst3, Format::lv2),
                          ::testing::PrintToStringParamName());
} // namespace corvane::hosting
