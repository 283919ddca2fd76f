// The whole chain through processBlock: chunking, the output stage, bypass, and real-time safety.
#include "support/AllocationCounter.h"
#include "support/ProcessorRunner.h"

#include "engine/ImpulseBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvane::test;

TEST (Chain, ChunkingDoesNotChangeTheResult)
{
    const auto input = noise (40000, 0.2f);

    TarnikCorvaneAudioProcessor reference;
    prepareDeterministic (reference, 48000.0, 1000);
    const auto expected = render (reference, input, { 1000 });

    // 512 announced, then 1000-sample blocks (cut into 512 + 488); 8 announced means chunks of 16.
    // Large announced blocks take whole ones through the convolver's front, and the rest not.
    for (const auto& [announced, calls] : { std::pair { 512, std::vector<int> { 1000 } },
                                            { 8, { 16, 40, 7, 1 } },
                                            { 512, { 1, 513, 2048 } },
                                            { 4096, { 4096 } },
                                            { 8192, { 8192, 100, 8092, 8192 } } })
    {
        TarnikCorvaneAudioProcessor processor;
        prepareDeterministic (processor, 48000.0, announced);
        const auto output = render (processor, input, calls);
        for (size_t i = 0; i < input.left.size(); ++i)
        {
            ASSERT_NEAR (output.left[i], expected.left[i], 1.0e-6f) << announced << " at " << i;
            ASSERT_NEAR (output.right[i], expected.right[i], 1.0e-6f) << announced << " at " << i;
        }
    }
}

TEST (Chain, ChunkingDoesNotChangeDriftOrDucking)
{
    // Drift's movement and the ducking are worked out sample by sample ahead of the reverb, and
    // carry their state from chunk to chunk: seeded, the result is the same whatever the calls.
    // Drift is turned up halfway through, so that its ramp crosses chunks of every size too.
    // The reverb alone, ducked by some 6 dB: loud enough that drift's cross-feed shows.
    const auto input = noise (30000, 0.05f);
    const auto renderWith = [&input] (int announced, const std::vector<int>& calls, float later = 100.0f)
    {
        TarnikCorvaneAudioProcessor processor;
        processor.setDriftSeed (11);
        setValue (processor, "mix", 100.0f);
        setValue (processor, "drift", 40.0f);
        setValue (processor, "duck", 50.0f);
        processor.prepareToPlay (48000.0, announced);
        const auto half = [&input] (size_t from, size_t to)
        {
            Stereo part;
            part.left.assign (input.left.begin() + static_cast<long> (from),
                              input.left.begin() + static_cast<long> (to));
            part.right.assign (input.right.begin() + static_cast<long> (from),
                               input.right.begin() + static_cast<long> (to));
            return part;
        };
        auto output = render (processor, half (0, 15000), calls);
        setValue (processor, "drift", later);
        const auto rest = render (processor, half (15000, input.left.size()), calls);
        output.left.insert (output.left.end(), rest.left.begin(), rest.left.end());
        output.right.insert (output.right.end(), rest.right.begin(), rest.right.end());
        return output;
    };
    const auto expected = renderWith (1000, { 1000 });

    // Turned up, drift glides (100 ms): in its first 10 ms the result has moved only a little of
    // the way from where it stayed at 40 %, against the whole way 100 ms on.
    const auto stayed = renderWith (1000, { 1000 }, 40.0f);
    const auto apart = [&] (size_t from)
    {
        double sum = 0.0;
        for (size_t i = from; i < from + 480; ++i)
            sum +=
                std::abs (expected.left[i] - stayed.left[i]) + std::abs (expected.right[i] - stayed.right[i]);
        return sum;
    };
    EXPECT_LT (apart (15000), 0.25 * apart (21000));
    for (const auto& [announced, calls] :
         { std::pair { 512, std::vector<int> { 1000 } }, { 8, { 16, 40, 7, 1 } }, { 512, { 1, 513, 2048 } } })
    {
        const auto output = renderWith (announced, calls);
        for (size_t i = 0; i < expected.left.size(); ++i)
        {
            ASSERT_NEAR (output.left[i], expected.left[i], 1.0e-6f) << announced << " at " << i;
            ASSERT_NEAR (output.right[i], expected.right[i], 1.0e-6f) << announced << " at " << i;
        }
    }
}

