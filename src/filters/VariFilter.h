#pragma once

#include "filters/BiquadCascadeFilter.h"

namespace plkv
{

/** Root k (0 … order/2 − 1) of the unit Butterworth polynomial of an order (1 … 16) in the left
    half plane, as (re, im) with im ≥ 0: −sin((2k + 1)π / 2n) + j cos((2k + 1)π / 2n), the least
    damped pair first. Odd orders add the real root −1, which is not listed here. */
struct ButterworthPair
{
    double re, im;
};

ButterworthPair butterworthPair (int order, int k) noexcept;

//==============================================================================
/*  The classic filter types (low pass, high pass, peak, band stop, band pass, low shelf, high
    shelf, tilt shelf): each designs a continuous-time prototype of second-order sections from the
    parameter block, keeps it for the response curve, and runs its matched digital image
    (ZpkBiquadCascade::designFromAnalog) in the 24-section cascade.

    Pole counts reach the designs as `requestedPoles`, the count given to setPoles truncated (not
    rounded to even); the types with even poles design with the next even count. At most 16 poles
    reach a design (8 prototype sections, 16 cascade sections); a count above 16 is taken as 16,
    except that the tilt shelf has a high-order variant for it.

    A design whose frequency, gain or bandwidth is not finite, or whose frequency is not positive,
    is refused and the previous one stays, as does one whose digital image would not be finite.
*/
class VariFilter : public ConfigurableBiquadCascadeFilter<24, 2>
{
public:
    using AnalogList = ZpkSectionList<14>;
    using DigitalList = ZpkSectionList<12>;

    VariFilter() noexcept;

    void analogResponse (const float* frequencies, float* re, float* im, int count) const noexcept override;
    void analogPowerResponse (const float* frequencies, float* powers, int count) const noexcept override;

    /** Stores the (guarded) count as Filter::setPoles does; `requestedPoles` becomes its integer
        part, before any even rounding. */
    void setPoles (double count) noexcept override;

    bool copyStateFrom (const Filter* other) noexcept override;

    void design() noexcept override;

    void forgetDesign() noexcept override;

    void magnitudeResponseDb (std::vector<float>& frequencies) const noexcept override;

    void setDefaults() noexcept override;

    /** The prototype of the design in force (roots in cycles per sample; count = order). */
    const AnalogList& getAnalogSections() const noexcept { return analogSections; }

    /** The bilinear sections of the tilt shelf's high-order variant. */
    const DigitalList& getDigitalSections() const noexcept { return digitalSections; }

    int getRequestedPoles() const noexcept { return requestedPoles; }

    //==============================================================================
    // Prototype building blocks (roots in the list's units; only the sections in use are touched).

    /** Multiplies every root by c (0 and ±∞ stay). */
    static void scaleRoots (AnalogList& list, double c) noexcept;

    /** Sets every section's gain so that its magnitude at x is the target (identities skipped). */
    static void normaliseTo (AnalogList& list, double target, double x) noexcept;

    /** The per-section share of a level in dB over the sections in use: (10^(L/20))^(1/S), with
        10^(L/20) taken as 0 at or below −200 dB. */
    static double sectionShare (double levelDb, int numSections) noexcept;

    /** ZpkSection::invertRoots on every section in use (low pass to high pass). */
    static void invertRoots (AnalogList& list) noexcept;

    /** The Butterworth low-pass prototype of an order (1 … 16) at radius 1, gains 1. */
    static void makeButterworthPrototype (AnalogList& list, int order) noexcept;

    /** The Butterworth prototype (order ≥ 2) with its resonance from a gain in dB: a positive gain
        raises the Q of the least damped pair, a negative one lowers that of the most damped. */
    static void makeButterworthLowpass (AnalogList& list, int order, double levelDb) noexcept;

    /** Appends a bell of about L = g + 3.01 √(0.025 |g|) dB at c (one-pole low and high pass); the
        identity below 0.05 dB. The order grows by 2. */
    static void addBellSection (AnalogList& list, double c, double levelDb) noexcept;

    /** A Butterworth shelf of an order: level 10^(−x/20) at 0, 1 at infinity. Order 0 is empty. */
    static void makeButterworthShelf (AnalogList& list, int order, double x) noexcept;

    /** Low pass to band pass around w0 with lower band edge wl (upper edge w0² / wl): every root q
        becomes q ± √(q² − w0²) after scaling by half the bandwidth; the order doubles. */
    static void lowpassToBandpass (AnalogList& list, double w0, double wl) noexcept;

protected:
    /** Builds the type's prototype for the present block into a list of identities; false when
        the design cannot be made (the previous one then stays). */
    virtual bool designPrototype (AnalogList& list) const noexcept = 0;

    /** Whether magnitudeResponseDb moves the grid point nearest the frequency onto it. */
    virtual bool snapsToFrequency() const noexcept { return false; }

    struct Defaults
    {
        double poles, frequency, gainDb, bandwidth;
        bool writesSlope;
    };

    virtual Defaults getDefaults() const noexcept { return { 2.0, defaultFrequency, defaultGainDb, 1.0, true }; }

    /** The frequency in cycles per sample; false unless finite and positive and the gain and
        bandwidth are finite. */
    bool readDesignInputs (double& normalisedFrequency) const noexcept;

