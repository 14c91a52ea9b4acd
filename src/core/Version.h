#pragma once

#include <juce_core/juce_core.h>

namespace plkv
{

/** Turns a version text into one comparable number: first * 65536 + second * 256 + third.

    The text is split at every '.' and ','; tokens are trimmed and empty ones dropped (so "1..2.7"
    reads as 1.2.7). Each of the first three tokens contributes its leading integer as atoi()
    reads it (optional sign, digits, 0 when there is none); missing tokens count as 0 and further
    tokens are ignored. Components are not limited, so "1.300.0" gives 142336; the sum wraps
    like 32-bit two's-complement arithmetic instead of overflowing. Never fails; "" gives 0.

    With components 0..255 a greater number means a later version: "1.2.7" -> 66055.
*/
int parseVersionString (const juce::String& text) noexcept;

} // namespace plkv