TEST (Chain, OneChannelReturnsTheMeanOfBothProcessedSides)
{
    const auto input = noise (8000, 0.2f);
    TarnikCorvaneAudioProcessor stereo, mono;
    // A width other than 100 % drives left and right further apart, so a mono output taken from
    // one side alone would miss the mean.
    setValue (stereo, "width", 160.0f);
    setValue (mono, "width", 160.0f);
    prepareDeterministic (stereo, 48000.0, 256);
    ASSERT_TRUE (
        mono.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } }));
    prepareDeterministic (mono, 48000.0, 256);

    // Both stereo inputs carry the left noise, the same signal the mono processor receives, so
    // only the number of channels differs.
    const auto both = render (stereo, { input.left, input.left }, { 256 });
    std::vector<float> channel = input.left;
    juce::MidiBuffer midi;
    for (size_t position = 0; position < channel.size(); position += 256)
    {
        // The buffer refers to the vector's own memory, so processBlock replaces the input with
        // the output in place. 8000 samples make 31 blocks of 256 and a last one of 64, hence the
        // min below.
        float* data[] = { channel.data() + position };
        juce::AudioBuffer<float> block (data, 1,
                                        static_cast<int> (std::min<size_t> (256, channel.size() - position)));
        mono.processBlock (block, midi);
    }
    for (size_t i = 0; i < channel.size(); ++i)
        ASSERT_NEAR (channel[i], (both.left[i] + both.right[i]) * 0.5f, 1.0e-6f) << i;
}

TEST (Chain, DryOnlyAtZeroMixIsTheInputTimesTheOutputGain)
{
    const auto input = noise (10000, 0.3f);
    // In linear terms these are gains of 1, about 0.501, about 0.063 and about 3.98.
    for (const float outputDb : { 0.0f, -6.0f, -24.0f, 12.0f })
    {
        TarnikCorvaneAudioProcessor processor;
        setValue (processor, "mix", 0.0f);
        setValue (processor, "output", outputDb);
        setValue (processor, "grit", 100.0f); // the reverb still runs, and must not leak through
        prepareDeterministic (processor, 48000.0, 512);
        const auto output = render (processor, input, { 512 });
        const float gain = std::pow (10.0f, outputDb / 20.0f);
        for (size_t i = 0; i < input.left.size(); ++i)
        {
            // ASSERT_FLOAT_EQ allows only 4 units in the last place, a margin relative to the
            // sample, so even a very quiet remainder of the reverb fails.
            ASSERT_FLOAT_EQ (output.left[i], input.left[i] * gain) << outputDb << " at " << i;
            ASSERT_FLOAT_EQ (output.right[i], input.right[i] * gain) << outputDb << " at " << i;
        }
    }
}

TEST (Chain, MixIsEqualPowerBetweenTheDryAndWetRenders)
{
    // With nothing else moving, a mix m gives cos (m·π/2) of the 0 % render plus sin (m·π/2) of the
    // 100 % render, sample by sample; a linear law agrees at the ends and nowhere between.
    const auto input = noise (12000, 0.2f);
    // Each mix gets its own processor and the same noise, so the renders can be added sample by
    // sample.
    const auto renderAt = [&input] (float mix)
    {
        TarnikCorvaneAudioProcessor processor;
        setValue (processor, "mix", mix);
        setValue (processor, "program", 54.0f);
        setValue (processor, "width", 150.0f); // a wet side of its own on each channel
        prepareDeterministic (processor, 48000.0, 256);
        return render (processor, input, { 256 });
    };
    const auto dry = renderAt (0.0f), wet = renderAt (100.0f);
    for (const float mix : { 50.0f, 25.0f, 80.0f })
    {
        const auto blended = renderAt (mix);
        // Mix 25 gives an angle of π/8 and gains of about 0.924 dry and 0.383 wet, where a linear
        // law would give 0.75 and 0.25. At 50 both are about 0.707.
        const double angle = mix * 0.01 * M_PI / 2.0;
        const auto dryGain = static_cast<float> (std::cos (angle)),
                   wetGain = static_cast<float> (std::sin (angle));
        for (size_t i = 0; i < input.left.size(); ++i)
        {
            ASSERT_NEAR (blended.left[i], dryGain * dry.left[i] + wetGain * wet.left[i], 2.0e-6f)
                << mix << " at " << i;
            ASSERT_NEAR (blended.right[i], dryGain * dry.right[i] + wetGain * wet.right[i], 2.0e-6f)
                << mix << " at " << i;
        }
    }
}

