#pragma once

// A graphics context that draws nothing and records every glyph: which glyph, where it lands in
// device coordinates, in which font and colour. Tests use it to check where texts are placed and
// how they are styled without depending on how glyphs rasterise.

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace corvane::test
{
struct RecordedGlyph
{
    int glyph;
    juce::Point<float> position; // the glyph's origin on the baseline, in device coordinates
    juce::Font font;
    juce::Colour colour;
};

/** One text as it was drawn: its first glyph's origin, its font and colour. */
struct RecordedText
{
    juce::Point<float> position;
    juce::Font font;
    juce::Colour colour;
};

class RecordingContext : public juce::LowLevelGraphicsContext
{
public:
    std::vector<RecordedGlyph> glyphs;

    /** The first place where `text` was drawn in glyphs of `font`'s typeface, if any. */
    std::optional<RecordedText> find (const juce::String& text, const juce::Font& font) const
    {
        juce::Array<int> ids;
        juce::Array<float> offsets;
        font.getGlyphPositions (text, ids, offsets);
        std::vector<int> inked; // whitespace is laid out but never drawn
        for (int i = 0; i < text.length() && i < ids.size(); ++i)
            if (!juce::CharacterFunctions::isWhitespace (text[i]))
                inked.push_back (ids[i]);
        if (inked.empty())
            return std::nullopt;

        for (size_t start = 0; start + inked.size() <= glyphs.size(); ++start)
        {
            bool matches = true;
            for (size_t i = 0; i < inked.size() && matches; ++i)
                matches = glyphs[start + i].glyph == inked[i] &&
                          glyphs[start + i].font.getTypefacePtr() == font.getTypefacePtr();
            if (matches)
                return RecordedText { glyphs[start].position, glyphs[start].font, glyphs[start].colour };
        }
        return std::nullopt;
    }

    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int> origin) override
    {
        state().transform =
            juce::AffineTransform::translation (origin.toFloat()).followedBy (state().transform);
    }
    void addTransform (const juce::AffineTransform& t) override
    {
        state().transform = t.followedBy (state().transform);
    }
    float getPhysicalPixelScaleFactor() override { return 1.0f; }
    bool clipToRectangle (const juce::Rectangle<int>&) override { return true; }
    bool clipToRectangleList (const juce::RectangleList<int>&) override { return true; }
    void excludeClipRectangle (const juce::Rectangle<int>&) override {}
    void clipToPath (const juce::Path&, const juce::AffineTransform&) override {}
    void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override {}
    bool clipRegionIntersects (const juce::Rectangle<int>&) override { return true; }
    juce::Rectangle<int> getClipBounds() const override { return { -100000, -100000, 200000, 200000 }; }
    bool isClipEmpty() const override { return false; }
    void saveState() override { states.push_back (states.back()); }
    void restoreState() override
    {
        if (states.size() > 1)
            states.pop_back();
    }
    void beginTransparencyLayer (float) override { saveState(); }
    void endTransparencyLayer() override { restoreState(); }
    void setFill (const juce::FillType& fill) override { state().colour = fill.colour; }
    void setOpacity (float) override {}
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}
    void fillRect (const juce::Rectangle<int>&, bool) override {}
    void fillRect (const juce::Rectangle<float>&) override {}
    void fillRectList (const juce::RectangleList<float>&) override {}
    void fillPath (const juce::Path&, const juce::AffineTransform&) override {}
    void drawImage (const juce::Image&, const juce::AffineTransform&) override {}
    void drawLine (const juce::Line<float>&) override {}
    void setFont (const juce::Font& font) override { state().font = font; }
    const juce::Font& getFont() override { return state().font; }
    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        const auto position = juce::Point<float>().transformedBy (t.followedBy (state().transform));
        glyphs.push_back ({ glyphNumber, position, state().font, state().colour });
    }

private:
    struct State
    {
        juce::AffineTransform transform;
        juce::Font font;
        juce::Colour colour;
    };
    std::vector<State> states { State {} };

    State& state() { return states.back(); }
};
} // namespace corvane::test
