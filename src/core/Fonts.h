#pragma once

#include <juce_graphics/juce_graphics.h>

namespace plkv
{

/*  The editor's embedded typeface: a regular ("book") and a bold weight, compiled into the binary
    as the resources "OblaroBook_ttf" and "OblaroBold_ttf" (see resources/fonts/LICENSE.txt for
    the actual font and its licence). The bytes live for the whole process.

    Besides the Latin, Greek and Cyrillic letters the faces carry the signs the editor draws:
    "∞", "−", "Ø", "°", "…", "±", the thin space U+2009 and the ligatures "ﬁ"/"ﬂ" (U+FB01/U+FB02)
    that the look-and-feel substitutes for "fi"/"fl". They lack U+2B62 "⭢"; draw U+2192 "→" instead.
*/
struct EmbeddedFonts
{
    EmbeddedFonts() = delete;

    struct Data
    {
        const void* data = nullptr;
        size_t size = 0;
    };

    static Data regular() noexcept;
    static Data bold() noexcept;

    /** New typefaces made from the embedded bytes; null only if the font data cannot be read.
        Message thread (or any thread once the GUI is initialised); the caller keeps the result. */
    static juce::Typeface::Ptr createRegularTypeface();
    static juce::Typeface::Ptr createBoldTypeface();
};

} // namespace plkv
