#pragma once

#include "dsp/ZpkBiquadCascade.h"
#include "filters/Filter.h"

#include <algorithm>

namespace plkv
{

/*  The engine part of the filters that run a biquad cascade: NumSections sections (a
    ZpkBiquadCascade of NumSections / 2 blocks) for up to NumChannels channels, whose coefficients
    glide to every new design over the ramp (32 samples). Subclasses only design: they turn the
    parameter block into sections and load them (loadAnalogDesign, or the cascade directly).

    Processing, glides, reset, tick and the digital response live here. Everything is inside the
    object; nothing allocates after construction.
*/
template <int NumSections, int NumChannels>
class ConfigurableBiquadCascadeFilter : public Filter
{
public:
    static_assert (NumSections >= 2 && NumSections % 2 == 0);
    static_assert (NumChannels >= 1 && NumChannels <= 2);

    using Cascade = ZpkBiquadCascade<NumSections / 2>;

    void processBlock (juce::AudioBuffer<float>& buffer) noexcept override { process (buffer); }
    void processBlock (juce::AudioBuffer<double>& buffer) noexcept override { process (buffer); }

    void digitalResponse (const float* cosW, const float* sinW, float* re, float* im, int count) const noexcept override
    {
        cascade.digitalResponse (cosW, sinW, re, im, count);
    }

    void setRampLength (int samples) noexcept override { cascade.setRampLength (std::max (1, samples)); }

    void setNumChannels (int n) noexcept override
    {
        numChannels = std::clamp (n, 0, NumChannels);
        cascade.reset (numChannels);
    }

    void reset() noexcept override { cascade.reset (numChannels); }

    void forgetDesign() noexcept override { cascade.clear(); }

    int advanceRamp() noexcept override { return cascade.advanceRamp(); }

    float tick (int channel, float sample) noexcept override { return cascade.tick (channel, sample); }
    double tick (int channel, double sample) noexcept override { return cascade.tick (channel, sample); }

    int getNumChannels() const noexcept { return numChannels; }

    /** The engine, for inspection (sections in use, coefficients, ramp). */
    const Cascade& getCascade() const noexcept { return cascade; }

protected:
    /** Loads the digital image of an analog prototype (ZpkBiquadCascade::designFromAnalog).
        Returns false, loading nothing, when the design would not be finite. */
    template <int C>
    bool loadAnalogDesign (const ZpkSectionList<C>& analog) noexcept
    {
        return cascade.designFromAnalog (analog);
    }

    int numChannels = 1;
    Cascade cascade;

private:
    template <typename Sample>
    void process (juce::AudioBuffer<Sample>& buffer) noexcept
    {
        designIfDirty();

        const int n = std::min (buffer.getNumChannels(), NumChannels);
        auto* const* channels = buffer.getArrayOfWritePointers(); // marks the buffer as not clear
        cascade.process (channels, buffer.getNumSamples(), n);

        // NaN in, or a blow-up: start again from the design rather than output NaN for ever.
        if (! cascade.isFinite())
            cascade.reset (NumChannels);
    }
};

} // namespace plkv
