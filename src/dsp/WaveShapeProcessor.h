#pragma once

#include "dsp/NonlinearFunctions.h"
#include "dsp/Sse2.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace plkv
{

/** One ramped quantity: it moves from current by increment once per ramp step. */
struct RampRecord
{
    double current = 0.0;
    double target = 0.0;
    double increment = 0.0;

    /** Jumps to a value with no ramp (construction, previews). */
    void setImmediately (double value) noexcept
    {
        current = target = value;
        increment = 0.0;
    }

    /** Aims at a new target from wherever current stands; the step count is the owner's. */
    void startTowards (double newTarget, double inverseRampLength) noexcept
    {
        target = newTarget;
        increment = (target - current) * inverseRampLength;
    }

    void advance() noexcept { current += increment; }
    void snap() noexcept { setImmediately (target); }
};

/** Antialiasing modes, passed with every block. Any other value leaves the block untouched. */
namespace antialiasingMode
{
    inline constexpr int naive = 0;                ///< y = f (x)
    inline constexpr int firstOrder = 1;           ///< first-antiderivative quotient, half a sample late
    inline constexpr int secondOrder = 2;          ///< second-antiderivative, one sample late, Simpson fallback
    inline constexpr int secondOrderMidpoint = 24; ///< as secondOrder, midpoint fallback
} // namespace antialiasingMode

/** Terms that WaveShapeProcessor ramps around its function (template argument Ramps). */
namespace waveShaperRamps
{
    inline constexpr int none = 0;
    inline constexpr int inputGain = 2;
    inline constexpr int inputOffset = 4;
    inline constexpr int outputOffset = 8;
} // namespace waveShaperRamps

/*  A memoryless nonlinearity applied in place to one or two channels of doubles, directly or with
    first- or second-order antiderivative antialiasing (ADAA), chosen per block.

    Function is a function object with
        void updateCoefficients()  derive coefficients from its current ramped parameters
        void advanceRamps()        current += increment for each of its ramped parameters
        void snapRamps()           current := target, increment := 0
        double value (x), antiderivative (x), antiderivative2 (x)
                                   f, F1, F2 under the current coefficients, F1 (0) = F2 (0) = 0
    and optionally valueBlock / antiderivativeBlock / antiderivative2Block (const double* x,
    double* out, int n), which must give the same bits as the scalar forms (out may equal x).

    Ramps is a waveShaperRamps bit set: the template scales the input by its ramped input gain
    and/or adds ramped input and output offsets. Everything else ramps inside the function object.

    Parameter changes: the owner writes pending values (setters here and in the derived classes)
    between blocks; the next block starts a ramp of rampLength steps (virtual startRamp) that
    advances once every rampStep samples, so the engines pass their oversampling factor as
    rampStep and a ramp lasts rampLength samples at their base rate. There is no final snap.

    Latency: mode 1 delays by half a sample, modes 2 and 24 by one sample; mode 0 by nothing.

    Threads: audio thread only, the owner's calls never overlap. No call allocates or locks.
*/
template <int NumChannels, typename FunctionType, int Ramps>
class WaveShapeProcessor
{
public:
    static_assert (NumChannels == 1 || NumChannels == 2);
    static_assert ((Ramps & ~(waveShaperRamps::inputGain | waveShaperRamps::inputOffset | waveShaperRamps::outputOffset)) == 0);

    using Function = FunctionType;
    static constexpr int numChannels = NumChannels;
    static constexpr int defaultRampLength = 1000;

    /** Per-channel antialiasing history: scaled inputs and their antiderivatives. */
    struct ChannelHistory
    {
        double x1 = 0.0;   ///< previous scaled input
        double f1x1 = 0.0; ///< F1 (x1), first-order mode only
        double x2 = 0.0;   ///< scaled input before x1
        double f2x1 = 0.0; ///< F2 (x1)
        double d1 = 0.0;   ///< previous divided difference of F2
    };

    WaveShapeProcessor() noexcept { function.updateCoefficients(); }
    virtual ~WaveShapeProcessor() = default;

    WaveShapeProcessor (const WaveShapeProcessor&) = default;
    WaveShapeProcessor& operator= (const WaveShapeProcessor&) = default;

    //==============================================================================
    /** Aims every ramped quantity at its pending value and restarts the step count. Derived
        classes add their function's parameters. Runs at the start of a block whose ramp is
        pending, or from reset while preparing. */
    virtual void startRamp() noexcept
    {
        if constexpr ((Ramps & waveShaperRamps::inputGain) != 0)
            inputGain.startTowards (pendingInputGain, inverseRampLength);

        if constexpr ((Ramps & waveShaperRamps::inputOffset) != 0)
            inputOffset.startTowards (pendingInputOffset, inverseRampLength);

        if constexpr ((Ramps & waveShaperRamps::outputOffset) != 0)
            outputOffset.startTowards (pendingOutputOffset, inverseRampLength);

        remainingSteps = rampLength;
    }

    /** Snaps every ramp to its target, recomputes the coefficients and clears the history. Call
        when preparing (preparing = true: a pending ramp is started first, so its targets are
        reached at once) and when the antialiasing mode changes (preparing = false: a pending
        ramp stays pending and starts with the next block). */
    void reset (bool preparing) noexcept
    {
        if (rampPending && preparing)
        {
            rampPending = false;
            startRamp();
        }

        function.snapRamps();
        inputGain.snap();
        inputOffset.snap();
        outputOffset.snap();
        remainingSteps = 0;
        function.updateCoefficients();

        for (auto& h : history)
            h = {};
    }

    //==============================================================================
    /** Processes one block in place.
        @param mode          antialiasingMode value; any other value leaves the block, the ramps
                             and rampRan untouched
        @param channels      channelCount pointers to sampleCount doubles
        @param channelCount  1 .. NumChannels (larger counts are clamped)
        @param sampleCount   samples per channel
        @param rampStep      samples per ramp step; 0 holds the ramp where it stands
        @param rampRan       set to true when at least one ramp step ran, else left alone; may be null
    */
    void process (int mode, double* const* channels, int channelCount, int sampleCount, int rampStep, bool* rampRan) noexcept
    {
        switch (mode)
        {
            case antialiasingMode::naive:               processNaive (channels, channelCount, sampleCount, rampStep, rampRan); break;
            case antialiasingMode::firstOrder:          processAdaa1 (channels, channelCount, sampleCount, rampStep, rampRan); break;
            case antialiasingMode::secondOrder:         processAdaa2 (channels, channelCount, sampleCount, rampStep, rampRan); break;
            case antialiasingMode::secondOrderMidpoint: processAdaa2Mid (channels, channelCount, sampleCount, rampStep, rampRan); break;
            default: break;
        }
    }

    /** The gain stage's block operation (and the plain curve): y = f (gain * x), no history. */
    void process (double* const* channels, int channelCount, int sampleCount, int rampStep, bool* rampRan) noexcept
    {
        processNaive (channels, channelCount, sampleCount, rampStep, rampRan);
    }

    void processNaive (double* const* c, int nc, int ns, int step, bool* ran) noexcept { runBlock<antialiasingMode::naive> (c, nc, ns, step, ran); }
    void processAdaa1 (double* const* c, int nc, int ns, int step, bool* ran) noexcept { runBlock<antialiasingMode::firstOrder> (c, nc, ns, step, ran); }
    void processAdaa2 (double* const* c, int nc, int ns, int step, bool* ran) noexcept { runBlock<antialiasingMode::secondOrder> (c, nc, ns, step, ran); }
    void processAdaa2Mid (double* const* c, int nc, int ns, int step, bool* ran) noexcept { runBlock<antialiasingMode::secondOrderMidpoint> (c, nc, ns, step, ran); }

    /** Recomputes F2 (x1) and D1 of one channel after a coefficient change (Simpson fallback). */
    void refreshAdaaState (int channel) noexcept
    {
        auto& h = history[channel];
        refreshSecondOrder<false> (h, function.antiderivative2 (h.x1), function.antiderivative2 (h.x2));
    }

    /** As refreshAdaaState, with the midpoint fallback of mode 24. */
    void refreshAdaaStateMid (int channel) noexcept
    {
        auto& h = history[channel];
        refreshSecondOrder<true> (h, function.antiderivative2 (h.x1), function.antiderivative2 (h.x2));
    }

    //==============================================================================
    /** Pending values: each takes effect through a ramp that starts with the next block. */
    void setInputGain (double gain) noexcept { writePending (pendingInputGain, gain); }
    void setInputOffset (double offset) noexcept { writePending (pendingInputOffset, offset); }
    void setOutputOffset (double offset) noexcept { writePending (pendingOutputOffset, offset); }

    /** Raises the ramp-pending flag without changing a value (restarts the ramp count). */
    void requestRamp() noexcept { rampPending = true; }

    /** Ramp length in steps (at least 1); the engines use the default of 1000. */
    void setRampLength (int steps) noexcept
    {
        rampLength = std::max (1, steps);
        inverseRampLength = 1.0 / static_cast<double> (rampLength);
    }

    int getRampLength() const noexcept { return rampLength; }
    int getRemainingRampSteps() const noexcept { return remainingSteps; }
    bool isRampPending() const noexcept { return rampPending; }

    const RampRecord& getInputGain() const noexcept { return inputGain; }
    const RampRecord& getInputOffset() const noexcept { return inputOffset; }
    const RampRecord& getOutputOffset() const noexcept { return outputOffset; }

    const Function& getFunction() const noexcept { return function; }

    /** The curve at input x under the current coefficients and input gain (no antialiasing,
        no offsets, no history): what the editors' previews draw. */
    double curveAt (double x) const noexcept { return function.value (inputGain.current * x); }

    const ChannelHistory& getHistory (int channel) const noexcept { return history[channel]; }

protected:
    /** Stores a pending value and raises the ramp flag when it differs from the last one. */
    void writePending (double& slot, double value) noexcept
    {
        if (! (slot == value))
        {
            slot = value;
            rampPending = true;
        }
    }

    Function function;
    int remainingSteps = 0;
    int rampLength = defaultRampLength;
    double inverseRampLength = 1.0 / defaultRampLength;
    bool rampPending = true;
    ChannelHistory history[static_cast<std::size_t> (NumChannels)] {};
    RampRecord inputGain { 1.0, 1.0, 0.0 };
    RampRecord inputOffset;
    RampRecord outputOffset;
    double pendingInputOffset = 0.0;
    double pendingOutputOffset = 0.0;
    double pendingInputGain = 1.0;

private:
    // Samples per pass: the antiderivatives of a chunk are evaluated first, then the divided
    // differences run through it.
    static constexpr int chunkSize = 64;

    static constexpr double firstOrderTolerance = 1.0e-7;
    static constexpr double secondOrderTolerance = 1.0e-5;
    static constexpr double secondDifferenceTolerance = 1.0e-6;
    static constexpr double oneThird = 0.3333333333333333;
    static constexpr double oneSixth = 0.16666666666666666;

    template <int Mode>
    void runBlock (double* const* channels, int channelCount, int sampleCount, int rampStep, bool* rampRan) noexcept
    {
        jassert (channelCount <= NumChannels && sampleCount >= 0);

        if (rampPending)
        {
            rampPending = false;
            startRamp();
        }

        const int numCh = channels != nullptr ? std::clamp (channelCount, 0, NumChannels) : 0;
        const int numSamples = std::max (0, sampleCount);
        const int step = std::max (0, rampStep);
        const auto rampSamples = std::min (static_cast<std::int64_t> (numSamples),
                                           static_cast<std::int64_t> (step) * remainingSteps);

        int idx = 0;
        bool stepped = false;

        for (; idx < rampSamples; idx += step)
        {
            function.advanceRamps();
            function.updateCoefficients();
            --remainingSteps;
            inputGain.advance();
            inputOffset.advance();
            outputOffset.advance();
            refreshAfterStep<Mode>();

            runSegment<Mode> (channels, numCh, idx, std::min (idx + step, numSamples));
            stepped = true;
        }

        if (stepped && rampRan != nullptr)
            *rampRan = true;

        runSegment<Mode> (channels, numCh, std::min (idx, numSamples), numSamples);
    }

    // After a coefficient change: the history of every channel is re-evaluated (x1 and x2 of all
    // channels gathered into one pass), then each channel's D1 is rebuilt.
    template <int Mode>
    void refreshAfterStep() noexcept
    {
        if constexpr (Mode == antialiasingMode::firstOrder)
        {
            alignas (16) double xs[static_cast<std::size_t> (NumChannels)];
            alignas (16) double f1[static_cast<std::size_t> (NumChannels)];

            for (int ch = 0; ch < NumChannels; ++ch)
                xs[ch] = history[ch].x1;

            evaluateAntiderivatives (xs, f1, NumChannels);

            for (int ch = 0; ch < NumChannels; ++ch)
                history[ch].f1x1 = f1[ch];
        }
        else if constexpr (Mode == antialiasingMode::secondOrder || Mode == antialiasingMode::secondOrderMidpoint)
        {
            alignas (16) double xs[static_cast<std::size_t> (2 * NumChannels)];
            alignas (16) double f2[static_cast<std::size_t> (2 * NumChannels)];

            for (int ch = 0; ch < NumChannels; ++ch)
            {
                xs[2 * ch] = history[ch].x1;
                xs[2 * ch + 1] = history[ch].x2;
            }

            evaluateAntiderivatives2 (xs, f2, 2 * NumChannels);

            for (int ch = 0; ch < NumChannels; ++ch)
                refreshSecondOrder<Mode == antialiasingMode::secondOrderMidpoint> (history[ch], f2[2 * ch], f2[2 * ch + 1]);
        }
    }

    /** F2 (x1) := f2x1 and D1 from f2x1 and F2 (x2) = a, all under the new coefficients. */
    template <bool Midpoint>
    void refreshSecondOrder (ChannelHistory& h, double f2x1, double a) noexcept
    {
        h.f2x1 = f2x1;
        const double dx = h.x1 - h.x2;

        if (std::abs (dx) > secondOrderTolerance && std::abs (h.f2x1 - a) > std::abs (h.f2x1 * secondOrderTolerance))
            h.d1 = (h.f2x1 - a) / dx;
        else
            h.d1 = meanOfF1<Midpoint> (h.x1, h.x2);
    }

    /** Mean of F1 between a and b: Simpson's rule, or the midpoint value. */
    template <bool Midpoint>
    double meanOfF1 (double a, double b) const noexcept
    {
        const double mid = function.antiderivative ((a + b) * 0.5);

        if constexpr (Midpoint)
            return mid;
        else
            return (function.antiderivative (a) + 4.0 * mid + function.antiderivative (b)) * oneSixth;
    }

    static constexpr bool hasValueBlock = requires (const Function& f, const double* x, double* out, int n) { f.valueBlock (x, out, n); };

    /*  Samples begin .. end - 1 of every channel under the current coefficients. In the ADAA
        modes the scaled inputs of all channels are gathered per chunk and their antiderivatives
        evaluated in one pass (one block call for functions that have block forms; this also
        pairs the two channels of a single-sample ramp step); the divided differences then run
        through each channel in order. */
    template <int Mode>
    void runSegment (double* const* channels, int numCh, int begin, int end) noexcept
    {
        const double gain = inputGain.current;
        const double inOffset = inputOffset.current;
        const double outOffset = outputOffset.current;

        if constexpr (Mode == antialiasingMode::naive && ! hasValueBlock)
        {
            // no history and nothing to batch: straight through, in place
            for (int ch = 0; ch < numCh; ++ch)
            {
                if (channels[ch] == nullptr)
                    continue;

                double* data = channels[ch];

                for (int i = begin; i < end; ++i)
                {
                    double v = data[i];

                    if constexpr ((Ramps & waveShaperRamps::inputGain) != 0)
                        v = v * gain;

                    if constexpr ((Ramps & waveShaperRamps::inputOffset) != 0)
                        v = v + inOffset;

                    v = function.value (v);

                    if constexpr ((Ramps & waveShaperRamps::outputOffset) != 0)
                        v = v + outOffset;

                    data[i] = v;
                }
            }

            return;
        }

        alignas (16) double xs[static_cast<std::size_t> (NumChannels * chunkSize)];
        alignas (16) double values[static_cast<std::size_t> (NumChannels * chunkSize)];

        for (int start = begin; start < end; start += chunkSize)
        {
            const int n = std::min (chunkSize, end - start);
            int used = 0;

            for (int ch = 0; ch < numCh; ++ch)
            {
                if (channels[ch] == nullptr)
                    continue;

                const double* in = channels[ch] + start;
                double* x = xs + used * n;

                for (int i = 0; i < n; ++i)
                {
                    double v = in[i];

                    if constexpr ((Ramps & waveShaperRamps::inputGain) != 0)
                        v = v * gain;

                    if constexpr ((Ramps & waveShaperRamps::inputOffset) != 0)
                        v = v + inOffset;

                    x[i] = v;
                }

                ++used;
            }

            if constexpr (Mode == antialiasingMode::naive)
                evaluateValues (xs, values, used * n);
            else if constexpr (Mode == antialiasingMode::firstOrder)
                evaluateAntiderivatives (xs, values, used * n);
            else
                evaluateAntiderivatives2 (xs, values, used * n);

            used = 0;

            for (int ch = 0; ch < numCh; ++ch)
            {
                if (channels[ch] == nullptr)
                    continue;

                double* out = channels[ch] + start;
                const double* x = xs + used * n;
                const double* v = values + used * n;
                ++used;

                if constexpr (Mode == antialiasingMode::naive)
                    std::copy (v, v + n, out);
                else if constexpr (Mode == antialiasingMode::firstOrder)
                    firstOrderRun (x, v, out, n, history[ch]);
                else
                    secondOrderRun<Mode == antialiasingMode::secondOrderMidpoint> (x, v, out, n, history[ch]);

                if constexpr ((Ramps & waveShaperRamps::outputOffset) != 0)
                    for (int i = 0; i < n; ++i)
                        out[i] = out[i] + outOffset;
            }
        }
    }

    /*  The divided differences below are elementwise over the inputs shifted by one and two
        samples, so they run two samples at a time: the history is laid in front of the chunk
        (xe = x2, x1, x0, x1, ...; ge = F (x1), F (x0), ...), every lane computes the quotient,
        and lanes that fail a tolerance test are replaced by their scalar fallback. Each lane
        performs the scalar operations, so the results are those of a per-sample loop. */

    /** y = (F1 (x) - F1 (x1)) / (x - x1), or f at the midpoint when the quotient is ill-conditioned. */
    void firstOrderRun (const double* x, const double* antiderivatives, double* out, int n, ChannelHistory& state) const noexcept
    {
        alignas (16) double xe[chunkSize + 1];
        alignas (16) double fe[chunkSize + 1];
        xe[0] = state.x1;
        fe[0] = state.f1x1;
        std::copy (x, x + n, xe + 1);
        std::copy (antiderivatives, antiderivatives + n, fe + 1);

        dividedDifferences (xe, fe, out, n, firstOrderTolerance,
                            [this] (double xi, double xPrev) noexcept { return function.value ((xi + xPrev) * 0.5); });

        state.x1 = xe[n];
        state.f1x1 = fe[n];
    }

    /** Divided difference D of F2, then y = (D - D1) / ((x - x2) / 2), with the fallbacks of
        meanOfF1 for D and f at the mean of the three inputs for y. */
    template <bool Midpoint>
    void secondOrderRun (const double* x, const double* antiderivatives2, double* out, int n, ChannelHistory& state) const noexcept
    {
        alignas (16) double xe[chunkSize + 2];
        alignas (16) double ge[chunkSize + 1];
        alignas (16) double de[chunkSize + 1];
        xe[0] = state.x2;
        xe[1] = state.x1;
        ge[0] = state.f2x1;
        de[0] = state.d1;
        std::copy (x, x + n, xe + 2);
        std::copy (antiderivatives2, antiderivatives2 + n, ge + 1);

        // D: xe + 1 and ge + 1 are the newer sample, xe and ge the older
        firstDifferences<Midpoint> (xe + 1, ge, de + 1, n);

        // y: (D - D1) / ((x - x2) / 2), f of the mean as fallback
        auto fallback = [this, &xe] (int i) noexcept { return function.value ((xe[2 + i] + xe[1 + i] + xe[i]) * oneThird); };
        int i = 0;

#if PLKV_SSE2
        const __m128d signMask = _mm_set1_pd (-0.0);
        const __m128d spanTolerance = _mm_set1_pd (secondDifferenceTolerance);

        for (; i + 2 <= n; i += 2)
        {
            const __m128d halfSpan = _mm_mul_pd (_mm_sub_pd (_mm_loadu_pd (xe + 2 + i), _mm_loadu_pd (xe + i)), _mm_set1_pd (0.5));
            const __m128d d = _mm_loadu_pd (de + 1 + i);
            const __m128d dd = _mm_sub_pd (d, _mm_loadu_pd (de + i));
            const __m128d ok = _mm_and_pd (_mm_cmpgt_pd (_mm_andnot_pd (signMask, halfSpan), spanTolerance),
                                           _mm_cmpgt_pd (_mm_andnot_pd (signMask, dd), _mm_andnot_pd (signMask, _mm_mul_pd (d, spanTolerance))));
            _mm_storeu_pd (out + i, _mm_div_pd (dd, halfSpan));

            if (const int passed = _mm_movemask_pd (ok); passed != 3)
                for (int lane = 0; lane < 2; ++lane)
                    if ((passed & (1 << lane)) == 0)
                        out[i + lane] = fallback (i + lane);
        }
#endif

        for (; i < n; ++i)
        {
            const double halfSpan = (xe[2 + i] - xe[i]) * 0.5;
            const double dd = de[1 + i] - de[i];

            if (std::abs (halfSpan) > secondDifferenceTolerance && std::abs (dd) > std::abs (de[1 + i] * secondDifferenceTolerance))
                out[i] = dd / halfSpan;
            else
                out[i] = fallback (i);
        }

        state.x2 = xe[n];
        state.x1 = xe[n + 1];
        state.f2x1 = ge[n];
        state.d1 = de[n];
    }

    /** d[i] = (g[i + 1] - g[i]) / (x[i + 1] - x[i]) for i < n, or the mean of F1 between the two
        inputs where that quotient is ill-conditioned. */
    template <bool Midpoint>
    void firstDifferences (const double* x, const double* g, double* d, int n) const noexcept
    {
        dividedDifferences (x, g, d, n, secondOrderTolerance,
                            [this] (double newer, double older) noexcept { return meanOfF1<Midpoint> (newer, older); });
    }

    /** d[i] = (g[i + 1] - g[i]) / (x[i + 1] - x[i]) for i < n where |x[i + 1] - x[i]| and
        |g[i + 1] - g[i]| exceed tolerance (the latter relative to |g[i + 1]|), else
        fallback (x[i + 1], x[i]). */
    template <typename Fallback>
    static forcedinline void dividedDifferences (const double* x, const double* g, double* d, int n, double tolerance, Fallback&& fallback) noexcept
    {
        int i = 0;

#if PLKV_SSE2
        const __m128d signMask = _mm_set1_pd (-0.0);
        const __m128d tol = _mm_set1_pd (tolerance);

        for (; i + 2 <= n; i += 2)
        {
            const __m128d gi = _mm_loadu_pd (g + 1 + i);
            const __m128d dx = _mm_sub_pd (_mm_loadu_pd (x + 1 + i), _mm_loadu_pd (x + i));
            const __m128d dg = _mm_sub_pd (gi, _mm_loadu_pd (g + i));
            const __m128d ok = _mm_and_pd (_mm_cmpgt_pd (_mm_andnot_pd (signMask, dx), tol),
                                           _mm_cmpgt_pd (_mm_andnot_pd (signMask, dg), _mm_andnot_pd (signMask, _mm_mul_pd (gi, tol))));
            _mm_storeu_pd (d + i, _mm_div_pd (dg, dx));

            if (const int passed = _mm_movemask_pd (ok); passed != 3)
                for (int lane = 0; lane < 2; ++lane)
                    if ((passed & (1 << lane)) == 0)
                        d[i + lane] = fallback (x[1 + i + lane], x[i + lane]);
        }
#endif

        for (; i < n; ++i)
        {
            const double dx = x[1 + i] - x[i];
            const double dg = g[1 + i] - g[i];

            if (std::abs (dx) > tolerance && std::abs (dg) > std::abs (g[1 + i] * tolerance))
                d[i] = dg / dx;
            else
                d[i] = fallback (x[1 + i], x[i]);
        }
    }

    void evaluateValues (const double* x, double* out, int n) const noexcept
    {
        if constexpr (requires { function.valueBlock (x, out, n); })
            function.valueBlock (x, out, n);
        else
            for (int i = 0; i < n; ++i)
                out[i] = function.value (x[i]);
    }

    void evaluateAntiderivatives (const double* x, double* out, int n) const noexcept
    {
        if constexpr (requires { function.antiderivativeBlock (x, out, n); })
            function.antiderivativeBlock (x, out, n);
        else
            for (int i = 0; i < n; ++i)
                out[i] = function.antiderivative (x[i]);
    }

    void evaluateAntiderivatives2 (const double* x, double* out, int n) const noexcept
    {
        if constexpr (requires { function.antiderivative2Block (x, out, n); })
            function.antiderivative2Block (x, out, n);
        else
            for (int i = 0; i < n; ++i)
                out[i] = function.antiderivative2 (x[i]);
    }
};

/** The ramped gain stage: y = gain * x, the gain ramped like every other shaper parameter. */
extern template class WaveShapeProcessor<2, nonlinearFunctions::Passthrough<double>, 2>;

} // namespace plkv
