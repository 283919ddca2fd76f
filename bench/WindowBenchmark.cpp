// What the open editor window costs the machine, as a user's task manager shows it: the editor in
// a real window at 1100 x 640, refreshing 30 times a second, first idle and then while playing
// (pink noise at -18 dBFS through the processor at real-time pace on an audio thread of its own,
// so the sun and the landscape follow a moving level). The figure is the CPU time of the message
// thread, which draws everything and hands it to the X server, as a share of one core; the audio
// thread's own time is reported beside it but is not the window's cost.
//
//   xvfb-run -s "-screen 0 1920x1080x24" build/release/bench/corvane-window-bench [--seconds N]

#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <string>

void installTolerantXErrorHandler();

namespace
{
double threadCpuSeconds (clockid_t clock)
{
    timespec now {};
    clock_gettime (clock, &now);
    return static_cast<double> (now.tv_sec) + static_cast<double> (now.tv_nsec) * 1e-9;
}

/** Calls `processBlock` with pink noise (or silence) in 512-sample blocks at the pace of a 48 kHz
    device, as a host's audio thread does. */
class AudioPace final : public juce::Thread
{
public:
    explicit AudioPace (TarnikCorvaneAudioProcessor& processorToFeed)
        : juce::Thread ("audio")
        , processor (processorToFeed)
    {
    }

    std::atomic<bool> playing { false };

    double cpuSeconds() const { return threadCpuSeconds (cpuClock.load()); }

    void run() override
    {
        clockid_t clock {};
        pthread_getcpuclockid (pthread_self(), &clock);
        cpuClock = clock;

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        std::minstd_rand random (7);
        std::uniform_real_distribution<float> white (-1.0f, 1.0f);
        float b0 = 0, b1 = 0, b2 = 0;
        auto due = juce::Time::getMillisecondCounterHiRes();
        while (!threadShouldExit())
        {
            for (int i = 0; i < blockSize; ++i)
            {
                // Paul Kellet's three-pole pink filter, scaled to about -18 dBFS RMS.
                const auto w = playing ? white (random) : 0.0f;
                b0 = 0.99765f * b0 + w * 0.0990460f;
                b1 = 0.96300f * b1 + w * 0.2965164f;
                b2 = 0.57000f * b2 + w * 1.0526913f;
                const auto pink = (b0 + b1 + b2 + w * 0.1848f) * 0.2f;
                buffer.setSample (0, i, pink);
                buffer.setSample (1, i, pink);
            }
            processor.processBlock (buffer, midi);
            due += 1000.0 * blockSize / sampleRate;
            const auto wait = due - juce::Time::getMillisecondCounterHiRes();
            if (wait > 1.0)
                juce::Thread::sleep (static_cast<int> (wait));
        }
    }

    static constexpr int blockSize = 512;
    static constexpr double sampleRate = 48000.0;

private:
    TarnikCorvaneAudioProcessor& processor;
    std::atomic<clockid_t> cpuClock { CLOCK_THREAD_CPUTIME_ID };
};
} // namespace

int main (int argc, char** argv)
{
    int seconds = 30;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--seconds" && i + 1 < argc)
            seconds = std::max (1, std::stoi (argv[++i]));
        else
        {
            std::fprintf (stderr, "usage: corvane-window-bench [--seconds N]\n");
            return 2;
        }
    }

    installTolerantXErrorHandler();
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    TarnikCorvaneAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, AudioPace::sampleRate, AudioPace::blockSize);
    processor.prepareToPlay (AudioPace::sampleRate, AudioPace::blockSize);
    processor.parameters.state.setProperty ("editorWidth", 1100, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    juce::DocumentWindow window ("Corvane", juce::Colours::black, 0);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (editor.get(), true);
    window.setVisible (true);

    AudioPace audio (processor);
    audio.startThread (juce::Thread::Priority::highest);

    std::printf ("The editor window at %d x %d, %d s per case; CPU time as a share of one core.\n\n",
                 editor->getWidth(), editor->getHeight(), seconds);
    std::printf ("| case | message thread (the window) | audio thread |\n|---|---|---|\n");

    struct Measurement
    {
        double messageStart = 0, audioStart = 0, wallStart = 0;
    } measurement;
    const auto settleMs = 3000;
    const auto caseMs = seconds * 1000;
    const auto begin = [&]
    {
        measurement = { threadCpuSeconds (CLOCK_THREAD_CPUTIME_ID), audio.cpuSeconds(),
                        juce::Time::getMillisecondCounterHiRes() };
    };
    const auto report = [&] (const char* name)
    {
        const auto wall = (juce::Time::getMillisecondCounterHiRes() - measurement.wallStart) * 0.001;
        std::printf ("| %s | %.1f %% | %.1f %% |\n", name,
                     100.0 * (threadCpuSeconds (CLOCK_THREAD_CPUTIME_ID) - measurement.messageStart) / wall,
                     100.0 * (audio.cpuSeconds() - measurement.audioStart) / wall);
        std::fflush (stdout);
    };

    // Idle first (the audio thread runs on silence, as a stopped host's does), then playing.
    juce::Timer::callAfterDelay (settleMs, begin);
    juce::Timer::callAfterDelay (settleMs + caseMs,
                                 [&]
                                 {
                                     report ("idle");
                                     audio.playing = true;
                                 });
    juce::Timer::callAfterDelay (2 * settleMs + caseMs, begin);
    juce::Timer::callAfterDelay (2 * settleMs + 2 * caseMs,
                                 [&]
                                 {
                                     report ("playing");
                                     juce::MessageManager::getInstance()->stopDispatchLoop();
                                 });
    juce::MessageManager::getInstance()->runDispatchLoop();

    audio.stopThread (2000);
    window.clearContentComponent();
    std::printf ("\nGoal: the open window at most 10 %% of one core.\n");
    return 0;
}
