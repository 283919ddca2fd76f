// True-stereo responses in the processor: each input heard through its own pair of responses,
// against a direct convolution of the shaped channels; the state carrying all four; the switch to
// and from a factory program; and the second path made and freed off the audio thread.
#include "engine/ImpulseBuilder.h"
#include "engine/Layout.h"
#include "support/AllocationCounter.h"
#include "support/AudioFileFixture.h"
#include "support/ProcessorRunner.h"
#include "support/SignalComparison.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace corvane::test;

namespace
{
// Sparse taps at 44.1 kHz, different in each channel: LL, LR, RL, RR.
const std::vector<Impulse> taps = {
    { 0, 0, 1.0f },    { 0, 441, -0.5f }, { 1, 100, 0.6f }, { 1, 2000, 0.3f },
    { 2, 250, -0.7f }, { 2, 3000, 0.2f }, { 3, 30, 0.9f },  { 3, 1500, -0.4f },
};
constexpr int tapsLength = 4410;

/** Waits until the builder has handed over what the processor now asks for. */
bool waitForBuild (TarnikCorvaneAudioProcessor& processor)
{
    return waitFor ([&] { return processor.responseIsUpToDate(); });
}

juce::File writeFourChannels (const ScratchFolder& scratch, const Channels& channels,
                              const juce::String& name = "room.flac")
{
    const auto file = scratch.file (name);
    EXPECT_TRUE (writeAudioFile (file, channels, 44100.0, 24));
    return file;
}

/** Lets the convolvers take what was offered and finish every crossfade, then clears the reverb's
    memory. */
void settle (TarnikCorvaneAudioProcessor& processor)
{
    const auto length = static_cast<size_t> (processor.currentSampleRate.load());
    render (processor, { std::vector<float> (length), std::vector<float> (length) }, { 256 });
    processor.reset();
}

std::vector<double> directConvolution (const std::vector<float>& input, const float* response,
                                       int responseLength, size_t outputLength)
{
    std::vector<double> output (outputLength, 0.0);
    for (size_t n = 0; n < input.size(); ++n)
        for (size_t k = 0; k < static_cast<size_t> (responseLength) && n + k < outputLength; ++k)
            output[n + k] += static_cast<double> (input[n]) * response[k];
    return output;
}

double energy (const std::vector<float>& signal)
{
    double sum = 0.0;
    for (const float x : signal)
        sum += static_cast<double> (x) * x;
    return sum;
}

// A room in miniature: decaying noise in each channel, the cross paths (LR, RL) `cross` as loud.
Channels decayingRoom (float cross, double rate = 44100.0)
{
    const int length = static_cast<int> (rate * 0.6);
    auto channels = impulses (4, length, {});
    std::mt19937 random (11);
    std::normal_distribution<float> values (0.0f, 0.3f);
    for (size_t channel = 0; channel < 4; ++channel)
        for (int i = 0; i < length; ++i)
            channels[channel][static_cast<size_t> (i)] =
                values (random) * std::exp (-6.9f * static_cast<float> (i) / static_cast<float> (length)) *
                (channel == 1 || channel == 2 ? cross : 1.0f);
    return channels;
}

Stereo lowSines (int length, double rate)
{
    Stereo signal;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        signal.left.push_back (static_cast<float> (0.5 * std::sin (2.0 * M_PI * 40.0 * t)));
        signal.right.push_back (static_cast<float> (0.3 * std::cos (2.0 * M_PI * 55.0 * t)));
    }
    return signal;
}

} // namespace

