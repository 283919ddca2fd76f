// The built VST3 and LV2 plug-ins, loaded and driven through JUCE's hosting code as a host would.
#include "PluginHost.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

namespace corvane::hosting
{
namespace
{
class HostedCorvane : public ::testing::TestWithParam<Format>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> create()
    {
        auto instance = host.createInstance();
        EXPECT_NE (instance, nullptr) << host.lastError;
        if (instance != nullptr)
            instance->prepareToPlay (48000.0, 512);
        return instance;
    }

    juce::AudioProcessorParameter& parameter (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* hosted : host.pluginParameters (instance))
            if (hosted->getName (100) == name)
                return *hosted;

        throw std::runtime_error ("no parameter named " + name.toStdString());
    }

    bool isLv2() const { return GetParam() == Format::lv2; }

    /** Sets a value as a user would type it: VST3 hosts hand the text to the plug-in to read, LV2
        hosts take a plain number in the parameter's own units (or a label, for a list).
    */
    void type (juce::AudioProcessorParameter& hosted, const char* text, float lv2Number)
    {
        const bool isList = !hosted.getAllValueStrings().isEmpty();
        setFromText (hosted, isLv2() && !isList ? juce::String (lv2Number) : juce::String (text));
    }

    PluginHost host { GetParam() };
};

TEST_P (HostedCorvane, FindsOneCorvaneInTheBuiltBundle)
{
    ASSERT_TRUE (builtBundle (GetParam()).isDirectory()) << builtBundle (GetParam()).getFullPathName();

    std::vector<juce::PluginDescription> corvanes;
    for (const auto* description : host.scan())
        if (description->name.contains ("Corvane"))
            corvanes.push_back (*description);

    ASSERT_EQ (corvanes.size(), 1u);
    const auto& found = corvanes.front();
    EXPECT_EQ (found.name, juce::String ("Corvane"));
    EXPECT_EQ (found.manufacturerName, juce::String ("Tarnik Plugins"));
    EXPECT_FALSE (found.isInstrument);
    EXPECT_EQ (found.numInputChannels, 2);
    EXPECT_EQ (found.numOutputChannels, 2);

    if (isLv2())
    {
        EXPECT_EQ (found.fileOrIdentifier, juce::String (lv2Uri));
    }
    else
    {
        EXPECT_TRUE (found.category.contains ("Reverb")) << found.category;
    }
}

struct ParameterDefault
{
    const char* name;
    const char* text; // as a VST3 host shows it, through the plug-in's own formatting
    float lv2Number;  // LV2 hosts print the plain value of anything that is not a list
};

// In the order the plug-in declares them.
const ParameterDefault parameterDefaults[] = {
    { "Program", "21 Large Warm 2.2 s", 20.0f },
    { "Mix", "30 %", 30.0f },
    { "Pre-Delay", "0.0 ms", 0.0f },
    { "Size", "100 %", 100.0f },
    { "Bloom", "Off", 0.0f },
    { "Decay", "100 %", 100.0f },
    { "Reverse", "Off", 0.0f },
    { "Lo Cut", "Off", 20.0f },
    { "Hi Cut", "Off", 20000.0f },
    { "Width", "100 %", 100.0f },
    { "Grit", "0 %", 0.0f },
    { "Drift", "15 %", 15.0f },
    { "Duck", "0 %", 0.0f },
    { "Output", "0.0 dB", 0.0f },
    { "Bypass", "Off", 0.0f },
};

TEST_P (HostedCorvane, ListsEveryParameterWithItsDefault)
{
    const auto instance = create();
    ASSERT_NE (instance, nullptr);

    juce::StringArray names;
    for (const auto* hosted : host.pluginParameters (*instance))
        names.add (hosted->getName (100));

    juce::StringArray expectedNames;
    for (const auto& expected : parameterDefaults)
        expectedNames.add (expected.name);

    // LV2 hosts list parameters in an order of their own.
    if (isLv2())
    {
        names.sort (false);
        expectedNames.sort (false);
    }

    EXPECT_EQ (names.joinIntoString (", "), expectedNames.joinIntoString (", "));

    for (const auto& expected : parameterDefaults)
    {
        SCOPED_TRACE (expected.name);
        if (!expectedNames.contains (expected.name))
            continue;
        auto& hosted = parameter (*instance, expected.name);
        EXPECT_NEAR (hosted.getValue(), hosted.getDefaultValue(), 1.0e-6f);

        // The program's labels have a test of their own.
        if (isLv2() && juce::String (expected.name) == "Program")
            continue;

        const auto text = hosted.getCurrentValueAsText();
        if (isLv2() && !hosted.isDiscrete())
        {
            EXPECT_NEAR (text.getFloatValue(), expected.lv2Number, 1.0e-3f) << text;
        }
        else
        {
            EXPECT_EQ (text, juce::String (expected.text));
        }
    }
}