TEST (Chain, WidthScalesTheSideAndKeepsTheMid)
{
    // Wet only: against width 100 %, L + R stays and L − R is scaled by width / 100 %.
    const auto input = noise (12000, 0.2f);
    const auto renderAt = [&input] (float width)
    {
        TarnikCorvaneAudioProcessor processor;
        setValue (processor, "mix", 100.0f);
        setValue (processor, "program", 54.0f);
        setValue (processor, "width", width);
        prepareDeterministic (processor, 48000.0, 256);
        return render (processor, input, { 256 });
    };
    const auto reference = renderAt (100.0f);
    // Sum of squared left-right differences at width 100 %. Were it near zero, the scaling checks
    // below would pass whatever the width did.
    double sideEnergy = 0.0;
    for (size_t i = 0; i < input.left.size(); ++i)
        sideEnergy += std::pow (reference.left[i] - reference.right[i], 2.0);
    ASSERT_GT (sideEnergy, 1.0); // the response is stereo, so the side has something to scale

    for (const auto& [width, sideScale] : { std::pair { 0.0f, 0.0f }, { 200.0f, 2.0f }, { 50.0f, 0.5f } })
    {
        const auto output = renderAt (width);
        for (size_t i = 0; i < input.left.size(); ++i)
        {
            // Checking sum and difference separately pins down both channels. A reference pair of
            // 0.3 and 0.1 has sum 0.4 and difference 0.2; width 200 % must give 0.4 and 0.0, width
            // 50 % 0.25 and 0.15, and width 0 % 0.2 on both.
            ASSERT_NEAR (output.left[i] + output.right[i], reference.left[i] + reference.right[i], 2.0e-6f)
                << width << " at " << i;
            ASSERT_NEAR (output.left[i] - output.right[i],
                         sideScale * (reference.left[i] - reference.right[i]), 2.0e-6f)
                << width << " at " << i;
        }
    }
}

TEST (Chain, WetOnlyIsTheBuiltResponse)
{
    // Mix 100 %, no drift, everything else neutral: an impulse gives the response itself.
    TarnikCorvaneAudioProcessor processor;
    setValue (processor, "mix", 100.0f);
    setValue (processor, "program", 55.0f);
    prepareDeterministic (processor, 48000.0, 256);

    corvane::ImpulseBuilder builder;
    corvane::ShapeParams params;
    // Has to equal the program value set on the processor above; the remaining shape parameters
    // stay at their defaults on both sides.
    params.program = 55;
    const int length = builder.shape (params, corvane::computeLayout (48000.0));

    Stereo impulse { std::vector<float> (static_cast<size_t> (length) + 1000, 0.0f), {} };
    // One unit sample at index 0 on both channels, so output sample i lines up with response
    // sample i. The comparison uses no offset, so any latency in the chain would fail it.
    impulse.left[0] = 1.0f;
    impulse.right = impulse.left;
    const auto output = render (processor, impulse, { 256 });
    const auto& response = builder.getShaped();
    for (int i = 0; i < length; ++i)
    {
        // The dry path's cos (π/2) is a few times 10⁻⁸, not zero.
        ASSERT_NEAR (output.left[static_cast<size_t> (i)], response.getSample (0, i), 1.0e-6f) << i;
        ASSERT_NEAR (output.right[static_cast<size_t> (i)], response.getSample (1, i), 1.0e-6f) << i;
    }
    // The reported tail is the response length plus a quarter of a second: 96000 samples at 48 kHz
    // would report 2.25 s.
    EXPECT_NEAR (processor.getTailLengthSeconds(), length / 48000.0 + 0.25, 1.0e-6);
}

