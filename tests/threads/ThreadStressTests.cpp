// Audio, builder and message threads at full tilt together; run under ThreadSanitizer in CI.
#include "engine/ImpulseSet.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace corvane::test;

TEST (ThreadStress, RebuildsWhileAudioRunsAndEverySetIsFreed)
{
    watchObjectSize (sizeof (corvane::ImpulseSet));
    {
        TarnikCorvaneAudioProcessor processor;
        setValue (processor, "program", 54.0f); // short responses keep the builder fast and busy
        processor.prepareToPlay (48000.0, 512);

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
        EXPECT_GT (watchedObjectsCreated(), 10);
    }
    EXPECT_EQ (watchedObjectsDestroyed(), watchedObjectsCreated());
    watchObjectSize (0);
}
