// The renderer's command line: program and parameter choices read back through
// --list-parameters, stored states, and the mistakes it must refuse without leaving files behind.

#include "RendererHarness.h"

using namespace corvane::test;

namespace
{
const char* const allIds[] = { "program", "mix",   "predelay", "size",  "bloom", "decay",  "reverse", "locut",
                               "hicut",   "width", "grit",     "drift", "duck",  "output", "bypass" };

// A state block assembled by hand: magic "VC2!", little-endian text length, the text, a zero.
void writeStateBlock (const juce::File& file, const std::string& xmlText)
{
    juce::MemoryBlock block ("VC2!", 4);
    const auto length = static_cast<uint32_t> (xmlText.size());
    const char lengthBytes[] = { static_cast<char> (length & 0xff), static_cast<char> ((length >> 8) & 0xff),
                                 static_cast<char> ((length >> 16) & 0xff),
                                 static_cast<char> (length >> 24) };
    block.append (lengthBytes, 4);
    block.append (xmlText.data(), xmlText.size());
    block.append ("", 1);
    ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
}

juce::StringArray lines (const std::string& text)
{
    juce::StringArray result;
    result.addLines (juce::String (text));
    result.removeEmptyStrings();
    return result;
}
} // namespace

TEST_F (RendererTest, ListProgramsPrintsEveryLabel)
{
    const auto result = run ({ "--list-programs" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto labels = lines (result.out);
    ASSERT_EQ (labels.size(), 58);
    EXPECT_EQ (labels[0], "01 Small Bright 0.1 s");
    EXPECT_EQ (labels[20], "21 Large Warm 2.2 s");
    EXPECT_EQ (labels[54], "96 Stereo Wide"); // the effects have no decay time
    EXPECT_EQ (labels[57], "99 Regen Delay 4 s");
}

// A program is picked by its displayed number, its label, or a name only one program has; the
// value read back is the program parameter's index (number 96 is the 55th program).
TEST_F (RendererTest, ProgramsAreChosenByNumberLabelOrName)
{
    const struct
    {
        std::vector<std::string> arguments;
        double index;
    } cases[] = {
        { { "--program", "21" }, 20.0 },
        { { "--program", "21 Large Warm 2.2 s" }, 20.0 },
        { { "--program", "large warm  2.2 s" }, 20.0 },
        { { "--program", "Stereo Wide" }, 54.0 },
        { { "--program", "90" }, 49.0 },
        { { "--set", "program=96" }, 54.0 },
        { { "--program", "1", "--set", "program=Frozen Flange" }, 53.0 }, // --set comes after --program
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (each.arguments));
        EXPECT_EQ (parameterValues (each.arguments)["program"], each.index);
    }
}

// A plain number is in the parameter's own unit; other text is read as the control reads typed
// text, units and words included.
TEST_F (RendererTest, SettingsReadNumbersAndText)
{
    const struct
    {
        const char* setting;
        const char* id;
        double value;
    } cases[] = {
        { "mix=100", "mix", 100.0 },
        { "mix=72.5 %", "mix", 72.5 },
        { "hicut=5000", "hicut", 5000.0 },
        { "hicut=5 kHz", "hicut", 5000.0 },
        { "hicut=5k", "hicut", 5000.0 },
        { "hicut=off", "hicut", 20000.0 },
        { "locut=Off", "locut", 20.0 },
        { "locut=150 Hz", "locut", 150.0 },
        { "bloom=500 ms", "bloom", 50.0 },
        { "bloom=2 s", "bloom", 100.0 },
        { "predelay=40 ms", "predelay", 40.0 },
        { "output=-6", "output", -6.0 },
        { "output=+3.5 dB", "output", 3.5 },
        { "reverse=1", "reverse", 1.0 },
        { "reverse=on", "reverse", 1.0 },
        { "bypass=true", "bypass", 1.0 },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE (each.setting);
        EXPECT_NEAR (parameterValues ({ "--set", each.setting })[each.id], each.value, 1.0e-3);
    }
}

// A saved state restores every parameter, and --set still applies on top of it.
TEST_F (RendererTest, SavedStateRestoresTheParameters)
{
    const auto saved = parameterValues ({ "--program", "44", "--set", "mix=72.5", "--set", "hicut=5 kHz",
                                          "--set", "reverse=1", "--set", "bypass=on", "--set", "size=150",
                                          "--set", "output=-3.2", "--save-state", "saved.state" });
    ASSERT_TRUE (file ("saved.state").existsAsFile());
    EXPECT_EQ (saved.at ("program"), 43.0);
    EXPECT_NEAR (saved.at ("mix"), 72.5, 1.0e-4);
    EXPECT_NEAR (saved.at ("hicut"), 5000.0, 1.0e-4);
    EXPECT_EQ (saved.at ("reverse"), 1.0);
    EXPECT_EQ (saved.at ("bypass"), 1.0);
    EXPECT_NEAR (saved.at ("size"), 150.0, 1.0e-4);
    EXPECT_NEAR (saved.at ("output"), -3.2, 1.0e-4);

    EXPECT_EQ (parameterValues ({ "--state", "saved.state" }), saved);

    auto overridden = saved;
    overridden["mix"] = 10.0;
    EXPECT_EQ (parameterValues ({ "--state", "saved.state", "--set", "mix=10" }), overridden);
}

// Every mistake ends with a non-zero exit and a message that names it, before any file is
// written: the folder holds exactly what the test put there.
TEST_F (RendererTest, MistakesAreReportedAndLeaveNoFiles)
{
    writeAudio (file ("in.wav"), noise (2, 4800), 48000.0);
    writeAudio (file ("three.wav"), noise (3, 4800), 48000.0);
    ASSERT_TRUE (file ("text.wav").replaceWithText ("these are not samples"));
    ASSERT_TRUE (file ("corrupt.state").replaceWithText ("VC2!\x10 garbage, not a state"));
    writeStateBlock (file ("foreign.state"),
                     "<?xml version=\"1.0\"?><OTHER><PARAM id=\"mix\" value=\"5\"/></OTHER>");
    writeStateBlock (file ("unparsable.state"), "<CORVANE><PARAM id=");

    const auto countBefore = folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories);

    const struct
    {
        std::vector<std::string> arguments;
        std::vector<std::string> mentions;
    } cases[] = {
        { { "missing.wav", "out.wav" }, { "missing.wav", "does not exist" } },
        { { "text.wav", "out.wav" }, { "text.wav", "cannot read" } },
        { { "three.wav", "out.wav" }, { "3 channels" } },
        { { "--set", "wetness=3", "in.wav", "out.wav" }, { "unknown parameter \"wetness\"" } },
        { { "--set", "mix=loud", "in.wav", "out.wav" }, { "mix", "loud" } },
        { { "--set", "hicut=5 ms", "in.wav", "out.wav" }, { "hicut", "5 ms" } },
        { { "--set", "mix=150", "in.wav", "out.wav" }, { "mix=150", "range" } },
        { { "--set", "reverse=maybe", "in.wav", "out.wav" }, { "reverse", "switch" } },
        { { "--set", "mix", "in.wav", "out.wav" }, { "id=value" } },
        { { "--state", "corrupt.state", "in.wav", "out.wav" }, { "corrupt.state", "does not parse" } },
        { { "--state", "unparsable.state", "in.wav", "out.wav" }, { "unparsable.state", "does not parse" } },
        { { "--state", "foreign.state", "in.wav", "out.wav" }, { "<OTHER>" } },
        { { "--state", "nowhere.state", "in.wav", "out.wav" }, { "nowhere.state", "does not exist" } },
        { { "--program", "50", "in.wav", "out.wav" }, { "no program 50" } },
        { { "--program", "Large Warm", "in.wav", "out.wav" },
          { "21 Large Warm 2.2 s", "12 Large Warm 1.0 s" } },
        { { "--program", "Cathedral", "in.wav", "out.wav" }, { "Cathedral" } },
        { { "--bits", "32f", "in.wav", "out.flac" }, { "FLAC", "integer" } },
        { { "--bits", "8", "in.wav", "out.wav" }, { "--bits" } },
        { { "in.wav", "no/such/folder/out.wav" }, { "cannot write" } },
        { { "--block", "0", "in.wav", "out.wav" }, { "--block" } },
        { { "--seed", "-1", "in.wav", "out.wav" }, { "--seed", "\"-1\"" } },
        { { "--rate", "44100", "in.wav", "out.wav" }, { "--impulse" } },
        { { "--loud", "in.wav", "out.wav" }, { "unknown option --loud" } },
        { { "in.wav" }, { "OUTPUT" } },
        { { "--impulse", "in.wav", "out.wav" }, { "OUTPUT only" } },
    };

    for (const auto& each : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (each.arguments));
        const auto result = run (each.arguments);
        EXPECT_NE (result.exitCode, 0);
        for (const auto& mention : each.mentions)
        {
            EXPECT_NE (result.err.find (mention), std::string::npos) << result.err;
        }
        EXPECT_TRUE (result.out.empty()) << result.out;
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), countBefore);
    }

    // The unknown id's message lists every valid one.
    const auto unknown = run ({ "--set", "wetness=3", "in.wav", "out.wav" });
    for (const auto* id : allIds)
    {
        EXPECT_NE (unknown.err.find (id), std::string::npos) << id;
    }
}

