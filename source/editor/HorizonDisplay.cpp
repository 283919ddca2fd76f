/*
 * Paints a night landscape whose mountain outlines are the two envelopes of a response. Each paint
 * gathers its geometry in a Scene, then either draws everything straight to the window or lets
 * updateLayers() refresh the kept images and composes them, with the moving parts between, in
 * `frame`. Both routes share the draw functions and their back-to-front order, so a change of
 * order in one has to be made in the other. The kept images are guarded by keys of the values
 * their drawings read: a new input to such a drawing has to join its key, or a stale image stays
 * on screen.
 */
#include "editor/HorizonDisplay.h"

#include "ui/Fonts.h"
#include "ui/Hairline.h"
#include "ui/Palette.h"
#include "ui/PixelBlend.h"

#include <cmath>

namespace
{
using namespace corvane::ui;

constexpr float twoPi = juce::MathConstants<float>::twoPi;

/** A colour at a computed alpha, limited to 0…1 first (glows can ask for more than full). */
juce::Colour atAlpha (juce::Colour colour, float alpha)
{
    return colour.withAlpha (juce::jlimit (0.0f, 1.0f, alpha));
}

// `proportion` is the share of `to`: 0 gives `from` unchanged, 0.22 leans slightly towards `to`, 1
// gives `to`.
juce::Colour mixed (juce::Colour from, juce::Colour to, float proportion)
{
    return from.interpolatedWith (to, proportion);
}

// The level's effect on the glows: their stops' alphas at a level of 0…1.
float glowStrength (float level)
{
    // Runs from 0.46 in silence to 0.96 at full level, so the glow's stops stay below the limit in
    // atAlpha and keep their ratios.
    return 0.46f + 0.5f * level;
}

float reflectionStrength (float level)
{
    return 0.22f + 0.42f * level;
}

// The rim light kept at full level (first stop 0.56) and drawn at this opacity.
float rimStrength (float level)
{
    // The result is 1 at full level and 0.3 / 0.56 = 0.536 at level 0. There the kept layer's
    // second stop, 0.26, comes out at 0.139 where direct drawing asks for 0.14.
    return (0.3f + 0.26f * level) / 0.56f;
}

/** A radial gradient from `centre` out to `radius`, with its stops, squashed vertically about the
    centre by `squashY` (and horizontally by `squashX`). */
juce::FillType radialGlow (juce::Point<float> centre, float radius,
                           std::initializer_list<std::pair<double, juce::Colour>> stops, float squashX,
                           float squashY)
{
    // The first and last stops become the gradient's two ends, at the centre and at `radius`,
    // whatever positions they carry. The list therefore needs its stops in order, with at least
    // two for a glow that fades.
    const auto first = stops.begin()->second;
    const auto last = (stops.end() - 1)->second;
    juce::ColourGradient gradient (first, centre, last, centre.translated (radius, 0.0f), true);
    // Adds the inner stops only; with a list of two the loop does not run.
    for (auto stop = stops.begin() + 1; stop + 1 < stops.end(); ++stop)
        gradient.addColour (stop->first, stop->second);
    // Scaling about the centre leaves the glow's middle in place and turns its circle into an
    // ellipse: a radius of 100 with a squashY of 0.5 reaches 100 sideways and 50 up or down.
    return juce::FillType (gradient).transformed (
        juce::AffineTransform::scale (squashX, squashY, centre.x, centre.y));
}
} // namespace

/** The geometry of one paint, and the ranges' paths built from the shown envelopes. */
struct HorizonDisplay::Scene
{
    // The order of these fields matters: members are initialised in the order declared, and later
    // ones are computed from earlier ones (horizonY from height, the sun from horizonY, startX
    // from the plot's values and totalSeconds). Moving one above what it reads would use an
    // uninitialised value.
    float width, height, s;
    float horizonY;
    juce::Point<float> sun;
    float sunRadius;
    // Time 0 lies at plotLeft and totalSeconds at endX, which works out at 0.875 of the width,
    // left of the sun's centre at 0.925. totalSeconds is at least 0.12, so the divisions by it
    // hold even for an empty response. With a pre-delay of 0.34 s and a length of 1.36 s, startX
    // stands a fifth of the way along.
    float plotLeft, plotWidth, totalSeconds, startX, endX, rangeHeight;
    float level;
    juce::Path frontArea, backArea, frontRidge, backRidge;

    explicit Scene (const HorizonDisplay& display)
        : width (static_cast<float> (display.getWidth()))
        , height (static_cast<float> (display.getHeight()))
        , s (display.uiScale)
        , horizonY (0.655f * height)
        , sun (0.925f * width, horizonY - 0.034f * height)
        , sunRadius (0.05f * height)
        , plotLeft (18.0f * s)
        , plotWidth (0.875f * width - 18.0f * s)
        , totalSeconds (juce::jmax (display.shownPredelay + display.shownLength, 0.12f))
        , startX (plotLeft + plotWidth * display.shownPredelay / totalSeconds)
        , endX (plotLeft + plotWidth)
        , rangeHeight (0.4f * height)
        , level (display.shownLevel)
    {
        // The first channel stands in front; the second behind it, 5 units to the left and 13 %
        // taller.
        buildRange (display.shownLeft, 0.0f, 1.0f, frontArea, frontRidge);
        // The stretch of 1.13 is repeated in drawRangeFills, where the back range's gradient
        // starts at its highest possible point; change the two together.
        buildRange (display.shownRight, -5.0f * s, 1.13f, backArea, backRidge);
    }

