// The user's own response in the editor: which drags the window takes, a dropped file loading in
// the background, the displays while the response plays, load errors on the caption line for four
// seconds, and the menu's ways in and back to the factory programs.
#include "editor/HorizonRefresh.h"
#include "editor/PluginEditor.h"
#include "editor/ProgramMenu.h"
#include "engine/ProgramTable.h"
#include "support/ProcessorHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

using namespace corvane::test;

namespace
{
const auto dot = " " + juce::String::charToString (0x00b7) + " ";

/** A scratch folder for response files, removed with everything in it. */
struct ResponseFiles
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("corvane-editor-responses-" + juce::Uuid().toDashedString());

    ResponseFiles() { folder.createDirectory(); }
    ~ResponseFiles() { folder.deleteRecursively(); }

    /** A decaying noise burst of `length` samples at `rate`, as a stereo 24-bit WAV. */
    juce::File wav (const juce::String& name, int length, double rate = 48000.0) const
    {
        const auto file = folder.getChildFile (name);
        juce::AudioBuffer<float> samples (2, length);
        juce::Random random (7);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
                samples.setSample (channel, i,
                                   (random.nextFloat() - 0.5f) *
                                       std::exp (-4.0f * static_cast<float> (i) / length));
        juce::WavAudioFormat wavFormat;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wavFormat.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (samples, 0, length);
        return file;
    }

    juce::File text (const juce::String& name) const
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithText ("not a sound");
        return file;
    }
};

/** Waits up to five seconds for the processor's user-response status to satisfy `done`. */
template <typename Condition>
bool waitForStatus (TarnikCorvaneAudioProcessor& processor, Condition done)
{
    for (int i = 0; i < 500; ++i)
    {
        if (done (processor.userResponseStatus()))
            return true;
        juce::Thread::sleep (10);
    }
    return false;
}

/** An editor on its own clock, its timer stopped: each tick is a call to timerCallback. */
struct EditorOnAClock
{
    TarnikCorvaneAudioProcessor processor;
    std::unique_ptr<TarnikCorvaneAudioProcessorEditor> editor;
    juce::uint32 now = 50000;

    explicit EditorOnAClock (int programIndex)
    {
        setValue (processor, "program", static_cast<float> (programIndex));
        editor = std::make_unique<TarnikCorvaneAudioProcessorEditor> (processor);
        editor->stopTimer();
        editor->milliseconds = [this] { return now; };
    }

    void tick (juce::uint32 milliseconds = 33)
    {
        now += milliseconds;
        editor->timerCallback();
    }

    const juce::String& caption() const { return editor->horizon.caption; }
};
} // namespace

TEST (UserResponseDrop, TakesOnlyDragsThatHoldAnAudioFile)
{
    struct Case
    {
        juce::StringArray files;
        bool taken;
    };
    const Case cases[] = {
        { { "/drops/a.wav" }, true },
        { { "/drops/B.FLAC" }, true },
        { { "/drops/c.aiff" }, true },
        { { "/drops/room.Wave" }, true },
        { { "/drops/room.aif" }, true },
        { { "/drops/room.AIFC" }, true },
        { { "/drops/d.txt" }, false },
        { { "/drops/e.mp3" }, false },
        { { "/drops/no-extension" }, false },
        { { "/drops/wav" }, false },
        { { "/drops/take.wav.txt" }, false },
        { {}, false },
        { { "/drops/notes.txt", "/drops/e.mp3", "/drops/take.aif", "/drops/cover.png" }, true },
    };
    TarnikCorvaneAudioProcessor processor;
    TarnikCorvaneAudioProcessorEditor editor (processor);
    for (const auto& c : cases)
        EXPECT_EQ (editor.isInterestedInFileDrag (c.files), c.taken) << c.files.joinIntoString (", ");
}

TEST (UserResponseDrop, HorizonWelcomesTheDragUntilItLeavesOrDrops)
{
    ResponseFiles files;
    TarnikCorvaneAudioProcessor processor;
    TarnikCorvaneAudioProcessorEditor editor (processor);
    const juce::StringArray dragged { files.wav ("hall.wav", 4800).getFullPathName() };

    EXPECT_FALSE (editor.horizon.dropWelcome);
    editor.fileDragEnter (dragged, 400, 200);
    EXPECT_TRUE (editor.horizon.dropWelcome);
    editor.fileDragMove (dragged, 500, 250);
    EXPECT_TRUE (editor.horizon.dropWelcome);
    editor.fileDragExit (dragged);
    EXPECT_FALSE (editor.horizon.dropWelcome);

    editor.fileDragEnter (dragged, 400, 200);
    editor.filesDropped (dragged, 400, 200);
    EXPECT_FALSE (editor.horizon.dropWelcome);
    EXPECT_TRUE (waitForStatus (processor, [] (const auto& status) { return !status.loading; }));
}

