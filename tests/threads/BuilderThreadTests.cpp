// The response builder thread: when it builds, what it publishes, and that it does not build
// needlessly. Waits have generous time-outs; no duration is asserted.
#include "support/ProcessorRunner.h"
#include "support/PublishedPicture.h"

#include <gtest/gtest.h>

using namespace corvane::test;

namespace
{
// Long enough for several polls of the builder (every 20 ms, plus its pause after a build).
void letTheBuilderLook()
{
    juce::Thread::sleep (400);
}
} // namespace

TEST (BuilderThread, ConstructionPublishesTheDefaultProgram)
{
    TarnikCorvaneAudioProcessor processor;
    EXPECT_EQ (processor.pictureCounter.load(), 1);
    const auto picture = publishedPicture (processor);
    EXPECT_EQ (picture.program, 20);
    EXPECT_EQ (picture.sequence, 1);
    EXPECT_FLOAT_EQ (picture.lengthSeconds, 2.03f); // "21 Large Warm 2.2 s" is stored as 2.03 s
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), static_cast<double> (2.03f) + 0.25);
}

TEST (BuilderThread, AChangeBuildsOnceAndPublishes)
{
    TarnikCorvaneAudioProcessor processor;
    setValue (processor, "size", 150.0f);
    ASSERT_TRUE (waitForPicture (processor, 1));
    letTheBuilderLook();
    EXPECT_EQ (processor.pictureCounter.load(), 2);

    // 97440 stored samples stretched by 1.5.
    const auto picture = publishedPicture (processor);
    EXPECT_FLOAT_EQ (picture.lengthSeconds, 146160.0f / 48000.0f);
    EXPECT_EQ (picture.sequence, 2);
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), static_cast<double> (picture.lengthSeconds) + 0.25);
}

TEST (BuilderThread, ChangesBetweenPollsBuildOnlyTheLatest)
{
    // The builder is held between two of its looks while the changes are made, as a host makes
    // them within 20 ms; holding it keeps a slow machine from letting it look in between.
    TarnikCorvaneAudioProcessor processor;
    const auto changeBetweenLooks = [&processor] (const char* id, float first, float then)
    {
        processor.stopThread (-1);
        setValue (processor, id, first);
        setValue (processor, id, then);
        processor.startThread (juce::Thread::Priority::low);
    };

    changeBetweenLooks ("program", 54.0f, 0.0f);
    ASSERT_TRUE (waitForPicture (processor, 1));
    letTheBuilderLook();
    EXPECT_EQ (processor.pictureCounter.load(), 2);
    EXPECT_EQ (publishedPicture (processor).program, 0);

    // Set away and straight back: nothing to build.
    changeBetweenLooks ("decay", 50.0f, 100.0f);
    letTheBuilderLook();
    EXPECT_EQ (processor.pictureCounter.load(), 2);
}

TEST (BuilderThread, APrepareBuildsItselfAndLeavesNothingToRebuild)
{
    TarnikCorvaneAudioProcessor processor;
    processor.prepareToPlay (96000.0, 256);
    EXPECT_EQ (processor.pictureCounter.load(), 2);
    EXPECT_EQ (processor.prepareGeneration.load(), 2);
    letTheBuilderLook();
    EXPECT_EQ (processor.pictureCounter.load(), 2);
    EXPECT_EQ (publishedPicture (processor).sequence, 2);
}