TEST_P (HostedCorvane, OffersAHostBypassThatBypasses)
{
    const auto instance = create();
    ASSERT_NE (instance, nullptr);

    auto* hostBypass = instance->getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);
    auto& bypassParameter = parameter (*instance, "Bypass");

    // VST3 hosts use the plug-in's own parameter; LV2 hosts the lv2:enabled port, and the
    // parameter bypasses as well.
    if (!isLv2())
    {
        EXPECT_EQ (hostBypass, &bypassParameter);
    }

    // Fully wet, then bypassed: once the bypass has faded in, each output channel is its own
    // input, the two different.
    type (parameter (*instance, "Mix"), "100 %", 100.0f);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, 512);
    juce::Random random (5);
    const auto expectBypassed = [&]
    {
        for (int round = 0; round < 40; ++round)
        {
            juce::AudioBuffer<float> input (2, 512);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 512; ++i)
                    input.setSample (channel, i, (random.nextFloat() - 0.5f) * (channel == 0 ? 1.0f : 0.25f));
            block.makeCopyOf (input);
            instance->processBlock (block, midi);
            if (round < 30)
                continue;
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 512; ++i)
                    ASSERT_NEAR (block.getSample (channel, i), input.getSample (channel, i), 1.0e-6f)
                        << channel << " " << i;
        }
    };

    hostBypass->setValueNotifyingHost (1.0f);
    expectBypassed();
    EXPECT_EQ (hostBypass->getValue(), 1.0f);
    if (isLv2())
    {
        SCOPED_TRACE ("the Bypass parameter, the port playing");
        hostBypass->setValueNotifyingHost (0.0f);
        bypassParameter.setValueNotifyingHost (1.0f);
        expectBypassed();
        EXPECT_EQ (bypassParameter.getValue(), 1.0f);
    }
}

struct TypedValue
{
    const char* name;
    const char* typed;
    const char* shown; // by a VST3 host
    float lv2Number;
};

const TypedValue typedValues[] = {
    { "Mix", "50 %", "50 %", 50.0f },
    { "Hi Cut", "5.0 kHz", "5.0 kHz", 5000.0f },
    { "Output", "-6.0 dB", "-6.0 dB", -6.0f },
    { "Reverse", "On", "On", 1.0f },
};

TEST_P (HostedCorvane, TakesValuesTypedIntoTheHost)
{
    const auto instance = create();
    ASSERT_NE (instance, nullptr);

    for (const auto& typed : typedValues)
    {
        SCOPED_TRACE (typed.name);
        auto& hosted = parameter (*instance, typed.name);
        type (hosted, typed.typed, typed.lv2Number);

        const auto text = hosted.getCurrentValueAsText();
        if (isLv2() && !hosted.isDiscrete())
        {
            EXPECT_NEAR (text.getFloatValue(), typed.lv2Number, 1.0e-3f) << text;
        }
        else
        {
            EXPECT_EQ (text, juce::String (typed.shown));
        }
    }
}

struct ScalePoint
{
    juce::String label;
    float value;
};

/** The lv2:scalePoint entries of one parameter in the bundle's dsp.ttl, in the order written. */
std::vector<ScalePoint> lv2ScalePoints (const juce::String& parameterIri)
{
    const auto ttl = builtBundle (Format::lv2).getChildFile ("dsp.ttl").loadFileAsString();
    const auto start = ttl.indexOf (parameterIri + "\n\ta lv2:Parameter ;");
    if (start < 0)
        return {};
    const auto block = ttl.substring (start, ttl.indexOf (start, "] .\n"));

    std::vector<ScalePoint> points;
    for (auto at = block.indexOf (block.indexOf ("lv2:scalePoint"), "rdfs:label \""); at >= 0;
         at = block.indexOf (at + 1, "rdfs:label \""))
    {
        const auto label = block.substring (at + 12, block.indexOf (at + 12, "\""));
        const auto valueAt = block.indexOf (at, "rdf:value ");
        if (valueAt > 0)
            points.push_back ({ label, block.substring (valueAt + 10).getFloatValue() });
    }
    return points;
}

