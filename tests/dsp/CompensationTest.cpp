/*
 * Checks the filters that restore the treble lost to the averaging in mode 2, first as tables and
 * then as running filters. A mode, factor and stage count form a key, the key gives an index, and
 * that index selects both a minimum-phase section list and a linear-phase FIR; sets holds the
 * expected values in the same order. The table tests compute each magnitude response and compare
 * it with the inverse of the averaging loss. The later tests drive AdaaCompensationFilters, where
 * update loads a design and process must then be given the matching factor and phase choice.
 */
#include "dsp/CompensationFilters.h"

#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <tuple>
#include <vector>

namespace
{
using plkv::adaaCompensationFir;
using plkv::adaaCompensationIndex;
using plkv::adaaCompensationKey;
using plkv::adaaCompensationSections;
using plkv::AdaaCompensationFilters;
using plkv::ZpkBiquadCascade;

constexpr double pi = 3.141592653589793;

// One expected table entry. The taps are float like the stored coefficients, so they can be
// compared for exact equality; as doubles the same decimals would differ from the stored values.
struct SetInfo
{
    int factor, stages, sections;
    double gain;
    float outermost, nextToCentre, centre;
};

// Per table entry: the section count and the first section's gain of the minimum-phase list, and
// the established outermost, next-to-centre and centre taps of the linear-phase FIR.
const SetInfo sets[] = {
    { 2, 1, 4, 1.3798597389389, 0.000131245513f, -0.314726621f, 1.4510169f },
    { 2, 2, 5, 1.9055842149476, 0.000778684858f, -1.03401506f, 2.36268544f },
    { 2, 3, 6, 2.6291747641402, 0.00344768423f, -2.72099113f, 4.33347321f },
    { 4, 1, 3, 1.0733086708378, 1.15743378e-05f, -0.0470700674f, 1.07534754f },
    { 4, 2, 3, 1.1521128215219, 2.87411222e-05f, -0.102759011f, 1.16134429f },
    { 4, 3, 3, 1.2368332561062, 5.35209001e-05f, -0.168672666f, 1.25980222f },
    { 8, 1, 3, 1.0173861457479, 2.25268286e-06f, -0.0106792664f, 1.01747918f },
    { 8, 2, 3, 1.0350806553135, 4.7454896e-06f, -0.0218011625f, 1.03551495f },
    { 8, 3, 3, 1.0530890877586, 7.49757237e-06f, -0.0333841592f, 1.05412805f },
};

/** The magnitude to restore at f cycles per base-rate sample. */
double target (const SetInfo& s, double f)
{
    // A three-point average has the response (1 + 2 cos w) / 3, and one is applied per stage, so
    // the inverse is raised to the stage count. The averaging runs at the oversampled rate, hence
    // f / factor. For 2x and one stage at f = 0.4 the cosine is 0.309, giving 3 / 1.618 = 1.854,
    // or about 5.4 dB of boost; at f = 0 the result is 1.
    return std::pow (3.0 / (1.0 + 2.0 * std::cos (2.0 * pi * f / s.factor)), s.stages);
}

// Multiplies the complex responses of the used sections, each converted from poles and zeros to
// biquad coefficients with a leading denominator term of 1. The filters run at the base rate, so f
// is not divided by the factor as it is in target.
double listMagnitude (int index, double f)
{
    const auto& list = adaaCompensationSections[static_cast<size_t> (index)];
    const auto zi = std::polar (1.0, -2.0 * pi * f);
    std::complex<double> h (1.0, 0.0);

    for (int j = 0; j < list.count; ++j)
    {
        const auto c = ZpkBiquadCascade<3>::coefficientsOf (list.sections[static_cast<size_t> (j)]);
        h *= (c.b0 + c.b1 * zi + c.b2 * zi * zi) / (1.0 + c.a1 * zi + c.a2 * zi * zi);
    }

    return std::abs (h);
}

/** The full symmetric impulse response of a stored half (2N − 1 taps). */
std::vector<double> fullTaps (int index)
{
    // The stored half runs from the outermost tap to the centre, and the mirrored index repeats
    // every tap but the centre. With n = 25, k = 24 is the centre and k = 25 reads entry 48 - 25 =
    // 23, giving 49 taps.
    const auto& fir = adaaCompensationFir[static_cast<size_t> (index)];
    const int n = fir.numCoefficients;
    std::vector<double> taps (static_cast<size_t> (2 * n - 1));

    for (int k = 0; k < 2 * n - 1; ++k)
        taps[static_cast<size_t> (k)] = fir.coefficients[static_cast<size_t> (k < n ? k : 2 * n - 2 - k)];

    return taps;
}

// Evaluates the Fourier sum of the taps directly at one frequency. The filter's delay only turns
// the phase, so taking the absolute value removes it and the result can be compared with target.
double firMagnitude (const std::vector<double>& taps, double f)
{
    std::complex<double> h (0.0, 0.0);

    for (size_t k = 0; k < taps.size(); ++k)
        h += taps[k] * std::polar (1.0, -2.0 * pi * f * static_cast<double> (k));

    return std::abs (h);
}

// Scans 4501 frequencies from 0 to 0.45 cycles per sample and keeps the worst error in dB for two
// bands: up to 0.4, where 0.1 dB is allowed, and from there to 0.45, where 0.2 dB is. The
// magnitude is passed as a callable so that section lists and FIRs meet the same limits.
template <class MagnitudeFn>
void expectWithinTolerance (const SetInfo& s, MagnitudeFn magnitude, const char* what)
{
    double worst04 = 0.0, worst045 = 0.0;

    for (int i = 0; i <= 4500; ++i)
    {
        const double f = 0.45 * i / 4500.0;
        const double errorDb = std::abs (20.0 * std::log10 (magnitude (f) / target (s, f)));
        (f <= 0.4 ? worst04 : worst045) = std::max (f <= 0.4 ? worst04 : worst045, errorDb);
    }

    EXPECT_LE (worst04, 0.1) << what << " " << s.factor << "x, S = " << s.stages;
    EXPECT_LE (worst045, 0.2) << what << " " << s.factor << "x, S = " << s.stages;
}

using testSignals::noise;

//==============================================================================
TEST (Compensation, KeysSelectTheNineModeTwoSets)
{
    // The index must equal the position in sets, because the other tests use one i for sets, the
    // section lists and the FIR table. Reordering any of the three breaks that match.
    for (int i = 0; i < 9; ++i)
    {
        const auto& s = sets[i];
        const int key = adaaCompensationKey (2, s.factor, s.stages);
        EXPECT_EQ (adaaCompensationIndex (key), i) << key;
    }

    // Pins two key values as numbers. The loop above would still pass if the packing and the
    // lookup changed together.
    EXPECT_EQ (adaaCompensationKey (2, 2, 1), 545);
    EXPECT_EQ (adaaCompensationKey (2, 8, 3), 643);

    // Combinations for which no design exists: modes other than 2, factors 1, 3 and 16, and stage
    // counts just outside 1 to 3. All must give -1, which callers have to check before using the
    // index on a table.
    struct NoSet
    {
        int mode, factor, stages;
    };

    for (const auto& c : { NoSet { 0, 1, 1 }, NoSet { 0, 2, 1 }, NoSet { 1, 4, 2 }, NoSet { 24, 2, 1 }, NoSet { 2, 1, 1 },
                           NoSet { 2, 2, 0 }, NoSet { 2, 2, 4 }, NoSet { 2, 3, 1 }, NoSet { 2, 16, 1 } })
        EXPECT_EQ (adaaCompensationIndex (adaaCompensationKey (c.mode, c.factor, c.stages)), -1)
            << c.mode << " " << c.factor << " " << c.stages;
}

TEST (Compensation, MinimumPhaseListsRestoreTheAveragingLoss)
{
    for (int i = 0; i < 9; ++i)
    {
        const auto& s = sets[i];
        const auto& list = adaaCompensationSections[static_cast<size_t> (i)];
        SCOPED_TRACE (testing::Message() << s.factor << "x, S = " << s.stages);

        ASSERT_EQ (list.count, s.sections);
        // The overall gain sits on the first section and the later ones have gain 1, so the level
        // of a list is set in one place.
        EXPECT_EQ (list.sections[0].gain, s.gain);

        // Runs over all six slots, not just the used ones. Slots from count onwards must be
        // identity sections, so that reading one by mistake would not change the sound.
        for (int j = 0; j < 6; ++j)
        {
            const auto& sec = list.sections[static_cast<size_t> (j)];
            EXPECT_FALSE (sec.splitPoles || sec.splitZeros);

            if (j > 0)
            {
                EXPECT_EQ (sec.gain, 1.0);
            }

            if (j >= list.count)
            {
                EXPECT_TRUE (sec.isIdentity());
            }

            for (const auto& [r1, r2, complex] : { std::tuple { sec.p1, sec.p2, sec.polesComplex },
                                                   std::tuple { sec.z1, sec.z2, sec.zerosComplex } })
            {
                // A complex pair is stored as real and imaginary part, so its radius is the
                // hypotenuse; for two real roots the larger magnitude counts. The first section of
                // the first list has poles at 0.0564 ± 0.7727i, radius about 0.775. Poles inside
                // the unit circle keep the filter stable, and zeros inside it make it minimum
                // phase.
                const double radius = complex ? std::hypot (r1, r2) : std::max (std::abs (r1), std::abs (r2));
                EXPECT_LT (radius, 1.0) << "section " << j;

                if (complex)
                {
                    // One member of a conjugate pair is stored and the other is implied, so the
                    // imaginary part is kept non-negative to give each pair a single form.
                    EXPECT_GE (r2, 0.0);
                }
            }
        }

        EXPECT_NEAR (listMagnitude (i, 0.0), 1.0, 1e-6);
        expectWithinTolerance (s, [i] (double f) { return listMagnitude (i, f); }, "list");
    }
}

TEST (Compensation, EstablishedTwoTimesOneStageListIsKept)
{
    const auto& list = adaaCompensationSections[0];
    // The columns are p1, p2, z1, z2 and gain. In the first two rows the root columns hold real
    // and imaginary parts, in the last two a pair of real roots, which is what the j < 2 checks
    // confirm.
    const double expected[4][5] = {
        { 0.0564351833377, 0.7727301481483, 0.0564442705734, 0.772736059574, 1.3798597389389 },
        { -0.68087527198, 0.2822734130723, -0.6790726358004, 0.2831239743746, 1.0 },
        { 0.715750849685, -0.8042460448109, 0.7158362550955, -0.7585761951258, 1.0 },
        { -0.4908210072773, -0.1872932026893, -0.3095103121, -0.0072596080476, 1.0 },
    };

    for (size_t j = 0; j < 4; ++j)
    {
        const auto& s = list.sections[j];
        EXPECT_EQ (s.p1, expected[j][0]);
        EXPECT_EQ (s.p2, expected[j][1]);
        EXPECT_EQ (s.z1, expected[j][2]);
        EXPECT_EQ (s.z2, expected[j][3]);
        EXPECT_EQ (s.gain, expected[j][4]);
        EXPECT_EQ (s.polesComplex, j < 2);
        EXPECT_EQ (s.zerosComplex, j < 2);
    }
}

TEST (Compensation, LinearPhaseFirsAreSymmetricAndRestoreTheAveragingLoss)
{
    for (int i = 0; i < 9; ++i)
    {
        const auto& s = sets[i];
        const auto& fir = adaaCompensationFir[static_cast<size_t> (i)];
        SCOPED_TRACE (testing::Message() << s.factor << "x, S = " << s.stages);

        // The count covers the outer half plus the centre, so 25 stands for a 49-tap filter and 21
        // for a 41-tap one. The number is also the template argument of the filter class, hence
        // the two branches further down.
        const int n = s.factor == 2 ? 25 : 21;
        ASSERT_EQ (fir.numCoefficients, n);
        EXPECT_EQ (fir.coefficients[0], s.outermost);
        EXPECT_EQ (fir.coefficients[static_cast<size_t> (n - 2)], s.nextToCentre);
        EXPECT_EQ (fir.coefficients[static_cast<size_t> (n - 1)], s.centre);

        for (int k = 0; k + 1 < n; ++k) // signs alternate towards the centre
            EXPECT_LT (fir.coefficients[static_cast<size_t> (k)] * fir.coefficients[static_cast<size_t> (k + 1)], 0.0f) << k;

        for (size_t k = static_cast<size_t> (n); k < fir.coefficients.size(); ++k)
            EXPECT_EQ (fir.coefficients[k], 0.0f);

        // The running filter's impulse response is the symmetric 2N − 1 tap filter.
        std::vector<double> impulse (static_cast<size_t> (2 * n + 10), 0.0);
        // The buffer is 11 samples longer than the full response, so the loop below also sees that
        // the output returns to exactly zero after the last tap.
        impulse[0] = 1.0;

        if (n == 25)
        {
            plkv::SymmetricFirFilter<25> filter;
            filter.setCoefficients (fir.coefficients.data());
            filter.process (impulse.data(), static_cast<int> (impulse.size()));
        }
        else
        {
            plkv::SymmetricFirFilter<21> filter;
            filter.setCoefficients (fir.coefficients.data());
            filter.process (impulse.data(), static_cast<int> (impulse.size()));
        }

        const auto taps = fullTaps (i);
        double sum = 0.0;

        for (size_t k = 0; k < impulse.size(); ++k)
        {
            // An impulse of 1.0 multiplies each tap without rounding, so the output can be
            // compared exactly. The next check reads the response backwards, which proves the
            // symmetry that linear phase depends on.
            ASSERT_EQ (impulse[k], k < taps.size() ? taps[k] : 0.0) << "sample " << k;
            ASSERT_EQ (impulse[k], k < taps.size() ? impulse[taps.size() - 1 - k] : 0.0) << "sample " << k;
            sum += impulse[k];
        }

        // The sum of the taps is the gain for a constant signal, which must be 1 so that
        // compensation does not shift the level.
        EXPECT_NEAR (sum, 1.0, 1e-6);
        expectWithinTolerance (s, [&taps] (double f) { return firMagnitude (taps, f); }, "FIR");
    }
}

TEST (Compensation, FirIsTheConvolutionWithItsTapsWhateverTheBlockSplit)
{
    // Entry 2 is the 2x, three-stage FIR, which has the largest centre tap in the table, about
    // 4.33, and so the coarsest rounding to expect.
    const auto taps = fullTaps (2);
    const auto input = noise (400, 20);

    // Reference: the 49-tap convolution of the single-precision input, in double precision.
    std::vector<double> expected (input.size(), 0.0);
    // Samples before the start count as zero, which matches a new filter's empty history. The
    // input is narrowed to float first because the filter works on single-precision samples.
    for (size_t n = 0; n < input.size(); ++n)
        for (size_t k = 0; k < taps.size() && k <= n; ++k)
            expected[n] += taps[k] * static_cast<double> (static_cast<float> (input[n - k]));

    std::vector<double> first;

    for (const auto& blocks : std::vector<std::vector<int>> { { 400 }, { 1 }, { 63, 1, 64, 65 }, { 107, 5 } })
    {
        plkv::SymmetricFirFilter<25> filter;
        filter.setCoefficients (adaaCompensationFir[2].coefficients.data());
        auto x = input;

        for (size_t pos = 0, b = 0; pos < x.size(); ++b)
        {
            // The block sizes repeat in a cycle and the last one is cut to what remains. After 63,
            // 1, 64, 65 has run twice, 386 samples are done and the final block is 14 instead of
            // 63.
            const int n = std::min (blocks[b % blocks.size()], static_cast<int> (x.size() - pos));
            filter.process (x.data() + pos, n);
            pos += static_cast<size_t> (n);
        }

        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR (x[i], expected[i], 2e-5) << "sample " << i << ", first block " << blocks[0];

        // The first split becomes the reference for the others, and they must match it exactly.
        // The 2e-5 tolerance above only covers single-precision arithmetic; it would hide small
        // differences that depend on where a block ends.
        if (first.empty())
            first = x;
        else
            EXPECT_EQ (x, first) << "first block " << blocks[0];
    }
}

// A new filter behaves as if its centre tap were 1 and the rest 0. Samples emerge 20 later, the
// same delay as with a design loaded, but rounded to float on the way.
TEST (Compensation, FirWithoutCoefficientsIsAPureDelay)
{
    plkv::SymmetricFirFilter<21> filter;
    const auto input = noise (100, 28);
    auto x = input;
    filter.process (x.data(), 100);

    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (x[i], i < 20 ? 0.0 : static_cast<double> (static_cast<float> (input[i - 20]))) << i;
}

TEST (Compensation, TwoTimesOneStageFirPeaksAtItsCentreDelay)
{
    plkv::SymmetricFirFilter<25> filter;
    filter.setCoefficients (adaaCompensationFir[0].coefficients.data());

    std::vector<double> x (60, 0.0);
    x[0] = 1.0;
    filter.process (x.data(), 60);

    const auto peak = std::max_element (x.begin(), x.end());
    // The centre tap of a 49-tap response has index 24, and that is the delay in samples a host
    // path would have to allow for with this filter.
    EXPECT_EQ (peak - x.begin(), 24);
    EXPECT_EQ (*peak, static_cast<double> (1.4510169f));
}

TEST (Compensation, ConstantComesOutAtTheSameLevel)
{
    for (int i = 0; i < 9; ++i)
    {
        const auto& s = sets[i];
        SCOPED_TRACE (testing::Message() << s.factor << "x, S = " << s.stages);

        for (const bool linearPhase : { false, true })
        {
            AdaaCompensationFilters filters;
            // update has to come first: it loads the design that process then runs, and it returns
            // true when the combination has one. The factor and phase choice must be the same in
            // both calls.
            ASSERT_TRUE (filters.update (2, s.factor, s.stages, linearPhase));

            // The 6000 samples let the recursive sections settle before the last one is read. The
            // channels differ in level and sign, so mixed-up or shared channel state would show.
            std::vector<double> l (6000, 0.5), r (6000, -0.75);
            double* channels[] = { l.data(), r.data() };
            filters.process (channels, 2, 6000, 2, s.factor, linearPhase);

            EXPECT_NEAR (l.back(), 0.5, 1e-6) << (linearPhase ? "linear" : "minimum");
            EXPECT_NEAR (r.back(), -0.75, 1e-6) << (linearPhase ? "linear" : "minimum");
        }
    }
}

TEST (Compensation, StageCountSelectsTheSetAndMinimumPhaseAppliesAtOnce)
{
    AdaaCompensationFilters filters;
    // The constructor already loads the 2x, one-stage list. A ramp count of 0 here and after the
    // update shows that a new minimum-phase design takes effect at once, without gliding from the
    // old one.
    EXPECT_EQ (filters.cascade.getNumSections(), 4); // loaded at construction: 2x, one stage
    EXPECT_EQ (filters.cascade.getRampRemaining(), 0);

    // Harmonic engine, both saturation stages on: three stages.
    EXPECT_TRUE (filters.update (2, 2, 3, false));
    EXPECT_EQ (filters.cascade.getNumSections(), 6);
    EXPECT_EQ (filters.cascade.getRampRemaining(), 0);

    EXPECT_TRUE (filters.update (2, 2, 2, false));
    EXPECT_EQ (filters.cascade.getNumSections(), 5);

    EXPECT_TRUE (filters.update (2, 2, 3, true));
    // Every filter in the array must receive the taps, not just the first, or the channels would
    // sound different. The 4x and 8x designs share the shorter filters, which is why table entry
    // 6, 8x with one stage, is looked for in fir4x8x.
    for (const auto& fir : filters.fir2x)
        for (int k = 0; k < 25; ++k)
            EXPECT_EQ (fir.getCoefficients()[k], adaaCompensationFir[2].coefficients[static_cast<size_t> (k)]);

    EXPECT_TRUE (filters.update (2, 8, 1, true));
    for (const auto& fir : filters.fir4x8x)
        for (int k = 0; k < 21; ++k)
            EXPECT_EQ (fir.getCoefficients()[k], adaaCompensationFir[6].coefficients[static_cast<size_t> (k)]);
}

TEST (Compensation, NaiveQualityRunsNothingAndLeavesTheFirsAlone)
{
    // Two identical objects get the same design and the same history. Only one then goes through
    // the mode 0 calls, so any later difference between their outputs must come from those calls.
    AdaaCompensationFilters filters, untouched;
    for (auto* f : { &filters, &untouched })
        f->update (2, 2, 1, true);

    // Give both the same history.
    const auto input = noise (100, 21);
    auto a = input, b = input;
    double* ca[] = { a.data() };
    double* cb[] = { b.data() };
    filters.process (ca, 1, 100, 2, 2, true);
    untouched.process (cb, 1, 100, 2, 2, true);

    EXPECT_FALSE (filters.update (0, 1, 1, true));
    EXPECT_FALSE (filters.update (0, 1, 1, false));
    // No set exists for mode 0, so update returns false and empties the cascade, whatever the
    // phase choice.
    EXPECT_EQ (filters.cascade.getNumSections(), 0);

    // Factor 1 runs no filter at all, on either path.
    const auto block = noise (64, 22);
    for (const bool linearPhase : { false, true })
    {
        auto x = block;
        double* cx[] = { x.data() };
        // The samples must pass unchanged and must also stay out of the FIR history. If this block
        // were fed into the filter, the comparison at the end of the test would fail.
        filters.process (cx, 1, 64, 0, 1, linearPhase);
        EXPECT_EQ (x, block);
    }

    // Back at 2x linear phase without an update, the FIR carries on from its history.
    auto c = noise (50, 23), d = c;
    double* cc[] = { c.data() };
    double* cd[] = { d.data() };
    filters.process (cc, 1, 50, 2, 2, true);
    untouched.process (cd, 1, 50, 2, 2, true);
    EXPECT_EQ (c, d);
}

// update is not skipped when the key is unchanged: it also serves as a reset. A caller that
// repeats it during playback would cut off the FIR's tail.
TEST (Compensation, ReloadingTheSameKeyClearsTheFirHistory)
{
    AdaaCompensationFilters used, fresh;
    used.update (2, 4, 2, true);
    fresh.update (2, 4, 2, true);

    auto scratch = noise (200, 24);
    double* cs[] = { scratch.data() };
    used.process (cs, 1, 200, 2, 4, true);

    used.update (2, 4, 2, true);

    std::vector<double> a (60, 0.0), b (60, 0.0);
    // The 60 samples exceed the 41 taps of the 4x filter, so noise left anywhere in its history
    // would be added to the impulse response and break the exact match with the fresh filter.
    a[0] = b[0] = 1.0;
    double* ca[] = { a.data() };
    double* cb[] = { b.data() };
    used.process (ca, 1, 60, 2, 4, true);
    fresh.process (cb, 1, 60, 2, 4, true);
    EXPECT_EQ (a, b);
}

TEST (Compensation, MinimumPhaseRunsOnlyFromModeTwo)
{
    AdaaCompensationFilters filters;
    const auto block = noise (64, 25);

    auto x = block;
    double* cx[] = { x.data() };
    // No update is called in this test, so the design in use is the one loaded by the constructor.
    // The mode passed to process decides on its own whether the cascade runs.
    filters.process (cx, 1, 64, 1, 2, false); // the cascade holds a design but mode 1 skips it
    EXPECT_EQ (x, block);

    filters.process (cx, 1, 64, 2, 2, false);
    EXPECT_NE (x, block);
}

TEST (Compensation, UpdatesAndProcessingDoNotAllocate)
{
    AdaaCompensationFilters filters;
    auto l = noise (512, 26), r = noise (512, 27);
    double* channels[] = { l.data(), r.data() };

    // Counting starts here, after the filters and signals have claimed their memory. The loop then
    // switches between all factors and both phase choices, including factor 1, which has no
    // design, so changing settings on the audio thread is covered as well as steady processing.
    plkv::test::ScopedAllocationCounter counter;

    for (const int factor : { 1, 2, 4, 8 })
        for (const bool linearPhase : { false, true })
        {
            filters.update (2, factor, 3, linearPhase);
            filters.process (channels, 2, 512, 2, factor, linearPhase);
        }

    EXPECT_EQ (counter.count(), 0u);
}

} // namespace
