/*
 * Checks the 2x, 4x and 8x halfband resamplers against slow reference models and against expected
 * figures for latency, symmetry, DC gain and stopband. The models take a whole signal one sample
 * at a time, while runSplit sends the same signal through the real chains in varying block sizes,
 * and the two outputs must be exactly equal. roundTrip goes through the create, process and
 * destroy calls of HalfbandOversampler instead, and its output also serves as the reference for
 * the bank's channels. The filters carry state from call to call, so a comparison holds only when
 * both sides start from silence, through a new object or a reset. Block lengths count base-rate
 * samples, and the high-rate buffer is factor times as long.
 */
#include "dsp/HalfbandOversampler.h"

#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace
{
using namespace plkv;

//==============================================================================
// Straightforward models of the resampling algorithms: one sample at a time, FIR lines that
// shift by one place per sample, the downward centre branch on its ring. The optimised chains
// must reproduce them bit for bit, whatever the block sizes.

float modelFoldedSum (const std::vector<float>& c, const std::vector<float>& forward, const std::vector<float>& backward)
{
    // Float addition is not associative, so the order of summing is part of the expected result.
    // Tap k goes to lane k % 4: with 7 taps, lane 0 sums k = 0 and 4, lane 3 only k = 3.
    float lane[4] = { 0.0f, 0.0f, 0.0f, 0.0f };

    for (size_t k = 0; k < c.size(); ++k)
        lane[k % 4] += c[k] * (forward[k] + backward[k]);

    // Pairing the lanes as (0 + 2) + (1 + 3) matters too; a plain left-to-right sum could round
    // differently and break the bitwise comparison.
    return (lane[0] + lane[2]) + (lane[1] + lane[3]);
}

// Symmetric halfband FIR that stores half of its side taps. At the time of the sum, forward[k] is
// k samples old and backward[k] is 2N - 1 - k samples old, so both share tap c[k]. With N = 60,
// c[0] weights the newest sample and the one 119 back.
struct ModelFir
{
    template <size_t N>
    explicit ModelFir (const float (&taps)[N], size_t ringSize = 0)
        : c (taps, taps + N), forward (N), backward (N), ring (ringSize)
    {
    }

    // Shifts the line up by one place and puts the new sample at index 0. The copy runs from the
    // back because source and destination overlap.
    void pushForward (float v)
    {
        std::copy_backward (forward.begin(), forward.end() - 1, forward.end());
        forward[0] = v;
    }

    // Must run after the sum: it hands forward's oldest sample to backward, where the next sum
    // sees it at age N. Run before the sum, it would make that sample count twice in the same
    // output.
    void shiftBackward()
    {
        std::copy (backward.begin() + 1, backward.end(), backward.begin());
        backward.back() = forward.back();
    }

    // Turns one sample into two. The input is doubled to make up for the zero that interpolation
    // puts between samples; the centre tap of 0.5 cancels this, so out[1] is simply the input from
    // N - 1 calls ago.
    void up (float u, float* out)
    {
        pushForward (2.0f * u);
        out[0] = modelFoldedSum (c, forward, backward);
        out[1] = 0.5f * forward.back();
        shiftBackward();
    }

    // Turns two samples into one: the earlier sample feeds the folded taps, the later one only the
    // centre tap, through the ring. It needs a ring of at least c.size() slots, so it can't be
    // used on an object built with the default ring size of 0.
    float down (float earlier, float later)
    {
        const size_t m = ring.size();
        // Reads the later sample of N calls ago. With N = 60 and 64 slots, w = 0 reads slot 4. The
        // read has to come before the write, since with a ring of exactly N slots both use the
        // same slot.
        const float d = ring[(w + m - c.size()) % m];
        ring[w] = later;
        w = (w + 1) % m;

        pushForward (earlier);
        const float s = modelFoldedSum (c, forward, backward);
        shiftBackward();
        return s + 0.5f * d;
    }

    std::vector<float> c, forward, backward, ring;
    size_t w = 0;
};

// Cascade of first-order allpass sections, each with one coefficient and one state value. Both
// polyphase branches live in the same arrays.
struct ModelAllpass
{
    template <size_t N>
    explicit ModelAllpass (const double (&coeffs)[N]) : a (coeffs, coeffs + N), s (N)
    {
    }

    // Runs x through every second section, starting at `first`: 0 takes the even-numbered
    // coefficients, 1 the odd ones. The two branches touch separate states, so they may run in
    // either order.
    double branch (size_t first, double x)
    {
        for (size_t i = first; i < a.size(); i += 2)
        {
            const double y = a[i] * x + s[i];
            // Uses the y just computed, so the section follows (a + z^-1) / (1 + a z^-1), which
            // has unit gain at all frequencies.
            s[i] = x - a[i] * y;
            x = y;
        }

        return x;
    }

    std::vector<double> a, s;
};

// Doubles the rate: the stage writes the outputs 2i and 2i + 1 for input i. Callers have to name
// T, because it can't be deduced from a lambda passed as a std::function.
template <class T>
std::vector<T> upStage (const std::vector<T>& in, const std::function<void (T, T*)>& stage)
{
    std::vector<T> out (2 * in.size());

    for (size_t i = 0; i < in.size(); ++i)
        stage (in[i], out.data() + 2 * i);

    return out;
}

// Halves the rate by passing the stage each pair in time order, earlier sample first. An odd
// sample at the end would be dropped.
template <class T>
std::vector<T> downStage (const std::vector<T>& in, const std::function<T (T, T)>& stage)
{
    std::vector<T> out (in.size() / 2);

    for (size_t i = 0; i < out.size(); ++i)
        out[i] = stage (in[2 * i], in[2 * i + 1]);

    return out;
}

// Whole resampling chains built from the models. Stage s links the rates 2^s and 2^(s+1), so
// upward chains run from stage 0 and downward chains end there. Up and down have separate filters,
// and their state lasts as long as the object, so expected output for a fresh core needs a chain
// that has not been run before.
struct ModelChains
{
    explicit ModelChains (int f) : factor (f) {}

    std::vector<double> upMinimum (std::vector<double> x)
    {
        for (int s = 0; s < numStages(); ++s)
            x = upStage<double> (x, [&] (double u, double* o)
            {
                o[0] = apUp[s].branch (0, u);
                o[1] = apUp[s].branch (1, u);
            });

        return x;
    }

    std::vector<double> downMinimum (std::vector<double> x)
    {
        // The decrement in the condition makes this run from the last stage to stage 0: for factor
        // 4, s is 1, then 0.
        for (int s = numStages(); --s >= 0;)
            x = downStage<double> (x, [&] (double e, double l) { return 0.5 * (apDown[s].branch (0, l) + apDown[s].branch (1, e)); });

        return x;
    }

    std::vector<double> upLinear (const std::vector<double>& in)
    {
        // The linear-phase path is modelled in float from end to end. The input is rounded once
        // here, and the results widen to double only on return, which loses nothing.
        std::vector<float> x (in.begin(), in.end());

        for (int s = 0; s < numStages(); ++s)
            x = upStage<float> (x, [&] (float u, float* o) { firUp[s].up (u, o); });

        return { x.begin(), x.end() };
    }

    std::vector<double> downLinear (const std::vector<double>& in)
    {
        std::vector<float> x (in.begin(), in.end());

        for (int s = numStages(); --s >= 0;)
            x = downStage<float> (x, [&] (float e, float l) { return firDown[s].down (e, l); });

        return { x.begin(), x.end() };
    }

    // Number of rate doublings. Any factor other than 2 and 4 counts as 8.
    int numStages() const { return factor == 2 ? 1 : (factor == 4 ? 2 : 3); }

    int factor;
    // Stage 0 works next to the base band and has to cut off just above a quarter of its higher
    // rate, so it has the longest filters. Later stages have a wide gap to their first image and
    // manage with short ones.
    ModelAllpass apUp[3] { ModelAllpass (halfband::allpass10), ModelAllpass (halfband::allpass4a), ModelAllpass (halfband::allpass4b) };
    ModelAllpass apDown[3] { ModelAllpass (halfband::allpass10), ModelAllpass (halfband::allpass4a), ModelAllpass (halfband::allpass4b) };
    ModelFir firUp[3] { ModelFir (halfband::halfband60), ModelFir (halfband::halfband7), ModelFir (halfband::halfband7) };
    // Only the downward filters get a ring, each with at least as many slots as the filter has
    // stored taps; up() takes its centre tap from the forward line.
    ModelFir firDown[3] { ModelFir (halfband::halfband60, 64), ModelFir (halfband::halfband8, 16), ModelFir (halfband::halfband6, 8) };
};

using testSignals::noise;

enum class Path
{
    minimum,
    linear
};

const char* pathName (Path p) { return p == Path::minimum ? "minimum phase" : "linear phase"; }

/** Calls one block operation of any oversampler-like object for a path and direction. */
template <class O>
void runBlock (O& o, Path path, bool up, const double* in, double* out, int n)
{
    if (path == Path::minimum)
        up ? o.upsampleMinimumPhase (in, out, n) : o.downsampleMinimumPhase (in, out, n);
    else
        up ? o.upsampleLinearPhase (in, out, n) : o.downsampleLinearPhase (in, out, n);
}

/** Runs a whole signal through one direction in blocks of the given sizes (cycled). */
template <class O>
std::vector<double> runSplit (O& o, Path path, bool up, const std::vector<double>& in, const std::vector<int>& blocks)
{
    // The block sizes count base-rate samples in both directions, and only the high-rate pointer
    // is scaled by f. At factor 4 and pos = 63, upsampling reads from 63 and writes from 252.
    const int f = O::factor;
    const int baseLength = static_cast<int> (up ? in.size() : in.size() / static_cast<size_t> (f));
    std::vector<double> out (static_cast<size_t> (up ? baseLength * f : baseLength));

    // A size of 0 still makes a call and moves on to the next size, so the list needs at least one
    // positive entry for the loop to end. The last block is cut to what remains.
    for (int pos = 0, b = 0; pos < baseLength; ++b)
    {
        const int n = std::min (blocks[static_cast<size_t> (b) % blocks.size()], baseLength - pos);
        const double* src = in.data() + (up ? pos : pos * f);
        double* dst = out.data() + (up ? pos * f : pos);
        runBlock (o, path, up, src, dst, n);
        pos += n;
    }

    return out;
}

//==============================================================================
template <int F, class K>
struct Setup
{
    static constexpr int factor = F;
    using Core = halfband::OversamplerCore<F, K>;
};

// Empty fixture; each type in the list supplies a factor and a kernel set, so the native and the
// scalar kernels must both match the same model.
template <class S>
class HalfbandChains : public ::testing::Test
{
};

using ChainSetups = ::testing::Types<Setup<2, halfband::NativeKernels>, Setup<4, halfband::NativeKernels>, Setup<8, halfband::NativeKernels>,
                                     Setup<2, halfband::ScalarKernels>, Setup<4, halfband::ScalarKernels>, Setup<8, halfband::ScalarKernels>>;
TYPED_TEST_SUITE (HalfbandChains, ChainSetups);

TYPED_TEST (HalfbandChains, MatchTheSampleBySampleModelForAnyBlockSplit)
{
    constexpr int f = TypeParam::factor;
    // The third split covers 399 samples in one cycle, then 199 more, and its second 200 is cut to
    // the 102 that are left of 700.
    const std::vector<std::vector<int>> splits { { 1000 }, { 1 }, { 63, 64, 65, 0, 7, 200 }, { 3, 129, 1, 0, 17 } };
    const auto base = noise (700, 1);
    const auto high = noise (700 * f, 2);

    for (const Path path : { Path::minimum, Path::linear })
    {
        ModelChains model (f);
        const auto expectedUp = path == Path::minimum ? model.upMinimum (base) : model.upLinear (base);
        const auto expectedDown = path == Path::minimum ? model.downMinimum (high) : model.downLinear (high);

        for (const auto& split : splits)
        {
            SCOPED_TRACE (::testing::Message() << pathName (path) << ", first block " << split[0]);
            // A new core per split starts from zero state, as the model did. Both directions then
            // share that core, so upsampling must not disturb the state of the downsampler.
            auto core = std::make_unique<typename TypeParam::Core>();

            // Bitwise equality: the vector kernels, the chunked lines and the block splits must
            // not change a single rounding.
            EXPECT_EQ (runSplit (*core, path, true, base, split), expectedUp);
            EXPECT_EQ (runSplit (*core, path, false, high, split), expectedDown);
        }
    }
}

// Loud noise fills the filter states before the reset. The comparison is with exact zero, so even
// a tiny tail left in any state that reaches the output fails the test.
TYPED_TEST (HalfbandChains, GiveExactZerosAfterResetForZeroInput)
{
    constexpr int f = TypeParam::factor;
    auto core = std::make_unique<typename TypeParam::Core>();
    const auto loud = noise (300, 3);
    const auto loudHigh = noise (300 * f, 4);
    const std::vector<double> silence (300 * f, 0.0);

    for (const Path path : { Path::minimum, Path::linear })
    {
        SCOPED_TRACE (pathName (path));
        runSplit (*core, path, true, loud, { 300 });
        runSplit (*core, path, false, loudHigh, { 300 });
        core->reset();

        const auto up = runSplit (*core, path, true, std::vector<double> (300, 0.0), { 300 });
        const auto down = runSplit (*core, path, false, silence, { 300 });
        EXPECT_TRUE (std::all_of (up.begin(), up.end(), [] (double v) { return v == 0.0; }));
        EXPECT_TRUE (std::all_of (down.begin(), down.end(), [] (double v) { return v == 0.0; }));
    }
}

TYPED_TEST (HalfbandChains, LeaveTheOutputUntouchedForEmptyBlocks)
{
    constexpr int f = TypeParam::factor;
    auto core = std::make_unique<typename TypeParam::Core>();
    const std::vector<double> in (8 * f, 0.5);

    for (const int n : { 0, -4 })
        for (const Path path : { Path::minimum, Path::linear })
            for (const bool up : { true, false })
            {
                // The value 7.0 can't come from a chain that cleared the output or wrote silence,
                // so a stray write of zeros shows up as well.
                std::vector<double> out (8 * f, 7.0);
                runBlock (*core, path, up, in.data(), out.data(), n);
                EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (double v) { return v == 7.0; }));
            }
}

