#pragma once

#include "filters/BiquadCascadeFilter.h"

namespace plkv
{

/*  "low pass vs": a low pass whose slope runs continuously from −6.02 to 48.16 dB per octave
    (the bounds of pr::filterSlope) instead of in whole poles, with a gain at the corner: a
    resonant peak for positive gain, a first-order shelf cut for negative gain. Negative slopes
    tilt upwards above the corner.

    The prototype has eight sections: a ladder of six pole-zero sections whose spacing and
    offset set the slope (turning into Butterworth pairs step by step from 12 dB per octave on),
    a corner section that fixes the level at the corner, and a gain section. Its digital image is
    sixteen cascade sections. The design is a fixed sequence of operations (no iteration, no
    allocation), cheap enough to run at every control step while the slope or gain moves.

    A non-finite slope, gain or frequency, or a non-positive frequency, leaves the previous
    design in place.
*/
template <int Variant>
class VariSlopePassFilter final : public ConfigurableBiquadCascadeFilter<24, 2>
{
public:
    static_assert (Variant == 0);

    using AnalogList = ZpkSectionList<8>;

    VariSlopePassFilter() noexcept;

    void analogResponse (const float* frequencies, float* re, float* im, int count) const noexcept override;
    void analogPowerResponse (const float* frequencies, float* powers, int count) const noexcept override;

    std::unique_ptr<Filter> clone() const override { return std::make_unique<VariSlopePassFilter>(); }

    /** Takes over another "low pass vs" design (prototype and targets); false for anything else. */
    bool copyStateFrom (const Filter* other) noexcept override;

    const char* getName() const noexcept override { return "low pass vs"; }
    int getFlags() const noexcept override { return capSlope | capGain; }

    void design() noexcept override;

    void forgetDesign() noexcept override
    {
        ConfigurableBiquadCascadeFilter::forgetDesign();
        analogSections = {};
    }

    void magnitudeResponseDb (std::vector<float>& frequencies) const noexcept override;

    /** 1000 Hz, 2 dB, Q 0.71, 1 octave, the default slope; the pole count is left alone. */
    void setDefaults() noexcept override;

    /** The prototype of the design in force (roots in cycles per sample; order 15 or 16). */
    const AnalogList& getAnalogSections() const noexcept { return analogSections; }

    /** The slope limits, in dB per octave (single precision, as the range holds them). */
    static float minSlope() noexcept;
    static float maxSlope() noexcept;

private:
    AnalogList analogSections;
};

} // namespace plkv