    // Builds two paths from one envelope: `area` is closed along the horizon for filling, clipping
    // and mirroring, while `ridge` is the open top line, so stroking it draws no line along the
    // ground. A value of 1 rises 0.4 of the height in front and 0.452 behind.
    void buildRange (const std::array<float, binCount>& envelope, float shift, float stretch,
                     juce::Path& area, juce::Path& ridge) const
    {
        // There is one gap fewer than there are bins, so bin 0 falls on startX and bin 639 exactly
        // on endX.
        const auto step = (endX - startX) / static_cast<float> (binCount - 1);
        area.startNewSubPath (startX + shift, horizonY);
        for (int i = 0; i < binCount; ++i)
        {
            const juce::Point<float> point (startX + shift + static_cast<float> (i) * step,
                                            horizonY -
                                                stretch * envelope[static_cast<size_t> (i)] * rangeHeight);
            area.lineTo (point);
            if (i == 0)
                ridge.startNewSubPath (point);
            else
                ridge.lineTo (point);
        }
        area.lineTo (endX + shift, horizonY);
        area.closeSubPath();
    }
};

HorizonDisplay::HorizonDisplay()
{
    setInterceptsMouseClicks (false, false);

    // The same sky on every run: stars crowd towards the top.
    juce::Random random (1987);
    for (auto& star : stars)
    {
        // The six draws per star come from one sequence. Adding, removing or reordering one
        // changes this star and all those after it.
        const auto u1 = random.nextFloat(), u2 = random.nextFloat(), u3 = random.nextFloat();
        const auto u4 = random.nextFloat(), u5 = random.nextFloat(), u6 = random.nextFloat();
        // The power pulls stars upwards: a draw of 0.5 becomes 0.33, so about half of them land in
        // the top third of the field. Speeds of 0.4 to 1.7 radians per second give twinkles
        // lasting roughly 16 down to 4 seconds.
        star = { u1, std::pow (u2, 1.6f), 0.6f + 1.1f * u3, twoPi * u4, 0.4f + 1.3f * u5, 0.25f + 0.6f * u6 };
    }
}

HorizonDisplay::~HorizonDisplay() = default;

float HorizonDisplay::timeAxisStep (float totalSeconds)
{
    // Takes the finest step that divides the time into nine intervals or fewer. For 1.36 s, 0.1
    // would give 13.6 and is passed over, and 0.25 gives 5.4 and is chosen. Above 45 s the step
    // stays at 10 s, and the number of ticks grows with the time.
    for (const auto step : { 0.01f, 0.02f, 0.05f, 0.1f, 0.25f, 0.5f, 1.0f, 2.0f, 5.0f })
        if (totalSeconds / step <= 9.0f)
            return step;
    return 10.0f;
}

juce::String HorizonDisplay::tickLabel (float seconds, float step)
{
    // The tick at zero gets no unit, whichever unit the others use.
    if (seconds < 0.0001f)
        return "0";
    if (step < 0.1f)
        return juce::String (juce::roundToInt (seconds * 1000.0f)) + " ms";

    // Rounded before the zeros are trimmed, so sums of float steps print cleanly.
    auto text = juce::String (seconds, step >= 1.0f ? 1 : 2);
    // The text has one or two decimals at this point, so trimming stops at the decimal point at
    // the latest and whole-number zeros survive: "10.0" becomes "10." and then "10", and "0.50"
    // becomes "0.5".
    while (text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);
    if (text.endsWithChar ('.'))
        text = text.dropLastCharacters (1);
    return text + " s";
}

juce::String HorizonDisplay::infoText (float lengthSeconds, float predelay)
{
    const auto length = juce::String (lengthSeconds, 2) + " s";
    // Below half a millisecond the pre-delay would round to "+0 ms", so it is left out; 0.0006 s
    // still shows as "+1 ms".
    if (predelay > 0.0005f)
        return "+" + juce::String (juce::roundToInt (predelay * 1000.0f)) + " ms " +
               juce::String::charToString (0x00b7) + " " + length;
    return length;
}

