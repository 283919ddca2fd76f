// The built standalone application on a private JACK server, on an X display of the test's own, as
// a user runs it: what it plays against the offline renderer, the device it picks for a new user,
// and what it keeps on quitting. Each test starts its own JACK server (dummy driver, no realtime, a
// name of its own, so a user's server is never touched), display and home folder (the settings),
// and stops everything it started, pass or fail.
#include "ChildProcess.h"
#include "ClickComparison.h"
#include "JackClickProbe.h"
#include "Lv2SessionFiles.h"
#include "PrivateJackServer.h"
#include "StandaloneSettings.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <iomanip>
#include <iostream>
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

constexpr int sampleRate = 48000;
constexpr int periodFrames = 256;

// The editor's size for a state that sets none, and the program display's centre in it (from its
// design rectangle in source/editor/EditorLayout.h, which at this size are pixels).
constexpr int editorWidth = 1100;
constexpr int editorHeight = 640;
constexpr int programDisplayCentreX = 24 + 196 / 2;
constexpr int programDisplayCentreY = 80 + 312 / 2;

struct ScreenRectangle
{
    int x = 0, y = 0, width = 0, height = 0;
};

/** The application's top-level window once it is on the screen, at least as large as the editor. */
std::optional<ScreenRectangle> waitForApplicationWindow (const std::string& display,
                                                         std::chrono::milliseconds timeout)
{
    auto* connection = XOpenDisplay (display.c_str());
    if (connection == nullptr)
        return std::nullopt;
    std::optional<ScreenRectangle> found;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!found && std::chrono::steady_clock::now() < deadline)
    {
        const auto root = DefaultRootWindow (connection);
        Window rootReturn {}, parent {};
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree (connection, root, &rootReturn, &parent, &children, &count) != 0)
        {
            for (unsigned i = 0; i < count && !found; ++i)
            {
                XWindowAttributes attributes {};
                if (XGetWindowAttributes (connection, children[i], &attributes) != 0 &&
                    attributes.map_state == IsViewable && attributes.width >= editorWidth &&
                    attributes.height >= editorHeight)
                    found =
                        ScreenRectangle { attributes.x, attributes.y, attributes.width, attributes.height };
            }
            XFree (children);
        }
        if (!found)
            std::this_thread::sleep_for (50ms);
    }
    XCloseDisplay (connection);
    return found;
}

/** One notch of a mouse wheel, turned up, with the pointer at a point of the screen: what the X
    server sends when a user does it. Returns once the server has sent it to the application. */
void turnWheelUpAt (const std::string& display, int x, int y)
{
    auto* connection = XOpenDisplay (display.c_str());
    ASSERT_NE (connection, nullptr) << "cannot open display " << display;
    XTestFakeMotionEvent (connection, -1, x, y, CurrentTime);
    XTestFakeButtonEvent (connection, 4, True, CurrentTime);
    XTestFakeButtonEvent (connection, 4, False, CurrentTime);
    XSync (connection, False);
    XCloseDisplay (connection);
}

class StandaloneOnJack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        work = fs::temp_directory_path() / ("corvane-standalone-" + std::to_string (getpid()));
        fs::remove_all (work);
        fs::create_directories (home());
        ASSERT_NO_THROW (jack.emplace (work / "jackd.log", periodFrames));
        ASSERT_NO_THROW (display.emplace (work / "xvfb.log"));
    }

    void TearDown() override
    {
        display.reset();
        jack.reset();
        if (HasFailure())
            std::cout << "logs kept in " << work << "\n";
        else
            fs::remove_all (work);
    }

    /** The application's home folder: its settings are in .config/Corvane.settings there. */
    fs::path home() const { return work / "home"; }

    ChildProcess startApplication (const std::string& logName)
    {
        return ChildProcess (
            standaloneApplication (home(), display->name(), jack->clientEnvironment(), work / logName));
    }

    /** Runs corvane-render; fails the test when it fails. */
    void render (const std::vector<std::string>& arguments)
    {
        const auto result = runRenderer (CORVANE_RENDER_PROGRAM, arguments, (work / "render.log").string());
        ASSERT_EQ (result.exitStatus, 0) << result.log;
    }

    fs::path work;
    std::optional<PrivateJackServer> jack;
    std::optional<VirtualDisplay> display;
};

