/*
 * Builds the editor's fonts from typeface data compiled into the binary. Each public function
 * keeps its parsed faces in a function-local static and hands one to a shared helper, which
 * applies height and kerning to a new font object.
 */
#include "ui/Fonts.h"

#include <BinaryData.h>

namespace corvane::ui
{
namespace
{
juce::Typeface::Ptr embeddedTypeface (const char* data, int sizeInBytes)
{
    return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (sizeInBytes));
}

// The font holds the typeface itself, so no lookup by family name can pick a system font with
// the same name.
juce::Font fontOn (const juce::Typeface::Ptr& face, float height, float extraKerning)
{
    // Without a face, text falls back to JUCE's default font at the same height and kerning. The
    // callers' statics keep a null too, so parsing is not tried again.
    if (face == nullptr)
        return juce::Font (height).withExtraKerningFactor (extraKerning);
    // Kerning scales with height: a factor of 0.16 at height 20 adds 3.2 pixels after each
    // character.
    return juce::Font (face).withHeight (height).withExtraKerningFactor (extraKerning);
}
} // namespace

juce::Font displayFont (float height, float extraKerning)
{
    static const auto face = embeddedTypeface (BinaryData::ArchivoExpandedExtraBold_ttf,
                                               BinaryData::ArchivoExpandedExtraBold_ttfSize);
    return fontOn (face, height, extraKerning);
}

juce::Font headFont (float height, float extraKerning)
{
    static const auto face = embeddedTypeface (BinaryData::ArchivoExpandedSemiBold_ttf,
                                               BinaryData::ArchivoExpandedSemiBold_ttfSize);
    return fontOn (face, height, extraKerning);
}

juce::Font monoFont (float height, float extraKerning, bool medium)
{
    // Both weights load together on the first call, whichever one it asks for.
    struct Faces
    {
        juce::Typeface::Ptr mediumFace =
            embeddedTypeface (BinaryData::IBMPlexMonoMedium_ttf, BinaryData::IBMPlexMonoMedium_ttfSize);
        juce::Typeface::Ptr regularFace =
            embeddedTypeface (BinaryData::IBMPlexMonoRegular_ttf, BinaryData::IBMPlexMonoRegular_ttfSize);
    };
    static const Faces faces;
    return fontOn (medium ? faces.mediumFace : faces.regularFace, height, extraKerning);
}
} // namespace corvane::ui
