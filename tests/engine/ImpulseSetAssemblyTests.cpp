// Cutting a response into head and partition spectra, and the picture drawn from it.
#include "engine/ImpulseSetAssembly.h"
#include "support/SetReconstruction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

using namespace corvane;

namespace
{
// Gaussian samples with a spread of 0.1, fixed by the seed: the same length and seed give the same
// samples again, and different seeds keep left and right apart, so that swapped channels show.
std::vector<float> noise (int length, uint32_t seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> values (0.0f, 0.1f);
    std::vector<float> samples (static_cast<size_t> (length));
    for (auto& s : samples)
        s = values (random);
    return samples;
}
} // namespace

// A stage gets as many partitions as it takes to cover the samples past its offset, rounded up and
// capped at the layout's limit.
TEST (ImpulseSetAssembly, PartitionCountsFollowTheLayout)
{
    struct Case
    {
        double rate;
        int length;
        std::array<int, 3> counts;
    };
    // At 48 kHz stage 2 begins at 16384 in steps of 8192: 48000 samples leave 31616 past the
    // offset, 3.86 partitions, hence 4. One sample past an offset is enough to open a partition,
    // as 1025 and 16385 show. At 96 kHz 3000 samples leave 2744 for stage 0's partitions of 256,
    // 10.7 of them, hence 11.
    const Case cases[] = {
        { 48000.0, 48000, { 7, 15, 4 } },
        { 48000.0, 100, { 0, 0, 0 } },
        { 48000.0, 1024, { 7, 0, 0 } },
        { 48000.0, 1025, { 7, 1, 0 } },
        { 48000.0, 16385, { 7, 15, 1 } },
        { 96000.0, 96000, { 15, 14, 4 } },
        { 96000.0, 3000, { 11, 0, 0 } },
        { 96000.0, 4097, { 15, 1, 0 } },
        // Longer than the layout holds: stage 2 stops at its limit.
        { 48000.0, 1200000, { 7, 15, 116 } },
    };
    for (const auto& c : cases)
    {
        const auto layout = computeLayout (c.rate);
        const auto left = noise (c.length, 1), right = noise (c.length, 2);
        const auto set = assembleImpulseSet (left.data(), right.data(), c.length, layout, 3);
        EXPECT_EQ (set->partitionCount, c.counts) << c.length << " at " << c.rate;
        EXPECT_EQ (set->generation, 3);
        // The head has its full length even when the response is shorter: 100 samples still give
        // 128.
        EXPECT_EQ (set->headLeft.size(), static_cast<size_t> (layout.headLength));
        // A partition of M samples is transformed at 2M points, whose real spectrum has M + 1
        // bins: 7 partitions of 128 take 7 × 129 = 903 floats per channel. A stage without
        // partitions has empty vectors.
        for (int stage = 0; stage < 3; ++stage)
            for (int channel = 0; channel < 2; ++channel)
                EXPECT_EQ (set->spectrumRe[static_cast<size_t> (stage)][static_cast<size_t> (channel)].size(),
                           static_cast<size_t> (c.counts[static_cast<size_t> (stage)] *
                                                (layout.partitionSize[static_cast<size_t> (stage)] + 1)));
    }
}

TEST (ImpulseSetAssembly, ShortResponseLivesInTheHeadAlone)
{
    const auto layout = computeLayout (48000.0);
    const auto left = noise (100, 3), right = noise (100, 4);
    const auto set = assembleImpulseSet (left.data(), right.data(), 100, layout, 0);
    // Compared exactly, since the head holds the samples themselves and no transform has rounded
    // them; entries 100 to 127 must be zero.
    for (int i = 0; i < 128; ++i)
    {
        EXPECT_EQ (set->headLeft[static_cast<size_t> (i)], i < 100 ? left[static_cast<size_t> (i)] : 0.0f);
        EXPECT_EQ (set->headRight[static_cast<size_t> (i)], i < 100 ? right[static_cast<size_t> (i)] : 0.0f);
    }
}