// A user starting the application for the first time while JACK runs: it joins the JACK graph
// under its own name, plays into the sound card, leaves its inputs for the user to connect (so
// nothing feeds back), lets what comes in there play, and remembers JACK.
TEST_F (StandaloneOnJack, ChoosesJackForANewUserAndPlaysWhatIsConnectedToItsInputs)
{
    auto application = startApplication ("first-start.log");

    const std::map<std::string, std::vector<std::string>> expectedPorts {
        { "Corvane:in_1", {} },
        { "Corvane:in_2", {} },
        { "Corvane:out_1", { "system:playback_1" } },
        { "Corvane:out_2", { "system:playback_2" } },
    };
    auto ports = jackPortConnections (jack->name(), "Corvane");
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         ports != expectedPorts && application.isRunning() && std::chrono::steady_clock::now() < deadline;)
    {
        std::this_thread::sleep_for (50ms);
        ports = jackPortConnections (jack->name(), "Corvane");
    }
    for (const auto& [port, connections] : ports)
    {
        std::cout << port << " ->";
        for (const auto& connection : connections)
            std::cout << " " << connection;
        std::cout << "\n";
    }
    ASSERT_EQ (ports, expectedPorts) << "the application (" << application.describeEnd() << "):\n"
                                     << application.log();

    JackClickProbe probe (jack->name());
    ASSERT_TRUE (probe.connect (standaloneInputs, standaloneOutputs, 30s));
    // Connecting the inputs restarts the application's audio with them: 1 s is several times that.
    constexpr size_t clickIndex = 100;
    const auto recording = probe.playClick (clickIndex, sampleRate / 2, sampleRate, 60s);
    ASSERT_TRUE (recording.complete) << recording.xruns << " xruns; the application:\n" << application.log();
    for (const auto& channel : recording.channels)
    {
        const auto firstSound =
            std::find_if (channel.begin(), channel.end(), [] (float s) { return s != 0.0f; });
        EXPECT_EQ (firstSound - channel.begin(), (std::ptrdiff_t) clickIndex)
            << "the input plays, from the sample it came in on";
    }

    application.sendSignal (SIGTERM);
    EXPECT_EQ (application.waitForExit (30s), 0) << application.log();
    const auto saved = readStandaloneSettings (home());
    std::cout << "saved audio setup: " << saved.audioSetup << "\n";
    EXPECT_NE (saved.audioSetup.find ("deviceType=\"JACK\""), std::string::npos);
    EXPECT_NE (saved.audioSetup.find ("audioOutputDeviceName=\"system\""), std::string::npos);
    EXPECT_EQ (saved.values.at ("shouldMuteInput"), "0");
}

