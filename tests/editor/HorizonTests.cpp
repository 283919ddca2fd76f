// The horizon display and the editor's refresh of it: mapping pictures to curves, easing, the time
// axis, the aurora threshold, the ranges' placement, pixels against the drawing rules, the
// invitation to drop a file, and the whole path from the processor to the display.
#include "editor/HorizonRefresh.h"
#include "editor/PluginEditor.h"
#include "support/Pixels.h"
#include "support/ProcessorHelpers.h"
#include "support/RecordingContext.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvane::test;
namespace refresh = corvane::refresh;
namespace ui = corvane::ui;

namespace
{
refresh::Curve curveWith (std::initializer_list<std::pair<size_t, float>> bins)
{
    refresh::Curve curve {};
    for (const auto& [bin, value] : bins)
        curve[bin] = value;
    return curve;
}

/** The display painted as a window at `pixelScale` pixels per unit would paint it. */
juce::Image paintHorizon (HorizonDisplay& horizon, int pixelScale = 1)
{
    juce::Image image (juce::Image::ARGB, pixelScale * horizon.getWidth(), pixelScale * horizon.getHeight(),
                       true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (static_cast<float> (pixelScale)));
    horizon.paint (g);
    return image;
}

int pixelsDifferingByMoreThan (const juce::Image& a, const juce::Image& b, int levels)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            if (std::abs (p.getRed() - q.getRed()) > levels ||
                std::abs (p.getGreen() - q.getGreen()) > levels ||
                std::abs (p.getBlue() - q.getBlue()) > levels)
                ++count;
        }
    }
    return count;
}

float largestDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    float largest = 0.0f;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            largest = juce::jmax (largest, std::abs (static_cast<float> (p.getRed()) - q.getRed()),
                                  std::abs (static_cast<float> (p.getGreen()) - q.getGreen()),
                                  std::abs (static_cast<float> (p.getBlue()) - q.getBlue()));
        }
    }
    return largest;
}
} // namespace

TEST (HorizonRefresh, EnvelopesMapToSixtyDecibelsAndSmoothAcrossBins)
{
    struct Case
    {
        const char* what;
        refresh::Curve envelope;
        float peak;
        std::vector<std::pair<size_t, float>> expected;
    };
    const auto dB = [] (float decibels) { return 0.5f * std::pow (10.0f, decibels / 20.0f); };
    const Case cases[] = {
        { "a lone loudest bin",
          curveWith ({ { 10, 0.5f } }),
          0.5f,
          { { 10, 0.36f },
            { 9, 0.22f },
            { 11, 0.22f },
            { 8, 0.1f },
            { 12, 0.1f },
            { 7, 0.0f },
            { 13, 0.0f } } },
        { "a lone bin at the start takes the end's value for the bins before it",
          curveWith ({ { 0, 1.0f } }),
          1.0f,
          { { 0, 0.68f }, { 1, 0.32f }, { 2, 0.1f }, { 3, 0.0f } } },
        { "a lone bin at the end",
          curveWith ({ { 639, 1.0f } }),
          1.0f,
          { { 639, 0.68f }, { 638, 0.32f }, { 637, 0.1f } } },
        { "30 dB down is halfway", curveWith ({ { 100, dB (-30.0f) } }), 0.5f, { { 100, 0.36f * 0.5f } } },
        { "60 dB down and below is nothing",
          curveWith ({ { 100, dB (-60.0f) }, { 200, dB (-90.0f) } }),
          0.5f,
          { { 100, 0.0f }, { 200, 0.0f }, { 99, 0.0f } } },
        { "a loudness above the peak is held to the top",
          curveWith ({ { 50, 1.0f } }),
          0.5f,
          { { 50, 0.36f } } },
        { "silence", curveWith ({}), 1.0e-9f, { { 0, 0.0f }, { 320, 0.0f }, { 639, 0.0f } } },
        { "a non-number is nothing", curveWith ({ { 5, std::nanf ("") } }), 1.0f, { { 5, 0.0f } } },
    };
    for (const auto& c : cases)
    {
        const auto curve = refresh::displayCurve (c.envelope, c.peak);
        for (const auto& [bin, value] : c.expected)
            EXPECT_NEAR (curve[bin], value, 1.0e-5f) << c.what << ", bin " << bin;
    }
}

