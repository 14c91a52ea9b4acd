#pragma once

#include "dsp/WaveShapeProcessor.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace plkv
{

/** Variants of the breakpoint polygon (the template argument of WaveFoldFnc). */
namespace waveFoldVariant
{
    inline constexpr int symmetric = 0; ///< odd: the right half through (0, 0), mirrored
    inline constexpr int asymmetric = 1; ///< free: breakpoints anywhere in x, no mirror
} // namespace waveFoldVariant

/*  The breakpoint polygon as a function object for WaveShapeProcessor: a piecewise linear curve
    through up to eight breakpoints, continued as a straight line beyond its ends, with its first
    and second antiderivatives (exact, piecewise quadratic and cubic).

    Eight segments, numbered in increasing x; segment s starts at segmentStart[s] with value
    startValue[s], slope slope[s] and antiderivatives f1AtStart[s], f2AtStart[s]. With u = x - X[s]:
        P  = Y + S u
        F1 = C1 + Y u + S u^2 / 2
        F2 = C2 + C1 u + Y u^2 / 2 + S u^3 / 6

    Symmetric variant: the tables describe x >= 0 from the origin; f and F2 are odd, F1 even.
    Free variant: the breakpoints themselves; F1 and F2 are shifted so that F1 (0) = F2 (0) = 0.
    Slots from `count` on are parked far to the right; the segments that start there lie on the
    continuation of the last real segment, so the tables stay continuous whatever the count.

    Fewer breakpoints than a polygon needs (none in the symmetric variant, fewer than two in the
    free one) give the identity f (x) = x.

    The x and y ramps glide over the owner's ramp; a glide ends exactly on its targets.
*/
template <int Variant>
struct WaveFoldFnc
{
    static_assert (Variant == waveFoldVariant::symmetric || Variant == waveFoldVariant::asymmetric);

    static constexpr bool isSymmetric = Variant == waveFoldVariant::symmetric;
    static constexpr int maxBreakpoints = 8;
    static constexpr size_t numSlots = 8;
    static constexpr size_t numSegments = 8;

    /** The smallest count that makes a polygon; fewer give the identity. */
    static constexpr int minimumCount = isSymmetric ? 1 : 2;

    /** x of a slot that is not in use: beyond any signal. */
    static constexpr double parkedX (int slot) noexcept { return 1000000.0 + slot; }

    std::array<RampRecord, numSlots> x {};
    std::array<RampRecord, numSlots> y {};

    std::array<double, numSegments> segmentStart {}; // X
    std::array<double, numSegments> startValue {};   // Y
    std::array<double, numSegments> slope {};        // S
    std::array<double, numSegments> f1AtStart {};    // C1
    std::array<double, numSegments> f2AtStart {};    // C2

    int count = maxBreakpoints;

    /** Ramp steps left in the current glide; the last step lands on the targets. */
    int glideStepsLeft = 0;

    //==============================================================================
    /** Rebuilds the segment tables from the current x and y values and the count. */
    void updateSegments() noexcept;

    /** The x where breakpoints requested at requested[0 .. n) stand (in place allowed): strictly
        increasing, at least 0.001 apart, so that every real segment has a width to divide by, the
        first at least 0.001 in the symmetric variant (no breakpoint on or left of the fixed point
        (0, 0)) or -2 in the free one. NaN takes the bound. */
    static void orderPositions (const double* requested, double* ordered, int n) noexcept
    {
        double lower = isSymmetric ? 0.001 : -2.0;

        for (int i = 0; i < n; ++i)
        {
            const double v = requested[i] >= lower ? requested[i] : lower;
            ordered[i] = v;
            lower = v + 0.001;
        }
    }

    /** The highest s with x > X[s] (0 when there is none, and for NaN): three comparisons. */
    int findSegment (double in) const noexcept
    {
        const int b1 = in > segmentStart[4] ? 1 : 0;
        const int b2 = in > segmentStart[static_cast<size_t> (4 * b1 + 2)] ? 1 : 0;
        const int b3 = in > segmentStart[static_cast<size_t> (4 * b1 + 2 * b2 + 1)] ? 1 : 0;
        return 4 * b1 + 2 * b2 + b3;
    }

    /** f, F1 and F2 on the current tables. */
    double evaluate (double in) const noexcept
    {
        if constexpr (isSymmetric)
        {
            const bool negative = in < 0.0; // -0 counts as non-negative
            const double v = polygon (negative ? -in : in);
            return negative ? -v : v;
        }
        else
        {
            return polygon (in);
        }
    }

    double antiderivative (double in) const noexcept
    {
        if constexpr (isSymmetric)
            return firstIntegral (in < 0.0 ? -in : in);
        else
            return firstIntegral (in);
    }

    double antiderivative2 (double in) const noexcept
    {
        if constexpr (isSymmetric)
        {
            const bool negative = in < 0.0;
            const double v = secondIntegral (negative ? -in : in);
            return negative ? -v : v;
        }
        else
        {
            return secondIntegral (in);
        }
    }

    //==============================================================================
    // WaveShapeProcessor's function interface.
    double value (double in) const noexcept { return evaluate (in); }
    void updateCoefficients() noexcept { updateSegments(); }

    void advanceRamps() noexcept
    {
        if (glideStepsLeft > 1)
        {
            --glideStepsLeft;

            for (size_t i = 0; i < numSlots; ++i)
            {
                x[i].advance();
                y[i].advance();
            }
        }
        else
        {
            snapRamps();
        }
    }

    void snapRamps() noexcept
    {
        glideStepsLeft = 0;

        for (size_t i = 0; i < numSlots; ++i)
        {
            x[i].snap();
            y[i].snap();
        }
    }

private:
    double polygon (double in) const noexcept
    {
        const auto s = static_cast<size_t> (findSegment (in));
        return startValue[s] + slope[s] * (in - segmentStart[s]);
    }

    double firstIntegral (double in) const noexcept
    {
        const auto s = static_cast<size_t> (findSegment (in));
        const double u = in - segmentStart[s];
        return (u * 0.5 * slope[s] + startValue[s]) * u + f1AtStart[s];
    }

    double secondIntegral (double in) const noexcept
    {
        const auto s = static_cast<size_t> (findSegment (in));
        const double u = in - segmentStart[s];
        return ((u * (1.0 / 6.0) * slope[s] + startValue[s] * 0.5) * u + f1AtStart[s]) * u + f2AtStart[s];
    }

    void makeIdentity() noexcept;
    void integrate() noexcept;
};

//==============================================================================
/*  The breakpoint polygon shaper: a WaveFoldFnc run in place on one or two channels, directly or
    antialiased (antialiasingMode 0, 1, 2, 24), gliding to new breakpoints.

    The owner writes pending breakpoints (setPendingX / setPendingY / setPendingCount); a change
    raises the start flag, and the next shape() (or prepare()) turns the pending values into
    targets (startRamp): x values are kept increasing by at least 0.001 from slot to slot, the
    first at least 0.001 (symmetric) or -2 (free), and these corrected positions are what
    getPendingX reports. Every glide starts from where the breakpoints stand and lasts the ramp
    length (1000) ramp steps; shape() takes one step per `factor` samples, so a glide lasts 1000
    input-rate samples at any oversampling factor, and the tables are rebuilt once per step.

    A requested x is compared with the last requested one (not with its corrected position), so
    re-sending an unchanged value never restarts a glide, and corrections follow the requests.

    Latency: as WaveShapeProcessor (one antialiasing stage). Threads: the owner's audio thread (or
    the message thread for a preview that is never processed); nothing allocates.
*/
template <int NumChannels, typename Fnc>
class _WaveFolderInternal : public WaveShapeProcessor<NumChannels, Fnc, waveShaperRamps::none>
{
public:
    using Base = WaveShapeProcessor<NumChannels, Fnc, waveShaperRamps::none>;
    static constexpr int maxBreakpoints = Fnc::maxBreakpoints;
    static constexpr size_t numSlots = Fnc::numSlots;

    /** Construction defaults: slot k at x = y = -1 + 2k/7 pending, eight breakpoints, start flag
        raised; the symmetric variant stands at x = y = k/7, the free one at its pending values. */
    _WaveFolderInternal() noexcept;

    void startRamp() noexcept override;

    //==============================================================================
    /** Pending x of a slot (0..7). Non-finite values are ignored. */
    void setPendingX (int slot, double value) noexcept;

    /** Pending y of a slot (0..7). Non-finite values are ignored. */
    void setPendingY (int slot, double value) noexcept;

    /** Breakpoints in use (limited to 0..8), taken at the next startRamp. */
    void setPendingCount (int numBreakpoints) noexcept;

    /** x of a slot as corrected by the last startRamp (as requested for a slot not yet started). */
    double getPendingX (int slot) const noexcept { return pendingX[slotIndex (slot)]; }
    double getPendingY (int slot) const noexcept { return pendingY[slotIndex (slot)]; }
    int getPendingCount() const noexcept { return pendingCount; }

    //==============================================================================
    /** Shapes numSamples samples (a multiple of factor) of channelCount channels in place, one
        glide step per factor samples. */
    void shape (double* const* channels, int channelCount, int factor, int numSamples, int mode) noexcept
    {
        this->process (mode, channels, channelCount, numSamples, factor, nullptr);
    }

    /** Starts a pending glide and ends it at once: the polygon stands on its pending values,
        with clean channel histories. */
    void prepare() noexcept { this->reset (true); }

    /** f, F1, F2 on the current tables. */
    double evaluate (double in) const noexcept { return this->function.evaluate (in); }
    double antiderivative (double in) const noexcept { return this->function.antiderivative (in); }
    double antiderivative2 (double in) const noexcept { return this->function.antiderivative2 (in); }

    bool isGliding() const noexcept { return this->getRemainingRampSteps() > 0; }

private:
    static size_t slotIndex (int slot) noexcept { return static_cast<size_t> (std::clamp (slot, 0, maxBreakpoints - 1)); }

    std::array<double, numSlots> requestedX {};
    std::array<double, numSlots> pendingX {};
    std::array<double, numSlots> pendingY {};
    int pendingCount = maxBreakpoints;
};

/** The symmetric polygon shaper (2 channels for the engine, 1 for the engine menu's icon). */
template <int NumChannels>
class WaveFolder final : public _WaveFolderInternal<NumChannels, WaveFoldFnc<waveFoldVariant::symmetric>>
{
};

/** The free polygon shaper. */
template <int NumChannels>
class WaveFolderAsym final : public _WaveFolderInternal<NumChannels, WaveFoldFnc<waveFoldVariant::asymmetric>>
{
};

extern template struct WaveFoldFnc<waveFoldVariant::symmetric>;
extern template struct WaveFoldFnc<waveFoldVariant::asymmetric>;
extern template class WaveShapeProcessor<2, WaveFoldFnc<waveFoldVariant::symmetric>, waveShaperRamps::none>;
extern template class WaveShapeProcessor<1, WaveFoldFnc<waveFoldVariant::symmetric>, waveShaperRamps::none>;
extern template class WaveShapeProcessor<2, WaveFoldFnc<waveFoldVariant::asymmetric>, waveShaperRamps::none>;
extern template class _WaveFolderInternal<2, WaveFoldFnc<waveFoldVariant::symmetric>>;
extern template class _WaveFolderInternal<1, WaveFoldFnc<waveFoldVariant::symmetric>>;
extern template class _WaveFolderInternal<2, WaveFoldFnc<waveFoldVariant::asymmetric>>;

} // namespace plkv
