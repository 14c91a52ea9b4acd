/*
 * Checks four variants of a tone control filter, chosen by a template number, by comparing what
 * the filter reports with an independent reference. Variants 0 to 2 are held against a circuit
 * calculation of the same controls, variant 3 against fixed levels. A small factory returns
 * filters that are already designed, so a test can read the network, the analogue sections, the
 * digital cascade and the reported levels at once, without running audio first. Further tests run
 * noise or impulses to tie the digital output to the analogue model and to try clones and
 * non-finite controls. The cubic root solver is tested on its own at the end.
 */
#include "FilterTestSupport.h"
#include "support/TestSignals.h"

#include "filters/ToneStackFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

using plkv::Filter;
using plkv::ToneStackFilter;
using plkv::test::reportedDb;
using plkv::test::reportedDbAt;
using plkv::test::runFilter;
using plkv::test::ToneStackCircuit;

namespace
{
constexpr double twoPi = 6.283185307179586;

// The controls are written before setSampleRate because the tests read the network and sections
// straight from the returned filter: the design must be finished by then and must use these
// values. Changing a field afterwards needs the dirty flag as well.
template <int V>
std::unique_ptr<ToneStackFilter<V>> toneStack (double bass, double middle, double treble, double gainDb = 0.0, double rate = 48000.0)
{
    auto f = std::make_unique<ToneStackFilter<V>>();
    f->bass = bass;
    f->middle = middle;
    f->treble = treble;
    f->gainDb = gainDb;
    f->setNumChannels (2);
    f->setSampleRate (rate);
    return f;
}

/** The circuit's level in dB at hz (gain and level offset included). */
double circuitDb (const ToneStackCircuit& circuit, double hz) { return 10.0 * std::log10 (circuit.powerAt (hz)); }

/** Positions across the whole travel, with steps down to 1e-6 at both ends. */
const std::vector<double> travel { 0.0, 1e-6, 1e-5, 1e-4, 1e-3, 0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99, 1.0 - 1e-6, 1.0 };

/** A digital biquad (a0 = 1) is stable when its poles lie inside the unit circle. */
bool isStable (const plkv::BiquadCoefficients& c)
{
    // For z² + a1 z + a2 the first test bounds the product of the poles and the second keeps real
    // poles between −1 and 1. A double pole at 0.9 gives a1 = −1.8 and a2 = 0.81, and passes
    // narrowly with 1.8 < 1.81. NaN fails both comparisons, so it counts as unstable.
    return std::abs (c.a2) < 1.0 && std::abs (c.a1) < 1.0 + c.a2;
}

// Covers 14 × 14 × 4 control positions at four rates, 3136 designs, each compared with the circuit
// first by coefficient and then by level.
template <int V>
void expectModelMatchesPublishedNetwork()
{
    const std::vector<float> grid { 20.0f, 31.5f, 63.0f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f, 16000.0f, 20000.0f };

    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const double bass : travel)
        for (const double middle : travel)
        for (const double treble : { 0.0, 1e-6, 0.7, 1.0 })
        {
            // The same gain goes to the filter and the circuit, so a gain that is lost or applied
            // twice shifts the levels by 4 dB, far beyond the tolerance.
            const double gainDb = -4.0;
            const auto f = toneStack<V> (bass, middle, treble, gainDb, rate);
            const ToneStackCircuit circuit (V, bass, middle, treble, gainDb);
            const auto& p = circuit.polynomials();

            const auto& n = f->getNetwork();
            // The tolerances scale with the reference value, so a coefficient that is exactly 0 in
            // the circuit must be exactly 0 in the filter too.
            EXPECT_NEAR (n.a1, p.a1, 1e-6 * p.a1);
            EXPECT_NEAR (n.a2, p.a2, 1e-6 * p.a2);
            EXPECT_NEAR (n.b1, p.b1, 1e-6 * p.b1);

            // The model is the circuit at every frequency, not only at 1 kHz where it is
            // normalised. All controls at 0 silence "vintage bass" altogether.
            const auto levels = reportedDb (*f, grid);

            for (size_t i = 0; i < grid.size(); ++i)
            {
                // Silence is reported as −1000 dB, while other levels are held at −200 dB or
                // above. It needs its own case because the logarithm of zero power is minus
                // infinity, which std::max would turn into −200.
                const double expected = p.b1 == 0.0 && p.b2 == 0.0 ? -1000.0 : std::max (-200.0, circuitDb (circuit, grid[i]));
                // A failed ASSERT leaves only this function, so one mismatch ends the run for this
                // variant and the calling test goes on with the next.
                ASSERT_NEAR (levels[i], expected, 1e-3)
                    << f->getName() << " at " << rate << ": " << bass << ", " << middle << ", " << treble << ", " << grid[i] << " Hz";
            }
        }
    }
}

