/*
 * Builds the toolkit's regular fonts at two heights and replaces letter pairs with single ligature
 * characters.
 */
#include "gui/toolkit/UiFonts.h"

namespace plkv
{

juce::Font defaultUiFont()
{
    return juce::Font (uiTypefaceName, "Regular", 13.0f);
}

juce::Font makeUiFont()
{
    return juce::Font (uiTypefaceName, "Regular", 15.0f);
}

juce::String withLigatures (const juce::String& text)
{
    // The match is case-sensitive; "office" becomes o, f, U+FB01, c, e.
    if (! text.contains ("fi") && ! text.contains ("fl"))
        return text;

    return text.replace ("fi", juce::String::charToString (static_cast<juce::juce_wchar> (0xfb01)))
               .replace ("fl", juce::String::charToString (static_cast<juce::juce_wchar> (0xfb02)));
}

} // namespace plkv
