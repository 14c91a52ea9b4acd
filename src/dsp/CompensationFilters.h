#pragma once

#include "dsp/SymmetricFirFilter.h"
#include "dsp/ZpkBiquadCascade.h"
#include "dsp/ZpkSection.h"

#include <array>
#include <cstdint>

namespace plkv
{

/*  Antialiasing compensation.

    Second-order antiderivative antialiasing acts on small signals like the three-sample average
    (x[n] + x[n−1] + x[n−2]) / 3 at the oversampled rate: one sample of delay and a loss of highs
    that grows with the number S of antialiased stages in an engine's path and shrinks with the
    oversampling factor F. After the downward chain each engine restores the loss at the base
    rate, targeting 1 / |((1 + 2 cos(ω / F)) / 3)^S| with unity gain at DC (within 0.1 dB up to
    0.4 of the base rate, 0.2 dB up to 0.45):
      - minimum phase: a cascade of zero/pole sections (4, 5, 6 sections at 2x for S = 1, 2, 3;
        3 sections at 4x and 8x), every root inside the unit circle;
      - linear phase: a symmetric FIR of 49 taps at 2x and 41 at 4x and 8x (24 and 20 samples of
        delay, part of the engines' linear-phase latency).
    Only antialiasing mode 2 at 2x, 4x and 8x with S of 1 to 3 has a set; every other combination
    has none. The coefficients are designed by tools/design_compensation.py (CompensationTables.cpp).
*/

inline constexpr int numAdaaCompensationSets = 9;

/** The stored half of a linear-phase compensation FIR: numCoefficients taps from the outermost
    to the centre (25 at 2x, 21 at 4x and 8x); the rest of the array is 0. */
struct CompensationFir
{
    int32_t numCoefficients;
    std::array<float, 25> coefficients;
};

/** Indexed by adaaCompensationIndex(): 3 × log2(F) − 3 + (S − 1). Constant, built at load. */
extern const std::array<ZpkSectionList<6>, numAdaaCompensationSets> adaaCompensationSections;
extern const std::array<CompensationFir, numAdaaCompensationSets> adaaCompensationFir;

/** The selection key: mode × 256 + factor × 16 + stages. */
constexpr int adaaCompensationKey (int antialiasingMode, int factor, int numStages) noexcept
{
    return antialiasingMode * 256 + factor * 16 + numStages;
}

/** The table index for a key (keys 545 … 547, 577 … 579, 641 … 643), or −1 when the key has no
    compensation (modes 0, 1 and 24, factor 1, any other stage count). */
int adaaCompensationIndex (int key) noexcept;

//==============================================================================
/** The compensation filters of one shaper engine: the minimum-phase cascade shared by both
    channels and, per channel, the linear-phase FIR for 2x and the one for 4x and 8x.

    Construction loads the (2x, one stage) list into the cascade, ready to run at once. update()
    and process() run on the owner's audio thread (or before any processing) and never allocate.
*/
struct AdaaCompensationFilters
{
    static constexpr int maxChannels = 2;

    AdaaCompensationFilters() noexcept;

    /** Loads the filters for (mode, factor, stages) on the chosen path:
        - linear phase, a key with a set: its taps go into both channels' FIRs of that length,
          whose history is cleared; a key without one changes nothing;
        - minimum phase, a key with a set: the cascade takes its list at once (no ramp, history
          cleared); a key without one empties the cascade (a pass-through).
        Returns whether the key has a set. */
    bool update (int antialiasingMode, int factor, int numStages, bool linearPhase) noexcept;

    /** Restores the highs of numChannels (1 or 2) base-rate channels in place after the downward
        chain: linear phase runs each channel's FIR for the factor (none at factor 1); minimum
        phase runs the cascade when the antialiasing mode is 2 or above. */
    void process (double* const* channels, int numChannels, int numSamples,
                  int antialiasingMode, int factor, bool linearPhase) noexcept;

    ZpkBiquadCascade<3> cascade;
    std::array<SymmetricFirFilter<25>, maxChannels> fir2x;
    std::array<SymmetricFirFilter<21>, maxChannels> fir4x8x;
};

} // namespace plkv
