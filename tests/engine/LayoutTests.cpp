// The convolver's geometry for a sample rate, against values worked out by hand.
#include "engine/Layout.h"

#include <gtest/gtest.h>

namespace
{
struct Case
{
    double rate;
    // Filled by position in the tables below: rate factor, head length, direct length, partition
    // sizes, stage offsets, partition limits, longest response. Reordering Layout's members would
    // put values in the wrong fields.
    corvane::Layout expected;
};

// Goes field by field so that a failure names the one that is off. frontPartition is not compared
// here; the last test checks it.
void expectLayout (const corvane::Layout& actual, const corvane::Layout& expected, double rate)
{
    EXPECT_EQ (actual.rateFactor, expected.rateFactor) << rate;
    EXPECT_EQ (actual.headLength, expected.headLength) << rate;
    EXPECT_EQ (actual.directLength, expected.directLength) << rate;
    EXPECT_EQ (actual.partitionSize, expected.partitionSize) << rate;
    EXPECT_EQ (actual.stageOffset, expected.stageOffset) << rate;
    EXPECT_EQ (actual.partitionLimit, expected.partitionLimit) << rate;
    EXPECT_EQ (actual.maxLength, expected.maxLength) << rate;
}
} // namespace

TEST (Layout, ScalesWithTheRate)
{
    // The longest response is 20 seconds, and stage 2's limit is what it takes to reach it: at 48
    // kHz (960000 − 16384) / 8192 = 115.2, hence 116. Each stage ends where the next begins: 128 +
    // 7 × 128 = 1024, and 1024 + 15 × 1024 = 16384.
    const Case cases[] = {
        { 44100.0, { 1, 128, 128, { 128, 1024, 8192 }, { 128, 1024, 16384 }, { 7, 15, 106 }, 882000 } },
        { 48000.0, { 1, 128, 128, { 128, 1024, 8192 }, { 128, 1024, 16384 }, { 7, 15, 116 }, 960000 } },
        { 50000.0, { 1, 128, 128, { 128, 1024, 8192 }, { 128, 1024, 16384 }, { 7, 15, 121 }, 1000000 } },
        // Above 50 kHz stage 1 starts a partition late: stage 0 covers 256…4096 in 15 partitions,
        // stage 1 4096…32768 in 14.
        { 50001.0, { 2, 256, 128, { 256, 2048, 16384 }, { 256, 4096, 32768 }, { 15, 14, 60 }, 1000020 } },
        { 96000.0, { 2, 256, 128, { 256, 2048, 16384 }, { 256, 4096, 32768 }, { 15, 14, 116 }, 1920000 } },
        { 100000.0, { 2, 256, 128, { 256, 2048, 16384 }, { 256, 4096, 32768 }, { 15, 14, 121 }, 2000000 } },
        { 192000.0, { 4, 512, 128, { 512, 4096, 32768 }, { 512, 8192, 65536 }, { 15, 14, 116 }, 3840000 } },
    };
    for (const auto& c : cases)
        expectLayout (corvane::computeLayout (c.rate), c.expected, c.rate);
}

TEST (Layout, DefaultIsTheEmptyFortyEightKilohertzGeometry)
{
    // The last limit and the longest length are zero, unlike in a computed layout; the 0.0 is only
    // a label for failures.
    expectLayout (corvane::Layout(),
                  { 1, 128, 128, { 128, 1024, 8192 }, { 128, 1024, 16384 }, { 7, 15, 0 }, 0 }, 0.0);
}

TEST (Layout, TheAnnouncedBlockSetsTheFrontAndTheHeadsDirectTaps)
{
    // The front follows the block up to stage 2's partition, up to 50 kHz; above, calls shorter
    // than a stage-0 block (or of unknown length) apply only the head's first 128 taps directly.
    struct BlockCase
    {
        double rate;
        int announcedBlock, frontPartition, directLength;
    };
    // The front is the block rounded down to a power of two: 3000 gives 2048 and 8191 gives 4096,
    // while 2047 is too short for one and 65536 stops at 8192. At 96 kHz a block of 255 keeps 128
    // direct taps, and 256 applies the whole head.
    const BlockCase cases[] = {
        { 48000.0, 0, 0, 128 },       { 48000.0, 32, 0, 128 },      { 48000.0, 2047, 0, 128 },
        { 48000.0, 2048, 2048, 128 }, { 44100.0, 3000, 2048, 128 }, { 48000.0, 4096, 4096, 128 },
        { 48000.0, 8191, 4096, 128 }, { 48000.0, 8192, 8192, 128 }, { 48000.0, 65536, 8192, 128 },
        { 50000.0, 8192, 8192, 128 }, { 50001.0, 8192, 0, 256 },    { 96000.0, 0, 0, 128 },
        { 96000.0, 255, 0, 128 },     { 96000.0, 256, 0, 256 },     { 192000.0, 64, 0, 128 },
        { 192000.0, 511, 0, 128 },    { 192000.0, 512, 0, 512 },    { 192000.0, 16384, 0, 512 },
    };
    for (const auto& c : cases)
    {
        const auto layout = corvane::computeLayout (c.rate, c.announcedBlock);
        EXPECT_EQ (layout.frontPartition, c.frontPartition) << c.announcedBlock << " at " << c.rate;
        EXPECT_EQ (layout.directLength, c.directLength) << c.announcedBlock << " at " << c.rate;
    }
}