// A user's settings that choose JACK and hold a program and values: a click through the application
// against corvane-render with the same settings. In the first run the user steps the program with
// the mouse wheel and the system asks the application to quit (SIGTERM); the settings it saves must
// bring that program and the values back in the next run, which Ctrl-C ends (SIGINT).
TEST_F (StandaloneOnJack, PlaysAClickAsTheRendererDoesAndKeepsWhatTheUserSetOnQuitting)
{
    // Settings away from the defaults that each change the sound, with drift at 0: above it the
    // modulation is seeded from the clock and no two runs are alike.
    const std::vector<std::string> values { "--set", "mix=40",  "--set", "decay=55",
                                            "--set", "drift=0", "--set", "width=150" };
    // A notch of the wheel up steps to the next program: 45 (Bloom I) to 46 (Reverse).
    const auto firstState = work / "first.state";
    const auto steppedState = work / "stepped.state";
    const auto impulse = work / "stepped-impulse.wav";
    ASSERT_NO_FATAL_FAILURE (
        render (joined ({ "--program", "45" }, joined (values, { "--save-state", firstState }))));
    ASSERT_NO_FATAL_FAILURE (
        render (joined ({ "--program", "46" }, joined (values, { "--save-state", steppedState }))));
    ASSERT_NO_FATAL_FAILURE (
        render (joined ({ "--program", "46" },
                        joined (values, { "--impulse", "--rate", std::to_string (sampleRate), impulse }))));
    const auto rendered = readFloatWav (impulse);
    ASSERT_EQ (rendered.channels.size(), 2u);
    const auto steppedParameters = parametersInState (readBytes (steppedState));
    ASSERT_EQ (steppedParameters.size(), 15u);

    writeStandaloneSettings (
        home(), { jackDeviceSetup (sampleRate, periodFrames),
                  { { "shouldMuteInput", "0" }, { "filterState", juceBase64 (readBytes (firstState)) } } });

    struct Run
    {
        const char* what;
        bool stepProgram;
        int quitSignal;
    };
    const Run runs[] {
        { "the first run", true, SIGTERM },
        { "the next run, from the settings the first saved", false, SIGINT },
    };
    JackClickProbe probe (jack->name());
    int runNumber = 0;
    for (const auto& run : runs)
    {
        SCOPED_TRACE (run.what);
        auto application = startApplication ("run-" + std::to_string (++runNumber) + ".log");
        ASSERT_TRUE (probe.connect (standaloneInputs, standaloneOutputs, 30s))
            << "the application's ports did not come up (" << application.describeEnd() << "):\n"
            << application.log();

        if (run.stepProgram)
        {
            const auto window = waitForApplicationWindow (display->name(), 30s);
            ASSERT_TRUE (window.has_value()) << "no window on the screen:\n" << application.log();
            // The editor fills the window but for its frame, which is as wide at the bottom as on
            // the sides; the title bar is above.
            const auto frame = (window->width - editorWidth) / 2;
            ASSERT_NO_FATAL_FAILURE (
                turnWheelUpAt (display->name(), window->x + frame + programDisplayCentreX,
                               window->y + window->height - frame - editorHeight + programDisplayCentreY));
        }

        // The program's response is built on the plug-in's builder thread and crossfaded in part
        // by part, the longest part over up to two of its 8192-sample blocks, and connecting the
        // inputs restarts the audio: the click waits for 3 s of audio, several times what that
        // takes on a busy machine.
        constexpr size_t settleFrames = 3 * sampleRate;
        constexpr size_t clickIndex = 100;
        const auto length = rendered.channels[0].size();
        const auto recording =
            probe.playClick (clickIndex, length, settleFrames,
                             60s + std::chrono::seconds ((settleFrames + length) / sampleRate));
        ASSERT_TRUE (recording.complete) << "the recording did not fill (" << recording.xruns
                                         << " xruns; the application: " << application.describeEnd() << "):\n"
                                         << application.log();
        ASSERT_EQ (recording.cyclesLate, 0) << "the application's output came a cycle after the click";
        expectClickAsRendered (recording, rendered, "standalone", sampleRate);

        application.sendSignal (run.quitSignal);
        ASSERT_EQ (application.waitForExit (30s), 0) << "quitting (" << application.describeEnd() << "):\n"
                                                     << application.log();
        const auto saved = readStandaloneSettings (home());
        EXPECT_NE (saved.audioSetup.find ("deviceType=\"JACK\""), std::string::npos) << saved.audioSetup;
        EXPECT_EQ (saved.values.at ("shouldMuteInput"), "0");
        const auto savedParameters = parametersInState (fromJuceBase64 (saved.values.at ("filterState")));
        ASSERT_EQ (savedParameters.size(), steppedParameters.size());
        for (const auto& [id, value] : steppedParameters)
            EXPECT_NEAR (savedParameters.at (id), value, 1e-6) << id << " as saved on quitting";
    }
}
} // namespace
} // namespace corvane::hosting