void HorizonDisplay::paint (juce::Graphics& g)
{
    const Scene scene (*this);
    if (!cacheLayers)
    {
        // Drawn before the clip is set, so the backdrop also fills the corners outside the rounded
        // outline.
        drawBackdrop (g);
        clipToShape (g, scene);
        drawSky (g, scene);
        drawMovingSky (g, scene);
        drawLandscape (g, scene);
        drawShimmer (g, scene);
        drawOverlay (g, scene);
        if (dropWelcome)
            drawDropWelcome (g, scene);
        // Ends the state saved by clipToShape, so the frame line is drawn without that clip.
        g.restoreState();
        drawFrame (g, scene);
        return;
    }

    // The layers that do not move are kept as images at the screen's pixel density and redrawn
    // only when what they show changes. Each paint composes them, with the stars, the aurora and
    // the shimmer drawn between them, in an image of its own, blending only where a layer shows,
    // and hands that to the window in one piece.
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Has to come before any composing: it creates `frame` at the current size and brings the
    // layers and their keys up to date.
    updateLayers (scene, pixelScale);
    // The moving parts keep clear of the rounded corners by their geometry (a star that comes
    // near one clips itself), so they are drawn without the cost of clipping to the outline.
    const auto onFrame = [&] (auto&& drawing)
    {
        // The graphics context lives for one drawing only, so it has let go of `frame` before the
        // next layer is blended straight into the pixels.
        juce::Graphics frameGraphics (frame);
        // Lets the draw functions work in the component's own units: at a pixel scale of 2, a
        // position of 100 lands on pixel 200.
        frameGraphics.addTransform (juce::AffineTransform::scale (pixelScale));
        drawing (frameGraphics);
    };
    const auto over = [&] (const Layer& layer, float opacity)
    { drawOver (frame, layer.image, layer.visible, opacity); };

    // `frame` still holds the last paint's picture, so the first step covers its whole bounds;
    // otherwise old stars and ribbons would show through.
    copyPixels (frame, skyLayer.image, frame.getBounds());
    onFrame ([&] (juce::Graphics& frameGraphics) { drawMovingSky (frameGraphics, scene); });
    // Once the landscape's inputs hold still it is kept whole. While the level moves (playing), what
    // the level changes is kept at full strength and drawn at the strength of the moment: the
    // glow's and the reflection's stops all scale with it, the rim light's nearly so (within a
    // thousandth of alpha); the thin ridges are drawn as they are.
    if (landscapeLayer.image.isValid() && landscapeKey == LandscapeKey { rangesKey, shownLevel })
    {
        // updateLayers has just refreshed rangesKey, so this match means the kept landscape fits
        // both curves and level. An older one serves again if the level comes back to exactly its
        // value.
        over (landscapeLayer, 1.0f);
    }
    else
    {
        // From here the steps follow the order in drawLandscape. At a level of 0.5 the glow is
        // blended at 0.71, the rim light at 0.77 and the reflection at 0.43.
        over (glowLayer, glowStrength (scene.level));
        over (rangesLayer, 1.0f);
        over (rimLayer, rimStrength (scene.level));
        onFrame ([&] (juce::Graphics& frameGraphics) { drawRidges (frameGraphics, scene); });
        over (groundLayer, 1.0f);
        over (reflectionLayer, reflectionStrength (scene.level));
        over (mirroredLayer, 1.0f);
    }
    onFrame ([&] (juce::Graphics& frameGraphics) { drawShimmer (frameGraphics, scene); });
    // The overlay is clear between the top fade and the horizon: only its two bands are blended.
    const auto topBand = juce::Rectangle<float> (scene.width, 0.3f * scene.height + 1.0f);
    // Starts one unit above the horizon because drawSurface centres its horizon line on it, half a
    // unit to each side. The top band's height likewise follows the fade in drawTexts. Anything
    // added to the overlay outside these two bands would be missing from the composed picture.
    const auto bottomBand = juce::Rectangle<float> (0.0f, scene.horizonY - 1.0f, scene.width,
                                                    scene.height - scene.horizonY + 1.0f);
    for (const auto band : { topBand, bottomBand })
        drawOver (frame, overlayLayer.image, (band * pixelScale).getSmallestIntegerContainer(), 1.0f);
    if (dropWelcome)
        over (dropLayer, 1.0f);

    // Undoes the pixel scale, so one pixel of `frame` covers one physical pixel of the window.
    g.drawImageTransformed (frame, juce::AffineTransform::scale (1.0f / pixelScale));
    drawFrame (g, scene);
}

void HorizonDisplay::setBackdrop (const juce::Image& doubleSizeBackground)
{
    backdrop = doubleSizeBackground;
    // Opaque is a promise to JUCE that paint() covers the whole component, which the backdrop
    // makes true at the corners. An invalid image withdraws the promise.
    setOpaque (backdrop.isValid());
    // The sky layer has the backdrop drawn into it, but its key does not mention the backdrop.
    // Emptying the layer makes the next updateLayers draw it again.
    skyLayer = {};
}

// Stretches the image from whatever size it has to the component's size. With no backdrop it draws
// nothing, and the corners of the sky layer stay clear.
void HorizonDisplay::drawBackdrop (juce::Graphics& g) const
{
    if (backdrop.isValid())
        g.drawImageTransformed (
            backdrop, juce::AffineTransform::scale (
                          static_cast<float> (getWidth()) / static_cast<float> (backdrop.getWidth()),
                          static_cast<float> (getHeight()) / static_cast<float> (backdrop.getHeight())));
}

