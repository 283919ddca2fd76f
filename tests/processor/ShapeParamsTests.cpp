// The bridge from parameters to a response build.
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

using namespace corvane::test;

TEST (ShapeParams, ComeFromTheParametersInTheBuildersUnits)
{
    TarnikCorvaneAudioProcessor processor;
    // Read before anything moves, so it holds the defaults; the sample rate is already 48000
    // although nothing has been prepared.
    const auto defaults = processor.currentShapeParams();
    EXPECT_EQ (defaults.program, 20);
    EXPECT_EQ (defaults.size, 1.0f);
    EXPECT_EQ (defaults.bloom, 0.0f);
    EXPECT_EQ (defaults.decay, 1.0f);
    EXPECT_FALSE (defaults.reverse);
    EXPECT_EQ (defaults.sampleRate, 48000.0);

    // Percentages arrive as factors: 150 becomes 1.5, 80 becomes 0.8 and 10 becomes 0.1. The
    // program stays an index and reverse becomes a bool.
    setValue (processor, "program", 7.0f);
    setValue (processor, "size", 150.0f);
    setValue (processor, "bloom", 80.0f);
    setValue (processor, "decay", 10.0f);
    setValue (processor, "reverse", 1.0f);
    // Set directly rather than through prepareToPlay, so the test picks both values itself.
    processor.currentSampleRate = 96000.0;
    processor.prepareGeneration = 5;

    const auto changed = processor.currentShapeParams();
    EXPECT_EQ (changed.program, 7);
    EXPECT_FLOAT_EQ (changed.size, 1.5f);
    EXPECT_FLOAT_EQ (changed.bloom, 0.8f);
    EXPECT_FLOAT_EQ (changed.decay, 0.1f);
    EXPECT_TRUE (changed.reverse);
    EXPECT_EQ (changed.sampleRate, 96000.0);
    EXPECT_EQ (changed.generation, 5);
    EXPECT_NE (changed, defaults);
    EXPECT_EQ (changed, processor.currentShapeParams());
}

TEST (ShapeParams, NotANumberNeverComparesEqual)
{
    corvane::ShapeParams params;
    // NaN differs even from itself, so one such field makes the whole set unequal to its own copy.
    params.size = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE (params, params);
}