// Tries all combinations of 23 positions per control, 12167 designs, and checks the analogue
// poles, then the digital biquads, then the reported levels.
template <int V>
void expectSweepGivesStableFilters()
{
    std::vector<double> positions (travel);

    // Fills in the tenths. Five of them are already in the list and are simply tried twice.
    for (int step = 1; step < 10; ++step)
        positions.push_back (step / 10.0);

    for (const double b : positions)
    for (const double m : positions)
    for (const double t : positions)
    {
        const auto f = toneStack<V> (b, m, t, 3.0);
        const auto& model = f->getAnalogSections();
        ASSERT_GT (model.count, 0);

        for (int k = 0; k < model.numAnalogSections(); ++k)
        {
            const auto& s = model.sections[static_cast<size_t> (k)];
            // An infinite value marks a pole the section does not have. For a complex pair p1 is
            // the real part and p2 the imaginary part, which is why the sign of p2 matters only
            // when the poles are real.
            ASSERT_TRUE (std::isinf (s.p1) || s.p1 < 0.0) << f->getName() << " " << b << m << t;
            ASSERT_TRUE (s.polesComplex || std::isinf (s.p2) || s.p2 < 0.0) << f->getName() << " " << b << m << t;
        }

        const auto& cascade = f->getCascade();
        // Each analogue section is realised by two digital biquads.
        ASSERT_EQ (cascade.getNumSections(), 2 * model.numAnalogSections());

        for (int r = 0; r < cascade.getNumSections(); ++r)
            ASSERT_TRUE (isStable (cascade.getTarget (r))) << f->getName() << " " << b << m << t << " section " << r;

        // Variant 2 with all controls at 0 is exempt because it is silent and reports −1000 dB. No
        // position is negative, so the sum is 0 only in that one case.
        for (const float level : reportedDb (*f, { 20.0f, 1000.0f, 20000.0f }))
            ASSERT_TRUE ((level >= -200.0f && level < 60.0f) || (V == 2 && b + m + t == 0)) << f->getName() << " " << b << m << t;
    }
}
} // namespace

//==============================================================================
TEST (ToneStacks, ModernShelvesAndBell)
{
    // Half travel means 0 dB for each of the three controls, which leaves just the 4 dB gain at
    // every frequency.
    const auto flat = toneStack<3> (0.5, 0.5, 0.5, 4.0);
    for (const float level : reportedDb (*flat, { 10.0f, 200.0f, 490.0f, 1200.0f, 20000.0f }))
        EXPECT_NEAR (level, 4.0f, 1e-4f);

    const auto bass = toneStack<3> (1.0, 0.5, 0.5);
    EXPECT_NEAR (reportedDbAt (*bass, 1.0), 15.0, 1e-3);
    EXPECT_NEAR (reportedDbAt (*bass, 200.0), 7.5, 1e-3);
    EXPECT_NEAR (reportedDbAt (*bass, 20000.0), 0.0, 0.01);

    const auto middle = toneStack<3> (0.5, 1.0, 0.5);
    EXPECT_NEAR (reportedDbAt (*middle, 0.5), 0.0, 1e-3);
    // 200 and 1200 Hz lie equally far, on a logarithmic scale, from √(200 × 1200) ≈ 490 Hz, so
    // equal levels there fit a bell centred on 490 Hz.
    EXPECT_NEAR (reportedDbAt (*middle, 200.0), 6.9, 0.05);
    EXPECT_NEAR (reportedDbAt (*middle, 1200.0), 6.9, 0.05);
    EXPECT_NEAR (reportedDbAt (*middle, 20000.0), 0.0, 0.1);

    // The bell's top lies near 490 Hz at about +9.5 dB.
    float top = -1000.0f, topAt = 0.0f;
    for (float hz = 200.0f; hz < 1200.0f; hz += 5.0f)
        if (const float level = reportedDbAt (*middle, hz); level > top)
        {
            top = level;
            topAt = hz;
        }

    EXPECT_NEAR (top, 9.5, 0.1);
    EXPECT_NEAR (topAt, 490.0f, 15.0f);

    // Positions outside 0..1 give the ends of ±15 dB.
    EXPECT_EQ (reportedDb (*toneStack<3> (-0.3, 1.7, -0.3), { 20.0f, 500.0f, 5000.0f }),
               reportedDb (*toneStack<3> (0.0, 1.0, 0.0), { 20.0f, 500.0f, 5000.0f }));
}

