/*
 * Exposes the two embedded fonts as pointer-and-size views that own nothing. The typeface makers
 * pass such a view to JUCE on every call and store no result, so repeated calls repeat the work.
 */
#include "core/Fonts.h"

#include <BinaryData.h>

namespace plkv
{

EmbeddedFonts::Data EmbeddedFonts::regular() noexcept
{
    return { BinaryData::OblaroBook_ttf, static_cast<size_t> (BinaryData::OblaroBook_ttfSize) };
}

EmbeddedFonts::Data EmbeddedFonts::bold() noexcept
{
    return { BinaryData::OblaroBold_ttf, static_cast<size_t> (BinaryData::OblaroBold_ttfSize) };
}

juce::Typeface::Ptr EmbeddedFonts::createRegularTypeface()
{
    const auto d = regular();
    return juce::Typeface::createSystemTypefaceFor (d.data, d.size);
}

juce::Typeface::Ptr EmbeddedFonts::createBoldTypeface()
{
    const auto d = bold();
    return juce::Typeface::createSystemTypefaceFor (d.data, d.size);
}

} // namespace plkv