TEST (TrueStereo, EachInputIsHeardThroughItsOwnPairAsADirectConvolutionGivesIt)
{
    ScratchFolder scratch;
    const auto file = writeFourChannels (scratch, impulses (4, tapsLength, taps));

    // A burst of noise into one side at a time.
    std::vector<float> burst;
    std::mt19937 random (4);
    std::normal_distribution<float> values (0.0f, 0.4f);
    for (int i = 0; i < 300; ++i)
        burst.push_back (values (random));

    for (const double rate : { 48000.0, 96000.0 })
    {
        TarnikCorvaneAudioProcessor processor;
        prepareWetOnly (processor, rate);
        ASSERT_EQ (processor.loadUserResponse (file), "");
        ASSERT_TRUE (waitForBuild (processor));

        // The truth: the four channels as shaped for this rate, each convolved directly.
        corvane::ImpulseBuilder builder;
        const int length = builder.shape (processor.currentShapeParams(), corvane::computeLayout (rate));
        const auto& shaped = builder.getShaped();
        ASSERT_EQ (shaped.getNumChannels(), 4);
        ASSERT_GT (length, static_cast<int> (0.09 * rate));

        for (const int side : { 0, 1 })
        {
            SCOPED_TRACE (juce::String (rate) + (side == 0 ? " Hz, left input" : " Hz, right input"));
            settle (processor);
            const auto outputLength = burst.size() + static_cast<size_t> (length) + 100;
            Stereo input { std::vector<float> (outputLength), std::vector<float> (outputLength) };
            std::copy (burst.begin(), burst.end(), (side == 0 ? input.left : input.right).begin());
            const auto output = render (processor, input, { 128, 333 });

            const float* toLeft = shaped.getReadPointer (2 * side);
            const float* toRight = shaped.getReadPointer (2 * side + 1);
            EXPECT_LE (largestErrorRelativeToPeak (output.left,
                                                   directConvolution (burst, toLeft, length, outputLength)),
                       1.0e-5);
            EXPECT_LE (largestErrorRelativeToPeak (output.right,
                                                   directConvolution (burst, toRight, length, outputLength)),
                       1.0e-5);
        }
    }
}

TEST (TrueStereo, APannedSourceIsHeardOnItsOwnSide)
{
    // Strong paths straight through, weak ones across: what a pair of microphones in front of two
    // speakers records. A source panned to one side must come back mostly on that side.
    ScratchFolder scratch;
    const auto file = writeFourChannels (scratch, decayingRoom (0.1f));
    TarnikCorvaneAudioProcessor processor;
    prepareWetOnly (processor, 48000.0);
    ASSERT_EQ (processor.loadUserResponse (file), "");
    ASSERT_TRUE (waitForBuild (processor));

    const auto source = noise (48000, 0.3f, 6).left;
    for (const bool toLeft : { true, false })
    {
        settle (processor);
        Stereo panned { source, source };
        for (auto& x : toLeft ? panned.right : panned.left)
            x *= 0.2f;
        const auto output = render (processor, panned, { 256 });
        const double ratio = energy (output.left) / energy (output.right);
        if (toLeft)
            EXPECT_GT (ratio, 4.0);
        else
            EXPECT_LT (ratio, 0.25);
    }
}

