// The user's own response in the processor: what it plays, how a program choice dismisses it,
// and how the state block carries it.
#include "engine/WetLoudness.h"
#include "support/AllocationCounter.h"
#include "support/AudioFileFixture.h"
#include "support/ProcessorRunner.h"
#include "support/PublishedPicture.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include <sys/stat.h>

using namespace corvane::test;

namespace
{
// Impulses a room's worth apart, the right channel unlike the left.
const std::vector<Impulse> taps = {
    { 0, 0, 1.0f }, { 0, 480, -0.5f }, { 0, 2400, 0.25f }, { 1, 120, 0.75f }
};
constexpr int tapsLength = 4800;

/** Waits until the builder has published a picture of the response the processor now wants. */
bool waitForBuild (TarnikCorvaneAudioProcessor& processor)
{
    const bool wanted = processor.userResponseStatus().response != nullptr;
    const auto program = processor.currentShapeParams().program;
    return waitFor (
        [&]
        {
            const juce::ScopedLock lock (processor.pictureLock);
            return processor.picture.userResponse == wanted && processor.picture.program == program;
        });
}

/** An impulse through the processor once it plays the newest set: a stretch of silence lets the
    convolver take the set and finish its crossfade, then the reverb's memory is cleared. */
Stereo impulseResponse (TarnikCorvaneAudioProcessor& processor, int length)
{
    const auto rate = static_cast<int> (processor.currentSampleRate.load());
    render (
        processor,
        { std::vector<float> (static_cast<size_t> (rate)), std::vector<float> (static_cast<size_t> (rate)) },
        { 256 });
    processor.reset();
    Stereo impulse { std::vector<float> (static_cast<size_t> (length), 0.0f), {} };
    impulse.left[0] = 1.0f;
    impulse.right = impulse.left;
    return render (processor, impulse, { 256 });
}

/** The taps as a 24-bit WAV file in the folder. */
juce::File writeTaps (const ScratchFolder& scratch, const juce::String& name = "taps.wav",
                      double rate = 48000.0)
{
    const auto file = scratch.file (name);
    EXPECT_TRUE (writeAudioFile (file, impulses (2, tapsLength, taps), rate));
    return file;
}

} // namespace

TEST (UserResponsePlayback, AnImpulseGivesTheTapsScaledToTheFactoryLoudness)
{
    ScratchFolder scratch;
    const auto file = writeTaps (scratch);

    TarnikCorvaneAudioProcessor processor;
    prepareWetOnly (processor, 48000.0);
    ASSERT_EQ (processor.loadUserResponse (file), "");
    ASSERT_TRUE (waitForBuild (processor));
    const auto output = impulseResponse (processor, 9600);

    // The copies, where the file has them and nowhere else, in proportion to each other.
    const float scale = output.left[0];
    ASSERT_GT (scale, 0.0f);
    const auto expected = impulses (2, 9600, taps);
    for (size_t i = 0; i < 9600; ++i)
    {
        ASSERT_NEAR (output.left[i], scale * expected[0][i], 2.0e-6f) << i;
        ASSERT_NEAR (output.right[i], scale * expected[1][i], 2.0e-6f) << i;
    }
    // And the level: the factory programs' wet loudness.
    corvane::WetLoudnessMeter meter;
    EXPECT_NEAR (meter.measure (output.left.data(), output.right.data(), 9600), corvane::kWetLoudnessTargetDb,
                 0.05);
}

TEST (UserResponsePlayback, AtAnotherRateTheTapsAreResampledKeepingTheirArea)
{
    ScratchFolder scratch;
    const auto file = writeTaps (scratch);

    TarnikCorvaneAudioProcessor at48, at96;
    prepareWetOnly (at48, 48000.0);
    prepareWetOnly (at96, 96000.0);
    for (auto* processor : { &at48, &at96 })
    {
        ASSERT_EQ (processor->loadUserResponse (file), "");
        ASSERT_TRUE (waitForBuild (*processor));
    }
    const auto reference = impulseResponse (at48, 9600);
    const auto output = impulseResponse (at96, 19200);

    // Each tap at twice its position; its samples sum to what the one sample at 48 kHz holds.
    for (const auto& tap : taps)
    {
        // The first tap's leading half would fall before time 0.
        if (tap.position == 0)
            continue;
        const auto& channel = tap.channel == 0 ? output.left : output.right;
        const auto& referenceChannel = tap.channel == 0 ? reference.left : reference.right;
        const auto centre = static_cast<size_t> (2 * tap.position);
        float area = 0.0f;
        for (size_t i = centre - 40; i <= centre + 40; ++i)
            area += channel[i];
        const float expected = referenceChannel[static_cast<size_t> (tap.position)];
        EXPECT_NEAR (area, expected, 0.01f * std::abs (expected)) << tap.channel << " " << tap.position;
        EXPECT_GT (std::abs (channel[centre]), 0.4f * std::abs (expected));
    }
}

