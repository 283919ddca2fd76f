// The stored state block: its byte layout, round trips, and blocks that must be ignored.
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace corvane::test;

namespace
{
// Assembles a state block byte by byte: magic "VC2!", little-endian text length, text, zero.
juce::MemoryBlock blockFromText (const juce::String& xmlText, int lengthField = -1)
{
    // The text becomes UTF-8 here, so its size below counts bytes rather than characters.
    const auto text = xmlText.toStdString();
    juce::MemoryBlock block;
    const char magic[] = { 'V', 'C', '2', '!' };
    block.append (magic, 4);
    // A negative lengthField, the default, stores the true byte count. Any other value is stored
    // as given, so a test can claim a length of 0 or of far more than the block holds.
    const auto length =
        static_cast<uint32_t> (lengthField < 0 ? static_cast<int> (text.size()) : lengthField);
    // Shifting the bytes out one by one fixes their order whatever the machine: a length of 300 is
    // stored as 2c 01 00 00.
    const unsigned char lengthBytes[] = { static_cast<unsigned char> (length & 0xff),
                                          static_cast<unsigned char> ((length >> 8) & 0xff),
                                          static_cast<unsigned char> ((length >> 16) & 0xff),
                                          static_cast<unsigned char> ((length >> 24) & 0xff) };
    block.append (lengthBytes, 4);
    block.append (text.data(), text.size());
    // An empty literal still has its terminating zero, and this appends that one byte. The block
    // is therefore 9 bytes longer than its text.
    block.append ("", 1);
    return block;
}

std::map<juce::String, float> allValues (TarnikCorvaneAudioProcessor& processor)
{
    // Values are kept in each parameter's own units, keyed by ID, so two snapshots can be compared
    // with a single ==. A parameter without a range type is left out.
    std::map<juce::String, float> values;
    for (auto* p : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (p))
            values[withId->getParameterID()] = withId->convertFrom0to1 (withId->getValue());
    return values;
}

// Every parameter away from its default.
const std::pair<const char*, float> nonDefaults[] = {
    { "program", 7.0f },  { "mix", 64.5f },    { "predelay", 12.6f }, { "size", 150.0f },
    { "bloom", 80.0f },   { "decay", 42.0f },  { "reverse", 1.0f },   { "locut", 150.0f },
    { "hicut", 5000.0f }, { "width", 180.0f }, { "grit", 33.3f },     { "drift", 71.0f },
    { "duck", 25.0f },    { "output", -6.5f }, { "bypass", 1.0f },
};
} // namespace

TEST (State, BlockHasTheDocumentedByteLayout)
{
    TarnikCorvaneAudioProcessor processor;
    setValue (processor, "mix", 64.5f);
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    // Fatal, since the lines below index into the header, and the unsigned size - 9 would wrap
    // round on a shorter block.
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    const auto length =
        static_cast<size_t> (bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (bytes[7] << 24));
    // The 9 bytes outside the text are 4 of magic, 4 of length and the closing zero; the stored
    // length counts none of them.
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text =
        juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), static_cast<int> (length));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    EXPECT_FALSE (text.containsChar ('\n'));

    // Read with JUCE's general parser instead of the plug-in's own reader, so a mistake shared by
    // writer and reader cannot hide.
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "CORVANE");
    // One element for each parameter, moved or not: only the mix was set here, yet all 15 are
    // written.
    EXPECT_EQ (xml->getNumChildElements(), 15);
    std::set<juce::String> ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        ids.insert (child->getStringAttribute ("id"));
    }
    // 15 distinct IDs among 15 elements means that no parameter is written twice.
    EXPECT_EQ (ids.size(), 15u);
    EXPECT_EQ (xml->getChildByAttribute ("id", "mix")->getDoubleAttribute ("value"), 64.5);
    // The fallback of -1 tells a missing attribute from a stored value. For reverse it matters
    // most: the usual fallback of 0 would equal the expected 0 and hide the loss.
    EXPECT_EQ (xml->getChildByAttribute ("id", "program")->getDoubleAttribute ("value", -1.0), 20.0);
    EXPECT_EQ (xml->getChildByAttribute ("id", "reverse")->getDoubleAttribute ("value", -1.0), 0.0);
}

