// What the editor's drawing costs, off screen on the message thread, at the smallest, the design
// and the largest window width:
//  - the artwork of one resize: the background rendered at twice the window's pixels (the window
//    freezes for this long on every step of a drag-resize, so it should stay near a frame);
//  - one full paint: the background image drawn at the window's size plus every child, as after
//    the window is uncovered (a small fraction of the 33 ms refresh tick);
//  - one dial, the widest (mix), as repainted when its parameter moves;
//  - the program display, as repainted when the program changes.
// Every call is timed on its own; the table gives the median, the 99th percentile and the worst.
// The software renderer draws here as it does in a Linux window, so the figures carry over.
//
//   build/release/bench/corvane-editor-bench [--artwork N] [--paints N]

#include "Spread.h"
#include "editor/EditorArtwork.h"
#include "editor/PluginEditor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
using corvane::bench::Spread;
using SteadyClock = std::chrono::steady_clock;

/** One untimed call first (caches of glyphs, gradients and the allocator), then `repetitions`
    timed ones. */
Spread timeCalls (int repetitions, const std::function<void()>& call)
{
    call();
    Spread spread;
    spread.calls.reserve (static_cast<size_t> (repetitions));
    for (int i = 0; i < repetitions; ++i)
    {
        const auto start = SteadyClock::now();
        call();
        spread.calls.push_back (
            std::chrono::duration<double, std::milli> (SteadyClock::now() - start).count());
    }
    return spread;
}

/** A component painted with its children into an image of its own size, as a window repaints it. */
void paintInto (juce::Component& component, juce::Image& image)
{
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
}
} // namespace

int main (int argc, char** argv)
{
    int artworkRepetitions = 50;
    int paintRepetitions = 200;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--artwork" && i + 1 < argc)
            artworkRepetitions = std::max (1, std::stoi (argv[++i]));
        else if (argument == "--paints" && i + 1 < argc)
            paintRepetitions = std::max (1, std::stoi (argv[++i]));
        else
        {
            std::fprintf (stderr, "usage: corvane-editor-bench [--artwork N] [--paints N]\n");
            return 2;
        }
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto grain = corvane::artwork::makeGrainImage();

    std::printf ("%d artwork renders and %d of each paint per width; milliseconds.\n\n", artworkRepetitions,
                 paintRepetitions);
    std::printf ("| width | what | pixels | median | p99 | max |\n|---|---|---|---|---|---|\n");
    const auto row = [] (int width, const char* what, juce::Rectangle<int> pixels, const Spread& spread)
    {
        std::printf ("| %d | %s | %d × %d | %.2f | %.2f | %.2f |\n", width, what, pixels.getWidth(),
                     pixels.getHeight(), spread.at (0.5), spread.at (0.99),
                     *std::max_element (spread.calls.begin(), spread.calls.end()));
        std::fflush (stdout);
    };

    for (const int width : { 825, 1100, 1650 })
    {
        // The editor opens at the width stored in the state, as it does in a host.
        TarnikCorvaneAudioProcessor processor;
        processor.parameters.state.setProperty ("editorWidth", width, nullptr);
        TarnikCorvaneAudioProcessorEditor editor (processor);
        editor.stopTimer();
        if (editor.getWidth() != width)
        {
            std::fprintf (stderr, "corvane-editor-bench: the editor opened %d wide, not %d\n",
                          editor.getWidth(), width);
            return 1;
        }

        juce::Image artwork, halfSize;
        const auto artworkTimes =
            timeCalls (artworkRepetitions,
                       [&]
                       {
                           artwork = corvane::artwork::render (editor.getWidth(), editor.getHeight(),
                                                               editor.uiScale, grain);
                           halfSize = corvane::artwork::halved (artwork);
                       });
        row (width, "artwork of a resize", artwork.getBounds(), artworkTimes);

        juce::Image whole (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        row (width, "full editor paint", whole.getBounds(),
             timeCalls (paintRepetitions, [&] { paintInto (editor, whole); }));

        juce::Image dial (juce::Image::ARGB, editor.mixDial.getWidth(), editor.mixDial.getHeight(), true);
        row (width, "mix dial repaint", dial.getBounds(),
             timeCalls (paintRepetitions, [&] { paintInto (editor.mixDial, dial); }));

        // The horizon as the window repaints it 30 times a second: the editor's background under it,
        // then the display itself; and the display alone.
        juce::Image windowArea (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        row (width, "horizon repaint in the window", editor.horizon.getBounds(),
             timeCalls (paintRepetitions,
                        [&]
                        {
                            juce::Graphics g (windowArea);
                            g.reduceClipRegion (editor.horizon.getBounds());
                            editor.paintEntireComponent (g, true);
                        }));
        juce::Image horizonImage (juce::Image::ARGB, editor.horizon.getWidth(), editor.horizon.getHeight(),
                                  true);
        row (width, "horizon paint alone", horizonImage.getBounds(),
             timeCalls (paintRepetitions, [&] { paintInto (editor.horizon, horizonImage); }));
        // While playing the level moves on every tick, and the landscape under the sun is drawn anew.
        row (width, "horizon paint, level moving", horizonImage.getBounds(),
             timeCalls (paintRepetitions,
                        [&]
                        {
                            editor.horizon.shownLevel = editor.horizon.shownLevel > 0.5f ? 0.3f : 0.7f;
                            paintInto (editor.horizon, horizonImage);
                        }));
        editor.horizon.cacheLayers = false;
        row (width, "horizon paint, nothing kept", horizonImage.getBounds(),
             timeCalls (paintRepetitions, [&] { paintInto (editor.horizon, horizonImage); }));
        editor.horizon.cacheLayers = true;
        row (width, "refresh tick", editor.getLocalBounds(),
             timeCalls (paintRepetitions, [&] { editor.timerCallback(); }));

        juce::Image display (juce::Image::ARGB, editor.programDisplay.getWidth(),
                             editor.programDisplay.getHeight(), true);
        row (width, "program display repaint", display.getBounds(),
             timeCalls (paintRepetitions, [&] { paintInto (editor.programDisplay, display); }));
    }
    std::printf ("\nGoals: the artwork of a resize at 1650 within 40 ms; a full paint a small fraction of "
                 "the 33 ms refresh tick; a horizon paint within 4 ms at 1100 and 8 ms at 1650.\n");
    return 0;
}