TEST (ToneStacks, VintageModelsKeepTheNetworkLevelAt1kHzAtEveryRate)
{
    expectModelMatchesPublishedNetwork<0>();
    expectModelMatchesPublishedNetwork<1>();
    expectModelMatchesPublishedNetwork<2>();
}

TEST (ToneStacks, VintagePositionsAreLimitedToTheirTravel)
{
    const std::vector<float> grid { 30.0f, 300.0f, 3000.0f };
    // The comparison is exact, so a position beyond the travel must be limited before anything is
    // computed from it. Together the two calls push each control past both of its ends.
    EXPECT_EQ (reportedDb (*toneStack<0> (-0.3, 1.7, -0.3), grid), reportedDb (*toneStack<0> (0.0, 1.0, 0.0), grid));
    EXPECT_EQ (reportedDb (*toneStack<2> (1.7, -0.3, 1.7), grid), reportedDb (*toneStack<2> (1.0, 0.0, 1.0), grid));

    // The model has its zero at DC: nothing at 0 Hz, a finite level at 20 Hz.
    const auto f = toneStack<1> (0.5, 0.5, 0.5);
    EXPECT_EQ (reportedDbAt (*f, 0.0), -1000.0f);
    EXPECT_GT (reportedDbAt (*f, 20.0), -200.0f);
}

TEST (ToneStacks, CancellingTermsLeaveASecondOrderDenominator)
{
    // Bass 0 and middle 1: the cubic terms of the three-knob networks cancel on paper. Their
    // residue must not become a pole (near 1.9e11 rad/s, one of them unstable).
    const double expectedPoles[2][2] = { { -308.454, -14974.5 }, { -391.039, -9102.70 } };

    // The variant number selects the row of expectedPoles, in rad/s with the pole nearer DC first,
    // and must match the filter's template number.
    const auto check = [&expectedPoles] (const auto& f, int variant)
    {
        EXPECT_EQ (f->getNetwork().a3, 0.0);
        EXPECT_EQ (f->getNetwork().b3, 0.0);

        const auto& s0 = f->getAnalogSections().sections[0];
        const auto& s1 = f->getAnalogSections().sections[1];
        // Sections store roots in cycles per sample. At 48 kHz the factor is about 301593, so the
        // pole at −308.454 rad/s is stored as about −0.0010228.
        const double toRadians = twoPi * f->sampleRate;
        ASSERT_FALSE (s0.polesComplex);
        // Sorted here so that the test does not depend on which root the section stores first.
        // Both are negative, so the larger one is nearer DC.
        const double p[] = { std::max (s0.p1, s0.p2) * toRadians, std::min (s0.p1, s0.p2) * toRadians };
        EXPECT_NEAR (p[0], expectedPoles[variant][0], 1e-3 * std::abs (expectedPoles[variant][0]));
        EXPECT_NEAR (p[1], expectedPoles[variant][1], 1e-3 * std::abs (expectedPoles[variant][1]));
        EXPECT_TRUE (std::isinf (s1.p1));

        // One real zero, −b1/b2, besides the one at DC.
        EXPECT_FALSE (s0.zerosComplex);
        // With b3 at 0 the numerator is s (b1 + b2 s). Section 0 holds the root of the bracket,
        // and the zero at DC is left to section 1.
        EXPECT_NEAR (s0.z1 * toRadians, -f->getNetwork().b1 / f->getNetwork().b2, 1e-9 * std::abs (s0.z1 * toRadians));
        EXPECT_TRUE (std::isinf (s0.z2));

        // One second of noise gives an unstable pole time to grow past the bound.
        const auto out = runFilter (*f, { testSignals::noise (48000, 1, 0.5) });
        for (const double y : out[0])
            ASSERT_TRUE (std::isfinite (y) && std::abs (y) < 10.0);
    };

    check (toneStack<0> (0.0, 1.0, 0.5), 0);
    check (toneStack<1> (0.0, 1.0, 0.5), 1);

    // "vintage bass" with bass at 0: both leading coefficients vanish exactly; section 1 keeps
    // only its zero at DC.
    const auto bassless = toneStack<2> (0.0, 0.5, 0.5);
    EXPECT_EQ (bassless->getNetwork().a3, 0.0);
    EXPECT_EQ (bassless->getNetwork().b3, 0.0);
    const auto& s1 = bassless->getAnalogSections().sections[1];
    EXPECT_TRUE (std::isinf (s1.p1));
    EXPECT_TRUE (std::isinf (s1.p2));
    EXPECT_EQ (s1.z1, 0.0);
    EXPECT_TRUE (std::isinf (s1.z2));
}