TEST (State, RoundTripRestoresEveryParameterAndTheEditorWidth)
{
    TarnikCorvaneAudioProcessor source;
    for (const auto& [id, v] : nonDefaults)
        setValue (source, id, v);
    // The editor width is a property of the state tree, not a parameter, so nonDefaults does not
    // cover it.
    source.parameters.state.setProperty ("editorWidth", 880, nullptr);

    juce::MemoryBlock block;
    source.getStateInformation (block);

    // This one starts at the defaults, so a value that the block fails to carry shows up as a
    // difference. That holds only while nonDefaults stays away from the defaults.
    TarnikCorvaneAudioProcessor restored;
    restored.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    // The small tolerance allows for float rounding on the way through the normalised range and
    // the text.
    for (const auto& [id, v] : nonDefaults)
        EXPECT_NEAR (value (restored, id), v, 1.0e-4f) << id;
    EXPECT_EQ (static_cast<int> (restored.parameters.state.getProperty ("editorWidth")), 880);
    EXPECT_TRUE (restored.bypassParameter->get());
}

TEST (State, HandWrittenBlocksRestore)
{
    // A partial document: only the named parameters change, the others keep their values.
    const auto text = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") +
                      "<ROOT editorWidth=\"990\">" +
                      "<PARAM id=\"decay\" value=\"55.5\"/><PARAM id=\"hicut\" value=\"8000\"/>" +
                      "<PARAM id=\"reverse\" value=\"1\"/></ROOT>";

    // The root's name is matched without regard to case; a different name is refused, as the
    // "other root" case in MalformedBlocksChangeNothing shows.
    for (const char* root : { "CORVANE", "corvane", "Corvane" })
    {
        TarnikCorvaneAudioProcessor processor;
        // The block does not name the mix, so 12 must survive: a restore that first reset
        // everything to defaults would fail here.
        setValue (processor, "mix", 12.0f);
        const auto block = blockFromText (text.replace ("ROOT", root));
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        EXPECT_NEAR (value (processor, "decay"), 55.5f, 1.0e-4f) << root;
        EXPECT_EQ (value (processor, "hicut"), 8000.0f) << root;
        EXPECT_EQ (value (processor, "reverse"), 1.0f) << root;
        EXPECT_EQ (value (processor, "mix"), 12.0f) << root;
        EXPECT_EQ (static_cast<int> (processor.parameters.state.getProperty ("editorWidth")), 990) << root;
    }
}

TEST (State, MalformedBlocksChangeNothing)
{
    const auto good = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") +
                      "<CORVANE><PARAM id=\"mix\" value=\"99\"/></CORVANE>";

    auto wrongMagic = blockFromText (good);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    // Cut to 8 bytes, the block keeps its magic and a length that still promises the whole text,
    // but no text follows.
    auto truncatedToHeader = blockFromText (good);
    truncatedToHeader.setSize (8);

    // All but the empty and "not xml" cases are built from the good document, each with one thing
    // wrong. If one were accepted, the mix would jump to 99.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", juce::MemoryBlock() },
        { "header only", truncatedToHeader },
        { "wrong magic", wrongMagic },
        { "length zero", blockFromText (good, 0) },
        { "not xml", blockFromText ("this is not a document") },
        { "other root", blockFromText (good.replace ("CORVANE", "REVERB")) },
        { "raw xml without header", juce::MemoryBlock (good.toRawUTF8(), good.getNumBytesAsUTF8()) },
    };

    for (const auto& [name, block] : cases)
    {
        // Every parameter is moved off its default first, so a refused block that resets values is
        // caught as well as one that applies them.
        TarnikCorvaneAudioProcessor processor;
        for (const auto& [id, v] : nonDefaults)
            setValue (processor, id, v);
        const auto before = allValues (processor);
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_EQ (allValues (processor), before) << name;
        // The tree must keep its own type too; adopting the REVERB root would change it even with
        // every parameter value intact.
        EXPECT_EQ (processor.parameters.state.getType().toString(), "CORVANE") << name;
    }
}