// Leaves a saved state behind: each call has to be paired with a restoreState() on the same
// graphics context once the clipped drawing is done.
void HorizonDisplay::clipToShape (juce::Graphics& g, const Scene& scene) const
{
    g.saveState();
    juce::Path outline;
    outline.addRoundedRectangle (0.0f, 0.0f, scene.width, scene.height, 10.0f * scene.s);
    g.reduceClipRegion (outline);
}

void HorizonDisplay::drawMovingSky (juce::Graphics& g, const Scene& scene) const
{
    drawStars (g, scene);
    // The ribbons' strength starts at 0.35 rather than 0, so this threshold is what makes them
    // vanish when drift is off; it also spares the cost of building their paths.
    if (driftAmount > 0.01f)
        drawAurora (g, scene);
}

// Back to front: the ranges cover the glow and the sun, and the ground is painted over the part of
// the sun that dips below the horizon. Used for direct drawing and for the kept landscape.
void HorizonDisplay::drawLandscape (juce::Graphics& g, const Scene& scene) const
{
    drawSunGlow (g, scene, glowStrength (scene.level));
    drawSunDisc (g, scene);
    drawRangeFills (g, scene);
    drawRimLight (g, scene, scene.level);
    drawRidges (g, scene);
    drawGroundFill (g, scene);
    drawReflection (g, scene, reflectionStrength (scene.level));
    drawMirrored (g, scene);
}

// Nothing in here reads the clock or the level, which is why it can be kept as one image while the
// picture moves beneath it.
void HorizonDisplay::drawOverlay (juce::Graphics& g, const Scene& scene) const
{
    drawSurface (g, scene);
    drawTimeAxis (g, scene);
    drawTexts (g, scene);
}

void HorizonDisplay::drawFrame (juce::Graphics& g, const Scene& scene) const
{
    // The radius follows the editor's scale, while the line stays one unit thick.
    g.setColour (withAlphaByte (bone100, 0x1f));
    g.drawRoundedRectangle (hairlineBounds ({ scene.width, scene.height }), 10.0f * scene.s, 1.0f);
}

void HorizonDisplay::updateLayers (const Scene& scene, float pixelScale)
{
    const LayerKey size { getWidth(), getHeight(), pixelScale, uiScale };
    const auto newImage = [&]
    {
        // Starts out fully clear, so a layer covers only what is drawn on it. The minimum of one
        // pixel keeps the image valid while the component still has no size.
        return juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt (scene.width * pixelScale)),
                            juce::jmax (1, juce::roundToInt (scene.height * pixelScale)), true);
    };
    const auto draw = [&] (Layer& layer, auto&& drawing)
    {
        // A fresh image each time, so nothing of the layer's earlier drawing remains.
        layer.image = newImage();
        {
            // The inner block ends the graphics context before visibleBounds reads the finished
            // pixels.
            juce::Graphics g (layer.image);
            g.addTransform (juce::AffineTransform::scale (pixelScale));
            drawing (g);
        }
        layer.visible = visibleBounds (layer.image);
    };

    if (skyLayer.image.isNull() || !(skyKey == size))
    {
        skyKey = size;
        // The composing image shares the sky's key, so it is replaced whenever size or pixel scale
        // changes.
        frame = newImage();
        draw (skyLayer,
              [&] (juce::Graphics& g)
              {
                  drawBackdrop (g);
                  clipToShape (g, scene);
                  drawSky (g, scene);
                  g.restoreState();
              });
    }

    const auto clipped = [&] (auto&& drawing)
    {
        // `drawing` is captured by value because it is a parameter of the outer lambda and is gone
        // by the time this one runs. The scene outlives both, so a reference is enough.
        return [&, drawing] (juce::Graphics& g)
        {
            clipToShape (g, scene);
            drawing (g);
            g.restoreState();
        };
    };
    // These three depend on the size alone and are made together, so checking the first stands for
    // all. The glow and the reflection are drawn at strength 1 and get the level's strength as
    // opacity in paint().
    if (glowLayer.image.isNull() || !(glowKey == size))
    {
        glowKey = size;
        draw (glowLayer, clipped ([&] (juce::Graphics& g) { drawSunGlow (g, scene, 1.0f); }));
        draw (groundLayer, clipped ([&] (juce::Graphics& g) { drawGroundFill (g, scene); }));
        draw (reflectionLayer, clipped ([&] (juce::Graphics& g) { drawReflection (g, scene, 1.0f); }));
    }

    // The curves are compared bin by bin for exact equality, so even a tiny easing step redraws
    // this group; it settles once the shown values stop changing.
    const RangesKey ranges { size, shownLeft, shownRight, shownLength, shownPredelay };
    if (rangesLayer.image.isNull() || !(rangesKey == ranges))
    {
        rangesKey = ranges;
        draw (rangesLayer, clipped (
                               [&] (juce::Graphics& g)
                               {
                                   // The disc shares the ranges' layer so that it lands over the
                                   // glow and under both ranges.
                                   drawSunDisc (g, scene);
                                   drawRangeFills (g, scene);
                               }));
        draw (rimLayer, clipped ([&] (juce::Graphics& g) { drawRimLight (g, scene, 1.0f); }));
        draw (mirroredLayer, clipped ([&] (juce::Graphics& g) { drawMirrored (g, scene); }));
    }

    // The whole landscape is drawn once its inputs are the same on two paints running.
    const LandscapeKey landscape { rangesKey, shownLevel };
    // With levels of 0.30, 0.31 and 0.31 on three paints, the third draws the landscape and
    // already uses it. While values keep changing, no whole landscape is drawn that the next paint
    // would discard.
    if (landscape == previousLandscape && !(landscapeKey == landscape && landscapeLayer.image.isValid()))
    {
        landscapeKey = landscape;
        draw (landscapeLayer, clipped ([&] (juce::Graphics& g) { drawLandscape (g, scene); }));
    }
    // Stored after the comparison above; any earlier and each paint would match itself.
    previousLandscape = landscape;

    const OverlayKey overlay { size, shownLength, shownPredelay, caption, programName, captionAlert };
    if (overlayLayer.image.isNull() || !(overlayKey == overlay))
    {
        overlayKey = overlay;
        draw (overlayLayer,
              [&] (juce::Graphics& g)
              {
                  clipToShape (g, scene);
                  drawOverlay (g, scene);
                  g.restoreState();
              });
    }

    // Drawn the first time a file is dragged over the display at this size.
    if (dropWelcome && (dropLayer.image.isNull() || !(dropKey == size)))
    {
        // The key holds only the size, so the image is kept when the drag ends and serves the next
        // one.
        dropKey = size;
        draw (dropLayer, clipped ([&] (juce::Graphics& g) { drawDropWelcome (g, scene); }));
    }
}