//==============================================================================
template <int F>
std::vector<double> roundTripOf (Path path, const std::vector<double>& in)
{
    typename HalfbandOversampler<F>::Holder holder;
    HalfbandOversampler<F>::create (holder);

    const int n = static_cast<int> (in.size());
    std::vector<double> high (in.size() * F), out (in.size());

    if (path == Path::minimum)
    {
        HalfbandOversampler<F>::upsampleMinimumPhase (holder, in.data(), high.data(), n);
        HalfbandOversampler<F>::downsampleMinimumPhase (holder, high.data(), out.data(), n);
    }
    else
    {
        HalfbandOversampler<F>::upsampleLinearPhase (holder, in.data(), high.data(), n);
        HalfbandOversampler<F>::downsampleLinearPhase (holder, high.data(), out.data(), n);
    }

    HalfbandOversampler<F>::destroy (holder);
    EXPECT_FALSE (holder.isCreated());
    return out;
}

// Maps a runtime factor to the template instance; values other than 2 and 4 run as 8x. Each call
// uses its own holder, so the results don't depend on earlier calls.
std::vector<double> roundTrip (int factor, Path path, const std::vector<double>& in)
{
    switch (factor)
    {
        case 2: return roundTripOf<2> (path, in);
        case 4: return roundTripOf<4> (path, in);
        default: return roundTripOf<8> (path, in);
    }
}