TEST (State, DamagedValuesKeepTheirParameterWhileTheRestRestores)
{
    // Each block damages the mix (set to 12 before) and carries a good decay of 55.5 beside it.
    struct Case
    {
        const char* what;
        juce::String mixElements;
        // 12 where the damaged value is refused, otherwise the number read, clamped to the range.
        float mixAfter;
    };
    // Two rules meet here. What is no finite float is dropped, so the old 12 stays: 1e39 fits a
    // double but exceeds the largest float, about 3.4e38. A finite number outside the range is
    // clamped instead, 250 to 100 and -5 to 0.
    const Case cases[] = {
        { "not a number", R"(<PARAM id="mix" value="nan"/>)", 12.0f },
        { "infinite", R"(<PARAM id="mix" value="inf"/>)", 12.0f },
        { "minus infinite", R"(<PARAM id="mix" value="-inf"/>)", 12.0f },
        { "beyond a float", R"(<PARAM id="mix" value="1e39"/>)", 12.0f },
        { "a number too long to be a float",
          "<PARAM id=\"mix\" value=\"1" + juce::String::repeatedString ("0", 100000) + "\"/>", 12.0f },
        { "an exponent beyond any number", R"(<PARAM id="mix" value="4e399999923"/>)", 12.0f },
        { "text", R"(<PARAM id="mix" value="loud"/>)", 12.0f },
        { "a number before text, as hosts' readers take it", R"(<PARAM id="mix" value=" 40%"/>)", 40.0f },
        { "above the range", R"(<PARAM id="mix" value="250"/>)", 100.0f },
        { "below the range", R"(<PARAM id="mix" value="-5"/>)", 0.0f },
        { "not a number, twice", R"(<PARAM id="mix" value="nan"/><PARAM id="mix" value="nan"/>)", 12.0f },
    };
    for (const auto& c : cases)
    {
        TarnikCorvaneAudioProcessor processor;
        setValue (processor, "mix", 12.0f);
        // The decay stands after the damaged mix, so a restore that gave up at the damage would
        // leave it at its default of 100.
        const auto block =
            blockFromText ("<CORVANE>" + c.mixElements + R"(<PARAM id="decay" value="55.5"/></CORVANE>)");
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_EQ (value (processor, "mix"), c.mixAfter) << c.what;
        EXPECT_NEAR (value (processor, "decay"), 55.5f, 1.0e-4f) << c.what;
        // Checks every parameter, not just the two named, so that no damaged number ends up in
        // another one.
        for (const auto& [id, v] : allValues (processor))
            EXPECT_TRUE (std::isfinite (v)) << c.what << ": " << id;
    }

    // A parameter repeated with one damaged value takes one of the values that are numbers.
    for (const auto* elements : { R"(<PARAM id="mix" value="40"/><PARAM id="mix" value="nan"/>)",
                                  R"(<PARAM id="mix" value="inf"/><PARAM id="mix" value="40"/>)" })
    {
        TarnikCorvaneAudioProcessor processor;
        setValue (processor, "mix", 12.0f);
        const auto block = blockFromText (juce::String ("<CORVANE>") + elements + "</CORVANE>");
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        const auto mix = value (processor, "mix");
        // Both outcomes pass: 12 if the damaged element is the one that counts, 40 if the good one
        // is. What must not come through is the NaN or the infinity.
        EXPECT_TRUE (mix == 12.0f || mix == 40.0f) << elements << ": " << mix;
    }

    // A length field larger than the block reads no further than the block.
    TarnikCorvaneAudioProcessor processor;
    const auto text = juce::String (R"(<CORVANE><PARAM id="mix" value="77"/></CORVANE>)");
    // The field claims 1 << 30 bytes for a block of well under a hundred. The check asks only for
    // a finite mix, leaving open whether such a block restores.
    auto block = blockFromText (text, 1 << 30);
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_TRUE (std::isfinite (value (processor, "mix")));
}

TEST (State, CommentsInAHandEditedBlockAreSkipped)
{
    TarnikCorvaneAudioProcessor processor;
    const auto block = blockFromText (R"(<?xml version="1.0"?><!-- my hall -->)"
                                      R"(<CORVANE><!-- wetter --><PARAM id="mix" value="71"/>)"
                                      R"(<!-- <PARAM id="decay" value="20"/> --></CORVANE><!-- end -->)");
    // restoreState is called directly because it reports whether the block was taken, which
    // setStateInformation does not return.
    EXPECT_TRUE (processor.restoreState (block.getData(), static_cast<int> (block.getSize())).restored);
    EXPECT_EQ (value (processor, "mix"), 71.0f);
    // The decay of 20 stands inside a comment, so the default of 100 must remain.
    EXPECT_EQ (value (processor, "decay"), 100.0f);
}