TEST (ImpulseSetAssembly, EverySampleLandsInExactlyOnePlace)
{
    for (const double rate : { 48000.0, 96000.0 })
    {
        const auto layout = computeLayout (rate);
        // At 48 kHz this is 32768 + 2730 = 35498 samples: stage 2 gets 3 partitions, the last
        // starting at 32768 with only 2730 samples to hold, so a partly filled partition is tested
        // too.
        const int length = 2 * layout.stageOffset[2] + layout.partitionSize[2] / 3; // ends inside stage 2
        const auto left = noise (length, 5), right = noise (length, 6);
        const auto set = assembleImpulseSet (left.data(), right.data(), length, layout, 0);

        // Each partition transforms back to its samples followed by M zeros.
        for (int stage = 0; stage < 3; ++stage)
        {
            const int size = layout.partitionSize[static_cast<size_t> (stage)];
            const int last = set->partitionCount[static_cast<size_t> (stage)] - 1;
            // The first partition shows a wrong stage offset, the last a wrong step between
            // partitions or a wrong tail. Only the right channel is looked at here; the rebuild
            // below covers both.
            for (const int p : { 0, last })
            {
                const auto samples = test::partitionSamples (*set, layout, stage, 1, p);
                const int offset = layout.stageOffset[static_cast<size_t> (stage)] + p * size;
                for (int i = 0; i < 2 * size; ++i)
                {
                    // Zero is expected in two cases: in the padded second half of the block, and
                    // in the last partition past the end of the response.
                    const float expected =
                        i < size && offset + i < length ? right[static_cast<size_t> (offset + i)] : 0.0f;
                    ASSERT_NEAR (samples[static_cast<size_t> (i)], expected, 1.0e-6f)
                        << "stage " << stage << " partition " << p << " sample " << i;
                }
            }
        }

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& original = channel == 0 ? left : right;
            const auto rebuilt = test::reconstructResponse (*set, layout, channel);
            // Whole partitions may run past the response, so the rebuilt one may be longer than
            // the original; whatever lies beyond the original must be zero.
            ASSERT_GE (rebuilt.size(), original.size());
            for (size_t i = 0; i < rebuilt.size(); ++i)
                ASSERT_NEAR (rebuilt[i], i < original.size() ? original[i] : 0.0f, 1.0e-6f)
                    << rate << " at " << i;
        }
    }
}

TEST (RealFft, MatchesADirectTransformAndInvertsExactly)
{
    // Forward unscaled, bins 0…N/2 interleaved; the inverse divides by N.
    const int order = 8, size = 1 << order;
    const auto signal = noise (size, 1);
    RealFft fft (order);
    // The transform works in place: N samples go in and N/2 + 1 pairs come out, which is N + 2
    // floats, so a buffer of just N would be overrun.
    std::vector<float> data (static_cast<size_t> (2 * size), 0.0f);
    std::copy (signal.begin(), signal.end(), data.begin());
    fft.performRealOnlyForwardTransform (data.data());
    for (int k = 0; k <= size / 2; ++k)
    {
        double re = 0.0, im = 0.0;
        for (int n = 0; n < size; ++n)
        {
            re += signal[static_cast<size_t> (n)] * std::cos (2.0 * M_PI * k * n / size);
            // The minus sign goes with a forward kernel of e^(−iθ); a transform of the opposite
            // sign would agree in the real parts and fail in these.
            im -= signal[static_cast<size_t> (n)] * std::sin (2.0 * M_PI * k * n / size);
        }
        ASSERT_NEAR (data[static_cast<size_t> (2 * k)], re, 1.0e-5) << k;
        ASSERT_NEAR (data[static_cast<size_t> (2 * k + 1)], im, 1.0e-5) << k;
    }

    // Sizes from 256 to 131072 points. The round trip checks the scaling as well: without the
    // division by N the input would come back N times too large.
    for (const int roundTripOrder : { 8, 11, 14, 15, 16, 17 })
    {
        const int n = 1 << roundTripOrder;
        RealFft roundTrip (roundTripOrder);
        const auto input = noise (n, static_cast<uint32_t> (roundTripOrder));
        std::vector<float> buffer (static_cast<size_t> (2 * n), 0.0f);
        std::copy (input.begin(), input.end(), buffer.begin());
        roundTrip.performRealOnlyForwardTransform (buffer.data());
        roundTrip.performRealOnlyInverseTransform (buffer.data());
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (buffer[static_cast<size_t> (i)], input[static_cast<size_t> (i)], 1.0e-6f)
                << roundTripOrder;
    }
}

