#pragma once

// The texts a component really draws: a software renderer that records every glyph it paints (in
// device pixels, with its font) and joins them back into words. What a test reads here is what a
// user sees, after the look-and-feel has fitted, squeezed or shortened the text.

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <vector>

namespace plkv::test
{

/** One run of glyphs drawn in one font on one baseline, left to right. Whitespace draws nothing,
    so `text` holds no spaces ("harmonic level 5" reads "harmoniclevel5"). */
struct DrawnText
{
    juce::String text;
    juce::Rectangle<float> area;    // device pixels: from the first glyph's origin to the last one's advance
    float horizontalScale = 1.0f;   // the font's horizontal scale: below 1 when the text was squeezed
    float height = 0.0f;            // font height in device pixels
};

/** The glyph-recording renderer; draws like the ordinary software renderer. */
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit GlyphRecorder (const juce::Image& target) : juce::LowLevelGraphicsSoftwareRenderer (target) {}

    struct Glyph
    {
        int index;
        juce::Font font;
        juce::AffineTransform toDevice;
    };

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        glyphs.push_back ({ glyphNumber, getFont(), stack->transform.getTransformWith (t) });
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    std::vector<Glyph> glyphs;
};

namespace detail
{
    /** The character each glyph index of a typeface stands for (the characters an editor draws). */
    inline juce::juce_wchar characterOf (const juce::Font& font, int glyph)
    {
        static std::map<juce::String, std::map<int, juce::juce_wchar>> tables;
        const auto key = font.getTypefaceName() + "/" + font.getTypefaceStyle();
        auto& table = tables[key];

        if (table.empty())
        {
            auto typeface = font.getTypefacePtr();
            std::vector<juce::juce_wchar> characters;

            for (juce::juce_wchar c = 0x21; c < 0x7f; ++c)
                characters.push_back (c);

            for (juce::juce_wchar c : { 0xd8, 0xb0, 0x2009, 0x2026, 0x2212, 0x221e, 0x2b62, 0xfb01, 0xfb02 })
                characters.push_back (c);

            for (auto c : characters)
            {
                juce::Array<int> indices;
                juce::Array<float> offsets;
                typeface->getGlyphPositions (juce::String::charToString (c), indices, offsets);

                if (indices.size() == 1 && table.find (indices[0]) == table.end())
                    table[indices[0]] = c;
            }
        }

        const auto found = table.find (glyph);
        return found != table.end() ? found->second : juce::juce_wchar ('?');
    }
} // namespace detail

/** The runs of text `component` paints with its children, rendered at `scale`. */
inline std::vector<DrawnText> renderTexts (juce::Component& component, float scale = 1.0f)
{
    const auto size = (component.getLocalBounds().toFloat() * scale).getSmallestIntegerContainer();
    juce::Image image (juce::Image::ARGB, std::max (1, size.getWidth()), std::max (1, size.getHeight()), true);
    GlyphRecorder recorder (image);

    {
        juce::Graphics g (recorder);
        g.addTransform (juce::AffineTransform::scale (scale));
        component.paintEntireComponent (g, true);
    }

    std::vector<DrawnText> runs;
    const GlyphRecorder::Glyph* previous = nullptr;

    for (const auto& glyph : recorder.glyphs)
    {
        const auto c = detail::characterOf (glyph.font, glyph.index);
        const auto x = glyph.toDevice.getTranslationX(), y = glyph.toDevice.getTranslationY();
        const auto deviceScale = std::sqrt (std::abs (glyph.toDevice.getDeterminant()));
        const auto advance = glyph.font.getStringWidthFloat (juce::String::charToString (c)) * deviceScale;
        const auto height = glyph.font.getHeight() * deviceScale;

        // The same run: same font, same baseline, next to the previous glyph (a space apart at most).
        const bool continues = previous != nullptr && previous->font == glyph.font
                               && std::abs (previous->toDevice.getTranslationY() - y) < 0.01f && x >= runs.back().area.getX()
                               && x - runs.back().area.getRight() < 0.6f * height;

        if (! continues)
            runs.push_back ({ {}, { x, y - glyph.font.getAscent() * deviceScale, 0.0f, height }, glyph.font.getHorizontalScale(), height });

        auto& run = runs.back();

        if (c != 0x2009)
            run.text << juce::String::charToString (c);

        run.area.setRight (std::max (run.area.getRight(), x + advance));
        previous = &glyph;
    }

    return runs;
}

/** The texts of `runs` that start inside `area` (device pixels), joined in drawing order. */
inline juce::String textIn (const std::vector<DrawnText>& runs, juce::Rectangle<float> area)
{
    juce::String text;

    for (const auto& r : runs)
        if (area.contains (r.area.getX() + 0.01f, r.area.getCentreY()))
            text << r.text;

    return text;
}

/** The runs that start inside `area`. */
inline std::vector<DrawnText> runsIn (const std::vector<DrawnText>& runs, juce::Rectangle<float> area)
{
    std::vector<DrawnText> found;

    for (const auto& r : runs)
        if (area.contains (r.area.getX() + 0.01f, r.area.getCentreY()))
            found.push_back (r);

    return found;
}

/** A text as the recorder reads it back: without whitespace. */
inline juce::String withoutSpaces (const juce::String& text)
{
    return text.removeCharacters (juce::String (" \t\n") + juce::String::charToString (0x2009));
}

/** `component`'s local bounds in the device pixels of `root` rendered at `scale`. */
inline juce::Rectangle<float> deviceArea (juce::Component& root, juce::Component& component, float scale = 1.0f)
{
    return root.getLocalArea (&component, component.getLocalBounds().toFloat()) * scale;
}

} // namespace plkv::test
