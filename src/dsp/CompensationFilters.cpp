/*
 * Maps a mode, factor and stage count to a precomputed filter set, loads it, and runs it in place
 * over base-rate audio. update() fills either the FIRs or the shared cascade, and process() runs
 * whatever was loaded last. Neither remembers the settings, so process() needs the same mode,
 * factor and phase choice as the preceding update().
 */
#include "dsp/CompensationFilters.h"

#include <algorithm>

namespace plkv
{

int adaaCompensationIndex (int key) noexcept
{
    constexpr int mode = 2;
    constexpr int factors[] = { 2, 4, 8 };

    // For example, mode 2, factor 4 and 3 stages give key 579, matched at f = 1, so the index is 3
    // + 3 - 1 = 5.
    for (int f = 0; f < 3; ++f)
        for (int stages = 1; stages <= 3; ++stages)
            if (key == adaaCompensationKey (mode, factors[f], stages))
                return 3 * f + stages - 1; // 3 × log2(F) − 3 + (S − 1)

    return -1;
}

AdaaCompensationFilters::AdaaCompensationFilters() noexcept
{
    cascade.setSections (adaaCompensationSections[0], 0);
    cascade.reset (maxChannels);
}

bool AdaaCompensationFilters::update (int antialiasingMode, int factor, int numStages, bool linearPhase) noexcept
{
    const int index = adaaCompensationIndex (adaaCompensationKey (antialiasingMode, factor, numStages));

    if (linearPhase)
    {
        if (index < 0)
            return false;

        const auto& fir = adaaCompensationFir[static_cast<size_t> (index)];

        const auto load = [&fir] (auto& filters)
        {
            for (auto& filter : filters)
            {
                // setCoefficients() receives only a pointer, so the table's tap count must already
                // match the filter's.
                jassert (fir.numCoefficients == filter.numCoefficients);
                filter.setCoefficients (fir.coefficients.data());
                filter.clear();
            }
        };

        if (factor == 2)
            load (fir2x);
        else
            load (fir4x8x);

        return true;
    }

    if (index < 0)
    {
        // process() still runs the cascade for modes of 2 and above, so the previous correction
        // must be removed here.
        cascade.setSections (ZpkSectionList<6> {}, 0);
        cascade.reset (maxChannels);
        return false;
    }

    cascade.setSections (adaaCompensationSections[static_cast<size_t> (index)], 0);
    cascade.reset (maxChannels);
    return true;
}

void AdaaCompensationFilters::process (double* const* channels, int numChannels, int numSamples,
                                       int antialiasingMode, int factor, bool linearPhase) noexcept
{
    // The FIR arrays hold maxChannels entries; a negative count becomes 0 and returns below.
    numChannels = std::clamp (numChannels, 0, maxChannels);

    if (numSamples <= 0 || numChannels == 0)
        return;

    if (linearPhase)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            if (factor == 2)
                fir2x[static_cast<size_t> (ch)].process (channels[ch], numSamples);
            else if (factor == 4 || factor == 8)
                fir4x8x[static_cast<size_t> (ch)].process (channels[ch], numSamples);
        }
    }
    else if (antialiasingMode >= 2)
    {
        cascade.process (channels, numSamples, numChannels);
    }
}

} // namespace plkv
