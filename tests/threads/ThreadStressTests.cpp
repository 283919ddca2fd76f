// Audio, builder and message threads at full tilt together; run under ThreadSanitizer in CI.
#include "engine/ImpulseSet.h"
#include "support/AllocationCounter.h"
#include "support/AudioFileFixture.h"
#include "support/ProcessorRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

using namespace corvane::test;

TEST (ThreadStress, RebuildsWhileAudioRunsAndEverySetIsFreed)
{
    watchObjectSize (sizeof (corvane::ImpulseSet));
    {
        TarnikCorvaneAudioProcessor processor;
        setValue (processor, "program", 54.0f); // short responses keep the builder fast and busy
        processor.prepareToPlay (48000.0, 512);
        const int picturesBefore = processor.pictureCounter.load();

        std::atomic<bool> audioRunning { true }, stop { false };
        std::atomic<int> audioBusy { 0 };
        std::thread audio (
            [&]
            {
                std::mt19937 random (3);
                std::uniform_int_distribution<int> sizes (1, 512);
                juce::AudioBuffer<float> block (2, 512);
                juce::MidiBuffer midi;
                while (!stop.load())
                {
                    if (!audioRunning.load())
                    {
                        std::this_thread::yield();
                        continue;
                    }
                    audioBusy = 1;
                    if (audioRunning.load())
                    {
                        const int count = sizes (random);
                        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, count);
                        view.clear();
                        view.setSample (0, 0, 0.5f);
                        processor.processBlock (view, midi);
                    }
                    audioBusy = 0;
                }
            });

        // The "message thread": moves the shape controls as fast as the builder can follow, and
        // now and then stops the audio to prepare at another rate, as a host does.
        const double rates[] = { 44100.0, 96000.0, 48000.0 };
        for (int round = 0; round < 60; ++round)
        {
            setValue (processor, "size", 50.0f + static_cast<float> ((round * 37) % 150));
            setValue (processor, "reverse", static_cast<float> (round % 2));
            juce::Thread::sleep (15);
            if (round % 20 == 19)
            {
                audioRunning = false;
                while (audioBusy.load() != 0)
                    std::this_thread::yield();
                processor.prepareToPlay (rates[(round / 20) % 3], 512);
                audioRunning = true;
            }
        }
        stop = true;
        audio.join();
        // Sets are built into the memory of retired ones, so builds are counted by their pictures.
        EXPECT_GT (processor.pictureCounter.load() - picturesBefore, 10);
    }
    EXPECT_EQ (watchedObjectsDestroyed(), watchedObjectsCreated());
    watchObjectSize (0);
}