TEST (UserResponseDrop, DroppedFileLoadsAndTheDisplaysNameIt)
{
    ResponseFiles files;
    EditorOnAClock clock (20);
    auto& editor = *clock.editor;
    auto& processor = clock.processor;
    clock.tick();
    EXPECT_FALSE (editor.programDisplay.userResponse);

    // The first audio file of the drop is taken, whatever comes before it. Ten seconds of stereo
    // take a while to read: the caption says so meanwhile.
    const auto response = files.wav ("Stairwell Take 3.wav", 480000);
    editor.filesDropped ({ files.text ("notes.txt").getFullPathName(), response.getFullPathName(),
                           files.wav ("second.wav", 4800).getFullPathName() },
                         10, 10);
    clock.tick();
    EXPECT_EQ (clock.caption(), "LOADING...");
    EXPECT_EQ (editor.horizon.programName, "Large Warm"); // the title waits for the file
    ASSERT_TRUE (waitForStatus (processor, [] (const auto& status)
                                { return status.response != nullptr && !status.loading; }));
    EXPECT_EQ (processor.userResponseStatus().response->name, "Stairwell Take 3.wav");

    clock.tick();
    EXPECT_TRUE (editor.programDisplay.userResponse);
    EXPECT_EQ (editor.programDisplay.programIndex, 20);
    EXPECT_EQ (editor.horizon.programName, "Stairwell Take 3.wav");
    EXPECT_EQ (clock.caption(), "USER" + dot + "10.00 s");
    EXPECT_FALSE (editor.horizon.captionAlert);

    // A program from the host dismisses it; the displays follow on the next tick.
    setValue (processor, "program", 29.0f);
    clock.tick();
    EXPECT_FALSE (editor.programDisplay.userResponse);
    EXPECT_EQ (editor.programDisplay.programIndex, 29);
    EXPECT_EQ (editor.horizon.programName, "Slow Gate");
    EXPECT_EQ (clock.caption(), "GATE" + dot + "100 ms");
}

TEST (UserResponseDrop, LoadErrorsShowOnTheCaptionLineForFourSeconds)
{
    ResponseFiles files;
    EditorOnAClock clock (29); // Slow Gate, "GATE · 100 ms"
    auto& editor = *clock.editor;
    auto& processor = clock.processor;
    const auto failAgain = [&] (int failures)
    {
        editor.filesDropped ({ files.text ("broken.wav").getFullPathName() }, 0, 0);
        ASSERT_TRUE (waitForStatus (processor, [failures] (const auto& status)
                                    { return status.errorSequence == failures && !status.loading; }));
    };

    // Over a factory program, and again over a user's response: the error stands for four seconds
    // from the tick that first shows it, under the title of what still plays, then the caption of
    // what plays comes back.
    struct Case
    {
        const char* what;
        const char* title;
        juce::String caption;
    };
    const Case cases[] = {
        { "over a program", "Slow Gate", "GATE" + dot + "100 ms" },
        { "over a user's response", "small.wav", "USER" + dot + "0.50 s" },
    };
    int failures = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (juce::String (c.title) == "small.wav")
        {
            ASSERT_TRUE (processor.loadUserResponse (files.wav ("small.wav", 24000)).isEmpty());
            clock.tick();
        }
        failAgain (++failures);
        clock.tick();
        EXPECT_EQ (clock.caption(), "CANNOT LOAD: not an audio file");
        EXPECT_TRUE (editor.horizon.captionAlert);
        EXPECT_EQ (editor.horizon.programName, c.title);
        clock.tick (3999);
        EXPECT_EQ (clock.caption(), "CANNOT LOAD: not an audio file");
        clock.tick (1);
        EXPECT_EQ (clock.caption(), c.caption);
        EXPECT_FALSE (editor.horizon.captionAlert);
    }

    // The same error twice running is shown twice, each for its own four seconds.
    failAgain (++failures);
    clock.tick();
    clock.tick (3000);
    failAgain (++failures);
    clock.tick();
    clock.tick (3000);
    EXPECT_EQ (clock.caption(), "CANNOT LOAD: not an audio file");

    // An error from before the window opened is not shown.
    TarnikCorvaneAudioProcessorEditor reopened (processor);
    EXPECT_EQ (reopened.horizon.caption, "USER" + dot + "0.50 s");
}

