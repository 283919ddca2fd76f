// The built LV2 plug-in in jalv, a real third-party LV2 host, on a private JACK server: what it
// plays against the offline renderer, and the values it shows after loading a saved session.
// Each test starts its own JACK server (dummy driver, no realtime, a name of its own, so a user's
// server is never touched) and stops everything it started, pass or fail.
#include "ChildProcess.h"
#include "ClickComparison.h"
#include "JackClickProbe.h"
#include "Lv2SessionFiles.h"
#include "PrivateJackServer.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace corvane::hosting
{
namespace
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* pluginUri = "https://tarnik.invalid/plugins/corvane";
constexpr const char* hostName = "corvane-jalv";

// Settings away from the defaults that each change the sound, with drift at 0: above it the
// modulation is seeded from the clock and no two runs are alike.
const std::vector<std::string> sessionSettings {
    "--program", "45", "--set", "mix=40", "--set", "decay=55", "--set", "drift=0", "--set", "width=150",
};

class JalvOnJack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        work = fs::temp_directory_path() / ("corvane-jalv-" + std::to_string (getpid()));
        fs::remove_all (work);
        // The host's LV2_PATH holds the built bundle and nothing else: it cannot pick up an
        // installed copy (~/.lv2) in its place.
        fs::create_directories (work / "lv2");
        fs::create_directory_symlink (CORVANE_LV2_BUNDLE, work / "lv2" / "Corvane.lv2");
        ASSERT_NO_THROW (jack.emplace (work / "jackd.log", 256));
    }

    void TearDown() override
    {
        jack.reset();
        if (HasFailure())
            std::cout << "logs kept in " << work << "\n";
        else
            fs::remove_all (work);
    }

    std::vector<std::pair<std::string, std::string>> hostEnvironment() const
    {
        auto environment = jack->clientEnvironment();
        environment.push_back ({ "LV2_PATH", (work / "lv2").string() });
        return environment;
    }

    /** Runs corvane-render; fails the test when it fails. */
    void render (const std::vector<std::string>& arguments)
    {
        const auto result = runRenderer (CORVANE_RENDER_PROGRAM, arguments, (work / "render.log").string());
        ASSERT_EQ (result.exitStatus, 0) << result.log;
    }

    fs::path work;
    std::optional<PrivateJackServer> jack;
};

TEST_F (JalvOnJack, PlaysAClickFromASavedSessionAsTheRendererDoes)
{
    const auto impulse = work / "impulse.wav";
    const auto stateFile = work / "session.state";
    ASSERT_NO_FATAL_FAILURE (
        render (joined (sessionSettings, { "--impulse", "--rate", "48000", impulse.string() })));
    ASSERT_NO_FATAL_FAILURE (render (joined (sessionSettings, { "--save-state", stateFile.string() })));
    const auto rendered = readFloatWav (impulse);
    ASSERT_EQ (rendered.sampleRate, 48000);
    ASSERT_EQ (rendered.channels.size(), 2u);
    writeLv2StateDirectory (work / "session", pluginUri, readBytes (stateFile));

    // The console host, its prompt kept waiting on an open pipe until the test is done.
    ChildProcess jalv (ChildProcess::Options ({ JALV_PROGRAM, "-x", "-n", hostName, "-l",
                                                (work / "session").string(), pluginUri },
                                              (work / "jalv.log").string())
                           .withEnvironment (hostEnvironment())
                           .withInputPipe());

    JackClickProbe probe (jack->name());
    ASSERT_EQ (probe.sampleRate(), 48000u);
    const std::string host = hostName;
    ASSERT_TRUE (probe.connect ({ host + ":audio_in_1", host + ":audio_in_2" },
                                { host + ":audio_out_1", host + ":audio_out_2" }, 30s))
        << "jalv's ports did not come up (jalv: " << jalv.describeEnd() << "):\n"
        << jalv.log();

    // A restored session's response is built on the plug-in's builder thread and crossfaded in
    // part by part, the longest part over up to two of its 8192-sample blocks: a click played
    // straight away would hear the end of the switch from the instance's first program. A host
    // is told nothing of it, so the click waits for 3 s of audio, several times what the switch
    // takes on a busy machine.
    constexpr size_t settleFrames = 3 * 48000;
    // The click goes in a little way into a cycle: the samples before it in the same cycle show
    // that nothing comes out early either.
    constexpr size_t clickIndex = 100;
    const auto length = rendered.channels[0].size();
    const auto recording = probe.playClick (clickIndex, length, settleFrames,
                                            30s + std::chrono::seconds ((settleFrames + length) / 48000));
    ASSERT_TRUE (recording.complete) << "the recording did not fill (" << recording.xruns
                                     << " xruns; jalv: " << jalv.describeEnd() << "):\n"
                                     << jalv.log();
    ASSERT_EQ (recording.cyclesLate, 0) << "jalv's output came a cycle after the click";

    expectClickAsRendered (recording, rendered, "jalv", 48000);
}