TEST (ResponsePicture, BinsCoverTheWholeResponse)
{
    // Sample i holds i + 1 on the left and −(i + 1) on the right, so a bin's peak names its last sample.
    const auto ramp = [] (int length, float sign)
    {
        std::vector<float> samples (static_cast<size_t> (length));
        for (int i = 0; i < length; ++i)
            samples[static_cast<size_t> (i)] = sign * static_cast<float> (i + 1);
        return samples;
    };

    const auto left = ramp (1000, 1.0f), right = ramp (1000, -1.0f);
    // Bin b covers the samples from length × b / 640 up to, but not including, length × (b + 1) /
    // 640, both rounded down. The right channel is negative throughout, so its expected 1000 shows
    // that the envelope holds absolute peaks.
    const auto picture = drawResponsePicture (left.data(), right.data(), 1000, 48000.0, 12);
    EXPECT_EQ (picture.envelope[0][0], 1.0f);      // sample 0 only
    EXPECT_EQ (picture.envelope[0][1], 3.0f);      // samples 1 and 2
    EXPECT_EQ (picture.envelope[1][639], 1000.0f); // samples 998 and 999
    EXPECT_EQ (picture.program, 12);
    EXPECT_FLOAT_EQ (picture.lengthSeconds, 1000.0f / 48000.0f);

    // With fewer samples than bins some ranges are empty: for 320 samples bin 2i runs from i to i,
    // and bin 2i + 1 holds sample i. The empty bin must show sample i as well, or the picture
    // would have gaps.
    const auto shortLeft = ramp (320, 1.0f), shortRight = ramp (320, -1.0f);
    const auto shortPicture = drawResponsePicture (shortLeft.data(), shortRight.data(), 320, 48000.0, 0);
    for (int i = 0; i < 320; ++i)
    {
        EXPECT_EQ (shortPicture.envelope[0][static_cast<size_t> (2 * i)], static_cast<float> (i + 1));
        EXPECT_EQ (shortPicture.envelope[1][static_cast<size_t> (2 * i + 1)], static_cast<float> (i + 1));
    }

    // Long bins, whose peaks may sit anywhere in them, negative or positive, or at the very end.
    for (const int length : { 640 * 37 + 5, 640 * 8, 96000 })
    {
        auto noisy = noise (length, 40), other = noise (length, 41);
        // Against noise with a spread of 0.1 these two values stand out as the peaks of their
        // bins. The last sample falls in bin 639, and sample length / 2 in bin 320 at all three
        // lengths: for 23685 samples both the index and the bin's start are 11842.
        noisy[static_cast<size_t> (length - 1)] = -2.0f;
        other[static_cast<size_t> (length / 2)] = 3.0f;
        const auto longPicture = drawResponsePicture (noisy.data(), other.data(), length, 48000.0, 0);
        for (int channel = 0; channel < 2; ++channel)
            for (int bin = 0; bin < ResponsePicture::binCount; ++bin)
            {
                const auto& samples = channel == 0 ? noisy : other;
                float peak = 0.0f;
                // Each bin ends where the next begins, so no sample is skipped or counted twice.
                // The product fits an int here (96000 × 640 is about 61 million), but a length
                // above some 3.3 million would overflow it.
                for (int i = length * bin / 640; i < length * (bin + 1) / 640; ++i)
                    peak = std::max (peak, std::abs (samples[static_cast<size_t> (i)]));
                // Exact equality holds because a peak is one of the samples, not an average or an
                // interpolated value.
                ASSERT_EQ (longPicture.envelope[static_cast<size_t> (channel)][static_cast<size_t> (bin)],
                           peak)
                    << length << " channel " << channel << " bin " << bin;
            }
        EXPECT_EQ (longPicture.envelope[0][639], 2.0f);
        EXPECT_EQ (longPicture.envelope[1][320], 3.0f);
    }

    // The duration must come from the rate passed in: 96000 samples at 96 kHz last one second,
    // where a fixed 48 kHz would give two.
    const std::vector<float> second (96000, 0.0f);
    EXPECT_EQ (drawResponsePicture (second.data(), second.data(), 96000, 96000.0, 0).lengthSeconds, 1.0f);
}

namespace
{
// Byte for byte, so that even the sign of a zero counts.
void expectSameBits (const ImpulseSet& actual, const ImpulseSet& expected, const std::string& what)
{
    const auto same = [] (const std::vector<float>& a, const std::vector<float>& b)
    {
        // memcmp tells −0.0 from 0.0, which == on floats does not. Empty vectors are settled by
        // their size, because data() may then be null and memcmp must not be given a null pointer.
        return a.size() == b.size() &&
               (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0);
    };

    EXPECT_EQ (actual.generation, expected.generation) << what;
    // Compared with zero outright, so that a count left in a recycled set is caught.
    EXPECT_EQ (actual.refCount, 0) << what;
    EXPECT_EQ (actual.partitionCount, expected.partitionCount) << what;
    EXPECT_TRUE (same (actual.headLeft, expected.headLeft)) << what;
    EXPECT_TRUE (same (actual.headRight, expected.headRight)) << what;
    for (size_t stage = 0; stage < 3; ++stage)
        for (size_t channel = 0; channel < 2; ++channel)
        {
            EXPECT_TRUE (same (actual.spectrumRe[stage][channel], expected.spectrumRe[stage][channel]))
                << what << ", stage " << stage << " channel " << channel;
            EXPECT_TRUE (same (actual.spectrumIm[stage][channel], expected.spectrumIm[stage][channel]))
                << what << ", stage " << stage << " channel " << channel;
        }
}
} // namespace