TEST (ToneStacks, PolesFollowTheNetworkContinuouslyDownToBassZero)
{
    // Bass from full travel down to 0 in steps of 1/64 decade, with the middle where
    // the cubic terms of the three-knob networks cancel (1) and at mid travel: the leading
    // coefficient vanishes, its root runs off to infinity, and the two audio-band poles must
    // glide to those of the second-order network, the level following the circuit all the way.
    std::vector<double> basses;

    // Each step divides by about 1.0366, which makes roughly 576 steps over nine decades. Division
    // does not arrive at 0, so that position is appended afterwards.
    for (double b = 1.0; b > 1e-9; b /= std::pow (10.0, 1.0 / 64.0))
        basses.push_back (b);

    basses.push_back (0.0);

    // The filter maker is a generic parameter because each variant is a different type. It must
    // use treble 0.5 and gain 0, as the circuit below does.
    const auto sweep = [&basses] (auto make, int variant, double middle)
    {
        std::complex<double> previous[2] {};

        for (size_t i = 0; i < basses.size(); ++i)
        {
            const auto f = make (basses[i], middle);
            const ToneStackCircuit circuit (variant, basses[i], middle, 0.5, 0.0);
            // A lambda, so that the text is built only when an assertion fails.
            const auto where = [&] { return std::string (f->getName()) + ", middle " + std::to_string (middle) + ", bass " + std::to_string (basses[i]); };

            for (const float hz : { 30.0f, 100.0f, 300.0f, 1000.0f, 3000.0f, 10000.0f })
                ASSERT_NEAR (reportedDbAt (*f, hz), circuitDb (circuit, hz), 1e-3) << where() << " at " << hz << " Hz";

            // The two poles nearest DC, in rad/s, from both sections (the third runs off).
            std::vector<std::complex<double>> all;
            const double toRadians = twoPi * f->sampleRate;

            for (int k = 0; k < 2; ++k)
            {
                const auto& sec = f->getAnalogSections().sections[static_cast<size_t> (k)];

                // A complex section stands for two conjugate poles, and both are listed so that
                // they can be matched one to one with those of the step before.
                if (sec.polesComplex)
                {
                    all.emplace_back (sec.p1 * toRadians, sec.p2 * toRadians);
                    all.emplace_back (sec.p1 * toRadians, -sec.p2 * toRadians);
                    continue;
                }

                for (const double r : { sec.p1, sec.p2 })
                    if (! std::isinf (r))
                        all.emplace_back (r * toRadians, 0.0);
            }

            ASSERT_GE (all.size(), 2u) << where();
            // A conjugate pair has equal magnitudes, so its order after sorting is arbitrary.
            std::sort (all.begin(), all.end(), [] (auto a, auto b) { return std::abs (a) < std::abs (b); });
            std::complex<double> poles[2] { all[0], all[1] };

            for (const auto& p : all)
                ASSERT_TRUE (std::isfinite (p.real()) && p.real() < 0.0) << where();

            if (i > 0)
            {
                // Matched either way round (a conjugate pair has no order).
                const auto distance = [&] (int a, int b)
                { return std::max (std::abs (poles[0] - previous[a]) / std::abs (previous[a]), std::abs (poles[1] - previous[b]) / std::abs (previous[b])); };

                // Each pole may move by at most 20 % of its previous magnitude, taking the better
                // pairing. If −100 ± 50j merely swaps places, one pairing gives 100 / 111.8 ≈ 0.89
                // and the other 0, so the step passes. The divisor cannot be 0, as the poles
                // accepted before had negative real parts.
                ASSERT_LE (std::min (distance (0, 1), distance (1, 0)), 0.2)
                    << where() << ": poles " << poles[0] << ", " << poles[1] << " after " << previous[0] << ", " << previous[1];
            }

            previous[0] = poles[0];
            previous[1] = poles[1];
        }
    };

    for (const double middle : { 1.0, 0.5 })
    {
        sweep ([] (double b, double m) { return toneStack<0> (b, m, 0.5, 0.0, 44100.0); }, 0, middle);
        sweep ([] (double b, double m) { return toneStack<1> (b, m, 0.5, 0.0, 44100.0); }, 1, middle);
        sweep ([] (double b, double m) { return toneStack<2> (b, m, 0.5, 0.0, 44100.0); }, 2, middle);
    }
}