TEST (UserResponseState, RoundTripsThroughTheBlockToTheSample)
{
    ScratchFolder scratch;
    const auto file = writeTaps (scratch, "Plate 2.wav", 44100.0);

    TarnikCorvaneAudioProcessor first;
    setValue (first, "size", 130.0f);
    prepareWetOnly (first, 48000.0);
    ASSERT_EQ (first.loadUserResponse (file), "");
    ASSERT_TRUE (waitForBuild (first));
    const auto firstOutput = impulseResponse (first, 12000);
    juce::MemoryBlock block;
    first.getStateInformation (block);

    // The block holds one element with the name and the FLAC; the file may now be gone.
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_NE (xml, nullptr);
    int elements = 0;
    for (const auto* child : xml->getChildIterator())
        elements += child->hasTagName ("USERRESPONSE") ? 1 : 0;
    EXPECT_EQ (elements, 1);
    const auto* element = xml->getChildByName ("USERRESPONSE");
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getStringAttribute ("name"), "Plate 2.wav");
    juce::MemoryOutputStream flac;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (flac, element->getStringAttribute ("flac")));
    EXPECT_EQ (flac.getMemoryBlock(), first.userResponseStatus().response->flac);
    file.deleteFile();

    TarnikCorvaneAudioProcessor second;
    prepareWetOnly (second, 48000.0);
    second.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    const auto restored = second.userResponseStatus().response;
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->name, "Plate 2.wav");
    EXPECT_EQ (value (second, "size"), 130.0f);
    ASSERT_TRUE (waitForBuild (second));
    const auto secondOutput = impulseResponse (second, 12000);
    EXPECT_EQ (secondOutput.left, firstOutput.left);
    EXPECT_EQ (secondOutput.right, firstOutput.right);

    // Saved again, the block is the same.
    juce::MemoryBlock again;
    second.getStateInformation (again);
    EXPECT_EQ (again, block);
}

TEST (UserResponseState, BlocksWithoutOrWithADamagedElementRestoreTheFactoryProgram)
{
    ScratchFolder scratch;
    const auto file = writeTaps (scratch);

    TarnikCorvaneAudioProcessor source;
    setValue (source, "program", 12.0f);
    setValue (source, "mix", 37.0f);
    juce::MemoryBlock plain;
    source.getStateInformation (plain);
    const auto plainXml =
        juce::AudioProcessor::getXmlFromBinary (plain.getData(), static_cast<int> (plain.getSize()));
    ASSERT_NE (plainXml, nullptr);

    const auto withElement = [&] (const juce::String& flacText)
    {
        auto xml = std::make_unique<juce::XmlElement> (*plainXml);
        auto* element = xml->createNewChildElement ("USERRESPONSE");
        element->setAttribute ("name", "x.wav");
        element->setAttribute ("flac", flacText);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        return block;
    };
    const struct
    {
        const char* what;
        juce::MemoryBlock block;
        bool reportsError;
    } cases[] = {
        { "no element (an older state)", plain, false },
        { "not Base64", withElement ("%%%% not base64 ****"), true },
        { "Base64 of no FLAC", withElement (juce::Base64::toBase64 ("just some text")), true },
        { "empty", withElement (""), true },
    };
    for (const auto& c : cases)
    {
        // Already on the state's program, so that no program choice dismisses the loaded response
        // on the restore's behalf: the restore must let go of it itself.
        TarnikCorvaneAudioProcessor processor;
        setValue (processor, "program", 12.0f);
        prepareWetOnly (processor, 48000.0);
        ASSERT_EQ (processor.loadUserResponse (file), "");
        const auto errorsBefore = processor.userResponseStatus().errorSequence;
        processor.setStateInformation (c.block.getData(), static_cast<int> (c.block.getSize()));
        const auto status = processor.userResponseStatus();
        EXPECT_EQ (status.response, nullptr) << c.what;
        EXPECT_EQ (value (processor, "program"), 12.0f) << c.what;
        EXPECT_EQ (value (processor, "mix"), 37.0f) << c.what;
        EXPECT_EQ (status.errorSequence != errorsBefore, c.reportsError) << c.what;
        if (c.reportsError)
        {
            EXPECT_EQ (status.error, "CANNOT LOAD: the stored response is damaged") << c.what;
        }
        ASSERT_TRUE (waitForBuild (processor)) << c.what;

        // The factory program plays, as it did before there were user responses.
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        EXPECT_EQ (saved, plain) << c.what;
    }
}

