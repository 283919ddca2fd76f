// The editor's undo history, without an editor: a gesture is one step, however many values it
// passes through; the host's changes are none; a restored song clears it; it keeps 200 steps.
#include "support/GestureCounter.h"
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

using namespace corvane::test;

namespace
{
/** What a control does: a gesture through the values, to the last. */
void gesture (juce::RangedAudioParameter& p, std::initializer_list<float> values)
{
    p.beginChangeGesture();
    for (const auto v : values)
        p.setValueNotifyingHost (p.convertTo0to1 (v));
    p.endChangeGesture();
}
} // namespace

TEST (EditHistory, AGestureIsOneStepThatUndoAndRedoRetraceAsGesturesOfTheirOwn)
{
    TarnikCorvaneAudioProcessor processor;
    auto& history = processor.editHistory;
    auto& mix = parameter (processor, "mix");
    auto& program = parameter (processor, "program");

    gesture (mix, { 35.0f, 48.0f, 52.0f });
    gesture (program, { 44.0f });
    // The host's automation and a gesture that ends where it began are no steps.
    setValue (processor, "width", 150.0f);
    gesture (mix, { 60.0f, 52.0f });

    GestureCounter hostSees (mix);
    ASSERT_TRUE (history.undo());
    EXPECT_FLOAT_EQ (value (processor, "program"), 20.0f);
    EXPECT_FLOAT_EQ (value (processor, "mix"), 52.0f);
    ASSERT_TRUE (history.undo());
    EXPECT_FLOAT_EQ (value (processor, "mix"), 30.0f);
    EXPECT_EQ (hostSees.begins, 1);
    EXPECT_EQ (hostSees.ends, 1);
    EXPECT_FALSE (history.undo());
    EXPECT_FLOAT_EQ (value (processor, "width"), 150.0f);

    ASSERT_TRUE (history.redo());
    EXPECT_FLOAT_EQ (value (processor, "mix"), 52.0f);
    // A new gesture after an undo drops what could have been redone.
    gesture (mix, { 10.0f });
    EXPECT_FALSE (history.canRedo());
    ASSERT_TRUE (history.undo());
    EXPECT_FLOAT_EQ (value (processor, "mix"), 52.0f);
    EXPECT_FLOAT_EQ (value (processor, "program"), 20.0f);
}

TEST (EditHistory, ARestoredSongClearsItAndABlockThatIsNoSongDoesNot)
{
    TarnikCorvaneAudioProcessor processor;
    juce::MemoryBlock song;
    processor.getStateInformation (song);
    gesture (parameter (processor, "decay"), { 40.0f });

    const juce::String notASong ("<OTHER/>");
    processor.setStateInformation (notASong.toRawUTF8(), static_cast<int> (notASong.getNumBytesAsUTF8()));
    EXPECT_TRUE (processor.editHistory.canUndo());

    processor.setStateInformation (song.getData(), static_cast<int> (song.getSize()));
    EXPECT_FALSE (processor.editHistory.canUndo());
    EXPECT_FALSE (processor.editHistory.undo());
    EXPECT_FLOAT_EQ (value (processor, "decay"), 100.0f);
}

TEST (EditHistory, KeepsTwoHundredSteps)
{
    TarnikCorvaneAudioProcessor processor;
    auto& output = parameter (processor, "output");
    for (int step = 1; step <= 250; ++step)
        gesture (output, { -24.0f + 0.1f * static_cast<float> (step) });

    for (int step = 249; step >= 50; --step)
    {
        ASSERT_TRUE (processor.editHistory.undo()) << step;
        ASSERT_NEAR (value (processor, "output"), -24.0f + 0.1f * static_cast<float> (step), 1.0e-4f);
    }
}