TEST (Chain, BypassCrossfadesAndCutsTheReverbInputLate)
{
    // A short program, so that a reverb fed until the end would still ring when bypass ends.
    const auto input = noise (48000, 0.3f);
    TarnikCorvaneAudioProcessor bypassed, reference;
    for (auto* processor : { &bypassed, &reference })
    {
        setValue (*processor, "mix", 50.0f);
        setValue (*processor, "program", 54.0f);
        prepareDeterministic (*processor, 48000.0, 64);
    }
    // Set after preparing, so the crossfade starts from the processed signal at the first rendered
    // sample. Set earlier, it could not be told apart from a processor that starts out bypassed.
    setValue (bypassed, "bypass", 1.0f);
    const auto output = render (bypassed, input, { 64 });
    const auto unbypassed = render (reference, input, { 64 });

    // Each side fades to its own input: the noise differs between the two.
    const struct
    {
        const char* name;
        const std::vector<float>& output;
        const std::vector<float>& input;
        const std::vector<float>& unbypassed;
    } sides[] = { { "left", output.left, input.left, unbypassed.left },
                  { "right", output.right, input.right, unbypassed.right } };
    for (const auto& side : sides)
    {
        SCOPED_TRACE (side.name);

        // While the crossfade runs the processed signal underneath is the reference's.
        const float step = 1.0f - std::exp (-1.0f / (0.02f * 48000.0f));
        // Follows the crossfade as a one-pole glide from 0 towards 1 with a 20 ms time constant,
        // 960 samples. It passes 0.999 after about 960 · ln 1000 ≈ 6630 samples, so the 3000
        // checked here lie before the cut of the reverb's input.
        float mix = 0.0f;
        for (size_t i = 0; i < 3000; ++i)
        {
            mix += (1.0f - mix) * step;
            // Solves output = processed · (1 − mix) + input · mix for the processed part. Dividing
            // by 1 − mix magnifies rounding, so the tolerance grows with it: at sample 3000 about
            // 0.044 is left and the limit is near 2.3e-4.
            const float processed = (side.output[i] - side.input[i] * mix) / (1.0f - mix);
            ASSERT_NEAR (processed, side.unbypassed[i], 1.0e-5f / (1.0f - mix)) << i; // rounding, magnified
        }

        // Settled: the input comes back (up to the crossfade's rounding).
        for (size_t i = 9600; i < side.input.size(); ++i)
            ASSERT_NEAR (side.output[i], side.input[i], 1.0e-6f) << i;
    }

    // The reverb's input was cut once the crossfade passed 0.999: bypass off on silence gives
    // silence, not the last 0.14 s of the input ringing on.
    setValue (bypassed, "bypass", 0.0f);
    // Continues on the same instance, so whatever the reverb still holds would come out here. From
    // the cut near sample 6630 to the end of the input it has had about 0.86 s to empty.
    const auto after =
        render (bypassed, { std::vector<float> (9600, 0.0f), std::vector<float> (9600, 0.0f) }, { 64 });
    for (size_t i = 0; i < after.left.size(); ++i)
    {
        // Exact zero, without a tolerance: the dry input is silent too, so any other value is
        // left-over reverb.
        ASSERT_EQ (after.left[i], 0.0f) << i;
        ASSERT_EQ (after.right[i], 0.0f) << i;
    }
}

