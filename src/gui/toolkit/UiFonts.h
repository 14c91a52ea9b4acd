#pragma once

#include <juce_graphics/juce_graphics.h>

namespace plkv
{

/** The family name of the embedded interface typeface; the look-and-feel serves it. */
inline constexpr const char* uiTypefaceName = "Oblaro";

/** The interface font: Oblaro regular at 13. A new value on every call. */
juce::Font defaultUiFont();

/** The larger interface font: Oblaro regular at 15 (tabs, preset bar, popup value editor). */
juce::Font makeUiFont();

/** "fi" -> U+FB01 and "fl" -> U+FB02, case-sensitive: the ligatures the editor draws in texts. */
juce::String withLigatures (const juce::String& text);

} // namespace plkv
