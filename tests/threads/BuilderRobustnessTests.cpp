// The builder under the calls that used to hurt it: destruction and prepares in the middle of the
// longest build, state restores racing its reads, and non-numbers in every parameter. Run under
// ThreadSanitizer too.
#include "support/ProcessorRunner.h"
#include "support/PublishedPicture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <thread>

using namespace corvane::test;

namespace
{
constexpr float longestProgram = 28.0f; // 29 XLarge Warm, 8.76 s

/** Audio on a thread of its own, noise in blocks of 256, until stopped; counts samples that are
    not finite numbers. */
class AudioThread
{
public:
    explicit AudioThread (TarnikCorvaneAudioProcessor& processorToRun)
        : processor (processorToRun)
        , thread ([this] { run(); })
    {
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<long> nonFinite { 0 }, blocks { 0 };

private:
    void run()
    {
        const auto input = noise (256, 0.2f);
        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        while (running)
        {
            block.copyFrom (0, 0, input.left.data(), 256);
            block.copyFrom (1, 0, input.right.data(), 256);
            processor.processBlock (block, midi);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 256; ++i)
                    if (!std::isfinite (block.getSample (channel, i)))
                        ++nonFinite;
            ++blocks;
        }
    }

    TarnikCorvaneAudioProcessor& processor;
    std::atomic<bool> running { true };
    std::thread thread;
};
} // namespace

TEST (BuilderRobustness, DestroyingDuringTheLongestBuildWaitsForTheBuilderAndReturnsPromptly)
{
    // The longest build there is (a sanitizer build takes many seconds over it); the destructor
    // must neither kill the builder nor wait for its build. A second is an order of magnitude more
    // than giving up takes.
    auto processor = std::make_unique<TarnikCorvaneAudioProcessor>();
    setValue (*processor, "program", longestProgram);
    processor->prepareToPlay (192000.0, 512);
    setValue (*processor, "size", 200.0f);
    juce::Thread::sleep (300);

    const auto start = std::chrono::steady_clock::now();
    processor.reset();
    EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(), 1.0);
}

TEST (BuilderRobustness, APrepareDuringABuildStopsItRatherThanWaitingForIt)
{
    // The builder's build, abandoned, publishes nothing: the prepare's own build is the only one.
    TarnikCorvaneAudioProcessor processor;
    setValue (processor, "program", longestProgram);
    processor.prepareToPlay (192000.0, 512);
    const int before = processor.pictureCounter.load();
    setValue (processor, "size", 199.0f);
    juce::Thread::sleep (100); // the builder is well into its build
    processor.prepareToPlay (192000.0, 512);
    EXPECT_EQ (processor.pictureCounter.load(), before + 1);

    // Nor does the builder build again what the prepare built.
    juce::Thread::sleep (400);
    EXPECT_EQ (processor.pictureCounter.load(), before + 1);
}

