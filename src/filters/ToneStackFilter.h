#pragma once

#include "dsp/ZpkBiquadCascade.h"
#include "filters/Filter.h"

namespace plkv
{

/** Roots of x³ + a x² + b x + c: three real roots (count 3), or one real root r[0] and the
    conjugate pair r[1] ± j r[2] (count 1). A pair whose imaginary part is below 1e-14, or only
    rounding against its real part (1e-7 of it), counts as a repeated real root r[1] = r[2]. Exact
    to rounding however far apart the roots lie (no Cardano formula: Newton's method on one real
    root, then the pair left over, solved stably and polished). */
struct CubicRoots
{
    double r[3] {};
    int count = 0;
};

CubicRoots solveCubic (double a, double b, double c) noexcept;

//==============================================================================
/*  The tone stacks: bass, middle and treble positions (0..1) and an output level (gainDb) shape
    the band like a guitar or bass amplifier's tone controls. Frequency, Q, bandwidth, slope and
    pole count have no effect.

    Variant 0 "vintage 1" and 1 "vintage 2": a third-order resistor-capacitor network with three
    pots (two component sets), bass on a 10 % taper at mid position. Variant 2 "vintage bass": its
    own third-order network, bass and treble on a 30 % taper. Variant 3 "modern": four first-order
    shelves of ±15 dB at 200 Hz (bass, middle low corner) and 1200 Hz (middle high corner, treble).

    The continuous-time model (two zero/pole sections, the vintage types normalised at 1 kHz)
    answers the response curve; its digital image runs on an 8-section cascade with the shared
    coefficient glide. The model's roots follow the network's continuously over every control's
    travel: near bass 0 the leading coefficients vanish and one root runs off towards infinity;
    it is found first and divided out, so the audio-band roots keep every digit, and a real root
    beyond a thousand times the Nyquist frequency (including a residue of cancelling terms of
    either sign) is left out. A design with non-finite controls or roots is refused and the
    previous one stays.
*/
template <int Variant>
class ToneStackFilter final : public Filter
{
public:
    static_assert (Variant >= 0 && Variant <= 3);

    using AnalogList = ZpkSectionList<4>;

    ToneStackFilter() noexcept = default;

    void processBlock (juce::AudioBuffer<float>& buffer) noexcept override { process (buffer); }
    void processBlock (juce::AudioBuffer<double>& buffer) noexcept override { process (buffer); }

    /** The digital image's response (the cascade's design in force or ramped to). */
    void digitalResponse (const float* cosW, const float* sinW, float* re, float* im, int count) const noexcept override
    {
        cascade.digitalResponse (cosW, sinW, re, im, count);
    }

    void setRampLength (int samples) noexcept override { cascade.setRampLength (samples < 1 ? 1 : samples); }

    std::unique_ptr<Filter> clone() const override { return std::make_unique<ToneStackFilter>(); }

    const char* getName() const noexcept override;

    int getFlags() const noexcept override
    {
        return Variant == 3 ? (capInvertible | capToneControls | capNoFrequency | capGain)
                            : (capToneControls | capNoFrequency | capGain);
    }

    void setNumChannels (int n) noexcept override;
    void reset() noexcept override { cascade.reset (numChannels); }
    void design() noexcept override;

    void forgetDesign() noexcept override
    {
        sections = {};
        network = {};
        cascade.clear();
    }
    void magnitudeResponseDb (std::vector<float>& frequencies) const noexcept override;
    int advanceRamp() noexcept override { return cascade.advanceRamp(); }

    float tick (int channel, float sample) noexcept override { return cascade.tick (channel, sample); }

    /** Runs the cascade like the single-precision tick (the interface's default would answer 0). */
    double tick (int channel, double sample) noexcept override { return cascade.tick (channel, sample); }

    /** The model of the design in force (roots in cycles per sample; order 3 or 4). */
    const AnalogList& getAnalogSections() const noexcept { return sections; }

    const ZpkBiquadCascade<4>& getCascade() const noexcept { return cascade; }

    /** Pot taper exponents: bass of the two three-knob networks (mid position 10 %), bass and
        treble of "vintage bass" (30 %). */
    static constexpr double bassTaper = 0.3010299956639812;
    static constexpr double bassTrebleTaper = 0.5757166424934449;

    /** The network model H(s) = (b1 s + b2 s² + b3 s³) / (a0 + a1 s + a2 s² + a3 s³), s in rad/s,
        of the last vintage design. */
    struct Network
    {
        double a0 = 1.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0;
    };

    const Network& getNetwork() const noexcept { return network; }

private:
    template <typename Sample>
    void process (juce::AudioBuffer<Sample>& buffer) noexcept
    {
        designIfDirty();

        const int n = buffer.getNumChannels() < 2 ? buffer.getNumChannels() : 2;
        cascade.process (buffer.getArrayOfWritePointers(), buffer.getNumSamples(), n);

        if (! cascade.isFinite())
            cascade.reset (2);
    }

    bool designVintage (AnalogList& list, Network& net) const noexcept;
    bool designModern (AnalogList& list) const noexcept;

    Network network;
    int numChannels = 0;
    AnalogList sections;
    ZpkBiquadCascade<4> cascade;
};

} // namespace plkv