struct LatencyCase
{
    int factor;
    int roundTripLatency;    // base-rate samples
    int alignmentDelay;      // what an engine keeps between its chains, in base-rate samples
    int compensationCentre;  // centre of the 49 (2x) or 41 (4x, 8x) tap compensation FIR
    int constant;
};

class LinearPhaseRoundTrip : public ::testing::TestWithParam<LatencyCase>
{
};

// An impulse at sample 0 must peak at the round-trip latency. At 2x with 60 stored taps, the
// upsampler peaks at high-rate sample 119, the later one of pair 59, and the downward ring
// releases it 60 calls on, at output 119.
TEST_P (LinearPhaseRoundTrip, PeaksAtItsLatencyAndIsSymmetricAroundIt)
{
    const auto& c = GetParam();
    std::vector<double> impulse (512, 0.0);
    impulse[0] = 1.0;

    const auto out = roundTrip (c.factor, Path::linear, impulse);
    const auto peak = std::max_element (out.begin(), out.end(), [] (double a, double b) { return std::abs (a) < std::abs (b); });
    const int peakIndex = static_cast<int> (peak - out.begin());

    EXPECT_EQ (peakIndex, c.roundTripLatency);
    EXPECT_EQ (c.constant, c.roundTripLatency);

    // k reaches the latency itself, so the comparison runs down to output 0 and up to at most 258,
    // well within the 512 samples. ASSERT stops at the first mismatch instead of reporting each k.
    for (int k = 1; k <= c.roundTripLatency; ++k)
        ASSERT_NEAR (out[static_cast<size_t> (peakIndex - k)], out[static_cast<size_t> (peakIndex + k)], 1e-6) << "k = " << k;

    // What the engines report: the chain, their alignment delay and the compensation FIR's centre.
    EXPECT_EQ (halfbandLatency (true, c.factor), c.roundTripLatency + c.alignmentDelay + c.compensationCentre);
}

