/*
 * Checks the fonts built into the binary, first as raw resources found by name, then as typefaces
 * that can draw the characters listed here. A missing glyph raises no error when drawn, so it is
 * detected by comparison: a character whose outline equals that of a code point known to have no
 * glyph is itself missing.
 */
#include "core/Fonts.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

namespace
{
// Returns the outline as text so that two glyphs can be compared as strings. Unless the character
// maps to exactly one glyph, the path stays empty.
juce::String outlineOf (juce::Typeface& face, juce::juce_wchar c)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);

    juce::Path p;
    if (glyphs.size() == 1)
        face.getOutlineForGlyph (glyphs[0], p);

    return p.toString();
}

class EmbeddedFontsTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInit;
};
} // namespace

TEST_F (EmbeddedFontsTest, ResourcesAreFoundByNameAndNothingElse)
{
    int size = -1;
    EXPECT_EQ (BinaryData::getNamedResource ("OblaroBold_ttf", size), BinaryData::OblaroBold_ttf);
    EXPECT_EQ (size, BinaryData::OblaroBold_ttfSize);
    EXPECT_GT (size, 0);

    EXPECT_EQ (BinaryData::getNamedResource ("OblaroBook_ttf", size), BinaryData::OblaroBook_ttf);
    EXPECT_EQ (size, BinaryData::OblaroBook_ttfSize);

    // Null, empty, without the suffix and in the wrong case: only the exact name matches.
    for (const char* name : { static_cast<const char*> (nullptr), "", "OblaroBold", "oblarobold_ttf" })
    {
        // Reset to -1 so that the 0 below must have been written by the failed look-up.
        size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
    }

    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("OblaroBook_ttf"), "Oblaro-Book.ttf");
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("OblaroBold_ttf"), "Oblaro-Bold.ttf");
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("Unknown_ttf"), nullptr);

    EXPECT_EQ (plkv::EmbeddedFonts::regular().data, BinaryData::OblaroBook_ttf);
    EXPECT_EQ (plkv::EmbeddedFonts::bold().size, static_cast<size_t> (BinaryData::OblaroBold_ttfSize));
}

TEST_F (EmbeddedFontsTest, BothWeightsLoadAndDrawEverySignTheEditorUses)
{
    const juce::Typeface::Ptr faces[] = { plkv::EmbeddedFonts::createRegularTypeface(),
                                          plkv::EmbeddedFonts::createBoldTypeface() };

    ASSERT_NE (faces[0], nullptr);
    ASSERT_NE (faces[1], nullptr);
    // Tells the two weights apart by style name, so swapped resources would fail here.
    EXPECT_TRUE (faces[1]->getStyle().containsIgnoreCase ("bold"));
    EXPECT_FALSE (faces[0]->getStyle().containsIgnoreCase ("bold"));

    // A character without a glyph is drawn as the missing-glyph box; the private-use U+E000 has none.
    const juce::juce_wchar needed[] = { 'A', 'z', '0', '%', 0x00b0 /* ° */, 0x00b1 /* ± */, 0x00b5 /* µ */, 0x00d8 /* Ø */,
                                  0x02c6 /* ˆ */, 0x2009 /* thin space */, 0x2026 /* … */, 0x2190 /* ← */,
                                  0x2192 /* → */, 0x2212 /* − */, 0x221e /* ∞ */, 0xfb01 /* ﬁ */, 0xfb02 /* ﬂ */ };

    for (auto& face : faces)
    {
        const auto missingBox = outlineOf (*face, 0xe000);
        // With an empty reference, every character that draws something would differ from it and
        // the loop would prove nothing. The thin space has no outline of its own, and its empty
        // text still differs from the box.
        ASSERT_TRUE (missingBox.isNotEmpty());

        for (auto c : needed)
            EXPECT_NE (outlineOf (*face, c), missingBox) << "no glyph for U+" << juce::String::toHexString (static_cast<int> (c));
    }
}
