#pragma once

#include "dsp/LogLogClipper.h"
#include "dsp/SoftKneeSaturator.h"

#include <atomic>

namespace plkv
{

/** Saturator type codes of a stage, as stored in the state tree (values of the clip type range). */
namespace saturatorType
{
    inline constexpr int off = 0;
    inline constexpr int classic = 1;
    inline constexpr int tape = 2;
    inline constexpr int dist = 3;
    inline constexpr int hyper = 4;
    inline constexpr int clip = 5;
} // namespace saturatorType

/** Bounds of the knee range in dB; the upper bound means "no knee" (knee point 0). */
inline constexpr float kneeRangeLowerDb = 0.001f;
inline constexpr float kneeRangeUpperDb = 100.0f;

/** Knee in dB to knee point (the fraction of the floor where the soft knee starts).

    The knee is first clamped to the range given by the two bounds (in either order); a knee at
    the upper bound, or NaN, gives 0. Below it the result is 10^(-knee/20) by the single-precision
    fast power of two (relative error below 2e-6), widened to double. Any thread; no allocation.
*/
double kneePointFromDb (float kneeDb, float boundA = kneeRangeLowerDb, float boundB = kneeRangeUpperDb) noexcept;

/** A type value from the state tree (any double, including NaN and infinities) as a type code:
    NaN gives 0, other values are limited to the int range and truncated. The result may still
    lie outside 0..5; a stage then runs no saturator. */
int saturatorTypeFromValue (double value) noexcept;

/*  One saturator stage of a shaper engine: five saturators (classic, tape, dist, hyper, clip),
    of which at most the one whose type is in use runs, in place on the oversampled work buffers.

    Threads: setRequestedType and setKneePoint are the controllers' (message or host thread); they
    only publish values. Everything else runs on the audio thread (the node's prepare, block and
    wiring), which picks a published knee point up at the start of its next prepare or run and
    hands it to all five saturators; each starts its 1000-step ramp towards it when it next runs.
*/
class SaturatorStage
{
public:
    using Classic = SoftSaturatorKnee<2, nonlinearFunctions::TanhFnc, 2>;
    using Tape = SoftSaturatorKnee<2, nonlinearFunctions::TapeSatFnc, 2>;
    using Dist = SoftSaturatorKnee<2, nonlinearFunctions::DistortionFnc, 2>;
    using Hyper = SoftSaturatorKnee<2, nonlinearFunctions::HyperboloidFnc, 2>;
    using Clip = ClipLogLog<2, 2>;

    explicit SaturatorStage (int initialType = saturatorType::off) noexcept;

    //==============================================================================
    /** Stores the requested type as it comes; it is taken into use at the next prepare, but
        counts for the antialiasing stage count at once. */
    void setRequestedType (int type) noexcept { requestedType.store (type, std::memory_order_relaxed); }
    int getRequestedType() const noexcept { return requestedType.load (std::memory_order_relaxed); }

    /** True while the requested type adds an antialiasing stage (any code other than 0). */
    bool addsAntialiasingStage() const noexcept { return getRequestedType() != saturatorType::off; }

    /** Publishes a knee point for both half-waves of all five saturators; values are limited
        to 0..1, NaN counts as 0. */
    void setKneePoint (double kneePoint) noexcept;

    /** Knee in dB, mapped with kneePointFromDb. */
    void setKneeDb (float kneeDb) noexcept { setKneePoint (kneePointFromDb (kneeDb)); }

    //==============================================================================
    /** Node prepare: takes the requested type into use and prepares its saturator (a pending
        ramp is taken and reached at once, coefficients recomputed, history cleared). */
    void prepare (int antialiasingMode) noexcept;

    /** The wiring changed the antialiasing mode: every saturator stands at its targets with
        fresh coefficients and no history; a ramp not yet started stays pending. */
    void setAntialiasingMode (int antialiasingMode) noexcept;

    /** Runs the saturator in use over numChannels (1 or 2) buffers of numSamples samples, one
        ramp step per rampStep samples. clipInput limits the buffers to +-10 first (the output
        stage does; nothing happens at all when no saturator is in use). */
    void process (double* const* channels, int numChannels, int numSamples, int rampStep, bool clipInput) noexcept;

    int getTypeInUse() const noexcept { return typeInUse; }
    bool isRunning() const noexcept { return typeInUse >= saturatorType::classic && typeInUse <= saturatorType::clip; }

    /** The curve of the saturator in use (identity when none), under its current coefficients;
        for the editor's preview nodes. */
    double evaluate (double x) const noexcept;

    //==============================================================================
    // The five saturators; the editor reads their coefficients.
    Classic classic;
    Tape tape;
    Dist dist;
    Hyper hyper;
    Clip clip;

private:
    void takePublishedKnee() noexcept;

    template <typename Fn>
    void forEachSaturator (Fn&& fn) noexcept
    {
        fn (classic);
        fn (tape);
        fn (dist);
        fn (hyper);
        fn (clip);
    }

    // A switch, never an index: any type code outside 1..5 selects nothing (returns false).
    template <typename Self, typename Fn>
    static bool withSaturatorInUse (Self& self, Fn&& fn) noexcept
    {
        switch (self.typeInUse)
        {
            case saturatorType::classic: fn (self.classic); return true;
            case saturatorType::tape:    fn (self.tape);    return true;
            case saturatorType::dist:    fn (self.dist);    return true;
            case saturatorType::hyper:   fn (self.hyper);   return true;
            case saturatorType::clip:    fn (self.clip);    return true;
            default: return false;
        }
    }

    std::atomic<int> requestedType;
    int typeInUse;
    int mode = 2;

    // Knee hand-off: the value is stored before the flag is raised (release), and read after the
    // flag is taken (acquire), so a raised flag never comes with an older knee point.
    std::atomic<double> publishedKnee { 0.5 };
    std::atomic<bool> kneeChanged { false };
};

} // namespace plkv