// The parts add up to the totals in the latency table: 119 + 2 + 24 = 145, 126 + 1 + 20 = 147 and
// 129 + 1 + 20 = 150.
INSTANTIATE_TEST_SUITE_P (Factors, LinearPhaseRoundTrip,
                          ::testing::Values (LatencyCase { 2, 119, 2, (49 - 1) / 2, halfband::OversamplerCore<2, halfband::NativeKernels>::linearPhaseRoundTripLatency },
                                             LatencyCase { 4, 126, 1, (41 - 1) / 2, halfband::OversamplerCore<4, halfband::NativeKernels>::linearPhaseRoundTripLatency },
                                             LatencyCase { 8, 129, 1, (41 - 1) / 2, halfband::OversamplerCore<8, halfband::NativeKernels>::linearPhaseRoundTripLatency }));

struct DcCase
{
    int factor;
    Path path;
    double tolerance;
};

TEST (HalfbandRoundTrip, PassesDcAtUnityGain)
{
    // The linear-phase sides sum to 0.2499983 instead of 0.25: 7e-6 short over the round trip.
    const DcCase cases[] = { { 2, Path::minimum, 1e-12 }, { 4, Path::minimum, 1e-12 }, { 8, Path::minimum, 1e-12 },
                             { 2, Path::linear, 1e-5 },   { 4, Path::linear, 1e-5 },   { 8, Path::linear, 1e-5 } };

    // At 2x, the even upsampled values come out at 4 * 0.2499983 = 0.9999932 of the input and the
    // odd ones at 1. Downsampling gives 0.9999932 * 0.4999966 + 0.5, again about 0.9999932, hence
    // the wider linear-phase tolerance. Only the last of 3000 samples is checked, after the
    // filters have settled.
    for (const auto& c : cases)
    {
        const auto out = roundTrip (c.factor, c.path, std::vector<double> (3000, 0.25));
        EXPECT_NEAR (out.back(), 0.25, 0.25 * c.tolerance) << c.factor << "x " << pathName (c.path);
    }
}