// Interrupted part-way, a render removes its temporary file: the folder keeps only the input.
TEST_F (RendererTest, InterruptedRenderLeavesNoFile)
{
    writeAudio (file ("in.wav"), noise (2, 4800), 48000.0);
    // An hour of tail takes far longer than the two seconds before the interrupt.
    const auto result =
        run ({ "-q", "--tail", "3600", "in.wav", "out.wav" }, "timeout --preserve-status -k 20 -s INT 2");
    EXPECT_EQ (result.exitCode, 130) << result.err;
    EXPECT_NE (result.err.find ("interrupted"), std::string::npos) << result.err;
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// A write that fails part way (here a file-size limit, as a full disk would) exits 1, says so,
// and leaves the folder as it was: no partial output, no temporary file, an older file intact.
TEST_F (RendererTest, AWriteThatFailsPartWayLeavesNoDamagedFile)
{
    writeAudio (file ("in.wav"), noise (2, 48000), 48000.0);
    ASSERT_TRUE (file ("kept.wav").replaceWithText ("an older render the user wants to keep"));
    const auto countBefore = folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    for (const auto* output : { "out.wav", "out.flac", "out.aiff", "kept.wav" })
    {
        SCOPED_TRACE (output);
        // 100 blocks of 512 bytes: far less than the render needs.
        const auto result =
            run ({ "-q", "--set", "drift=0", "in.wav", output }, "trap '' XFSZ; ulimit -f 100;");
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_NE (result.err.find ("failed"), std::string::npos) << result.err;
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), countBefore);
    }
    EXPECT_EQ (file ("kept.wav").loadFileAsString(), "an older render the user wants to keep");
}