// Hosts offer the program labels in a menu: the one picked must be the program the plug-in runs,
// which shows once the plug-in's own state is moved to a fresh instance. LV2 hosts take each
// label's value from the bundle's lv2:scalePoint entries, read in the parameter's own units
// (JUCE's own LV2 host shows the number: it reads labels only from a port property, which LV2
// gives ports alone).
TEST_P (HostedCorvane, ProgramLabelsSelectTheirPrograms)
{
    const auto first = create();
    const auto second = create();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    auto& program = parameter (*first, "Program");
    const auto wanted = juce::String ("40 Reverse 400 ms");
    float wantedNumber = -1.0f;
    if (isLv2())
    {
        const auto points = lv2ScalePoints ("plug:program");
        ASSERT_EQ (points.size(), 58u);
        // Each label must be the one the plug-in itself gives that program, as a VST3 host shows.
        PluginHost vst3Host (Format::vst3);
        const auto vst3 = vst3Host.createInstance();
        ASSERT_NE (vst3, nullptr) << vst3Host.lastError;
        juce::AudioProcessorParameter* vst3Program = nullptr;
        for (auto* hosted : vst3Host.pluginParameters (*vst3))
            if (hosted->getName (100) == "Program")
                vst3Program = hosted;
        ASSERT_NE (vst3Program, nullptr);
        for (size_t i = 0; i < points.size(); ++i)
        {
            EXPECT_EQ (points[i].value, static_cast<float> (i)) << points[i].label;
            EXPECT_EQ (points[i].label, vst3Program->getText (static_cast<float> (i) / 57.0f, 100));
            if (points[i].label == wanted)
                wantedNumber = points[i].value;
        }
        ASSERT_GE (wantedNumber, 0.0f);
        EXPECT_EQ (program.getNumSteps(), 58); // a whole number, not a continuous range
        EXPECT_EQ (program.getCurrentValueAsText(), juce::String ("20"));
        setFromText (program, juce::String (wantedNumber));
    }
    else
    {
        EXPECT_EQ (program.getCurrentValueAsText(), juce::String ("21 Large Warm 2.2 s"));
        setFromText (program, wanted);
    }
    processSilence (*first);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    second->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    processSilence (*second);

    EXPECT_EQ (parameter (*second, "Program").getCurrentValueAsText(),
               isLv2() ? juce::String (static_cast<int> (wantedNumber)) : wanted);
}

// Hosts show a switch for Reverse, not a slider: LV2 describes it by its type, atom:Bool.
TEST_P (HostedCorvane, ReverseIsAnOnOffSwitch)
{
    const auto instance = create();
    ASSERT_NE (instance, nullptr);
    auto& reverse = parameter (*instance, "Reverse");
    EXPECT_TRUE (reverse.isDiscrete());
    EXPECT_EQ (reverse.getNumSteps(), 2);
    if (isLv2())
    {
        EXPECT_TRUE (reverse.isBoolean());
    }
}

TEST_P (HostedCorvane, ProcessesStereoAudioInBlocksOfAnySize)
{
    const auto instance = create();
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->getTotalNumInputChannels(), 2);
    ASSERT_EQ (instance->getTotalNumOutputChannels(), 2);

    juce::MidiBuffer midi;
    double phase = 0.0;
    double energy = 0.0;

    // Hosts may pass fewer samples than they prepared for, down to one.
    for (const auto blockSize : { 512, 1, 100, 511, 512, 64, 512 })
    {
        SCOPED_TRACE (blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            const auto sample = static_cast<float> (0.5 * std::sin (phase));
            buffer.setSample (0, i, sample);
            buffer.setSample (1, i, -sample);
            phase += juce::MathConstants<double>::twoPi * 440.0 / 48000.0;
        }

        instance->processBlock (buffer, midi);

        ASSERT_EQ (buffer.getNumChannels(), 2);
        ASSERT_EQ (buffer.getNumSamples(), blockSize);
        for (int channel = 0; channel < 2; ++channel)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto sample = buffer.getSample (channel, i);
                ASSERT_TRUE (std::isfinite (sample)) << "channel " << channel << ", sample " << i;
                // A 0.5 sine at 30 % mix and 0 dB output stays far below this.
                ASSERT_LT (std::abs (sample), 8.0f) << "channel " << channel << ", sample " << i;
                energy += static_cast<double> (sample) * sample;
            }
        }
    }

    // The dry share of the mix alone keeps the output well above silence.
    EXPECT_GT (energy, 1.0);
    instance->releaseResources();
}