//==============================================================================
// One minimum-phase stage is 0.5 (A(z^2) + z^-1 B(z^2)) at its higher rate. Its response is
// measured from the stage's own code, upward (interpolation, gain 2) and downward (decimation).

using Spectrum = std::function<double (double)>; // frequency (of the higher rate) -> dB

// Records the stage's impulse response at the higher rate and returns a function that evaluates
// its spectrum at one frequency. The response is cut at 8192 samples, which must be long enough
// for the allpass tails to die out.
template <size_t NumCoeffs>
Spectrum measuredStage (const double (&coeffs)[NumCoeffs], bool up)
{
    constexpr int lowLength = 4096;
    halfband::AllpassStage<static_cast<int> (NumCoeffs)> stage;
    stage.setCoefficients (coeffs);

    // Shared ownership keeps the response alive inside the returned function, and copies of that
    // function don't copy the samples.
    auto h = std::make_shared<std::vector<double>> (2 * lowLength);

    if (up)
    {
        std::vector<double> impulse (lowLength, 0.0);
        impulse[0] = 1.0;
        stage.template upsample<halfband::NativeKernels> (impulse.data(), h->data(), lowLength);

        // Interpolation has a gain of 2, so halving puts the upward response on the same scale as
        // the downward one.
        for (auto& v : *h)
            v *= 0.5;
    }
    else
    {
        // Output n of the decimator is the filter's output at high-rate time 2n + 1, so an
        // impulse at time 0 yields the odd taps and one at time 1 the even taps.
        std::vector<double> impulse (2 * lowLength, 0.0), taps (lowLength);

        for (int phase = 0; phase < 2; ++phase)
        {
            std::fill (impulse.begin(), impulse.end(), 0.0);
            impulse[static_cast<size_t> (phase)] = 1.0;
            // Without this, the tail of the first impulse would leak into the taps measured for
            // the second.
            stage.reset();
            stage.template downsample<halfband::NativeKernels> (impulse.data(), taps.data(), lowLength);

            // Output 0 belongs to time 1, so the impulse at time 0 gives h[1] there, and the
            // impulse at time 1 gives h[0].
            for (size_t i = 0; i < taps.size(); ++i)
                (*h)[2 * i + (phase == 0 ? 1 : 0)] = taps[i];
        }
    }

    return [h] (double frequency)
    {
        // A direct Fourier sum for a single frequency, starting from zero.
        std::complex<double> sum;

        for (size_t i = 0; i < h->size(); ++i)
            sum += (*h)[i] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency * static_cast<double> (i));

        return 20.0 * std::log10 (std::abs (sum));
    };
}