TEST (ToneStacks, EveryPositionGivesAStableFilter)
{
    expectSweepGivesStableFilters<0>();
    expectSweepGivesStableFilters<1>();
    expectSweepGivesStableFilters<2>();
    expectSweepGivesStableFilters<3>();
}

TEST (ToneStacks, DigitalResponseFollowsTheModel)
{
    plkv::test::ImpulseAnalyser analyser (65536);

    int compared = 0;

    const auto check = [&analyser, &compared] (Filter& f, const auto& model)
    {
        const auto measured = analyser.measure (f);

        // Full bass at 96 kHz rings a little past the window.
        if (! measured.decayed)
            return;

        ++compared;

        // Bin k lies at k × rate / 65536, so bin 1 is about 0.67 Hz at 44.1 kHz. Bin 0 is left out
        // because the vintage models have their zero there.
        for (size_t k = 1; k < measured.db.size(); ++k)
        {
            const double at = static_cast<double> (k) * f.sampleRate / analyser.getLength();

            if (at > 0.42 * f.sampleRate)
                break;

            // The model takes frequency in cycles per sample, the unit its roots are stored in.
            const double expected = Filter::powerToDb (model.analogMagnitudeSquared (at / f.sampleRate));
            ASSERT_NEAR (measured.db[k], expected, 0.2) << f.getName() << " at " << at << " Hz";
        }
    };

    for (const double rate : { 44100.0, 96000.0 })
        for (const double position : { 0.0, 0.3, 1.0 })
        {
            // One control runs against the other two, a different one for each vintage variant. At
            // position 0 this gives variant 0 bass 0 and middle 1, where its cubic terms cancel.
            const auto a = toneStack<0> (position, 1.0 - position, position, 0.0, rate);
            check (*a, a->getAnalogSections());
            const auto b = toneStack<1> (position, position, 1.0 - position, 0.0, rate);
            check (*b, b->getAnalogSections());
            const auto c = toneStack<2> (1.0 - position, position, position, 0.0, rate);
            check (*c, c->getAnalogSections());
            const auto d = toneStack<3> (position, 1.0 - position, position, 0.0, rate);
            check (*d, d->getAnalogSections());
        }

    // Two rates, three positions and four variants make 24 filters. At most two may be skipped for
    // ringing on, so the test cannot pass by comparing nothing.
    EXPECT_GE (compared, 22);
}