// A program choice dismisses the user's response at once, though the builder lets go of it only
// when it next looks. The builder is stopped here, so that moment lasts: a save in it carries no
// response for a restore to bring back.
TEST (UserResponseState, ASaveRightAfterAProgramChoiceHoldsNoResponse)
{
    ScratchFolder scratch;
    const auto file = writeTaps (scratch);

    TarnikCorvaneAudioProcessor processor;
    processor.stopThread (4000);
    ASSERT_EQ (processor.loadUserResponse (file), "");
    setValue (processor, "program", 5.0f);

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("USERRESPONSE"), nullptr);
}

TEST (UserResponseChoice, AnyProgramChoiceReturnsToTheFactoryResponses)
{
    ScratchFolder scratch;
    const auto file = writeTaps (scratch);

    TarnikCorvaneAudioProcessor processor;
    prepareWetOnly (processor, 48000.0);
    const auto factory = impulseResponse (processor, 9600);

    ASSERT_EQ (processor.loadUserResponse (file), "");
    ASSERT_TRUE (waitForBuild (processor));
    ASSERT_NE (impulseResponse (processor, 9600).left, factory.left);

    // The host (or the editor's arrows) moves the program away and back.
    setValue (processor, "program", 21.0f);
    EXPECT_EQ (processor.userResponseStatus().response, nullptr);
    setValue (processor, "program", 20.0f);
    ASSERT_TRUE (waitForBuild (processor));
    EXPECT_EQ (impulseResponse (processor, 9600).left, factory.left);

    // "Back to factory programs".
    ASSERT_EQ (processor.loadUserResponse (file), "");
    ASSERT_NE (processor.userResponseStatus().response, nullptr);
    processor.clearUserResponse();
    EXPECT_EQ (processor.userResponseStatus().response, nullptr);

    // A failed load changes nothing but the error.
    ASSERT_EQ (processor.loadUserResponse (file), "");
    const auto loaded = processor.userResponseStatus().response;
    EXPECT_EQ (processor.loadUserResponse (scratch.file ("missing.wav")), "CANNOT LOAD: file not found");
    EXPECT_EQ (processor.userResponseStatus().response, loaded);
    EXPECT_EQ (processor.userResponseStatus().error, "CANNOT LOAD: file not found");
}

TEST (UserResponsePlayback, LoadingAndClearingNeverAllocateInProcessBlock)
{
    ScratchFolder scratch;
    const auto file = scratch.file ("hall.wav");
    ASSERT_TRUE (writeAudioFile (file, impulses (2, 48000, taps), 48000.0));

    TarnikCorvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    auto input = noise (256, 0.3f);
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    std::atomic<bool> done { false };
    int blocks = 0;

    // The editor's side on a thread of its own: loads in the background, dismisses by a program
    // choice, loads again and clears, each waiting until the builder has handed the set over.
    std::thread editor (
        [&]
        {
            for (int round = 0; round < 2; ++round)
            {
                processor.loadUserResponseInBackground (file);
                waitFor ([&] { return processor.userResponseStatus().response != nullptr; });
                waitForBuild (processor);
                if (round == 0)
                    setValue (processor, "program", static_cast<float> (10 + round));
                else
                    processor.clearUserResponse();
                waitForBuild (processor);
            }
            done = true;
        });

    {
        ScopedAllocationCount count;
        while (!done.load() || blocks < 200)
        {
            block.copyFrom (0, 0, input.left.data(), 256);
            block.copyFrom (1, 0, input.right.data(), 256);
            processor.processBlock (block, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
        EXPECT_EQ (count.allocations(), 0);
        EXPECT_EQ (count.frees(), 0);
    }
    editor.join();
    EXPECT_EQ (processor.userResponseStatus().response, nullptr);
}

namespace
{
/** Twenty seconds of 384 kHz stereo: the longest and densest file a user may bring, which takes
    the loader a second or more. */
juce::File writeLongestFile (const ScratchFolder& scratch)
{
    const auto file = scratch.file ("longest.wav");
    const int length = 20 * 384000;
    auto channels = impulses (2, length, taps);
    for (int i = 0; i < length; i += 97)
        channels[static_cast<size_t> (i % 2)][static_cast<size_t> (i)] = 0.01f;
    EXPECT_TRUE (writeAudioFile (file, channels, 384000.0, 16));
    return file;
}

juce::MemoryBlock stateOf (TarnikCorvaneAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
} // namespace

TEST (UserResponseState, ANameThatIsNotTextCostsTheNameAloneNeverTheSong)
{
    // A name made on another system, with a lone surrogate's bytes in it.
    ScratchFolder scratch;
    const auto plain = writeTaps (scratch);
    const std::string raw =
        (plain.getParentDirectory().getFullPathName() + "/sur").toStdString() + "\xed\xa0\x80.wav";
    ASSERT_EQ (std::rename (plain.getFullPathName().toRawUTF8(), raw.c_str()), 0);
    const juce::File file (
        juce::String (juce::CharPointer_UTF8 (raw.data()), juce::CharPointer_UTF8 (raw.data() + raw.size())));

    TarnikCorvaneAudioProcessor first;
    setValue (first, "mix", 44.0f);
    ASSERT_EQ (first.loadUserResponse (file), "");
    const auto block = stateOf (first);

    TarnikCorvaneAudioProcessor second;
    ASSERT_TRUE (second.restoreState (block.getData(), static_cast<int> (block.getSize())).restored);
    EXPECT_EQ (value (second, "mix"), 44.0f);
    const auto restored = second.userResponseStatus().response;
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->name, juce::String::fromUTF8 ("sur\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.wav"));
    EXPECT_EQ (restored->flac, first.userResponseStatus().response->flac);
    // What was written is text any XML reader takes.
    EXPECT_NE (juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize())),
               nullptr);
}