TEST_P (HostedCorvane, SoundsTheSameInLargeBlocksAsInSmallOnes)
{
    // A host that prepared for blocks of 8192 has whole ones meet the start of the response in
    // partitions of that size, one that prepared for 512 through the head and the early stages.
    // Without drift's random movement the two must agree.
    const int sizes[] = { 8192, 512 };
    const int settle = 6 * 8192, length = 4 * 8192;
    juce::Random random (5);
    juce::AudioBuffer<float> input (2, settle + length);
    input.clear();
    for (int channel = 0; channel < 2; ++channel)
        for (int i = settle; i < settle + length; ++i)
            input.setSample (channel, i, random.nextFloat() * 0.4f - 0.2f);

    std::array<juce::AudioBuffer<float>, 2> heard;
    for (size_t k = 0; k < 2; ++k)
    {
        auto instance = host.createInstance();
        ASSERT_NE (instance, nullptr) << host.lastError;
        instance->prepareToPlay (48000.0, sizes[k]);
        type (parameter (*instance, "Drift"), "0 %", 0.0f);

        // Silence first, while drift settles at zero.
        juce::MidiBuffer midi;
        heard[k].setSize (2, settle + length);
        juce::AudioBuffer<float> block (2, sizes[k]);
        for (int start = 0; start < settle + length; start += sizes[k])
        {
            for (int channel = 0; channel < 2; ++channel)
                block.copyFrom (channel, 0, input, channel, start, sizes[k]);
            instance->processBlock (block, midi);
            for (int channel = 0; channel < 2; ++channel)
                heard[k].copyFrom (channel, start, block, channel, 0, sizes[k]);
        }
        instance->releaseResources();
    }

    for (int channel = 0; channel < 2; ++channel)
        for (int i = settle; i < settle + length; ++i)
            ASSERT_NEAR (heard[0].getSample (channel, i), heard[1].getSample (channel, i), 1.0e-5f)
                << "channel " << channel << ", sample " << i;
    EXPECT_GT (heard[0].getRMSLevel (0, settle, length), 0.01f);
}

TEST_P (HostedCorvane, InstancesKeepTheirOwnValuesAndShareState)
{
    const auto first = create();
    const auto second = create();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    juce::MemoryBlock defaults;
    first->getStateInformation (defaults);

    type (parameter (*first, "Mix"), "50 %", 50.0f);
    type (parameter (*first, "Lo Cut"), "150 Hz", 150.0f);
    type (parameter (*first, "Reverse"), "On", 1.0f);
    type (parameter (*first, "Output"), "-6.0 dB", -6.0f);
    processSilence (*first);

    const auto expectChanged = [this] (juce::AudioPluginInstance& instance)
    {
        EXPECT_NEAR (parameter (instance, "Mix").getValue(), 0.5f, 1.0e-3f);
        EXPECT_NEAR (parameter (instance, "Output").getValue(), 18.0f / 36.0f, 1.0e-3f);
        EXPECT_EQ (parameter (instance, "Reverse").getCurrentValueAsText(), juce::String ("On"));
        const auto lowCut = parameter (instance, "Lo Cut").getCurrentValueAsText();
        EXPECT_NEAR (lowCut.getFloatValue(), 150.0f, 0.5f) << lowCut;
    };
    const auto expectDefaults = [this] (juce::AudioPluginInstance& instance)
    {
        for (const auto* name : { "Mix", "Lo Cut", "Reverse", "Output" })
        {
            auto& hosted = parameter (instance, name);
            EXPECT_NEAR (hosted.getValue(), hosted.getDefaultValue(), 1.0e-6f) << name;
        }
    };

    {
        SCOPED_TRACE ("the second instance is untouched by the first");
        processSilence (*second);
        expectDefaults (*second);
    }

    juce::MemoryBlock changed;
    first->getStateInformation (changed);

    {
        SCOPED_TRACE ("the second instance takes the first's state");
        second->setStateInformation (changed.getData(), static_cast<int> (changed.getSize()));
        processSilence (*second);
        expectChanged (*second);
    }
    {
        SCOPED_TRACE ("the first instance goes back to its saved defaults");
        first->setStateInformation (defaults.getData(), static_cast<int> (defaults.getSize()));
        processSilence (*first);
        expectDefaults (*first);
    }
}

