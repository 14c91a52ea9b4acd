#pragma once

#include "dsp/ZpkSection.h"

namespace plkv
{

/** The DC-removal high-pass as one digital section: the first-order analog high-pass with its
    corner at normalisedCutoff = cutoff / sample rate (pole −x, zero at DC, gain 1), mapped by
    ZpkSection::analogToDigital. Below x ≈ 0.0299 that is the matched-Z section (pole e^(−2πx),
    zero 1, gain matched at 1e-4 cycles per sample); above, a fit exact at four frequencies.

    x must be positive and finite; anything else is a caller error and gives the identity.
    Pure and allocation-free.
*/
ZpkSection dcKillerSection (double normalisedCutoff) noexcept;

} // namespace plkv