TEST (ImpulseSetAssembler, RecycledMemoryGivesTheSameSetAsFreshMemory)
{
    // Each step builds into the memory of the set before it; every set must equal one built by a
    // fresh assembler into new memory. The steps shrink (stale partitions and stages must go),
    // grow (the memory must be replaced), change rate (other partition sizes, other transforms)
    // and come back.
    struct Step
    {
        double rate;
        int length;
    };
    // Stage 2 goes through 23, 1, 0 and 13 partitions at 48 kHz, then 8, 2 and 23 again; at 900
    // samples stage 1 is empty too.
    const Step steps[] = {
        { 48000.0, 200000 },  { 48000.0, 20000 }, { 48000.0, 900 },    { 48000.0, 120000 },
        { 192000.0, 300000 }, { 96000.0, 50000 }, { 48000.0, 200000 },
    };

    ImpulseSetAssembler assembler;
    std::unique_ptr<ImpulseSet> previous;
    double previousRate = 0.0;
    uint32_t seed = 10;
    for (const auto& step : steps)
    {
        const auto layout = computeLayout (step.rate);
        // New noise at every step, so that samples left over from the step before differ from the
        // right ones and show.
        const auto left = noise (step.length, ++seed), right = noise (step.length, ++seed);
        const std::string what = std::to_string (step.length) + " at " + std::to_string (step.rate);

        const ImpulseSet* recycled = previous.get();
        const float* recycledSpectrum = nullptr;
        if (previous != nullptr)
        {
            // What a convolver leaves in a set it retires, which the new set must not keep.
            previous->refCount = 3;
            previous->generation = -9;
            recycledSpectrum = previous->spectrumRe[0][1].data();
            // Both addresses are taken before this line, because the move leaves previous null.
            // From here on they serve only for comparison; the set belongs to the assembler.
            assembler.recycle (std::move (previous));
        }

        auto set = assembler.assemble (left.data(), right.data(), step.length, layout, 4);
        ASSERT_NE (set, nullptr);
        if (recycled != nullptr)
        {
            EXPECT_EQ (set.get(), recycled) << what << ": the recycled set was not used";
            // Stage 0 has the same size at the same rate, so its memory is reused as it is.
            if (step.rate == previousRate)
            {
                EXPECT_EQ (set->spectrumRe[0][1].data(), recycledSpectrum) << what;
            }
        }
        expectSameBits (*set, *assembleImpulseSet (left.data(), right.data(), step.length, layout, 4), what);
        // Handed on only after the comparison, since the next step overwrites this memory.
        previous = std::move (set);
        previousRate = step.rate;
    }
}

TEST (ImpulseSetAssembler, AnAbandonedSetLeavesNothingBehind)
{
    // A set given up part way keeps its memory for the next one, half overwritten: the next set
    // must not show any of it. Stopping after 1, 5 and 40 questions stops in stage 0, stage 1 and
    // stage 2 of the long response.
    const auto layout = computeLayout (48000.0);
    // The long response fills 47 partitions of stage 2 and the short one 2, so most of what the
    // abandoned set wrote lies beyond the short set's end.
    const auto longLeft = noise (400000, 31), longRight = noise (400000, 32);
    const auto left = noise (30000, 33), right = noise (30000, 34);
    const auto expected = assembleImpulseSet (left.data(), right.data(), 30000, layout, 1);

    for (const int answers : { 1, 5, 40 })
    {
        ImpulseSetAssembler assembler;
        // A finished long set goes straight back in, so the attempt that is given up starts on
        // memory already full of spectra.
        assembler.recycle (assembler.assemble (longLeft.data(), longRight.data(), 400000, layout, 1));

        int asked = 0;
        // Answers no to the first questions, as many as answers says, and yes from then on: with
        // 5, the sixth question stops the work. The counter is captured by reference, so it keeps
        // counting even if the function object is copied.
        const StopRequest stopLate = [&asked, answers] { return ++asked > answers; };
        EXPECT_EQ (assembler.assemble (longLeft.data(), longRight.data(), 400000, layout, 1, stopLate),
                   nullptr);

        const auto set = assembler.assemble (left.data(), right.data(), 30000, layout, 1);
        ASSERT_NE (set, nullptr);
        expectSameBits (*set, *expected, "after " + std::to_string (answers) + " answers");
    }
}
