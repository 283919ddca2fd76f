// Which channel layouts the processor accepts from a host, and its fixed host answers.
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

// Each case offers the processor one input and one output bus. Only mono and stereo pass, and the
// output needs at least as many channels as the input: 1 to 2 is accepted, 2 to 1 is not. The
// query changes no layout, so one processor serves all cases.
TEST (BusLayout, AcceptsMonoOrStereoNeverNarrowingOutput)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // A disabled bus has no channels, so these rows show that both sides must be present. The
    // matching 5.1 and LCR pairs show that equal widths are not enough beyond stereo.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::disabled(), Set::mono(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::stereo(), Set::create5point1(), false },
        { Set::createLCR(), Set::createLCR(), false },
    };

    TarnikCorvaneAudioProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (BusLayout, DefaultsAndHostAnswers)
{
    TarnikCorvaneAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Tarnik Corvane");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    // Compares pointers: the host must get the very parameter object registered as "bypass", not
    // another that behaves like it.
    EXPECT_EQ (processor.getBypassParameter(), processor.parameters.getParameter ("bypass"));

    // A mono input into a stereo output: the host's layout change goes through.
    EXPECT_TRUE (processor.setChannelLayoutOfBus (true, 0, juce::AudioChannelSet::mono()));
    // Reads the count back to show that the layout was applied, not merely accepted.
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 1);
}