TEST (ToneStacks, CloneIsUndesignedAndPassesItsInput)
{
    // Controls and gain differ from the defaults, so settings or a design carried over into the
    // clone would show.
    const auto designed = toneStack<0> (0.2, 0.8, 0.4, 6.0);
    const auto fresh = designed->clone();
    auto& stack = dynamic_cast<ToneStackFilter<0>&> (*fresh);
    EXPECT_EQ (stack.getAnalogSections().count, 0);
    EXPECT_EQ (fresh->typeIndex, -1);
    EXPECT_EQ (fresh->bass, 0.5);

    const auto input = testSignals::noise (300, 2);
    EXPECT_EQ (runFilter (*fresh, { input })[0], input);
}

TEST (ToneStacks, NonFiniteControlsKeepThePreviousDesign)
{
    const std::vector<float> grid { 50.0f, 700.0f, 6000.0f };

    const auto check = [&grid] (Filter& f)
    {
        // Taken once and compared exactly after each bad value, so even a slight redesign counts
        // as a failure.
        const auto before = reportedDb (f, grid);

        for (double* field : { &f.bass, &f.middle, &f.treble, &f.gainDb })
        {
            // Put back after both bad values, so that each control is tested with the other three
            // finite.
            const double kept = *field;

            for (const double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
            {
                *field = bad;
                // Writing a field does not request a design by itself. Without the flag the bad
                // value might not be looked at.
                f.dirty = true;
                const auto out = runFilter (f, { testSignals::noise (256, 3), testSignals::noise (256, 4) });

                for (const auto& channel : out)
                    for (const double y : channel)
                        ASSERT_TRUE (std::isfinite (y)) << f.getName();

                EXPECT_EQ (reportedDb (f, grid), before) << f.getName();
            }

            *field = kept;
        }
    };

    check (*toneStack<0> (0.3, 0.3, 0.3));
    check (*toneStack<1> (0.3, 0.3, 0.3));
    check (*toneStack<2> (0.3, 0.3, 0.3));
    check (*toneStack<3> (0.3, 0.3, 0.3));
}

TEST (CubicRoots, RealAndComplexRoots)
{
    // (x + 2)(x + 3)(x + 5)
    auto r = plkv::solveCubic (10.0, 31.0, 30.0);
    // The arguments are the coefficients of x³ + a x² + b x + c, here 10, 31 and 30. A count of 3
    // means that all entries are real roots, and only then may they be sorted.
    ASSERT_EQ (r.count, 3);
    std::sort (std::begin (r.r), std::end (r.r));
    EXPECT_NEAR (r.r[0], -5.0, 1e-12);
    EXPECT_NEAR (r.r[1], -3.0, 1e-12);
    EXPECT_NEAR (r.r[2], -2.0, 1e-12);

    // (x + 2)² (x + 5): a repeated real root.
    r = plkv::solveCubic (9.0, 24.0, 20.0);
    ASSERT_EQ (r.count, 3);
    std::sort (std::begin (r.r), std::end (r.r));
    // The tolerance is wider than before because a double root moves with the square root of a
    // rounding error: 1e-16 in the coefficients can shift it by about 1e-8.
    EXPECT_NEAR (r.r[0], -5.0, 1e-6);
    EXPECT_NEAR (r.r[1], -2.0, 1e-6);
    EXPECT_NEAR (r.r[2], -2.0, 1e-6);

    // (x + 4)(x² + 2x + 5): −4 and −1 ± 2j.
    r = plkv::solveCubic (6.0, 13.0, 20.0);
    // With a count of 1, r[0] is the real root and the other two entries are the real and
    // imaginary parts of the complex pair.
    ASSERT_EQ (r.count, 1);
    EXPECT_NEAR (r.r[0], -4.0, 1e-12);
    EXPECT_NEAR (r.r[1], -1.0, 1e-12);
    EXPECT_NEAR (std::abs (r.r[2]), 2.0, 1e-12);

    // A network-sized cubic: 1/a3 ~ 1e10.
    r = plkv::solveCubic (2e4, 8e7, 2.9e10);
    // Only real roots can be put back into the polynomial, so with a count of 1 the loop stops
    // after r[0]. The residue is judged against the constant term, 2.9e10.
    for (int i = 0; i < (r.count == 3 ? 3 : 1); ++i)
    {
        const double x = r.r[i];
        EXPECT_NEAR (((x + 2e4) * x + 8e7) * x + 2.9e10, 0.0, 1e-6 * 2.9e10);
    }
}
