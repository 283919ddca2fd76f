// The four embedded fonts load as typefaces and carry the glyphs the editor prints.
#include <BinaryData.h>

#include <juce_graphics/juce_graphics.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

TEST (EmbeddedFonts, EachTypefaceLoadsWithTheEditorsGlyphs)
{
    struct Font
    {
        const char* data;
        int size;
        const char* family;
    };
    const Font fonts[] = {
        { BinaryData::ArchivoExpandedExtraBold_ttf, BinaryData::ArchivoExpandedExtraBold_ttfSize,
          "Archivo Expanded" },
        { BinaryData::ArchivoExpandedSemiBold_ttf, BinaryData::ArchivoExpandedSemiBold_ttfSize,
          "Archivo Expanded" },
        { BinaryData::IBMPlexMonoMedium_ttf, BinaryData::IBMPlexMonoMedium_ttfSize, "IBM Plex Mono" },
        { BinaryData::IBMPlexMonoRegular_ttf, BinaryData::IBMPlexMonoRegular_ttfSize, "IBM Plex Mono" },
    };

    // Every printable ASCII character, the middle dot, dashes, the ellipsis and the minus sign.
    juce::String glyphs;
    for (juce::juce_wchar c = 0x21; c < 0x7f; ++c)
        glyphs << juce::String::charToString (c);
    glyphs << juce::String::charToString (0xb7) << juce::String::charToString (0x2013)
           << juce::String::charToString (0x2014) << juce::String::charToString (0x2026)
           << juce::String::charToString (0x2212);

    for (const auto& font : fonts)
    {
        ASSERT_GT (font.size, 10000);
        const auto typeface =
            juce::Typeface::createSystemTypefaceFor (font.data, static_cast<size_t> (font.size));
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), juce::String (font.family));

        // JUCE falls back to other fonts for missing characters, so ask FreeType for the glyph
        // map of the file itself.
        FT_Library library = nullptr;
        ASSERT_EQ (FT_Init_FreeType (&library), 0);
        FT_Face face = nullptr;
        ASSERT_EQ (
            FT_New_Memory_Face (library, reinterpret_cast<const FT_Byte*> (font.data), font.size, 0, &face),
            0);
        for (int i = 0; i < glyphs.length(); ++i)
            EXPECT_NE (FT_Get_Char_Index (face, static_cast<FT_ULong> (glyphs[i])), 0u)
                << font.family << " lacks U+" << juce::String::toHexString (glyphs[i]);
        FT_Done_Face (face);
        FT_Done_FreeType (library);
    }
}