namespace
{
/** The plug-in's own state block inside a host's saved state, and the bytes around it. Each
    format wraps the block in its own way: JUCE's VST3 host keeps the component's stream (the block,
    then the wrapper's private data) as JUCE Base64 in XML; its LV2 host keeps Turtle text in which
    the wrapper's state string is JUCE Base64 of the block. */
struct WrappedBlock
{
    juce::MemoryBlock hostState;
    juce::String encodedBlock;

    static WrappedBlock find (const juce::MemoryBlock& hostState, bool lv2)
    {
        WrappedBlock found { hostState, {} };
        if (lv2)
        {
            const auto text = hostState.toString();
            const auto after = text.fromFirstOccurrenceOf ("StateString>", false, false);
            found.encodedBlock =
                after.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        }
        else if (const auto xml = juce::AudioProcessor::getXmlFromBinary (
                     hostState.getData(), static_cast<int> (hostState.getSize())))
        {
            if (const auto* component = xml->getChildByName ("IComponent"))
                found.encodedBlock = component->getAllSubText().trim();
        }
        return found;
    }

    juce::MemoryBlock stream() const
    {
        juce::MemoryBlock decoded;
        decoded.fromBase64Encoding (encodedBlock);
        return decoded;
    }

    /** The plug-in's document: "VC2!", its length, the text. */
    std::unique_ptr<juce::XmlElement> document() const
    {
        const auto decoded = stream();
        return juce::AudioProcessor::getXmlFromBinary (decoded.getData(),
                                                       static_cast<int> (decoded.getSize()));
    }

    /** The host's state with the plug-in's document replaced, whatever the wrapper keeps after it. */
    juce::MemoryBlock withDocument (const juce::XmlElement& xml, bool lv2) const
    {
        const auto decoded = stream();
        const auto* bytes = static_cast<const unsigned char*> (decoded.getData());
        const size_t documentLength =
            8u + (bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (size_t (bytes[7]) << 24)) + 1u;
        juce::MemoryBlock replaced;
        juce::AudioProcessor::copyXmlToBinary (xml, replaced);
        if (decoded.getSize() > documentLength)
            replaced.append (bytes + documentLength, decoded.getSize() - documentLength);
        const auto encoded = replaced.toBase64Encoding();

        if (lv2)
        {
            const auto text = hostState.toString().replace (encodedBlock, encoded);
            return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
        }
        auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(),
                                                               static_cast<int> (hostState.getSize()));
        auto* component = hostXml->getChildByName ("IComponent");
        component->deleteAllTextElements();
        component->addTextElement (encoded);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*hostXml, block);
        return block;
    }
};

/** A 24-bit FLAC stream of a few taps at 48 kHz, as a saved user response holds it. */
juce::String tapsAsBase64Flac()
{
    juce::MemoryBlock bytes;
    {
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            flac.createWriterFor (new juce::MemoryOutputStream (bytes, false), 48000.0, 2, 24, {}, 0));
        std::vector<int> left (4800, 0), right (4800, 0);
        // The top 24 bits carry the sample.
        left[0] = 8388607 * 256;
        left[480] = -4194304 * 256;
        right[120] = 6291456 * 256;
        const int* channels[] = { left.data(), right.data(), nullptr };
        writer->write (channels, 4800);
    }
    return juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
}

/** An impulse through the instance, once it plays the response it was given (the builder works
    in the background): its first 600 samples. */
juce::AudioBuffer<float> tapsHeard (juce::AudioPluginInstance& instance)
{
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 512);
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        for (int i = 0; i < 100; ++i)
            processSilence (instance);
        juce::AudioBuffer<float> heard (2, 1024);
        for (int part = 0; part < 2; ++part)
        {
            buffer.clear();
            if (part == 0)
                buffer.setSample (0, 0, 1.0f), buffer.setSample (1, 0, 1.0f);
            instance.processBlock (buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
                heard.copyFrom (channel, part * 512, buffer, channel, 0, 512);
        }
        if (heard.getSample (0, 0) > 0.0f &&
            std::abs (heard.getSample (0, 480) / heard.getSample (0, 0) + 0.5f) < 1.0e-3f)
            return heard;
        juce::Thread::sleep (50);
    }
    return {};
}
} // namespace