struct StageCase
{
    const char* name;
    std::function<Spectrum (bool up)> measure;
    double stopbandFrom;  // start of the checked stopband (fraction of the higher rate)
    double stopbandLimit; // dB, not to be exceeded from stopbandFrom up to 0.5
    double at04;          // dB expected at 0.4 of the higher rate
};

TEST (HalfbandMinimumPhaseStage, HasUnityDcHalfPowerAtAQuarterAndItsStopband)
{
    const StageCase cases[] = {
        { "allpass10", [] (bool up) { return measuredStage (halfband::allpass10, up); }, 0.26, -55.7, -123.86 },
        { "allpass4a", [] (bool up) { return measuredStage (halfband::allpass4a, up); }, 0.4, -122.1, -128.98 },
        { "allpass4b", [] (bool up) { return measuredStage (halfband::allpass4b, up); }, 0.4, -95.2, -95.25 },
    };

    for (const auto& c : cases)
        for (const bool up : { true, false })
        {
            SCOPED_TRACE (::testing::Message() << c.name << (up ? " upward" : " downward"));
            const auto dB = c.measure (up);

            EXPECT_NEAR (dB (0.0), 0.0, 1e-9);
            // This point does not depend on the coefficients: at a quarter of the rate z^-2 is -1,
            // so each section gives (a - 1) / (1 - a) = -1. The branches become +1 or -1, a
            // quarter turn apart, and half their sum has magnitude 0.7071, or -3.0103 dB.
            EXPECT_NEAR (dB (0.25), -3.0103, 1e-4);
            EXPECT_NEAR (dB (0.4), c.at04, 0.05);

            // A floor far below the limits, so that the maximum also works when a response is a
            // deep null or exactly zero (minus infinity in dB).
            double worst = -1000.0;

            for (double f = c.stopbandFrom; f <= 0.5; f += 0.0025)
                worst = std::max (worst, dB (f));

            EXPECT_LE (worst, c.stopbandLimit);
        }
}

//==============================================================================
TEST (HalfbandLatencyTable, HoldsTheFiguresPerPathAndZeroOutsideTwoToEight)
{
    struct Case
    {
        bool linearPhase;
        int factor;
        int latency;
    };

    const Case cases[] = { { false, 2, 6 },   { false, 4, 6 },   { false, 8, 7 },   { true, 2, 145 }, { true, 4, 147 },
                           { true, 8, 150 },  { false, 1, 0 },   { true, 1, 0 },    { true, 0, 0 },   { false, -3, 0 },
                           { true, 3, 0 },    { false, 5, 0 },   { true, 6, 0 },    { true, 7, 0 },   { true, 9, 0 },
                           { false, 16, 0 } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (halfbandLatency (c.linearPhase, c.factor), c.latency) << c.factor << "x linear " << c.linearPhase;

        // The table itself has entries only for the factors 2 to 8, at index factor - 2. Factors
        // outside that range go through the function alone, which must return 0 for them.
        if (c.factor >= 2 && c.factor <= 8)
        {
            EXPECT_EQ (halfbandLatencyTable[c.linearPhase ? 1 : 0][c.factor - 2], c.latency);
        }
    }
}