TEST (Chain, BypassToggledQuicklyMovesWithoutAJump)
{
    TarnikCorvaneAudioProcessor processor;
    setValue (processor, "mix", 100.0f);
    prepareDeterministic (processor, 48000.0, 32);
    // A steady, loud reverb against a silent dry signal: any jump of the crossfade would show.
    Stereo tone;
    for (int i = 0; i < 48000; ++i)
    {
        const auto x = 0.5f * std::sin (2.0f * 3.14159265f * 100.0f * static_cast<float> (i) / 48000.0f);
        tone.left.push_back (x);
        tone.right.push_back (x);
    }
    auto output = render (processor, tone, { 32 });
    float normalStep = 0.0f;
    // The largest step between neighbouring samples in the second half, once the reverb has built
    // up, serves as the yardstick for ordinary movement of this tone.
    for (size_t i = 24001; i < 48000; ++i)
        normalStep = std::max (normalStep, std::abs (output.left[i] - output.left[i - 1]));

    Stereo toggled;
    // Starts from the last sample of the steady render, so the step into the first toggled block
    // is measured as well.
    float step = 0.0f, previous = output.left.back();
    for (int block = 0; block < 100; ++block)
    {
        // Blocks 0 to 2 are bypassed, 3 to 5 are not, and so on. Three blocks are 96 samples, a
        // tenth of the 20 ms time constant, so each toggle catches the crossfade still under way.
        setValue (processor, "bypass", (block / 3) % 2 == 0 ? 1.0f : 0.0f); // every 2 ms
        // Reading restarts at the beginning of the tone without a break in phase, since 48000
        // samples hold exactly 100 periods of 100 Hz. Otherwise the input itself would jump.
        Stereo chunk {
            std::vector<float> (tone.left.begin() + block * 32, tone.left.begin() + block * 32 + 32),
            std::vector<float> (tone.right.begin() + block * 32, tone.right.begin() + block * 32 + 32)
        };
        const auto out = render (processor, chunk, { 32 });
        for (const float sample : out.left)
        {
            step = std::max (step, std::abs (sample - previous));
            previous = sample;
        }
    }
    EXPECT_LT (step, 4.0f * normalStep);
}

TEST (Chain, ExtremeSettingsStayFinite)
{
    const auto input = noise (24000, 0.9f);
    const std::vector<std::vector<std::pair<const char*, float>>> settings = {
        { { "grit", 100.0f },
          { "drift", 100.0f },
          { "duck", 100.0f },
          { "width", 200.0f },
          { "output", 12.0f } },
        { { "locut", 1000.0f }, { "hicut", 1000.0f }, { "predelay", 250.0f }, { "mix", 100.0f } },
        { { "size", 50.0f },
          { "bloom", 100.0f },
          { "decay", 10.0f },
          { "reverse", 1.0f },
          { "program", 57.0f } },
        { { "size", 200.0f }, { "program", 28.0f }, { "width", 0.0f }, { "output", -24.0f } },
    };
    for (size_t s = 0; s < settings.size(); ++s)
    {
        TarnikCorvaneAudioProcessor processor;
        for (const auto& [id, v] : settings[s])
            setValue (processor, id, v);
        // The second rate prepares the same instance again, so buffers and coefficients from 44.1
        // kHz must not survive into the 192 kHz render.
        for (const double rate : { 44100.0, 192000.0 })
        {
            processor.prepareToPlay (rate, 333);
            const auto output = render (processor, input, { 333, 17 });
            for (size_t i = 0; i < output.left.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (output.left[i]) && std::isfinite (output.right[i]))
                    << "setting " << s << " at " << rate << " sample " << i;
            }
        }
    }
}