TEST (BuilderRobustness, StatesRestoredWhileItBuildsAreNeverMixed)
{
    // Two states far apart in program and size: a build from a mix of them would show a length
    // that belongs to neither.
    std::vector<juce::MemoryBlock> states (2);
    std::vector<std::pair<int, float>> expected;
    for (size_t i = 0; i < 2; ++i)
    {
        TarnikCorvaneAudioProcessor source;
        const int before = source.pictureCounter.load();
        setValue (source, "program", i == 0 ? 2.0f : 12.0f);
        setValue (source, "size", i == 0 ? 50.0f : 200.0f);
        ASSERT_TRUE (waitForPicture (source, before));
        const auto picture = publishedPicture (source);
        expected.emplace_back (picture.program, picture.lengthSeconds);
        source.getStateInformation (states[i]);
    }

    TarnikCorvaneAudioProcessor processor;
    processor.setStateInformation (states[0].getData(), static_cast<int> (states[0].getSize()));
    const int first = processor.pictureCounter.load();
    ASSERT_TRUE (waitForPicture (processor, first));

    AudioThread audio (processor);
    std::atomic<bool> restoring { true };
    std::thread host (
        [&]
        {
            // Bursts of restores back to back, so that the builder's reads often fall inside one,
            // with pauses in which it can build.
            for (size_t round = 0; restoring; ++round)
            {
                const auto& state = states[round % 2];
                processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
                if (round % 64 == 63)
                    std::this_thread::sleep_for (std::chrono::milliseconds (3));
            }
        });

    std::set<std::pair<int, float>> seen;
    int lastCounter = processor.pictureCounter.load();
    for (int i = 0; i < 3000 && seen.size() < 40; ++i)
    {
        if (processor.pictureCounter.load() != lastCounter)
        {
            lastCounter = processor.pictureCounter.load();
            const auto picture = publishedPicture (processor);
            seen.emplace (picture.program, picture.lengthSeconds);
            EXPECT_TRUE (picture.program == expected[0].first || picture.program == expected[1].first);
            EXPECT_TRUE (std::make_pair (picture.program, picture.lengthSeconds) == expected[0] ||
                         std::make_pair (picture.program, picture.lengthSeconds) == expected[1])
                << "program " << picture.program << ", " << picture.lengthSeconds << " s";
        }
        juce::Thread::sleep (1);
    }
    restoring = false;
    host.join();
    audio.stop();
    EXPECT_GE (processor.pictureCounter.load(), first + 3); // it did build while restores went on
}

TEST (BuilderRobustness, NonNumbersInEveryParameterNeverReachTheSoundOrLoopTheBuilder)
{
    TarnikCorvaneAudioProcessor processor, reference;
    for (auto* p : { &processor, &reference })
    {
        setValue (*p, "locut", 200.0f);
        setValue (*p, "hicut", 4000.0f);
        setValue (*p, "predelay", 30.0f);
        setValue (*p, "mix", 60.0f);
        setValue (*p, "drift", 0.0f);
        p->prepareToPlay (48000.0, 256);
    }

    AudioThread audio (processor);
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() })
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (bad);
        juce::Thread::sleep (300);
    }

    // Settled on the values the non-numbers read as: the builder catches up and stays caught up.
    // A build under a sanitizer can take seconds, so the wait is for the builder's own word, not
    // a quiet spell; one that rebuilt without end never catches up.
    bool upToDate = false;
    for (int waited = 0; waited < 600 && !upToDate; ++waited)
    {
        juce::Thread::sleep (100);
        upToDate = processor.responseIsUpToDate();
    }
    ASSERT_TRUE (upToDate);
    const int settled = processor.pictureCounter.load();
    juce::Thread::sleep (500);
    EXPECT_EQ (processor.pictureCounter.load(), settled);
    EXPECT_TRUE (processor.responseIsUpToDate());

    // Normal values again: one rebuild later the sound is what a processor never fed them gives.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
    setValue (processor, "locut", 200.0f);
    setValue (processor, "hicut", 4000.0f);
    setValue (processor, "predelay", 30.0f);
    setValue (processor, "mix", 60.0f);
    setValue (processor, "drift", 0.0f);
    juce::Thread::sleep (600);
    audio.stop();
    EXPECT_EQ (audio.nonFinite.load(), 0);
    EXPECT_GT (audio.blocks.load(), 10);

    // Both have the same response and settings now: the same input gives the same output once the
    // reverb's memory of the earlier input has passed (program 21 rings for about 2 s).
    const auto input = noise (4 * 48000, 0.2f, 7);
    const auto output = render (processor, input, { 256 });
    const auto expectedOutput = render (reference, input, { 256 });
    for (size_t i = 3 * 48000; i < input.left.size(); ++i)
    {
        ASSERT_NEAR (output.left[i], expectedOutput.left[i], 1.0e-4f) << i;
        ASSERT_NEAR (output.right[i], expectedOutput.right[i], 1.0e-4f) << i;
    }
}