TEST (ThreadStress, HostStyleCallsFromThreeThreadsKeepTheOutputFiniteAndNeverAllocate)
{
    // What plug-in validators do: every parameter automated from one thread at a high rate, state
    // restores from another, while the audio thread runs blocks of random sizes (beyond the
    // announced one too) and changes the program on every block; between runs the host prepares
    // at another rate while a build is under way, and releases and prepares again.
    watchObjectSize (sizeof (corvane::ImpulseSet));
    {
        TarnikCorvaneAudioProcessor processor;
        std::vector<juce::MemoryBlock> states;
        {
            TarnikCorvaneAudioProcessor source;
            for (const auto program : { 3.0f, 40.0f })
            {
                setValue (source, "program", program);
                setValue (source, "size", program < 10.0f ? 60.0f : 180.0f);
                states.emplace_back();
                source.getStateInformation (states.back());
            }
        }
        processor.prepareToPlay (22050.0, 512);
        const int picturesBefore = processor.pictureCounter.load();

        std::atomic<bool> audioRunning { true }, stop { false };
        std::atomic<int> audioBusy { 0 };
        std::atomic<long> allocatingCalls { 0 }, nonFiniteCalls { 0 }, calls { 0 };
        std::thread audio (
            [&]
            {
                std::mt19937 random (11);
                std::uniform_int_distribution<int> sizes (1, 4096);
                std::uniform_real_distribution<float> samples (-0.5f, 0.5f);
                auto& program = parameter (processor, "program");
                juce::AudioBuffer<float> block (2, 4096);
                juce::MidiBuffer midi;
                while (!stop.load())
                {
                    if (!audioRunning.load())
                    {
                        std::this_thread::yield();
                        continue;
                    }
                    audioBusy = 1;
                    if (audioRunning.load())
                    {
                        const int count = sizes (random);
                        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, count);
                        for (int channel = 0; channel < 2; ++channel)
                            for (int i = 0; i < count; ++i)
                                view.setSample (channel, i, samples (random));
                        program.setValueNotifyingHost (static_cast<float> (random() % 58) / 57.0f);
                        {
                            ScopedAllocationCount allocations;
                            processor.processBlock (view, midi);
                            if (allocations.allocations() != 0 || allocations.frees() != 0)
                                ++allocatingCalls;
                        }
                        for (int channel = 0; channel < 2; ++channel)
                            for (int i = 0; i < count; ++i)
                                if (!std::isfinite (view.getSample (channel, i)))
                                {
                                    ++nonFiniteCalls;
                                    channel = 2;
                                    break;
                                }
                        ++calls;
                    }
                    audioBusy = 0;
                }
            });

        std::thread automation (
            [&]
            {
                std::mt19937 random (12);
                std::uniform_real_distribution<float> normalised (0.0f, 1.0f);
                while (!stop.load())
                {
                    for (auto* p : processor.getParameters())
                        if (p != &parameter (processor, "program") && p != &parameter (processor, "bypass"))
                            p->setValueNotifyingHost (normalised (random));
                    std::this_thread::sleep_for (std::chrono::microseconds (500));
                }
            });

        std::thread restores (
            [&]
            {
                for (size_t round = 0; !stop.load(); ++round)
                {
                    const auto& state = states[round % states.size()];
                    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
                    std::this_thread::sleep_for (std::chrono::milliseconds (7));
                }
            });

        // The host's own thread: audio stops before each prepare, as hosts stop it.
        const auto pauseAudio = [&]
        {
            audioRunning = false;
            while (audioBusy.load() != 0)
                std::this_thread::yield();
        };
        // Between prepares the audio runs a good number of calls (however slow a sanitizer makes
        // them), with automation and restores going on.
        const auto letAudioRun = [&]
        {
            const auto target = calls.load() + 40;
            for (int waited = 0; calls.load() < target && waited < 30000; waited += 5)
                juce::Thread::sleep (5);
        };
        const double rates[] = { 44100.0, 192000.0, 96000.0, 22050.0, 88200.0, 48000.0 };
        for (const auto rate : rates)
        {
            letAudioRun();
            pauseAudio();
            setValue (processor, "size", 200.0f); // a build under way when the prepare comes
            processor.prepareToPlay (rate, 256);
            for (int cycle = 0; cycle < 3; ++cycle)
            {
                processor.releaseResources();
                processor.prepareToPlay (rate, 1024);
            }
            audioRunning = true;
        }
        letAudioRun();
        stop = true;
        audio.join();
        automation.join();
        restores.join();

        EXPECT_GE (calls.load(), 7 * 40);
        EXPECT_EQ (allocatingCalls.load(), 0);
        EXPECT_EQ (nonFiniteCalls.load(), 0);
        EXPECT_GT (processor.pictureCounter.load() - picturesBefore, 6);
    }
    EXPECT_EQ (watchedObjectsDestroyed(), watchedObjectsCreated());
    watchObjectSize (0);
}

// The user's response loaded, dismissed, saved and restored from three threads while audio runs:
// every step is taken by the builder in turn, and the last word stands.
TEST (ThreadStress, UserResponsesComeAndGoWhileAudioRuns)
{
    ScratchFolder scratch;
    const auto file = scratch.file ("taps.wav");
    ASSERT_TRUE (writeAudioFile (file, impulses (2, 9600, { { 0, 0, 0.9f }, { 1, 4800, 0.5f } }), 48000.0));

    {
        TarnikCorvaneAudioProcessor processor;
        processor.prepareToPlay (48000.0, 256);
        ASSERT_EQ (processor.loadUserResponse (file), "");
        juce::MemoryBlock withResponse;
        processor.getStateInformation (withResponse);

        std::atomic<bool> stop { false };
        std::thread audio (
            [&]
            {
                juce::AudioBuffer<float> block (2, 256);
                juce::MidiBuffer midi;
                while (!stop.load())
                {
                    block.clear();
                    block.setSample (0, 0, 0.5f);
                    processor.processBlock (block, midi);
                }
            });
        std::thread host (
            [&]
            {
                // Automation of the program and saves, as a host's own thread may make them.
                for (int round = 0; round < 40; ++round)
                {
                    setValue (processor, "program", static_cast<float> (50 + round % 5));
                    juce::MemoryBlock saved;
                    processor.getStateInformation (saved);
                    juce::Thread::sleep (7);
                }
            });
        // The "message thread": drops the file, restores songs with and without it, goes back.
        for (int round = 0; round < 40; ++round)
        {
            switch (round % 4)
            {
                case 0:
                    processor.loadUserResponseInBackground (file);
                    break;
                case 1:
                    processor.setStateInformation (withResponse.getData(),
                                                   static_cast<int> (withResponse.getSize()));
                    break;
                case 2:
                    processor.clearUserResponse();
                    break;
                default:
                    (void) processor.userResponseStatus();
                    break;
            }
            juce::Thread::sleep (9);
        }
        host.join();

        // Settled: the last word is a restored song with the response, and the builder plays it.
        processor.setStateInformation (withResponse.getData(), static_cast<int> (withResponse.getSize()));
        ASSERT_NE (processor.userResponseStatus().response, nullptr);
        bool built = false;
        for (int waited = 0; waited < 500 && !built; ++waited)
        {
            juce::Thread::sleep (10);
            const juce::ScopedLock lock (processor.pictureLock);
            built = processor.picture.userResponse;
        }
        stop = true;
        audio.join();
        EXPECT_TRUE (built);
    }
}