TEST (TrueStereo, TheStateCarriesAllFourChannelsAndRestoresToTheSample)
{
    ScratchFolder scratch;
    const auto file = writeFourChannels (scratch, impulses (4, tapsLength, taps), "Hall TS.wav");
    const auto input = noise (24000, 0.2f, 8);

    TarnikCorvaneAudioProcessor first;
    setValue (first, "size", 130.0f);
    prepareWetOnly (first, 48000.0);
    ASSERT_EQ (first.loadUserResponse (file), "");
    ASSERT_TRUE (waitForBuild (first));
    settle (first);
    const auto firstOutput = render (first, input, { 256 });
    juce::MemoryBlock block;
    first.getStateInformation (block);

    // The stored form: four channels of 24-bit FLAC at the file's rate, holding the loaded samples.
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_NE (xml, nullptr);
    const auto* element = xml->getChildByName ("USERRESPONSE");
    ASSERT_NE (element, nullptr);
    juce::MemoryOutputStream flac;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (flac, element->getStringAttribute ("flac")));
    juce::FlacAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (
        new juce::MemoryInputStream (flac.getData(), flac.getDataSize(), false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 4u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    ASSERT_EQ (reader->lengthInSamples, tapsLength);
    juce::AudioBuffer<float> stored (4, tapsLength);
    reader->read (&stored, 0, tapsLength, 0, true, true);
    const auto& loaded = first.userResponseStatus().response->samples;
    for (int channel = 0; channel < 4; ++channel)
        for (int i = 0; i < tapsLength; ++i)
            ASSERT_EQ (stored.getSample (channel, i), loaded.getSample (channel, i)) << channel << " " << i;
    file.deleteFile();

    TarnikCorvaneAudioProcessor second;
    prepareWetOnly (second, 48000.0);
    second.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_NE (second.userResponseStatus().response, nullptr);
    EXPECT_TRUE (second.userResponseStatus().response->isTrueStereo());
    ASSERT_TRUE (waitForBuild (second));
    settle (second);
    const auto secondOutput = render (second, input, { 256 });
    EXPECT_EQ (secondOutput.left, firstOutput.left);
    EXPECT_EQ (secondOutput.right, firstOutput.right);

    juce::MemoryBlock again;
    second.getStateInformation (again);
    EXPECT_EQ (again, block);
}

TEST (TrueStereo, SwitchingToAndFromAFactoryProgramDoesNotClick)
{
    // Unlike sines on the two inputs, so that their difference is heard; mostly wet, so that a jump
    // of the reverb is not hidden under the dry signal.
    ScratchFolder scratch;
    const auto file = writeFourChannels (scratch, decayingRoom (0.5f));
    for (const float grit : { 0.0f, 30.0f })
    {
        SCOPED_TRACE (grit);
        TarnikCorvaneAudioProcessor processor;
        setValue (processor, "grit", grit);
        prepareWetOnly (processor, 48000.0);
        const int second = 48000;
        const auto input = lowSines (3 * second, 48000.0);
        const auto part = [&] (int from, int to)
        {
            return Stereo { { input.left.begin() + from, input.left.begin() + to },
                            { input.right.begin() + from, input.right.begin() + to } };
        };

        // Factory, then true stereo, then factory again; each switch comes at the start of a part.
        const auto before = render (processor, part (0, second), { 256 });
        ASSERT_EQ (processor.loadUserResponse (file), "");
        ASSERT_TRUE (waitForBuild (processor));
        const auto during = render (processor, part (second, 2 * second), { 256 });
        setValue (processor, "program", 3.0f);
        ASSERT_TRUE (waitForBuild (processor));
        const auto after = render (processor, part (2 * second, 3 * second), { 256 });

        const auto settledStep = [] (const std::vector<float>& signal)
        { return largestStep (signal, signal.size() / 2, signal.size()); };
        const auto switchStep = [] (const std::vector<float>& signal)
        { return largestStep (signal, 0, signal.size() / 2); };
        for (const auto channel : { &Stereo::left, &Stereo::right })
        {
            const float own = std::max ({ settledStep (before.*channel), settledStep (during.*channel),
                                          settledStep (after.*channel) });
            EXPECT_LE (switchStep (during.*channel), 2.0f * own);
            EXPECT_LE (switchStep (after.*channel), 2.0f * own);
        }
    }
}

TEST (TrueStereo, ItsSecondPathIsMadeAndFreedOffTheAudioThreadAndOnlyWhileOnePlays)
{
    ScratchFolder scratch;
    const auto trueStereo = writeFourChannels (scratch, decayingRoom (0.5f));
    const auto stereo = scratch.file ("stereo.wav");
    ASSERT_TRUE (writeAudioFile (stereo, impulses (2, 4800, { { 0, 0, 1.0f }, { 1, 300, 0.5f } }), 48000.0));

    TarnikCorvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    watchObjectSize (sizeof (corvane::DifferencePath));
    const auto input = noise (256, 0.3f);
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    std::atomic<bool> done { false };
    std::atomic<long> madeForStereo { -1 };

    // The editor's side: a stereo file, then a true-stereo one (rebuilt by a dial), a program
    // choice, the true-stereo file again, and back to the factory programs, each handed over.
    std::thread editor (
        [&]
        {
            EXPECT_EQ (processor.loadUserResponse (stereo), "");
            waitForBuild (processor);
            juce::Thread::sleep (100);
            madeForStereo = watchedObjectsCreated();
            EXPECT_EQ (processor.loadUserResponse (trueStereo), "");
            waitForBuild (processor);
            juce::Thread::sleep (50);
            setValue (processor, "size", 80.0f);
            waitForBuild (processor);
            juce::Thread::sleep (50);
            setValue (processor, "program", 7.0f);
            waitForBuild (processor);
            juce::Thread::sleep (50);
            processor.loadUserResponseInBackground (trueStereo);
            waitFor ([&] { return processor.userResponseStatus().response != nullptr; });
            waitForBuild (processor);
            juce::Thread::sleep (50);
            processor.clearUserResponse();
            waitForBuild (processor);
            // The last path goes once the convolver has crossfaded away from the response, and the
            // builder deletes it.
            waitFor ([] { return watchedObjectsDestroyed() == watchedObjectsCreated(); });
            done = true;
        });

    {
        ScopedAllocationCount count;
        while (!done.load())
        {
            block.copyFrom (0, 0, input.left.data(), 256);
            block.copyFrom (1, 0, input.right.data(), 256);
            processor.processBlock (block, midi);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
        EXPECT_EQ (count.allocations(), 0);
        EXPECT_EQ (count.frees(), 0);
    }
    editor.join();

    EXPECT_EQ (madeForStereo.load(), 0);
    EXPECT_EQ (watchedObjectsCreated(), 2); // one for each time the true-stereo response came
    EXPECT_EQ (watchedObjectsDestroyed(), 2);
    watchObjectSize (0);
}