TEST_P (HostedCorvane, CarriesAUserResponseInItsStateUnchanged)
{
    const auto first = create();
    const auto second = create();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    processSilence (*first);

    // A host's song, with a response the user loaded and the reverb wet only and steady.
    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    const auto wrapped = WrappedBlock::find (saved, isLv2());
    auto document = wrapped.document();
    ASSERT_NE (document, nullptr) << "no plug-in state found in the host's";
    for (auto* param : document->getChildWithTagNameIterator ("PARAM"))
    {
        if (param->getStringAttribute ("id") == "mix")
            param->setAttribute ("value", 100.0);
        if (param->getStringAttribute ("id") == "drift")
            param->setAttribute ("value", 0.0);
    }
    const auto flac = tapsAsBase64Flac();
    auto* element = document->createNewChildElement ("USERRESPONSE");
    element->setAttribute ("name", "Taps.wav");
    element->setAttribute ("flac", flac);
    const auto song = wrapped.withDocument (*document, isLv2());

    // LV2 hosts restore their ports' values as well: the reverb is set wet and steady through
    // them too, as a user would.
    const auto wetAndSteady = [this] (juce::AudioPluginInstance& instance)
    {
        type (parameter (instance, "Mix"), "100 %", 100.0f);
        type (parameter (instance, "Drift"), "0 %", 0.0f);
    };
    second->setStateInformation (song.getData(), static_cast<int> (song.getSize()));
    wetAndSteady (*second);
    const auto heard = tapsHeard (*second);
    ASSERT_EQ (heard.getNumSamples(), 1024) << "the taps never played";
    const float scale = heard.getSample (0, 0);
    for (int i = 1; i < 1024; ++i)
    {
        const float left = i == 480 ? -0.5f * scale : 0.0f;
        const float right = i == 120 ? 0.75f * scale : 0.0f;
        ASSERT_NEAR (heard.getSample (0, i), left, 1.0e-5f) << i;
        ASSERT_NEAR (heard.getSample (1, i), right, 1.0e-5f) << i;
    }

    // Saved again by the host, the element is there as it was given.
    juce::MemoryBlock again;
    second->getStateInformation (again);
    const auto resaved = WrappedBlock::find (again, isLv2()).document();
    ASSERT_NE (resaved, nullptr);
    const auto* kept = resaved->getChildByName ("USERRESPONSE");
    ASSERT_NE (kept, nullptr);
    EXPECT_EQ (kept->getStringAttribute ("name"), "Taps.wav");
    EXPECT_EQ (kept->getStringAttribute ("flac"), flac);

    // And a third instance opening that song hears the same.
    const auto third = create();
    ASSERT_NE (third, nullptr);
    third->setStateInformation (again.getData(), static_cast<int> (again.getSize()));
    wetAndSteady (*third);
    const auto heardAgain = tapsHeard (*third);
    ASSERT_EQ (heardAgain.getNumSamples(), 1024);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ (heardAgain.getSample (channel, i), heard.getSample (channel, i))
                << channel << " " << i;
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedCorvane, ::testing::Values (Format::vst3, Format::lv2),
                          ::testing::PrintToStringParamName());

// VST3 hosts negotiate the layout with the plug-in; an LV2 bundle fixes it at stereo in and out.
TEST (HostedCorvaneVst3, NegotiatesMonoAndStereoLayouts)
{
    PluginHost host { Format::vst3 };
    const auto instance = host.createInstance();
    ASSERT_NE (instance, nullptr) << host.lastError;

    const auto layout = [] (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
    {
        juce::AudioProcessor::BusesLayout result;
        result.inputBuses.add (in);
        result.outputBuses.add (out);
        return result;
    };
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    EXPECT_FALSE (instance->setBusesLayout (layout (stereo, mono)));
    EXPECT_FALSE (instance->setBusesLayout (
        layout (juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1())));

    for (const auto& [in, out] :
         { std::pair (mono, mono), std::pair (mono, stereo), std::pair (stereo, stereo) })
    {
        SCOPED_TRACE (in.getDescription() + " in, " + out.getDescription() + " out");
        ASSERT_TRUE (instance->setBusesLayout (layout (in, out)));
        instance->prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> buffer (out.size(), 512);
        buffer.clear();
        for (int channel = 0; channel < in.size(); ++channel)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (channel, i, static_cast<float> (0.5 * std::sin (0.05 * i)));

        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);

        // Every output carries the input, a mono one on both sides of a stereo output.
        for (int channel = 0; channel < out.size(); ++channel)
        {
            const auto* samples = buffer.getReadPointer (channel);
            EXPECT_TRUE (std::all_of (samples, samples + 512, [] (float s) { return std::isfinite (s); }))
                << "channel " << channel;
            EXPECT_GT (buffer.getRMSLevel (channel, 0, 512), 0.01f) << "channel " << channel;
        }

        instance->releaseResources();
    }
}
} // namespace
} // namespace corvane::hosting