void HorizonDisplay::drawSky (juce::Graphics& g, const Scene& scene) const
{
    // The gradient's last colour falls exactly on the horizon, where the fill ends too; the water
    // is left to drawGroundFill.
    juce::ColourGradient sky (night1000, 0.0f, 0.0f, mixed (night600, ember600, 0.42f), 0.0f, scene.horizonY,
                              false);
    sky.addColour (0.42, night900);
    sky.addColour (0.74, night700);
    sky.addColour (0.9, mixed (night600, ember700, 0.22f));
    g.setGradientFill (sky);
    g.fillRect (0.0f, 0.0f, scene.width, scene.horizonY);
}

void HorizonDisplay::drawStars (juce::Graphics& g, const Scene& scene) const
{
    // Stars fade out towards the sun and towards the horizon. Only a star can reach the rounded
    // corners of the sky (the aurora, the ridges and the shimmer keep well inside): such a star is
    // clipped to the outline on its own, so the moving parts need no clip as a whole.
    for (const auto& star : stars)
    {
        // The field ends a tenth of the height above the horizon, so a star with y = 1 sits at
        // 0.555 of the height.
        const juce::Point<float> position (star.x * scene.width,
                                           star.y * (scene.horizonY - 0.1f * scene.height));
        // Full brightness from 0.3 of the width away from the sun; at half that distance the
        // factor is 0.5.
        const auto fade = juce::jmin (1.0f, position.getDistanceFrom (scene.sun) / (0.3f * scene.width));
        // Swings between 0.24 and 1, so a star dims but does not go out through twinkling alone.
        const auto twinkle = 0.62f + 0.38f * std::sin (clockSeconds * star.speed + star.phase);
        g.setColour (atAlpha (bone100, twinkle * star.brightness * fade * (1.0f - 0.55f * star.y)));
        const auto diameter = star.size * scene.s;
        const auto disc = juce::Rectangle<float> (diameter, diameter).withCentre (position);
        // The outline's corner radius plus the star's diameter, a generous reach. Only the top
        // corners are tested, since the star field ends above the horizon.
        const auto cornerReach = 10.0f * scene.s + diameter;
        const auto nearCorner = disc.getY() < cornerReach &&
                                (disc.getX() < cornerReach || disc.getRight() > scene.width - cornerReach);
        if (nearCorner)
            clipToShape (g, scene);
        g.fillEllipse (disc);
        if (nearCorner)
            g.restoreState();
    }
}