TEST_F (RendererTest, EveryOptionTakesItsValueAfterAnEqualsSignToo)
{
    writeAudio (file ("in.wav"), noise (2, 4800), 48000.0);
    ASSERT_EQ (run ({ "--set", "mix=33", "--save-state", "a.state" }).exitCode, 0);

    const struct
    {
        std::vector<std::string> separated, joined;
    } cases[] = {
        { { "--program", "5", "--set", "mix=40", "in.wav", "one.wav" },
          { "--program=5", "--set=mix=40", "in.wav", "two.wav" } },
        { { "--state", "a.state", "--tail", "0.2", "--block", "64", "in.wav", "one.wav" },
          { "--state=a.state", "--tail=0.2", "--block=64", "in.wav", "two.wav" } },
        { { "--format", "flac", "--bits", "16", "in.wav", "one" },
          { "--format=flac", "--bits=16", "in.wav", "two" } },
        { { "--impulse", "--rate", "44100", "one.wav" }, { "--impulse", "--rate=44100", "two.wav" } },
        { { "--set", "size=70", "--save-state", "one.state" },
          { "--set=size=70", "--save-state=two.state" } },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (each.joined));
        for (const auto* arguments : { &each.separated, &each.joined })
        {
            auto withoutDrift = *arguments;
            withoutDrift.insert (withoutDrift.begin(), { "-q", "--set", "drift=0" });
            const auto result = run (withoutDrift);
            ASSERT_EQ (result.exitCode, 0) << result.err;
        }
        const auto last = each.separated.back();
        const auto first = file (last), second = file (juce::String (last).replace ("one", "two"));
        ASSERT_TRUE (first.existsAsFile() && second.existsAsFile());
        juce::MemoryBlock a, b;
        first.loadFileAsData (a);
        second.loadFileAsData (b);
        EXPECT_TRUE (a == b);
        first.deleteFile();
        second.deleteFile();
    }
}

// A state is read as the plug-in reads it: whatever the plug-in refuses is an error here (never a
// render with defaults), and a block that once made the tools spin is refused at once.
TEST_F (RendererTest, StatesAreReadAsThePluginReadsThem)
{
    writeAudio (file ("in.wav"), noise (2, 4800), 48000.0);
    writeStateBlock (file ("commented.state"), R"(<?xml version="1.0"?><!-- my hall -->)"
                                               R"(<CORVANE><PARAM id="mix" value="71"/></CORVANE>)");
    writeStateBlock (file ("damaged.state"),
                     R"(<CORVANE><USERRESPONSE name="x.wav" flac="AAAA"/></CORVANE>)");
    const juce::File seed (juce::String (CORVANE_STATE_CORPUS) + "/processing-instruction-inside-an-element");
    ASSERT_TRUE (seed.copyFileTo (file ("seed.state")));

    EXPECT_EQ (parameterValues ({ "--state", "commented.state" })["mix"], 71.0);

    const struct
    {
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    } cases[] = {
        { { "--state", "seed.state", "in.wav", "out.wav" }, 1, "does not parse" },
        { { "--state", "damaged.state", "in.wav", "out.wav" },
          1,
          "state file \"" + file ("damaged.state").getFullPathName().toStdString() +
              "\": the stored response is damaged\n" },
        { { "--ir", "", "in.wav", "out.wav" }, 2, "--ir needs a file name" },
        { { "--ir=", "in.wav", "out.wav" }, 2, "--ir needs a file name" },
        { { "--state", "", "in.wav", "out.wav" }, 2, "--state needs a file name" },
        { { "--save-state=" }, 2, "--save-state needs a file name" },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (each.arguments));
        // A tool that spins is stopped, and fails, rather than holding up the tests.
        const auto result = run (each.arguments, "timeout -s KILL 60");
        EXPECT_EQ (result.exitCode, each.exitCode) << result.err;
        EXPECT_NE (result.err.find (each.message), std::string::npos) << result.err;
        EXPECT_FALSE (file ("out.wav").exists());
    }
}