TEST (State, WhatTheStateDoesNotDefineIsPassedOverAndNeverStored)
{
    // Elements and attributes by the hundred thousand, as a damaged or hostile song may hold:
    // the parameters among them restore, and the next save is the size of a clean one.
    std::string junk, attributes;
    for (int i = 0; i < 100000; ++i)
        junk += "<X/>";
    // The names differ, a0 to a39999, so the attributes cannot be dropped merely as repeats of one
    // another.
    for (int i = 0; i < 40000; ++i)
        attributes += " a" + std::to_string (i) + "=\"\"";
    // The first mix sits between two runs of junk, so the reader must get through 100000 elements
    // to reach it. The later mix of 66 is a repeat and loses to 33, and the decay inside OTHER is
    // no direct child of the root, so it does not count.
    const auto block =
        blockFromText (juce::String ("<CORVANE editorWidth=\"900\"" + attributes + ">" + junk +
                                     R"(<PARAM id="mix" value="33" colour="red"/>)" + junk +
                                     R"(<PARAM id="mix" value="66"/><PARAM id="nonsense" value="1"/>)" +
                                     "<OTHER><PARAM id=\"decay\" value=\"20\"/></OTHER></CORVANE>"));

    TarnikCorvaneAudioProcessor clean, restored;
    restored.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_EQ (value (restored, "mix"), 33.0f);
    EXPECT_EQ (value (restored, "decay"), 100.0f);
    EXPECT_EQ (static_cast<int> (restored.parameters.state.getProperty ("editorWidth")), 900);

    // The clean processor reaches the same values without any block, which makes its save the
    // measure: anything kept from the junk would make the other one larger.
    setValue (clean, "mix", 33.0f);
    clean.parameters.state.setProperty ("editorWidth", 900, nullptr);
    juce::MemoryBlock expected, saved;
    clean.getStateInformation (expected);
    restored.getStateInformation (saved);
    EXPECT_EQ (saved.getSize(), expected.getSize()); // the same elements, perhaps in another order
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (xml, nullptr);
    // The one attribute is the editor width, and the 15 elements are the parameters.
    EXPECT_EQ (xml->getNumAttributes(), 1);
    EXPECT_EQ (xml->getNumChildElements(), 15);
}

namespace
{
/** What a wrapper hears of the parameters, as JUCE's LV2 wrapper listens for what it reports. */
struct HeardValues : juce::AudioProcessorListener
{
    // Holds the last normalised value heard for each parameter index. Repeated reports overwrite
    // one another, so the size is the number of parameters heard, not of reports.
    std::map<int, float> values;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override
    {
        values[index] = newValue;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

std::unique_ptr<TarnikCorvaneAudioProcessor> processorFor (juce::AudioProcessor::WrapperType type)
{
    // JUCE's base constructor takes its wrapper type from this setting, so it must come before the
    // processor is made. It is put back afterwards, or processors made later on would take the
    // same type.
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = std::make_unique<TarnikCorvaneAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}
} // namespace

// An LV2 host bypasses through the lv2:enabled port, which JUCE's wrapper turns into the choice
// between processBlock and processBlockBypassed, or through the bypass parameter; either one
// bypasses, with the crossfade, and the port never moves (or reports) the parameter: the wrapper
// would otherwise report it to the host after every block.
TEST (State, AnLv2HostBypassesThroughItsPortOrTheParameter)
{
    const auto processor = processorFor (juce::AudioProcessor::wrapperType_LV2);
    // With no bypass parameter offered, the wrapper has nothing to tie to its port. The parameter
    // still exists and is found by its ID below.
    EXPECT_EQ (processor->getBypassParameter(), nullptr);
    processor->prepareToPlay (48000.0, 256);
    // Fully wet, so that a processed block differs clearly from its input and a bypassed one can
    // be told apart.
    setValue (*processor, "mix", 100.0f);

    auto& bypass = parameter (*processor, "bypass");
    int reports = 0;
    struct BypassReports : juce::AudioProcessorListener
    {
        // Only reports for this index are counted. The count is a reference to the test's own
        // variable, which is declared earlier and so outlives the listener.
        int index;
        int& count;
        BypassReports (int i, int& c)
            : index (i)
            , count (c)
        {
        }
        void audioProcessorParameterChanged (juce::AudioProcessor*, int changed, float) override
        {
            count += changed == index ? 1 : 0;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } listener (bypass.getParameterIndex(), reports);
    processor->juce::AudioProcessor::addListener (&listener);

    // Different signals left and right: the last block of each stretch is kept with its input.
    juce::Random random (3);
    juce::MidiBuffer midi;
    // Processing overwrites the block in place, so the input is kept apart for the comparison.
    juce::AudioBuffer<float> input (2, 256), block (2, 256);
    const auto run = [&] (bool portBypasses, int blocks)
    {
        for (int round = 0; round < blocks; ++round)
        {
            // The left side stays within 0.5 of zero and the right within 0.125, so a bypass that
            // swapped or mixed the sides would not match the input.
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 256; ++i)
                    input.setSample (channel, i, (random.nextFloat() - 0.5f) * (channel == 0 ? 1.0f : 0.25f));
            block.makeCopyOf (input);
            // This is the choice the wrapper makes from its port; no parameter is touched.
            if (portBypasses)
                processor->processBlockBypassed (block, midi);
            else
                processor->processBlock (block, midi);
        }
    };
    const auto largestDifference = [&]
    {
        // Only the last block of a run is still held, so earlier blocks, where a crossfade may be
        // under way, do not count.
        float largest = 0.0f;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 256; ++i)
                largest = std::max (largest,
                                    std::abs (block.getSample (channel, i) - input.getSample (channel, i)));
        return largest;
    };