void HorizonDisplay::drawAurora (juce::Graphics& g, const Scene& scene) const
{
    const auto strength = 0.35f + 0.65f * driftAmount;
    for (int ribbon = 0; ribbon < 3; ++ribbon)
    {
        const auto i = static_cast<float> (ribbon);
        // The ribbons are centred at 0.16, 0.245 and 0.33 of the height. Waves and half the stroke
        // add about 0.11 either way, which keeps them between the top edge and the horizon without
        // a clip.
        const auto base = (0.16f + 0.085f * i) * scene.height;
        const auto t = clockSeconds * (0.11f + 0.05f * i);
        const auto a1 = 0.045f * scene.height;
        const auto a2 = a1 / 2.0f;

        juce::Path line;
        line.startNewSubPath (0.0f, base);
        for (int j = 0; j <= 48; ++j)
        {
            const auto x = static_cast<float> (j) * scene.width / 48.0f;
            // The waves are measured in shares of the width, so a wider display stretches them
            // instead of adding more.
            const auto u = x / scene.width;
            // The two waves travel in opposite directions, so the ribbon changes shape as it moves
            // instead of sliding along unchanged.
            line.lineTo (x, base + a1 * std::sin (5.2f * u + t + 1.9f * i) +
                                a2 * std::sin (11.0f * u - 1.7f * t + i));
        }
        juce::Path ribbonShape;
        juce::PathStrokeType (0.085f * scene.height).createStrokedPath (ribbonShape, line);

        // Clear at both ends, so the ribbons fade out before the display's sides.
        juce::ColourGradient tint (atAlpha (night300, 0.0f), 0.0f, 0.0f, atAlpha (night300, 0.0f),
                                   scene.width, 0.0f, false);
        tint.addColour (0.22, atAlpha (night300, 0.085f * strength * (1.0f + 0.4f * i)));
        tint.addColour (0.55, atAlpha (juce::Colour::fromRGB (87, 184, 148), 0.08f * strength));
        g.setGradientFill (tint);
        g.fillPath (ribbonShape);
    }
}

// Each stop is a fixed multiple of `strength`, which is what lets a layer drawn at 1 be blended at
// a lower opacity with the same result. A stop with a constant part would break that match.
void HorizonDisplay::drawSunGlow (juce::Graphics& g, const Scene& scene, float strength) const
{
    g.setFillType (radialGlow (scene.sun, 0.74f * scene.width,
                               { { 0.0, atAlpha (ember400, strength) },
                                 { 0.1, atAlpha (ember500, 0.7f * strength) },
                                 { 0.34, atAlpha (ember600, 0.3f * strength) },
                                 { 0.66, atAlpha (ember700, 0.1f * strength) },
                                 { 1.0, atAlpha (ember600, 0.0f) } },
                               1.0f, 0.5f));
    g.fillRect (0.0f, 0.0f, scene.width, scene.horizonY);
}

void HorizonDisplay::drawSunDisc (juce::Graphics& g, const Scene& scene) const
{
    const auto r = scene.sunRadius;
    // The gradient begins 0.4 of the radius above the centre, so the top of the disc keeps one
    // even colour.
    g.setGradientFill (juce::ColourGradient (ember200, scene.sun.x, scene.sun.y - 0.4f * r, ember400,
                                             scene.sun.x, scene.sun.y + r, false));
    g.fillEllipse (scene.sun.x - r, scene.sun.y - r, 2.0f * r, 2.0f * r);
}

void HorizonDisplay::drawRangeFills (juce::Graphics& g, const Scene& scene) const
{
    const auto hy = scene.horizonY;
    const auto a = scene.rangeHeight;
    // Both gradients run from the highest point an envelope value of 1 can reach down to the
    // horizon, so the shading stays put while the curves change.
    g.setGradientFill (juce::ColourGradient (withAlphaByte (night500, 0xeb), 0.0f, hy - 1.13f * a,
                                             mixed (night700, ember700, 0.22f), 0.0f, hy, false));
    g.fillPath (scene.backArea);

    juce::ColourGradient front (mixed (night700, night800, 0.5f), 0.0f, hy - a, night1000, 0.0f, hy, false);
    front.addColour (0.45, night900);
    g.setGradientFill (front);
    g.fillPath (scene.frontArea);
}

void HorizonDisplay::drawRimLight (juce::Graphics& g, const Scene& scene, float level) const
{
    // The sun's warmth on both ranges, inside their outlines only.
    g.saveState();
    // Both outlines are wound the same way, so where they overlap the joined path still counts as
    // inside, and the light reaches the whole of both ranges.
    auto both = scene.frontArea;
    both.addPath (scene.backArea);
    g.reduceClipRegion (both);
    g.setFillType (radialGlow (scene.sun, 0.52f * scene.width,
                               { { 0.0, atAlpha (ember500, 0.3f + 0.26f * level) },
                                 { 0.3, atAlpha (ember600, 0.14f + 0.12f * level) },
                                 { 1.0, atAlpha (ember600, 0.0f) } },
                               1.0f, 0.62f));
    g.fillRect (0.0f, 0.0f, scene.width, scene.horizonY);
    g.restoreState();
}

void HorizonDisplay::drawRidges (juce::Graphics& g, const Scene& scene) const
{
    // At least one unit thick, so the ridges do not thin out in a small editor.
    const juce::PathStrokeType ridgeStroke (juce::jmax (1.15f * scene.s, 1.0f));
    // The stops do not scale together: the back ridge goes from 0.34 and 0.2 at level 0 to 0.74
    // and 0.4 at level 1. No single opacity could reproduce that, so paint() strokes the ridges
    // afresh while the level moves.
    const auto ridgeLight = [&] (float firstAlpha)
    {
        return radialGlow (scene.sun, 0.62f * scene.width,
                           { { 0.0, atAlpha (ember300, firstAlpha) },
                             { 0.35, atAlpha (ember400, 0.2f + 0.2f * scene.level) },
                             { 1.0, atAlpha (ember300, 0.0f) } },
                           1.0f, 1.0f);
    };
    g.setFillType (ridgeLight (0.34f + 0.4f * scene.level));
    g.strokePath (scene.backRidge, ridgeStroke);
    g.setFillType (ridgeLight (0.55f + 0.4f * scene.level));
    g.strokePath (scene.frontRidge, ridgeStroke);
}