    int32_t requestedPoles = 2;
    AnalogList analogSections;
    DigitalList digitalSections;
};

//==============================================================================
class VariFilterLowpass final : public VariFilter
{
public:
    std::unique_ptr<Filter> clone() const override { return std::make_unique<VariFilterLowpass>(); }
    const char* getName() const noexcept override { return "Low pass"; }
    int getFlags() const noexcept override { return capLowPass | capPoles | capGain; }
    float auxValueA() const noexcept override { return 4.0f; }

protected:
    bool designPrototype (AnalogList& list) const noexcept override;
    bool snapsToFrequency() const noexcept override { return gainDb > 6.0; }
};

class VariFilterHighpass final : public VariFilter
{
public:
    std::unique_ptr<Filter> clone() const override { return std::make_unique<VariFilterHighpass>(); }
    const char* getName() const noexcept override { return "High pass"; }
    int getFlags() const noexcept override { return capHighPass | capPoles | capGain; }
    float auxValueA() const noexcept override { return 4.0f; }

protected:
    bool designPrototype (AnalogList& list) const noexcept override;
    bool snapsToFrequency() const noexcept override { return gainDb > 6.0; }
};

class VariFilterPeak final : public VariFilter
{
public:
    std::unique_ptr<Filter> clone() const override { return std::make_unique<VariFilterPeak>(); }
    const char* getName() const noexcept override { return "Peak"; }
    int getFlags() const noexcept override { return capInvertible | capEvenPoles | capPoles | capGain | capBandwidth; }

protected:
    bool designPrototype (AnalogList& list) const noexcept override;
    bool snapsToFrequency() const noexcept override { return true; }
};

class VariFilterBandstop final : public VariFilter
{
public:
    std::unique_ptr<Filter> clone() const override { return std::make_unique<VariFilterBandstop>(); }
    const char* getName() const noexcept override { return "Band stop"; }
    int getFlags() const noexcept override { return capBand | capEvenPoles | capPoles | capBandwidth; }
    float auxValueA() const noexcept override { return 4.0f; }

protected:
    bool designPrototype (AnalogList& list) const noexcept override;
    bool snapsToFrequency() const noexcept override { return true; }
};

class VariFilterBandpass final : public VariFilter
{
public:
    std::unique_ptr<Filter> clone() const override { return std::make_unique<VariFilterBandpass>(); }
    const char* getName() const noexcept override { return "Band pass"; }
    int getFlags() const noexcept override { return capBand | capBit8 | capEvenPoles | capPoles | capGain | capBandwidth; }

    /** The bottom of the band gain range: the band pass turns it into −175 dB (all but silent). */
    static constexpr float lowestGainDb = -40.0f;

protected:
    bool designPrototype (AnalogList& list) const noexcept override;
    bool snapsToFrequency() const noexcept override { return true; }
    Defaults getDefaults() const noexcept override { return { 2.0, 1000.0, 0.0, 2.0, false }; }
};

class VariFilterLowshelf final : public VariFilter
{
public:
    std::unique_ptr<Filter> clone() const override { return std::make_unique<VariFilterLowshelf>(); }
    const char* getName() const noexcept override { return "Low shelf"; }
    int getFlags() const noexcept override { return capInvertible | capLowShelf | capPoles | capGain; }

protected:
    bool designPrototype (AnalogList& list) const noexcept override;
    Defaults getDefaults() const noexcept override { return { 4.0, 666.0, 5.0, 1.0, false }; }
};

class VariFilterHighshelf final : public VariFilter
{
public:
    std::unique_ptr<Filter> clone() const override { return std::make_unique<VariFilterHighshelf>(); }
    const char* getName() const noexcept override { return "High shelf"; }
    int getFlags() const noexcept override { return capInvertible | capHighShelf | capPoles | capGain; }

protected:
    bool designPrototype (AnalogList& list) const noexcept override;
    Defaults getDefaults() const noexcept override { return { 4.0, 1500.0, 5.0, 1.0, false }; }
};

/*  The tilt shelf: −g dB towards 0 Hz, +g dB towards high frequencies, 0 dB at the corner.

    A pole count above 16 (only a stored state or preset holds one; the guard takes it as 17)
    selects the high-order variant: a 10-pole elliptic tilt prototype, mapped by the bilinear
    transform with the corner prewarped and run twice in the cascade (ten sections), so that each
    half tilts by ±g/2 and the whole keeps the end levels of the ordinary design with a much
    steeper transition. The prototype for the curve is the same tilt without warping, twice.
*/
class VariFilterTiltshelfMx final : public VariFilter
{
public:
    std::unique_ptr<Filter> clone() const override { return std::make_unique<VariFilterTiltshelfMx>(); }
    const char* getName() const noexcept override { return "Tilt shelf"; }
    int getFlags() const noexcept override { return capInvertible | capHighShelf | capPoles | capGain; }

    /** False for the high-order variant, whose sound is not the prototype's matched image. */
    bool usesAnalogDesign() const noexcept override { return requestedPoles <= 16; }

    void design() noexcept override;

    /** The ordinary design: the cascade's response. The high-order variant: the unwarped
        prototype's magnitude with the running digital filter's phase. */
    void digitalResponse (const float* cosW, const float* sinW, float* re, float* im, int count) const noexcept override;

    /** Fills sections 0 … 4 (order 10) with the elliptic tilt of g dB: −g/2 dB at 0, +g/2 dB at
        infinity (before normalising), every pair complex, gains 1. Below 0.05 dB a Butterworth
        shelf of order 10. */
    static void makeEllipticTilt (AnalogList& list, double tiltDb) noexcept;

    /** Bilinear image of an analog section, z = (1 + s) / (1 − s), with the gain matched at DC (at
        1e-4 cycles per sample when a real zero sits at DC). */
    static ZpkSection bilinearSection (const ZpkSection& analog) noexcept;

protected:
    bool designPrototype (AnalogList& list) const noexcept override;
    Defaults getDefaults() const noexcept override { return { 4.0, 1000.0, 3.01, 1.0, false }; }
    double maxPoleCountAbove16() const noexcept override { return 17.0; }
};

} // namespace plkv