//==============================================================================
TEST (HalfbandOversamplerBank, RunsTheChainOfTheFactorPerChannelAndCopiesAtFactorOne)
{
    HalfbandOversamplerBank bank;
    const auto in = noise (200, 5);

    for (const Path path : { Path::minimum, Path::linear })
        for (const int factor : { 2, 4, 8 })
        {
            SCOPED_TRACE (::testing::Message() << factor << "x " << pathName (path));
            const bool linear = path == Path::linear;
            std::vector<double> high (in.size() * 8), out (in.size()), other (in.size() * 8);

            // Channel 1 keeps its own state: running channel 0 first changes nothing for it.
            bank.reset();
            bank.upsample (0, factor, linear, in.data(), other.data(), 200);
            bank.upsample (1, factor, linear, in.data(), high.data(), 200);
            bank.downsample (1, factor, linear, high.data(), out.data(), 200);

            // The buffers are sized for 8x, but a run fills only 200 * factor samples: 400 of 1600
            // at 2x. Trimming `high` limits the comparison to what was written.
            high.resize (in.size() * static_cast<size_t> (factor));
            EXPECT_EQ (std::vector<double> (other.begin(), other.begin() + static_cast<std::ptrdiff_t> (high.size())), high);
            EXPECT_EQ (out, roundTrip (factor, path, in));
        }

    std::vector<double> copy (in.size(), 0.0);
    bank.upsample (0, 1, true, in.data(), copy.data(), 200);
    EXPECT_EQ (copy, in);
    std::fill (copy.begin(), copy.end(), 0.0);
    bank.downsample (1, 1, false, in.data(), copy.data(), 200);
    EXPECT_EQ (copy, in);

    // Unknown factors and channels write nothing.
    std::vector<double> untouched (in.size() * 8, 3.0);

    // Each pair has one bad half: an unsupported factor on channel 0, or a valid factor on a
    // channel other than 0 and 1.
    for (const auto& [channel, factor] : { std::pair { 0, 3 }, std::pair { 0, 16 }, std::pair { 2, 2 }, std::pair { -1, 4 } })
    {
        bank.upsample (channel, factor, false, in.data(), untouched.data(), 200);
        bank.downsample (channel, factor, true, in.data(), untouched.data(), 100);
    }

    EXPECT_TRUE (std::all_of (untouched.begin(), untouched.end(), [] (double v) { return v == 3.0; }));
}

// The holder has not been through create, so reset and both block operations must return without
// doing anything. The second call would write to out[64] onwards, inside the checked buffer.
TEST (HalfbandOversampler, BlockOperationsOnAnEmptyHolderWriteNothing)
{
    HalfbandOversampler<4>::Holder holder;
    const std::vector<double> in (64, 1.0);
    std::vector<double> out (256, 2.0);

    HalfbandOversampler<4>::reset (holder);
    HalfbandOversampler<4>::upsampleMinimumPhase (holder, in.data(), out.data(), 64);
    HalfbandOversampler<4>::downsampleLinearPhase (holder, out.data(), out.data() + 64, 16);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (double v) { return v == 2.0; }));
}

TEST (HalfbandOversampler, AllocatesNothingAfterCreation)
{
    HalfbandOversamplerBank bank;
    const auto in = noise (1024, 6);
    std::vector<double> high (in.size() * 8), out (in.size());

    // Counting starts once the bank and the buffers exist, so what is measured is reset and
    // processing alone, for both paths, both channels and the copy at factor 1.
    plkv::test::ScopedAllocationCounter counter;
    bank.reset();

    for (const bool linear : { false, true })
        for (const int factor : { 1, 2, 4, 8 })
            for (const int channel : { 0, 1 })
            {
                bank.upsample (channel, factor, linear, in.data(), high.data(), 1024);
                bank.downsample (channel, factor, linear, high.data(), out.data(), 1024);
            }

    EXPECT_EQ (counter.count(), 0u);
}

} // namespace