TEST (UserResponseState, AResponseThatWasCutSaysSoAfterARestore)
{
    ScratchFolder scratch;
    const auto longFile = scratch.file ("long.wav");
    ASSERT_TRUE (writeAudioFile (longFile, impulses (1, 21 * 8000, { { 0, 0, 1.0f } }), 8000.0));
    const auto shortFile = writeTaps (scratch);

    for (const auto& [file, cut] : { std::pair { longFile, true }, std::pair { shortFile, false } })
    {
        TarnikCorvaneAudioProcessor first, second;
        ASSERT_EQ (first.loadUserResponse (file), "");
        ASSERT_EQ (first.userResponseStatus().response->wasCut, cut);
        const auto block = stateOf (first);
        second.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        ASSERT_NE (second.userResponseStatus().response, nullptr);
        EXPECT_EQ (second.userResponseStatus().response->wasCut, cut) << file.getFileName();
    }
}

TEST (UserResponseState, ARestoreWinsOverAFileStillLoadingFromBeforeIt)
{
    ScratchFolder scratch;
    const auto longest = writeLongestFile (scratch);

    // The song: the same program, with a response of its own.
    TarnikCorvaneAudioProcessor songProcessor;
    ASSERT_EQ (songProcessor.loadUserResponse (writeTaps (scratch, "song.wav")), "");
    const auto song = stateOf (songProcessor);

    TarnikCorvaneAudioProcessor processor;
    processor.loadUserResponseInBackground (longest);
    ASSERT_TRUE (processor.userResponseStatus().loading);
    processor.setStateInformation (song.getData(), static_cast<int> (song.getSize()));
    ASSERT_TRUE (waitFor ([&] { return !processor.userResponseStatus().loading; }));
    juce::Thread::sleep (50);
    const auto status = processor.userResponseStatus();
    ASSERT_NE (status.response, nullptr);
    EXPECT_EQ (status.response->name, "song.wav");
    EXPECT_EQ (stateOf (processor), song);
}

TEST (UserResponseLoading, ThePluginGoesAtOnceWhateverItsLoaderIsReading)
{
    ScratchFolder scratch;
    const auto longest = writeLongestFile (scratch);
    const auto fifo = scratch.file ("stalled.wav");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    for (const auto& file : { longest, fifo })
    {
        auto processor = std::make_unique<TarnikCorvaneAudioProcessor>();
        processor->loadUserResponseInBackground (file);
        juce::Thread::sleep (100);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        processor.reset();
        const auto took = juce::Time::getMillisecondCounterHiRes() - start;
        // Seconds, or for ever, when the loader was waited for.
        EXPECT_LT (took, 500.0) << file.getFileName();
    }

    // A stalled file never holds up the next.
    TarnikCorvaneAudioProcessor processor;
    processor.loadUserResponseInBackground (fifo);
    juce::Thread::sleep (50);
    processor.loadUserResponseInBackground (writeTaps (scratch));
    ASSERT_TRUE (waitFor ([&] { return !processor.userResponseStatus().loading; }));
    ASSERT_NE (processor.userResponseStatus().response, nullptr);
    EXPECT_EQ (processor.userResponseStatus().response->name, "taps.wav");
}