    run (false, 20);
    EXPECT_GT (largestDifference(), 0.01f); // fully wet
    // 60 blocks of 256 samples are 15360, or 320 ms at 48 kHz, which leaves the crossfade time to
    // finish before the last block is compared.
    run (true, 60);
    EXPECT_LT (largestDifference(), 1.0e-6f); // each side its own dry input
    run (false, 20);
    EXPECT_GT (largestDifference(), 0.01f);
    // The port alone did the bypassing so far: the parameter was neither moved nor reported.
    EXPECT_EQ (reports, 0);
    EXPECT_EQ (bypass.getValue(), 0.0f);

    // The parameter set by the host bypasses while the port says play, and stays set.
    bypass.setValueNotifyingHost (1.0f);
    // Again through processBlock, so this time the parameter is the only thing that can bypass.
    run (false, 60);
    EXPECT_LT (largestDifference(), 1.0e-6f);
    EXPECT_EQ (bypass.getValue(), 1.0f);
    // The listener is declared after the processor and is destroyed first, so it has to be taken
    // off before the test ends.
    processor->juce::AudioProcessor::removeListener (&listener);
}

// LV2 hosts learn a value only when the plug-in reports it: every value is reported once the
// wrapper prepares (after instantiation) and after every restore, moved or not.
TEST (State, AnLv2WrapperHearsEveryValueAfterItsPrepareAndAfterARestore)
{
    const auto block =
        blockFromText (R"(<CORVANE><PARAM id="mix" value="71"/><PARAM id="hicut" value="8000"/></CORVANE>)");
    // VST3 stands for the formats that must not get the extra reports.
    for (const auto type : { juce::AudioProcessor::wrapperType_LV2, juce::AudioProcessor::wrapperType_VST3 })
    {
        const bool lv2 = type == juce::AudioProcessor::wrapperType_LV2;
        const auto processor = processorFor (type);
        HeardValues heard;
        // Added after construction, so only what the prepare and the restore report is heard.
        processor->juce::AudioProcessor::addListener (&heard);

        // Other formats hear only what moves: the two values the block changes.
        const auto expectEveryValue = [&] (const char* when, size_t movedElsewhere)
        {
            const auto& parameters = processor->getParameters();
            // A failed ASSERT leaves only this lambda, not the test. It also guards the loop
            // below, where operator[] would quietly add a 0 for an index never heard.
            ASSERT_EQ (heard.values.size(), lv2 ? static_cast<size_t> (parameters.size()) : movedElsewhere)
                << when;
            for (auto* parameter : parameters)
            {
                if (!lv2)
                    break;
                EXPECT_EQ (heard.values[parameter->getParameterIndex()], parameter->getValue()) << when;
            }
            // Emptied so that the next step is judged by its own reports alone.
            heard.values.clear();
        };

        processor->prepareToPlay (44100.0, 256);
        expectEveryValue ("after the prepare", 0);
        processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        expectEveryValue ("after the restore", 2);
        EXPECT_EQ (value (*processor, "mix"), 71.0f);
        processor->juce::AudioProcessor::removeListener (&heard);
    }
}