TEST (UserResponseDisplay, CaptionGivesTheLengthWhetherTheFileWasCutAndTrueStereo)
{
    struct Case
    {
        double rate;
        int length;
        bool cut;
        int channels;
        juce::String caption;
    };
    const Case cases[] = {
        { 48000.0, 112800, false, 1, "USER" + dot + "2.35 s" },
        { 44100.0, 441, false, 2, "USER" + dot + "0.01 s" },
        { 8000.0, 160000, true, 2, "USER" + dot + "20.00 s" + dot + "CUT TO 20 S" },
        { 96000.0, 1919999, false, 1, "USER" + dot + "20.00 s" },
        { 48000.0, 112800, false, 4, "USER" + dot + "TRUE STEREO" + dot + "2.35 s" },
        { 8000.0, 160000, true, 4, "USER" + dot + "TRUE STEREO" + dot + "20.00 s" + dot + "CUT TO 20 S" },
    };
    for (const auto& c : cases)
    {
        corvane::UserResponse response;
        response.sampleRate = c.rate;
        response.samples.setSize (c.channels, c.length);
        response.wasCut = c.cut;
        EXPECT_EQ (corvane::refresh::userResponseCaption (response), c.caption);
    }
}

TEST (UserResponseMenu, EndsWithLoadingAFileAndTheWayBackToTheFactoryPrograms)
{
    for (const bool loaded : { false, true })
    {
        SCOPED_TRACE (loaded ? "with a user's response" : "without");
        const auto menu = corvane::createProgramMenu (20, loaded);
        std::vector<const juce::PopupMenu::Item*> items;
        for (juce::PopupMenu::MenuItemIterator top (menu); top.next();)
            items.push_back (&top.getItem());
        ASSERT_EQ (items.size(), 8u);

        // Under a user's response no program is ticked, nor its section.
        int tickedPrograms = 0;
        for (size_t i = 0; i < 5; ++i)
        {
            ASSERT_NE (items[i]->subMenu, nullptr);
            EXPECT_EQ (items[i]->isTicked, !loaded && i == 0) << items[i]->text;
            for (juce::PopupMenu::MenuItemIterator inner (*items[i]->subMenu); inner.next();)
                tickedPrograms += inner.getItem().isTicked ? 1 : 0;
        }
        EXPECT_EQ (tickedPrograms, loaded ? 0 : 1);

        EXPECT_TRUE (items[5]->isSeparator);
        EXPECT_EQ (items[6]->text, "Load impulse response...");
        EXPECT_EQ (items[6]->itemID, corvane::loadResponseItemId);
        EXPECT_TRUE (items[6]->isEnabled);
        EXPECT_EQ (items[7]->text, "Back to factory programs");
        EXPECT_EQ (items[7]->itemID, corvane::factoryProgramsItemId);
        EXPECT_EQ (items[7]->isEnabled, loaded);
    }
    EXPECT_GT (corvane::loadResponseItemId, corvane::kProgramCount);
    EXPECT_GT (corvane::factoryProgramsItemId, corvane::kProgramCount);

    // The chooser offers exactly the files a drop would take.
    const auto patterns = juce::StringArray::fromTokens (corvane::responseFilePatterns, ";", "");
    EXPECT_EQ (patterns.size(), 6);
    for (const auto& pattern : patterns)
    {
        EXPECT_TRUE (pattern.startsWith ("*.")) << pattern;
        EXPECT_TRUE (corvane::isUserResponseFileName ("/x/take" + pattern.substring (1))) << pattern;
    }
}

TEST (UserResponseMenu, ProgramChoicesGoBackToTheFactoryResponses)
{
    ResponseFiles files;
    const auto response = files.wav ("plate.wav", 9600);
    struct Case
    {
        const char* what;
        int result;
        bool stays;
        int program;
    };
    const Case cases[] = {
        { "the menu dismissed", 0, true, 20 },
        { "another program", 30, false, 29 },
        { "the program already selected", 21, false, 20 },
        { "back to factory programs", corvane::factoryProgramsItemId, false, 20 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EditorOnAClock clock (20);
        ASSERT_TRUE (clock.processor.loadUserResponse (response).isEmpty());
        clock.tick();
        ASSERT_TRUE (clock.editor->programDisplay.userResponse);

        clock.editor->programMenuChosen (c.result);
        EXPECT_EQ (clock.processor.userResponseStatus().response != nullptr, c.stays);
        EXPECT_FLOAT_EQ (value (clock.processor, "program"), static_cast<float> (c.program));
        // The displays follow at once, without waiting for a tick.
        EXPECT_EQ (clock.editor->programDisplay.userResponse, c.stays);
        EXPECT_EQ (clock.editor->horizon.programName,
                   c.stays ? juce::String ("plate.wav")
                           : juce::String (corvane::kPrograms[static_cast<size_t> (c.program)].name));
    }
}