TEST (Chain, BadInputSamplesAreSilenceOrLimitedAndNeverPoisonTheOutput)
{
    // A short program (0.245 s), so that one second after the bad samples even a limited but loud
    // impulse has left the reverb, and the output must be what silence in their place gives.
    constexpr int rate = 48000, at = rate / 2, block = 512;
    const auto clean = noise (3 * rate, 0.1f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // Besides NaN and the infinities, this covers a finite value large enough to overflow when
    // squared and a subnormal one below the smallest normal float.
    for (const float bad : { nan, infinity, -infinity, 1.0e30f, 1.0e-40f })
        for (const int extent : { 1, block })
            for (const bool bothChannels : { false, true })
            {
                SCOPED_TRACE (juce::String (bad) + (extent == 1 ? ", one sample" : ", a block") +
                              (bothChannels ? ", both channels" : ", left only"));
                auto input = clean, silenced = clean;
                for (int i = at; i < at + extent; ++i)
                {
                    input.left[static_cast<size_t> (i)] = bad;
                    silenced.left[static_cast<size_t> (i)] = 0.0f;
                    if (bothChannels)
                    {
                        input.right[static_cast<size_t> (i)] = bad;
                        silenced.right[static_cast<size_t> (i)] = 0.0f;
                    }
                }

                TarnikCorvaneAudioProcessor processor, reference;
                for (auto* p : { &processor, &reference })
                {
                    setValue (*p, "program", 0.0f);
                    setValue (*p, "mix", 50.0f);
                    prepareDeterministic (*p, rate, block);
                }
                const auto output = render (processor, input, { block });
                const auto expected = render (reference, silenced, { block });
                for (size_t i = 0; i < output.left.size(); ++i)
                    ASSERT_TRUE (std::isfinite (output.left[i]) && std::isfinite (output.right[i])) << i;
                // Comparison begins one second after the last bad sample, at 72001 or 72512 of
                // 144000. Before that only finiteness is required, since a limited sample may
                // still be heard in the reverb.
                for (auto i = static_cast<size_t> (at + extent + rate); i < output.left.size(); ++i)
                {
                    ASSERT_NEAR (output.left[i], expected.left[i], 1.0e-6f) << i;
                    ASSERT_NEAR (output.right[i], expected.right[i], 1.0e-6f) << i;
                }
            }
}

TEST (Chain, TwoProcessorsPreparedTogetherDriftDifferently)
{
    TarnikCorvaneAudioProcessor first, second;
    for (auto* processor : { &first, &second })
    {
        setValue (*processor, "drift", 100.0f);
        setValue (*processor, "mix", 100.0f);
        // Plain prepareToPlay, as drift has to vary between instances here. Settings and input are
        // identical, so drift is all that can separate the outputs.
        processor->prepareToPlay (48000.0, 512);
    }
    const auto input = noise (48000, 0.3f);
    const auto a = render (first, input, { 512 }), b = render (second, input, { 512 });
    double difference = 0.0;
    for (size_t i = 0; i < a.left.size(); ++i)
        difference += std::abs (a.left[i] - b.left[i]);
    EXPECT_GT (difference, 1.0);
}

TEST (Chain, ProcessBlockNeverAllocates)
{
    TarnikCorvaneAudioProcessor processor;
    for (const auto& [id, v] : { std::pair { "grit", 100.0f },
                                 { "drift", 100.0f },
                                 { "duck", 100.0f },
                                 { "locut", 150.0f },
                                 { "hicut", 5000.0f },
                                 { "predelay", 250.0f } })
        setValue (processor, id, v);
    processor.prepareToPlay (48000.0, 256);
    auto input = noise (256, 0.3f);
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    const auto processFor = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            // processBlock overwrites the block, so the noise is copied in again each time;
            // otherwise the output would be fed back as input.
            block.copyFrom (0, 0, input.left.data(), 256);
            block.copyFrom (1, 0, input.right.data(), 256);
            processor.processBlock (block, midi);
        }
    };
    processFor (100);

    // A hand-over: the builder thread offers a new set while audio runs.
    const int published = processor.pictureCounter.load();
    setValue (processor, "size", 70.0f);
    // Polls for at most 1000 × 10 ms, about ten seconds; the assertion after it stops the test if
    // no set arrived, since the hand-over would then go unmeasured.
    for (int waited = 0; processor.pictureCounter.load() == published && waited < 1000; ++waited)
        juce::Thread::sleep (10);
    ASSERT_NE (processor.pictureCounter.load(), published);

    // Counting starts after preparing, warming up and waiting, all of which may allocate.
    // Everything below must not.
    ScopedAllocationCount count;
    processFor (200); // takes the new set and switches every stage
    // (step · 7) % 11 runs 0, 7, 3, 10 and so on, reaching all eleven tenths from 0 to 1 in every
    // 11 steps, in jumps rather than a smooth ramp.
    for (int step = 0; step < 50; ++step)
    {
        // Automation of every real-time control.
        for (const char* id :
             { "mix", "predelay", "locut", "hicut", "width", "grit", "drift", "duck", "output" })
            processor.parameters.getParameter (id)->setValue (static_cast<float> ((step * 7) % 11) / 10.0f);
        processFor (2);
    }
    processor.reset();
    processFor (10);
    EXPECT_EQ (count.allocations(), 0);
    // Frees count too: releasing the replaced set on the audio thread would show up here without a
    // single allocation.
    EXPECT_EQ (count.frees(), 0);
}