void HorizonDisplay::drawGroundFill (juce::Graphics& g, const Scene& scene) const
{
    const auto hy = scene.horizonY;
    juce::ColourGradient groundFill (mixed (night800, ember700, 0.2f), 0.0f, hy, night1000, 0.0f,
                                     scene.height, false);
    groundFill.addColour (0.35, night900);
    g.setGradientFill (groundFill);
    g.fillRect (0.0f, hy, scene.width, scene.height - hy);
}

void HorizonDisplay::drawReflection (juce::Graphics& g, const Scene& scene, float strength) const
{
    const auto hy = scene.horizonY;
    // Centred on the horizon beneath the sun and narrowed to 0.55, it makes a column of light
    // taller than it is wide. Both stops scale with `strength`, as the kept layer needs.
    g.setFillType (radialGlow ({ scene.sun.x, hy }, 0.3f * scene.width,
                               { { 0.0, atAlpha (ember500, strength) }, { 1.0, atAlpha (ember600, 0.0f) } },
                               0.55f, 1.05f));
    g.fillRect (0.0f, hy, scene.width, scene.height - hy);
}

void HorizonDisplay::drawMirrored (juce::Graphics& g, const Scene& scene) const
{
    // The ranges mirrored in the water, squashed towards the horizon.
    const auto hy = scene.horizonY;
    // Maps y to 1.52 × hy − 0.52 × y: the horizon stays where it is, and a peak 100 units above it
    // lands 52 below.
    const auto mirror = juce::AffineTransform (1.0f, 0.0f, 0.0f, 0.0f, -0.52f, hy + 0.52f * hy);
    g.setColour (withAlphaByte (night600, 0x33));
    g.fillPath (scene.backArea, mirror);
    g.setColour (withAlphaByte (night1000, 0x9e));
    g.fillPath (scene.frontArea, mirror);
}

void HorizonDisplay::drawShimmer (juce::Graphics& g, const Scene& scene) const
{
    const auto s = scene.s;
    for (int row = 0; row <= 12; ++row)
    {
        const auto k = static_cast<float> (row);
        // The gaps widen towards the viewer: the first rows lie 4, 7.72 and 12.28 scaled units
        // below the horizon.
        const auto y = scene.horizonY + s * (4.0f + 3.3f * k + 0.42f * k * k);
        // Keeps the rows off the time axis's labels. Each row lies lower than the one before, so
        // the first that is too low ends the loop.
        if (y > scene.height - 22.0f * s)
            break;
        // Each row's width breathes between 0.44 and 1 of its full size, and the row number in the
        // phase keeps neighbours out of step.
        const auto halfWidth =
            s * (5.0f + 3.4f * k) * (0.72f + 0.28f * std::sin (1.9f * clockSeconds + 1.37f * k));
        const auto sway = 2.0f * s * std::sin (0.8f * clockSeconds + 0.9f * k);
        // The last row starts from 0.14 against the first row's 0.5, and 30 % of the light remains
        // at level 0.
        g.setColour (atAlpha (ember300, juce::jmax (0.0f, (0.5f - 0.03f * k) * (0.3f + 0.7f * scene.level))));
        g.fillRoundedRectangle (scene.sun.x - halfWidth + sway, y, 2.0f * halfWidth,
                                juce::jmax (1.2f * s, 1.0f), 0.6f * s);
    }
}

void HorizonDisplay::drawSurface (juce::Graphics& g, const Scene& scene) const
{
    const auto hy = scene.horizonY;
    // Offsets below the horizon in scaled units, with their alpha bytes. They have to stay in
    // ascending order, because the loop stops at the first line that falls below the display.
    static const std::pair<float, int> waterLines[] = {
        { 9.0f, 0x0d },   { 16.25f, 0x0c }, { 26.0f, 0x0b },   { 38.25f, 0x0a }, { 53.0f, 0x0a },
        { 70.25f, 0x09 }, { 90.0f, 0x08 },  { 112.25f, 0x07 }, { 137.0f, 0x07 }
    };
    for (const auto& [offset, alpha] : waterLines)
    {
        const auto y = hy + scene.s * offset;
        if (y > scene.height)
            break;
        g.setColour (withAlphaByte (night300, alpha));
        g.fillRect (0.0f, y, scene.width, 1.0f);
    }

    // The fill covers all of the water, but its upper 35 % stays clear, as the gradient starts
    // only there.
    g.setGradientFill (juce::ColourGradient (atAlpha (night1000, 0.0f), 0.0f,
                                             hy + 0.35f * (scene.height - hy),
                                             withAlphaByte (night1000, 0xc7), 0.0f, scene.height, false));
    g.fillRect (0.0f, hy, scene.width, scene.height - hy);

    g.setColour (withAlphaByte (bone100, 0x1a));
    g.fillRect (0.0f, hy - 0.5f, scene.width, 1.0f);
}

