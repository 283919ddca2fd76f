// The embedded factory responses decode through JUCE's FLAC reader as the table describes them.
#include "engine/EmbeddedResources.h"
#include "engine/ImpulseBuilder.h"
#include "engine/ProgramTable.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

// A null lookup or a stream that can't be opened ends the test at that program, because the ASSERT
// lines guard the pointers used after them. A wrong format or length is only recorded, and the
// loop goes on.
TEST (FactoryResponses, EveryProgramDecodesAtItsStoredLength)
{
    for (const auto& program : corvane::kPrograms)
    {
        int size = 0;
        const char* data = corvane::findEmbeddedResource (program.resourceName, size);
        ASSERT_NE (data, nullptr) << program.resourceName;

        juce::FlacAudioFormat flac;
        // The stream makes no copy, so the reader works on the embedded bytes in place. Passing
        // true has the format delete the stream when opening fails; otherwise the reader owns it.
        std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (
            new juce::MemoryInputStream (data, static_cast<size_t> (size), false), true));
        ASSERT_NE (reader, nullptr) << program.resourceName;
        EXPECT_EQ (reader->numChannels, 2u) << program.resourceName;
        EXPECT_EQ (reader->bitsPerSample, 16u) << program.resourceName;
        EXPECT_EQ (reader->sampleRate, 48000.0) << program.resourceName;
        EXPECT_EQ (reader->lengthInSamples, corvane::storedLength (program)) << program.resourceName;
    }

    // Starting at -1 shows that a failed lookup writes the 0 itself.
    int size = -1;
    EXPECT_EQ (corvane::findEmbeddedResource ("p50_flac", size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (FactoryResponses, BuilderLoadsTheLongestProgram)
{
    corvane::ImpulseBuilder builder;
    corvane::ShapeParams params;
    params.program = 28;
    const auto result = builder.build (params, corvane::computeLayout (48000.0));
    ASSERT_NE (result.set, nullptr);
    // 420480 samples at 48 kHz are the 8.76 s expected in the picture below.
    EXPECT_EQ (builder.getSource().getNumSamples(), 420480);
    EXPECT_EQ (result.set->partitionCount, (std::array<int, 3> { 7, 15, 50 }));
    EXPECT_FLOAT_EQ (result.picture.lengthSeconds, 8.76f);
}