TEST (HorizonRefresh, FirstPictureIsShownAtOnceAndLaterOnesBecomeTargets)
{
    HorizonDisplay horizon;
    corvane::ResponsePicture picture;
    picture.envelope[0][10] = 0.5f; // the first channel 6 dB below the second's peak
    picture.envelope[1][20] = 1.0f;
    picture.lengthSeconds = 2.5f;

    refresh::takePicture (horizon, picture);
    EXPECT_TRUE (horizon.primed);
    EXPECT_NEAR (horizon.targetLeft[10], 0.36f * (1.0f + 20.0f * std::log10 (0.5f) / 60.0f), 1.0e-5f);
    EXPECT_NEAR (horizon.targetRight[20], 0.36f, 1.0e-5f);
    EXPECT_EQ (horizon.shownLeft, horizon.targetLeft);
    EXPECT_EQ (horizon.shownRight, horizon.targetRight);
    EXPECT_FLOAT_EQ (horizon.shownLength, 2.5f);

    corvane::ResponsePicture next;
    next.envelope[0][300] = 1.0f;
    next.lengthSeconds = 1.0f;
    refresh::takePicture (horizon, next);
    EXPECT_NEAR (horizon.targetLeft[300], 0.36f, 1.0e-5f);
    EXPECT_FLOAT_EQ (horizon.shownLeft[300], 0.0f);
    EXPECT_FLOAT_EQ (horizon.targetLength, 1.0f);
    EXPECT_FLOAT_EQ (horizon.shownLength, 2.5f);

    // The curves then close 0.34 of the gap on every tick, the length 0.3.
    refresh::advance (horizon, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR (horizon.shownLeft[300], 0.34f * 0.36f, 1.0e-5f);
    EXPECT_NEAR (horizon.shownLength, 2.5f - 0.3f * 1.5f, 1.0e-5f);
}

TEST (HorizonRefresh, LevelRisesFastFallsSlowlyAndTheOtherInputsEase)
{
    struct LevelCase
    {
        float peak, level;
    };
    const LevelCase levels[] = { { 1.0f, 1.0f },          { 2.0f, 1.0f }, { 0.5f, 1.0f - 6.0206f / 48.0f },
                                 { 0.00398107f, 0.0f },   { 0.0f, 0.0f }, { -1.0f, 0.0f },
                                 { std::nanf (""), 0.0f } };
    for (const auto& c : levels)
        EXPECT_NEAR (refresh::levelFromPeak (c.peak), c.level, 1.0e-4f) << c.peak;

    HorizonDisplay horizon;
    refresh::advance (horizon, 1.0f, 0.25f, 0.5f);
    EXPECT_FLOAT_EQ (horizon.targetLevel, 1.0f);
    EXPECT_FLOAT_EQ (horizon.shownLevel, 0.5f);
    EXPECT_FLOAT_EQ (horizon.shownPredelay, 0.3f * 0.25f);
    EXPECT_FLOAT_EQ (horizon.driftAmount, 0.5f);
    refresh::advance (horizon, 1.0f, 0.25f, 0.5f);
    EXPECT_FLOAT_EQ (horizon.shownPredelay, 0.25f * (1.0f - 0.7f * 0.7f));

    // Silence: 0.93 per tick, below 0.1 after 32 ticks; 30 ticks make one second of clock.
    horizon.shownLevel = 1.0f;
    horizon.clockSeconds = 0.0f;
    for (int tick = 1; tick <= 32; ++tick)
    {
        refresh::advance (horizon, 0.0f, 0.0f, 0.0f);
        EXPECT_NEAR (horizon.shownLevel, std::pow (0.93f, static_cast<float> (tick)), 1.0e-5f);
        if (tick == 30)
        {
            EXPECT_NEAR (horizon.clockSeconds, 1.0f, 1.0e-5f);
        }
    }
    EXPECT_LT (horizon.shownLevel, 0.1f);
}

TEST (HorizonDisplay, TimeAxisStepsAndLabels)
{
    struct StepCase
    {
        float total, step;
    };
    const StepCase steps[] = { { 0.12f, 0.02f }, { 0.08f, 0.01f }, { 0.09f, 0.02f },
                               { 0.5f, 0.1f },   { 2.2f, 0.25f },  { 4.5f, 0.5f },
                               { 9.5f, 2.0f },   { 45.0f, 5.0f },  { 46.0f, 10.0f } };
    for (const auto& c : steps)
        EXPECT_FLOAT_EQ (HorizonDisplay::timeAxisStep (c.total), c.step) << c.total;

    // Ticks are sums of float steps: the fourth tick of a 0.1 s step is not exactly 0.3.
    const auto fourthTick = 0.1f + 0.1f + 0.1f;
    struct LabelCase
    {
        float seconds, step;
        const char* label;
    };
    const LabelCase labels[] = { { 0.0f, 0.02f, "0" },          { 0.00005f, 1.0f, "0" },
                                 { 0.02f, 0.02f, "20 ms" },     { 0.12f, 0.02f, "120 ms" },
                                 { fourthTick, 0.1f, "0.3 s" }, { 1.25f, 0.25f, "1.25 s" },
                                 { 0.5f, 0.25f, "0.5 s" },      { 1.0f, 0.5f, "1 s" },
                                 { 2.0f, 1.0f, "2 s" },         { 10.0f, 5.0f, "10 s" } };
    for (const auto& c : labels)
        EXPECT_EQ (HorizonDisplay::tickLabel (c.seconds, c.step), c.label) << c.seconds;

    const auto dot = juce::String::charToString (0x00b7);
    EXPECT_EQ (HorizonDisplay::infoText (1.34f, 0.0f), "1.34 s");
    EXPECT_EQ (HorizonDisplay::infoText (2.0f, 0.02f), "+20 ms " + dot + " 2.00 s");
    EXPECT_EQ (HorizonDisplay::infoText (1.0f, 0.0004f), "1.00 s");
}

TEST (HorizonDisplay, AuroraAppearsAboveOnePercentOfDrift)
{
    HorizonDisplay horizon;
    horizon.setSize (844, 312);
    horizon.cacheLayers = false;
    horizon.clockSeconds = 3.0f;
    const auto without = paintHorizon (horizon);
    horizon.driftAmount = 0.01f;
    EXPECT_EQ (largestDifference (without, paintHorizon (horizon), horizon.getLocalBounds()), 0.0f);

    horizon.driftAmount = 0.02f;
    const auto faint = largestDifference (without, paintHorizon (horizon), horizon.getLocalBounds());
    horizon.driftAmount = 1.0f;
    const auto strong = largestDifference (without, paintHorizon (horizon), horizon.getLocalBounds());
    EXPECT_GT (faint, 0.0f);
    EXPECT_LT (faint, strong);
}

TEST (HorizonDisplay, RangesStandOnTheHorizonFromTheEndOfThePreDelay)
{
    HorizonDisplay horizon;
    horizon.setSize (844, 312);
    const float hy = 0.655f * 312.0f;
    const float plotLeft = 18.0f, plotWidth = 0.875f * 844.0f - 18.0f;

    // Silent envelopes: the ranges are flat, and the sky above the horizon is as without them.
    horizon.shownLength = 0.3f;
    const auto flat = paintHorizon (horizon);
    horizon.shownPredelay = 100.0f; // pushes the ranges' start to the far end of the plot
    const auto pushedAway = paintHorizon (horizon);
    EXPECT_EQ (largestDifference (flat, pushedAway, { 20, 70, 700, static_cast<int> (hy) - 72 }), 0.0f);

    // Full envelopes after a pre-delay of 0.1 s and a length of 0.3 s start a quarter in; the back
    // range 5 pixels before the front one.
    horizon.shownLeft.fill (1.0f);
    horizon.shownRight.fill (1.0f);
    horizon.shownPredelay = 0.1f;
    const auto standing = paintHorizon (horizon);
    const auto start = plotLeft + plotWidth * 0.25f;
    const auto row = static_cast<int> (hy - 0.9f * 0.4f * 312.0f); // high up both ranges
    for (const auto& [x, covered] : { std::pair<float, bool> { start - 8.0f, false },
                                      { start - 2.0f, true },
                                      { start + 3.0f, true },
                                      { plotLeft + 3.0f, false } })
    {
        const auto difference = largestDifference (flat, standing, { static_cast<int> (x), row, 1, 1 });
        EXPECT_EQ (difference > 10.0f, covered) << "at x " << x;
    }
}

TEST (HorizonDisplay, PixelsFollowTheDrawingRules)
{
    HorizonDisplay horizon;
    horizon.setSize (844, 312);
    const auto image = paintHorizon (horizon);
    const float width = 844.0f, height = 312.0f, hy = 0.655f * height;

    // The sun disc's middle: its own gradient, ember200 at 0.4 r above the centre to ember400 at r
    // below it.
    const juce::Point<int> sun (static_cast<int> (0.925f * width), static_cast<int> (hy - 0.034f * height));
    const auto sunRadius = 0.05f * height;
    const auto proportion =
        (static_cast<float> (sun.y) + 0.5f - (hy - 0.034f * height - 0.4f * sunRadius)) / (1.4f * sunRadius);
    EXPECT_TRUE (near (image.getPixelAt (sun.x, sun.y),
                       ui::ember200.interpolatedWith (ui::ember400, proportion), 3.0f));

    // The sky near the top left, far from the sun's glow: night1000 going to night900, under the
    // top fade. Averaged along a row, since a star may sit on a pixel.
    const int y = 6;
    const auto skyProportion = ((static_cast<float> (y) + 0.5f) / hy) / 0.42f;
    const auto sky = mix (rgbOf (ui::night1000), rgbOf (ui::night900), skyProportion);
    const auto fade =
        ui::night1000.withAlpha (0x8c / 255.0f * (1.0f - (static_cast<float> (y) + 0.5f) / (0.3f * height)));
    // JUCE blends in whole levels rounded down, which darkens these dark colours by a level or two.
    EXPECT_TRUE (near (averageOf (image, { 20, y, 100, 1 }), over (sky, fade), 3.0f));

    // The first water line, 9 pixels below the horizon and one pixel high, falls across two rows:
    // together they carry one row of night300 at 0x0d over the water.
    const auto lineTop = static_cast<int> (hy + 9.0f);
    const auto water = mix (averageOf (image, { 20, lineTop - 2, 300, 1 }),
                            averageOf (image, { 20, lineTop + 3, 300, 1 }), 0.5f);
    const auto excess = averageOf (image, { 20, lineTop, 300, 1 }).b +
                        averageOf (image, { 20, lineTop + 1, 300, 1 }).b - 2.0f * water.b;
    // Each of the two partial blends rounds down by up to a level.
    EXPECT_NEAR (excess, (rgbOf (ui::night300).b - water.b) * (0x0d / 255.0f), 2.5f);

    // The frame: bone100 at 0x1f on the outermost row, half a pixel in.
    const auto inside = averageOf (image, { 300, 1, 200, 1 });
    const auto frame = averageOf (image, { 300, 0, 200, 1 });
    EXPECT_TRUE (near (frame, over (inside, ui::bone100.withAlpha (juce::uint8 { 0x1f })), 3.0f));
}

TEST (HorizonDisplay, TakesNoClicks)
{
    HorizonDisplay horizon;
    bool self = true, children = true;
    horizon.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
}

TEST (EditorRefresh, HostChangesAndRebuiltResponsesReachTheHorizon)
{
    TarnikCorvaneAudioProcessor processor;
    TarnikCorvaneAudioProcessorEditor editor (processor);
    editor.stopTimer();

    // A program change from the host: the titles follow on the next tick.
    setValue (processor, "program", 29.0f); // 30 Slow Gate 100 ms
    editor.timerCallback();
    EXPECT_EQ (editor.horizon.programName, "Slow Gate");
    EXPECT_EQ (editor.horizon.caption, "GATE " + juce::String::charToString (0x00b7) + " 100 ms");
    setValue (processor, "program", 49.0f); // 90 2 Tap Ambient: no decay label
    editor.timerCallback();
    EXPECT_EQ (editor.horizon.caption, "EFFECT");

    // A size change rebuilds the response in the background; the new picture becomes the target
    // and the length eases towards it.
    const auto waitForPicture = [&] (int after)
    {
        for (int i = 0; i < 500 && processor.pictureCounter.load() == after; ++i)
            juce::Thread::sleep (10);
        juce::Thread::sleep (200); // and the rebuilds that follow it
    };
    waitForPicture (processor.pictureCounter.load());
    editor.timerCallback();
    const auto before = editor.horizon.targetLength;
    const auto counter = processor.pictureCounter.load();
    setValue (processor, "size", 200.0f);
    waitForPicture (counter);
    editor.timerCallback();
    EXPECT_GT (editor.horizon.targetLength, 1.5f * before);
    const auto shown = editor.horizon.shownLength;
    editor.timerCallback();
    EXPECT_NEAR (editor.horizon.shownLength, shown + 0.3f * (editor.horizon.targetLength - shown), 1.0e-4f);

    // A reopened editor snaps to the picture it finds.
    TarnikCorvaneAudioProcessorEditor reopened (processor);
    EXPECT_TRUE (reopened.horizon.primed);
    EXPECT_FLOAT_EQ (reopened.horizon.shownLength, editor.horizon.targetLength);
    EXPECT_EQ (reopened.horizon.shownLeft, reopened.horizon.targetLeft);
}

TEST (EditorRefresh, TheNewestPictureIsCopiedAndItsOwnSequenceKept)
{
    TarnikCorvaneAudioProcessor processor;
    juce::Thread::sleep (100);
    TarnikCorvaneAudioProcessorEditor editor (processor);
    editor.stopTimer();

    // A picture whose sequence lags the counter (several were published since the last tick):
    // the copy's own sequence is remembered, so the next tick copies again.
    const auto publish = [&] (float length, int sequence, int counter)
    {
        const juce::ScopedLock lock (processor.pictureLock);
        processor.picture.lengthSeconds = length;
        processor.picture.sequence = sequence;
        processor.pictureCounter = counter;
    };
    processor.stopThread (4000); // no builds of its own from here on
    publish (3.0f, 1000, 1002);
    editor.timerCallback();
    EXPECT_FLOAT_EQ (editor.horizon.targetLength, 3.0f);
    publish (4.0f, 1000, 1002);
    editor.timerCallback();
    EXPECT_FLOAT_EQ (editor.horizon.targetLength, 4.0f);

    // Once the sequence matches the counter, nothing more is copied.
    publish (5.0f, 1002, 1002);
    editor.timerCallback();
    publish (6.0f, 1002, 1002);
    editor.timerCallback();
    EXPECT_FLOAT_EQ (editor.horizon.targetLength, 5.0f);
}

TEST (HorizonDisplay, KeptLayersPaintTheSamePictureAsDrawingEverything)
{
    // The still layers are kept as images between paints; stars, aurora and shimmer move between
    // them. Whatever the inputs, the picture must be what drawing everything gives, within the
    // rounding of blending images.
    HorizonDisplay horizon;
    horizon.setSize (844, 312);
    horizon.caption = "REVERB";
    horizon.programName = "Large Warm";

    struct State
    {
        const char* what;
        float level, drift, clock, predelay;
        bool ranges;
    };
    const State states[] = {
        { "silent, flat, no drift", 0.0f, 0.0f, 0.0f, 0.0f, false },
        { "playing, ranges up, full drift", 0.8f, 1.0f, 7.3f, 0.05f, true },
        { "fading, after a pre-delay", 0.2f, 0.15f, 12.0f, 0.3f, true },
    };
    for (const auto& state : states)
    {
        horizon.shownLevel = state.level;
        horizon.driftAmount = state.drift;
        horizon.clockSeconds = state.clock;
        horizon.shownPredelay = state.predelay;
        for (size_t i = 0; i < horizon.shownLeft.size(); ++i)
        {
            horizon.shownLeft[i] = state.ranges ? 0.9f * std::exp (-0.004f * static_cast<float> (i)) : 0.0f;
            horizon.shownRight[i] = state.ranges ? 0.8f * std::exp (-0.005f * static_cast<float> (i)) : 0.0f;
        }

        horizon.cacheLayers = false;
        const auto everything = paintHorizon (horizon);
        horizon.cacheLayers = true;
        paintHorizon (horizon); // the layers made
        const auto kept = paintHorizon (horizon);
        // Blending stored layers rounds a channel by a level or two; only where the horizon line meets
        // the clipped edge can a pixel or two reach three.
        EXPECT_LE (largestDifference (everything, kept, horizon.getLocalBounds()), 3.0f) << state.what;
        EXPECT_LE (pixelsDifferingByMoreThan (everything, kept, 2), 4) << state.what;
        // While the level moves, the level's layers are drawn from full-strength copies at the
        // strength of the moment: rounding the copies' alpha and then the strength can add up to
        // four levels in the glows' broad, smooth gradients.
        for (const auto step : { 0.05f, -0.1f })
        {
            horizon.shownLevel = juce::jlimit (0.0f, 1.0f, horizon.shownLevel + step);
            const auto moving = paintHorizon (horizon);
            horizon.cacheLayers = false;
            const auto exact = paintHorizon (horizon);
            horizon.cacheLayers = true;
            EXPECT_LE (largestDifference (exact, moving, horizon.getLocalBounds()), 4.0f) << state.what;
        }

        // And the moving parts do move: a later clock changes the picture.
        horizon.clockSeconds += 0.5f;
        EXPECT_GT (largestDifference (kept, paintHorizon (horizon), horizon.getLocalBounds()), 0.0f)
            << state.what;
    }
}

TEST (HorizonDisplay, KeptLayersMatchTheWholeDrawingOverABackdropAtDoubleDensity)
{
    // As the editor shows it: opaque over its backdrop, on a double-density screen, with stars
    // placed right in the top corners, where the outline must clip them.
    HorizonDisplay horizon;
    horizon.setSize (633, 234);
    horizon.uiScale = 0.75f;
    juce::Image backdrop (juce::Image::RGB, 2 * 633, 2 * 234, false);
    backdrop.clear (backdrop.getBounds(), juce::Colour (0xff2a3140));
    horizon.setBackdrop (backdrop);
    horizon.stars[0] = { 0.002f, 0.0f, 1.7f, 0.0f, 1.0f, 0.85f };
    horizon.stars[1] = { 0.998f, 0.01f, 1.7f, 0.0f, 1.0f, 0.85f };
    horizon.shownLevel = 0.6f;
    horizon.driftAmount = 0.5f;
    horizon.clockSeconds = 4.0f;
    for (size_t i = 0; i < horizon.shownLeft.size(); ++i)
    {
        horizon.shownLeft[i] = 0.9f * std::exp (-0.004f * static_cast<float> (i));
        horizon.shownRight[i] = 0.8f * std::exp (-0.005f * static_cast<float> (i));
    }

    horizon.cacheLayers = false;
    const auto everything = paintHorizon (horizon, 2);
    horizon.cacheLayers = true;
    paintHorizon (horizon, 2); // the layers made
    const auto kept = paintHorizon (horizon, 2);
    EXPECT_LE (largestDifference (everything, kept, everything.getBounds()), 3.0f);
    EXPECT_LE (pixelsDifferingByMoreThan (everything, kept, 2), 8);
    // The corners show the backdrop, stars or not.
    for (const auto corner : { juce::Point<int> (1, 1), juce::Point<int> (2 * 633 - 2, 1) })
        EXPECT_EQ (kept.getPixelAt (corner.x, corner.y), juce::Colour (0xff2a3140));

    horizon.shownLevel = 0.3f; // moving: the level's layers drawn at the strength of the moment
    const auto moving = paintHorizon (horizon, 2);
    horizon.cacheLayers = false;
    EXPECT_LE (largestDifference (paintHorizon (horizon, 2), moving, everything.getBounds()), 4.0f);
}

TEST (HorizonDisplay, DropWelcomeIsKeptAsALayerOfItsSizeAndGoesWithTheDrag)
{
    // A file dragged over the window: the whole display dims under an ember rim. Kept as a layer
    // like the still parts, it must match drawing everything at each size, and leave nothing
    // behind once the drag is over.
    HorizonDisplay horizon;
    horizon.caption = "REVERB";
    horizon.programName = "Large Warm";
    for (size_t i = 0; i < horizon.shownLeft.size(); ++i)
        horizon.shownLeft[i] = horizon.shownRight[i] = 0.8f * std::exp (-0.004f * static_cast<float> (i));

    for (const auto scale : { 1.0f, 0.75f, 1.5f })
    {
        SCOPED_TRACE (scale);
        horizon.uiScale = scale;
        horizon.setSize (juce::roundToInt (844.0f * scale), juce::roundToInt (312.0f * scale));
        const auto area = horizon.getLocalBounds();
        horizon.dropWelcome = false;
        paintHorizon (horizon);
        const auto plain = paintHorizon (horizon);

        horizon.dropWelcome = true;
        horizon.cacheLayers = false;
        const auto everything = paintHorizon (horizon);
        horizon.cacheLayers = true;
        const auto kept = paintHorizon (horizon);
        EXPECT_LE (largestDifference (everything, kept, area), 3.0f);
        EXPECT_LE (pixelsDifferingByMoreThan (everything, kept, 2), 4);

        // The rim's bright line, 7 units in from the left edge halfway down, is ember; the sky above
        // the ranges is dimmed.
        const auto rim = kept.getPixelAt (juce::roundToInt (7.0f * scale), area.getCentreY());
        EXPECT_GT (rim.getRed(), 200);
        EXPECT_GT (rim.getRed(), rim.getBlue() + 80);
        const auto sky = juce::Rectangle<int> (area.getWidth() / 10, area.getHeight() / 3, 40, 4);
        EXPECT_LT (averageOf (kept, sky).b, averageOf (plain, sky).b - 5.0f);

        horizon.dropWelcome = false;
        EXPECT_LE (largestDifference (plain, paintHorizon (horizon), area), 3.0f);
    }
}

TEST (HorizonDisplay, DropWelcomeTextsAreCentredAndACaptionAlertIsEmber)
{
    for (const auto scale : { 0.75f, 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        HorizonDisplay horizon;
        horizon.cacheLayers = false; // every text drawn through the context
        horizon.uiScale = scale;
        horizon.setSize (juce::roundToInt (844.0f * scale), juce::roundToInt (312.0f * scale));
        horizon.caption = "CANNOT LOAD: not an audio file";
        horizon.captionAlert = true;
        horizon.dropWelcome = true;
        RecordingContext recording;
        {
            juce::Graphics g (recording);
            horizon.paint (g);
        }

        const auto width = static_cast<float> (horizon.getWidth());
        const auto height = static_cast<float> (horizon.getHeight());
        const auto invitation = juce::String ("DROP TO LOAD IMPULSE RESPONSE");
        const auto font = ui::monoFont (15.0f * scale, 0.16f, true);
        const auto drawn = recording.find (invitation, font);
        ASSERT_TRUE (drawn.has_value());
        EXPECT_EQ (drawn->colour, ui::ember200);
        // Centred across the display (within the half-kern that trails the last letter) and just
        // above its middle, with the formats under it.
        EXPECT_NEAR (drawn->position.x + font.getStringWidthFloat (invitation) / 2.0f, width / 2.0f,
                     0.1f * 15.0f * scale + 1.0f);
        EXPECT_LT (drawn->position.y, height / 2.0f);
        EXPECT_GT (drawn->position.y, height / 2.0f - 20.0f * scale);
        const auto formats = recording.find ("WAV", ui::monoFont (10.5f * scale, 0.16f, true));
        ASSERT_TRUE (formats.has_value());
        EXPECT_GT (formats->position.y, height / 2.0f);

        const auto caption = recording.find ("CANNOT LOAD:", ui::monoFont (10.5f * scale, 0.16f, true));
        ASSERT_TRUE (caption.has_value());
        EXPECT_EQ (caption->colour, ui::ember400);
    }
}
