#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The picture of the current response: its two channel envelopes as mountain ranges on a
    horizon at night, lit by a low sun whose glow follows the reverb's level and mirrored in the
    water below; stars twinkle above, aurora ribbons move while drift is up, and a time axis shows
    where the response starts and how long it lasts.

    It only draws. The editor's refresh writes the members (targets, eased values, the clock) and
    repaints it; each paint is a function of what was last written and of the size. Clicks go
    through to whatever lies beneath.

    Message thread only. */
class HorizonDisplay : public juce::Component
{
public:
    static constexpr int binCount = 640;

    struct Star
    {
        float x;          // 0…1 across the width
        float y;          // 0…1 down the star field
        float size;       // diameter factor
        float phase;      // radians
        float speed;      // radians per second
        float brightness; // 0…1
    };

    HorizonDisplay();
    ~HorizonDisplay() override;

    void paint (juce::Graphics& g) override;

    /** The spacing of the time axis's ticks for a total time in seconds. */
    static float timeAxisStep (float totalSeconds);

    /** A tick's label: "0", milliseconds for steps below 0.1 s, else seconds without trailing
        zeros ("0.3 s", "1.25 s"). */
    static juce::String tickLabel (float seconds, float step);

    /** The info line: the length with two decimals, after the pre-delay when there is one
        ("+20 ms · 1.34 s"). */
    static juce::String infoText (float lengthSeconds, float predelaySeconds);

    std::array<Star, 110> stars;
    std::array<float, binCount> targetLeft {}, targetRight {}, shownLeft {}, shownRight {};
    float targetLength = 1.0f;
    float shownLength = 1.0f;
    float predelaySeconds = 0.0f;
    float shownPredelay = 0.0f;
    float shownLevel = 0.0f;
    float targetLevel = 0.0f;
    float driftAmount = 0.0f;
    float clockSeconds = 0.0f;

    /** The editor's scale (its width / 1100), set before the display's bounds. */
    float uiScale = 1.0f;

    /** Whether the shown curves have been filled from a first picture. */
    bool primed = false;

    juce::String caption;
    juce::String programName;
    /** The caption carries a warning (a file that would not load): drawn in ember, not brass. */
    bool captionAlert = false;

    /** A file the editor would take is being dragged over it: the display invites the drop. */
    bool dropWelcome = false;

    /** What lies behind the display's rounded corners: the owner's background at the display's
        place, at twice the display's size in pixels. With it the display paints every one of its
        pixels (it becomes opaque), so the window need not paint what lies beneath it on every
        refresh. */
    void setBackdrop (const juce::Image& doubleSizeBackground);

    /** Whether the still layers are kept as images between paints (the normal case); off, every
        paint draws everything, which is what the cached picture must match. */
    bool cacheLayers = true;

private:
    struct Scene;

    /** What a cached layer was drawn for. */
    struct LayerKey
    {
        int width = 0, height = 0;
        float pixelScale = 0.0f, uiScale = 0.0f;

        bool operator== (const LayerKey& other) const
        {
            return width == other.width && height == other.height && pixelScale == other.pixelScale &&
                   uiScale == other.uiScale;
        }
    };
    struct RangesKey
    {
        LayerKey size;
        std::array<float, binCount> left {}, right {};
        float length = 0.0f, predelay = 0.0f;

        bool operator== (const RangesKey& other) const
        {
            return size == other.size && left == other.left && right == other.right &&
                   length == other.length && predelay == other.predelay;
        }
    };
    struct LandscapeKey
    {
        RangesKey ranges;
        float level = 0.0f;

        bool operator== (const LandscapeKey& other) const
        {
            return ranges == other.ranges && level == other.level;
        }
    };
    struct OverlayKey
    {
        LayerKey size;
        float length = 0.0f, predelay = 0.0f;
        juce::String caption, programName;
        bool captionAlert = false;

        bool operator== (const OverlayKey& other) const
        {
            return size == other.size && length == other.length && predelay == other.predelay &&
                   caption == other.caption && programName == other.programName &&
                   captionAlert == other.captionAlert;
        }
    };

    void updateLayers (const Scene& scene, float pixelScale);
    void clipToShape (juce::Graphics& g, const Scene& scene) const;
    void drawMovingSky (juce::Graphics& g, const Scene& scene) const;
    void drawLandscape (juce::Graphics& g, const Scene& scene) const;
    void drawOverlay (juce::Graphics& g, const Scene& scene) const;
    void drawFrame (juce::Graphics& g, const Scene& scene) const;

    void drawSky (juce::Graphics& g, const Scene& scene) const;
    void drawStars (juce::Graphics& g, const Scene& scene) const;
    void drawAurora (juce::Graphics& g, const Scene& scene) const;
    void drawSunGlow (juce::Graphics& g, const Scene& scene, float strength) const;
    void drawSunDisc (juce::Graphics& g, const Scene& scene) const;
    void drawRangeFills (juce::Graphics& g, const Scene& scene) const;
    void drawRimLight (juce::Graphics& g, const Scene& scene, float level) const;
    void drawRidges (juce::Graphics& g, const Scene& scene) const;
    void drawGroundFill (juce::Graphics& g, const Scene& scene) const;
    void drawReflection (juce::Graphics& g, const Scene& scene, float strength) const;
    void drawMirrored (juce::Graphics& g, const Scene& scene) const;
    void drawShimmer (juce::Graphics& g, const Scene& scene) const;
    void drawSurface (juce::Graphics& g, const Scene& scene) const;
    void drawTimeAxis (juce::Graphics& g, const Scene& scene) const;
    void drawTexts (juce::Graphics& g, const Scene& scene) const;
    void drawDropWelcome (juce::Graphics& g, const Scene& scene) const;

    void drawBackdrop (juce::Graphics& g) const;

    /** A kept layer, and where in it anything shows (only there is it blended). */
    struct Layer
    {
        juce::Image image;
        juce::Rectangle<int> visible;
    };

    juce::Image backdrop;
    Layer skyLayer, glowLayer, rangesLayer, rimLayer, groundLayer, reflectionLayer, mirroredLayer,
        overlayLayer, landscapeLayer, dropLayer;
    /** Where each paint is composed before it goes to the window. */
    juce::Image frame;
    LayerKey skyKey, glowKey, dropKey;
    RangesKey rangesKey;
    LandscapeKey landscapeKey, previousLandscape;
    OverlayKey overlayKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HorizonDisplay)
};