// What a user of jalv sees of the plug-in's parameters. jalv's console listing ("controls") cannot
// show them: it prints each patch property from a port's slot, and the console never reads what
// the plug-in sends, so it lists 0 for every one whatever the plug-in does. jalv's GTK host reads
// the plug-in's messages into its controls and, with -d, prints each as it arrives: that is read
// here, on a virtual display of the test's own.
TEST_F (JalvOnJack, ShowsTheValuesOfANewInstanceAndOfARestoredSession)
{
    std::optional<VirtualDisplay> display;
    ASSERT_NO_THROW (display.emplace (work / "xvfb.log"));

    struct Case
    {
        const char* what;
        std::vector<std::string> settings;
        bool restore;
    };
    const Case cases[] {
        // The values reported after the wrapper's prepare: jalv restores nothing of the plug-in's.
        { "a new instance", {}, false },
        // The values a saved session holds, most of them at their defaults: a plug-in that only
        // reported the values a restore moved would leave those out.
        { "a restored session", sessionSettings, true },
    };
    int run = 0;
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.what);
        const auto prefix = work / ("values-" + std::to_string (++run));
        const auto stateFile = prefix.string() + ".state";
        ASSERT_NO_FATAL_FAILURE (render (joined (test.settings, { "--save-state", stateFile })));
        auto expected = parametersInState (readBytes (stateFile));
        expected.erase ("bypass"); // the host's own bypass: the lv2:enabled port, not a property
        ASSERT_EQ (expected.size(), 14u);

        // stdbuf: jalv prints through stdio, which would hold everything back until it exits.
        std::vector<std::string> command { STDBUF_PROGRAM, "-oL", JALV_GTK_PROGRAM, "-g",
                                           "-d",           "-x",  "--jack-name",    hostName };
        if (test.restore)
        {
            writeLv2StateDirectory (prefix, pluginUri, readBytes (stateFile));
            command.insert (command.end(), { "-l", prefix.string() });
        }
        command.push_back (pluginUri);
        auto environment = hostEnvironment();
        environment.push_back ({ "DISPLAY", display->name() });
        environment.push_back ({ "NO_AT_BRIDGE", "1" }); // GTK would look for an accessibility bus
        ChildProcess jalv (
            ChildProcess::Options (command, prefix.string() + "-jalv.log").withEnvironment (environment));

        std::map<std::string, double> shown;
        const auto showsAll = [&]
        {
            for (const auto& [id, value] : expected)
                if (const auto found = shown.find (id);
                    found == shown.end() || std::abs (found->second - value) > 1e-4)
                    return false;
            return true;
        };
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;)
        {
            const bool running = jalv.isRunning();
            shown = valuesReportedToJalv (jalv.log(), pluginUri);
            if (showsAll() || !running || std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for (50ms);
        }

        std::cout << "jalv shows for " << test.what << ":";
        for (const auto& [id, value] : shown)
            std::cout << " " << id << "=" << value;
        std::cout << "\n";
        for (const auto& [id, value] : expected)
        {
            if (const auto found = shown.find (id); found == shown.end())
                ADD_FAILURE() << id << " never shown (the session holds " << value << ")";
            else
                EXPECT_NEAR (found->second, value, 1e-4) << id;
        }
        if (HasFailure())
            std::cout << "jalv (" << jalv.describeEnd() << ") began:\n"
                      << jalv.log().substr (0, 3000) << "\n";
    }
}
} // namespace
} // namespace corvane::hosting