void HorizonDisplay::drawTimeAxis (juce::Graphics& g, const Scene& scene) const
{
    const auto s = scene.s;
    const auto total = scene.totalSeconds;
    const auto step = timeAxisStep (total);
    g.setFont (monoFont (10.0f * s, 0.04f, false));
    // The small allowance keeps the last tick when added float steps land slightly past the total.
    // For 1.36 s the ticks run from 0 to 1.25 in steps of 0.25.
    for (float t = 0.0f; t <= total + 0.0001f; t += step)
    {
        // The same mapping as the Scene's startX, so the ranges begin at the pre-delay's place on
        // the axis.
        const auto x = scene.plotLeft + scene.plotWidth * t / total;
        g.setColour (withAlphaByte (bone100, 0x38));
        g.fillRect (x, scene.height - 24.0f * s, 1.0f, 4.0f * s);
        g.setColour (bone500);
        g.drawText (tickLabel (t, step),
                    juce::Rectangle<float> (x - 40.0f * s, scene.height - 19.0f * s, 80.0f * s, 12.0f * s),
                    juce::Justification::centred, false);
    }
}

void HorizonDisplay::drawTexts (juce::Graphics& g, const Scene& scene) const
{
    const auto s = scene.s;
    // The fade's height of 0.3 is also the height of the overlay's top band in paint(); change
    // both together.
    g.setGradientFill (juce::ColourGradient (withAlphaByte (night1000, 0x8c), 0.0f, 0.0f,
                                             atAlpha (night1000, 0.0f), 0.0f, 0.3f * scene.height, false));
    g.fillRect (0.0f, 0.0f, scene.width, 0.3f * scene.height);

    // A user's file name or a load error can be longer than any program's texts: they end in an
    // ellipsis rather than run under the info line.
    g.setColour (captionAlert ? ember400 : brass500);
    g.setFont (monoFont (10.5f * s, 0.16f, true));
    g.drawText (caption, juce::Rectangle<float> (20.0f * s, 15.0f * s, 0.6f * scene.width, 14.0f * s),
                juce::Justification::centredLeft, true);
    g.setColour (bone100);
    g.setFont (headFont (21.0f * s, -0.01f));
    g.drawText (programName, juce::Rectangle<float> (20.0f * s, 30.0f * s, 0.7f * scene.width, 28.0f * s),
                juce::Justification::centredLeft, true);

    g.setColour (bone400);
    g.setFont (monoFont (11.0f * s, 0.04f, true));
    // Right-aligned to end 20 scaled units from the edge, the same margin as the texts on the
    // left.
    g.drawText (infoText (shownLength, shownPredelay),
                juce::Rectangle<float> (scene.width - 240.0f * s, 15.0f * s, 220.0f * s, 14.0f * s),
                juce::Justification::centredRight, false);
}

void HorizonDisplay::drawDropWelcome (juce::Graphics& g, const Scene& scene) const
{
    const auto s = scene.s;
    const juce::Rectangle<float> body (scene.width, scene.height);

    // The landscape steps back under a veil, so the invitation reads over any picture.
    g.setColour (withAlphaByte (night1000, 0x9e));
    g.fillRect (body);

    // An ember rim just inside the frame: a soft glow of widening faint strokes under a bright line.
    const auto rim = body.reduced (7.0f * s);
    const auto corner = 7.0f * s;
    // Listed from wide and faint to narrow and stronger, so the overlapping strokes build up
    // towards the rim. The widest reaches 9 units outwards from a rim only 7 inside the edge, and
    // the caller's clip cuts off the rest.
    static const std::pair<float, int> glowStrokes[] = { { 18.0f, 0x0c }, { 11.0f, 0x16 }, { 6.0f, 0x26 } };
    for (const auto& [thickness, alpha] : glowStrokes)
    {
        g.setColour (withAlphaByte (ember500, alpha));
        g.drawRoundedRectangle (rim, corner, thickness * s);
    }
    g.setColour (ember400);
    g.drawRoundedRectangle (rim, corner, juce::jmax (1.5f * s, 1.0f));

    const auto centreY = scene.height / 2.0f;
    g.setColour (ember200);
    g.setFont (monoFont (15.0f * s, 0.16f, true));
    // This line ends 2 units below the centre and the next begins 8 below, so the pair sits around
    // the middle at any scale.
    g.drawText ("DROP TO LOAD IMPULSE RESPONSE",
                juce::Rectangle<float> (0.0f, centreY - 20.0f * s, scene.width, 22.0f * s),
                juce::Justification::centred, false);
    const auto dot = " " + juce::String::charToString (0x00b7) + " ";
    g.setColour (bone400);
    g.setFont (monoFont (10.5f * s, 0.16f, true));
    g.drawText ("WAV" + dot + "AIFF" + dot + "FLAC",
                juce::Rectangle<float> (0.0f, centreY + 8.0f * s, scene.width, 14.0f * s),
                juce::Justification::centred, false);
}
