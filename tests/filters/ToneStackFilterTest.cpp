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

namespace
{
constexpr double twoPi = 6.283185307179586;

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

/** The expanded network polynomials as published for the two three-knob stacks and the bass
    stack (l, t tapered), an independent check of the component formulas. */
struct Polynomials
{
    double a1, a2, a3, b1, b2, b3;
};

Polynomials publishedPolynomials (int variant, double l, double m, double t)
{
    switch (variant)
    {
        case 0:
            return { 0.00280875 + 0.0005 * m + 0.02025 * l,
                     7.4525e-7 - 2.75625e-7 * m - 2.53125e-7 * m * m + 2.421e-5 * l + 1.0125e-5 * l * m,
                     3.5e-11 - 1.5875e-11 * m - 1.9125e-11 * m * m + 1.4e-9 * l + 7.65e-10 * l * m,
                     0.00050625 + 6.25e-5 * t + 0.0005 * m + 0.02025 * l,
                     4.525e-8 + 1.4e-7 * t + 2.84375e-7 * m - 2.53125e-7 * m * m + 1.81e-6 * l + 1.0125e-5 * l * m,
                     3.5e-11 * t + 1.9125e-11 * m - 3.5e-11 * m * t - 1.9125e-11 * m * m + 1.4e-9 * l * t + 7.65e-10 * l * m };
        case 1:
            return { 0.00211715 + 0.00055 * m + 0.02247 * l,
                     6.233678e-7 - 3.34675e-8 * m - 3.089625e-7 * m * m + 1.892924e-5 * l + 1.23585e-5 * l * m,
                     4.128762e-11 - 5.317345e-12 * m - 3.5970275e-11 * m * m + 1.6515048e-9 * l + 1.438811e-9 * l * m,
                     0.00056175 + 1.034e-4 * t + 0.00055 * m + 0.02247 * l,
                     7.3931e-8 + 1.501368e-7 * t + 3.658325e-7 * m - 3.089625e-7 * m * m + 2.95724e-6 * l + 1.23585e-5 * l * m,
                     4.128762e-11 * t + 3.5970275e-11 * m - 4.128762e-11 * m * t - 3.5970275e-11 * m * m + 1.6515048e-9 * l * t
                         + 1.438811e-9 * l * m };
        default:
            return { 0.0147625 + 0.0014725 * m + 0.0250625 * l,
                     9.1875e-7 + 1.28625e-7 * m + 1.1998125e-4 * l + 1.1779375e-5 * l * m,
                     7.34375e-9 * l + 1.028125e-9 * l * m,
                     6.25e-5 * t + 0.0014725 * m + 0.0250625 * l,
                     9.1875e-7 * t + 1.28625e-7 * m + 2.48125e-6 * l + 1.1779375e-5 * l * m,
                     7.34375e-9 * l * t + 1.028125e-9 * l * m };
    }
}

double taper (double p, double tau) { return p > 0.0 ? std::pow (p, 1.0 / tau) : p; }

/** |H(j 2π f)| of the published network, in dB. */
double networkDb (const Polynomials& p, double hz)
{
    const std::complex<double> s (0.0, twoPi * hz);
    const auto h = (p.b1 * s + p.b2 * s * s + p.b3 * s * s * s) / (1.0 + p.a1 * s + p.a2 * s * s + p.a3 * s * s * s);
    return 20.0 * std::log10 (std::abs (h));
}

/** A digital biquad (a0 = 1) is stable when its poles lie inside the unit circle. */
bool isStable (const plkv::BiquadCoefficients& c)
{
    return std::abs (c.a2) < 1.0 && std::abs (c.a1) < 1.0 + c.a2;
}

template <int V>
void expectModelMatchesPublishedNetwork()
{
    const double offset[] = { 4.4, 3.82, 9.0 };
    const double tau = V == 2 ? ToneStackFilter<V>::bassTrebleTaper : ToneStackFilter<V>::bassTaper;

    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const double bass : { 0.0, 0.3, 1.0 })
        for (const double middle : { 0.0, 0.5, 0.9 })
        for (const double treble : { 0.0, 0.7, 1.0 })
        {
            const double gainDb = -4.0;
            const auto f = toneStack<V> (bass, middle, treble, gainDb, rate);
            const auto p = publishedPolynomials (V, taper (bass, tau), middle, V == 2 ? taper (treble, tau) : treble);

            const auto& n = f->getNetwork();
            EXPECT_NEAR (n.a1, p.a1, 1e-6 * p.a1);
            EXPECT_NEAR (n.a2, p.a2, 1e-6 * p.a2);
            EXPECT_NEAR (n.b1, p.b1, 1e-6 * p.b1);

            // All controls at 0 silence "vintage bass" altogether.
            const double expected = p.b1 == 0.0 ? -1000.0 : networkDb (p, 1000.0) + gainDb + offset[V];
            EXPECT_NEAR (reportedDbAt (*f, 1000.0), expected, 1e-3)
                << f->getName() << " at " << rate << ": " << bass << ", " << middle << ", " << treble;
        }
    }
}

template <int V>
void expectSweepGivesStableFilters()
{
    for (int b = 0; b <= 10; ++b)
    for (int m = 0; m <= 10; ++m)
    for (int t = 0; t <= 10; ++t)
    {
        const auto f = toneStack<V> (b / 10.0, m / 10.0, t / 10.0, 3.0);
        const auto& model = f->getAnalogSections();
        ASSERT_GT (model.count, 0);

        for (int k = 0; k < model.numAnalogSections(); ++k)
        {
            const auto& s = model.sections[static_cast<size_t> (k)];
            ASSERT_TRUE (std::isinf (s.p1) || s.p1 < 0.0) << f->getName() << " " << b << m << t;
            ASSERT_TRUE (s.polesComplex || std::isinf (s.p2) || s.p2 < 0.0) << f->getName() << " " << b << m << t;
        }

        const auto& cascade = f->getCascade();
        ASSERT_EQ (cascade.getNumSections(), 2 * model.numAnalogSections());

        for (int r = 0; r < cascade.getNumSections(); ++r)
            ASSERT_TRUE (isStable (cascade.getTarget (r))) << f->getName() << " " << b << m << t << " section " << r;

        for (const float level : reportedDb (*f, { 20.0f, 1000.0f, 20000.0f }))
            ASSERT_TRUE ((level >= -200.0f && level < 60.0f) || (V == 2 && b + m + t == 0)) << f->getName() << " " << b << m << t;
    }
}
} // namespace

//==============================================================================
TEST (ToneStacks, ModernShelvesAndBell)
{
    const auto flat = toneStack<3> (0.5, 0.5, 0.5, 4.0);
    for (const float level : reportedDb (*flat, { 10.0f, 200.0f, 490.0f, 1200.0f, 20000.0f }))
        EXPECT_NEAR (level, 4.0f, 1e-4f);

    const auto bass = toneStack<3> (1.0, 0.5, 0.5);
    EXPECT_NEAR (reportedDbAt (*bass, 1.0), 15.0, 1e-3);
    EXPECT_NEAR (reportedDbAt (*bass, 200.0), 7.5, 1e-3);
    EXPECT_NEAR (reportedDbAt (*bass, 20000.0), 0.0, 0.01);

    const auto middle = toneStack<3> (0.5, 1.0, 0.5);
    EXPECT_NEAR (reportedDbAt (*middle, 0.5), 0.0, 1e-3);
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

    const auto check = [&expectedPoles] (const auto& f, int variant)
    {
        EXPECT_EQ (f->getNetwork().a3, 0.0);
        EXPECT_EQ (f->getNetwork().b3, 0.0);

        const auto& s0 = f->getAnalogSections().sections[0];
        const auto& s1 = f->getAnalogSections().sections[1];
        const double toRadians = twoPi * f->sampleRate;
        ASSERT_FALSE (s0.polesComplex);
        const double p[] = { std::max (s0.p1, s0.p2) * toRadians, std::min (s0.p1, s0.p2) * toRadians };
        EXPECT_NEAR (p[0], expectedPoles[variant][0], 1e-3 * std::abs (expectedPoles[variant][0]));
        EXPECT_NEAR (p[1], expectedPoles[variant][1], 1e-3 * std::abs (expectedPoles[variant][1]));
        EXPECT_TRUE (std::isinf (s1.p1));

        // One real zero, −b1/b2, besides the one at DC.
        EXPECT_FALSE (s0.zerosComplex);
        EXPECT_NEAR (s0.z1 * toRadians, -f->getNetwork().b1 / f->getNetwork().b2, 1e-9 * std::abs (s0.z1 * toRadians));
        EXPECT_TRUE (std::isinf (s0.z2));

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

        for (size_t k = 1; k < measured.db.size(); ++k)
        {
            const double at = static_cast<double> (k) * f.sampleRate / analyser.getLength();

            if (at > 0.42 * f.sampleRate)
                break;

            const double expected = Filter::powerToDb (model.analogMagnitudeSquared (at / f.sampleRate));
            ASSERT_NEAR (measured.db[k], expected, 0.2) << f.getName() << " at " << at << " Hz";
        }
    };

    for (const double rate : { 44100.0, 96000.0 })
        for (const double position : { 0.0, 0.3, 1.0 })
        {
            const auto a = toneStack<0> (position, 1.0 - position, position, 0.0, rate);
            check (*a, a->getAnalogSections());
            const auto b = toneStack<1> (position, position, 1.0 - position, 0.0, rate);
            check (*b, b->getAnalogSections());
            const auto c = toneStack<2> (1.0 - position, position, position, 0.0, rate);
            check (*c, c->getAnalogSections());
            const auto d = toneStack<3> (position, 1.0 - position, position, 0.0, rate);
            check (*d, d->getAnalogSections());
        }

    EXPECT_GE (compared, 22);
}

TEST (ToneStacks, CloneIsUndesignedAndPassesItsInput)
{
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
        const auto before = reportedDb (f, grid);

        for (double* field : { &f.bass, &f.middle, &f.treble, &f.gainDb })
        {
            const double kept = *field;

            for (const double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
            {
                *field = bad;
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
    ASSERT_EQ (r.count, 3);
    std::sort (std::begin (r.r), std::end (r.r));
    EXPECT_NEAR (r.r[0], -5.0, 1e-12);
    EXPECT_NEAR (r.r[1], -3.0, 1e-12);
    EXPECT_NEAR (r.r[2], -2.0, 1e-12);

    // (x + 2)² (x + 5): a repeated real root.
    r = plkv::solveCubic (9.0, 24.0, 20.0);
    ASSERT_EQ (r.count, 3);
    std::sort (std::begin (r.r), std::end (r.r));
    EXPECT_NEAR (r.r[0], -5.0, 1e-6);
    EXPECT_NEAR (r.r[1], -2.0, 1e-6);
    EXPECT_NEAR (r.r[2], -2.0, 1e-6);

    // (x + 4)(x² + 2x + 5): −4 and −1 ± 2j.
    r = plkv::solveCubic (6.0, 13.0, 20.0);
    ASSERT_EQ (r.count, 1);
    EXPECT_NEAR (r.r[0], -4.0, 1e-12);
    EXPECT_NEAR (r.r[1], -1.0, 1e-12);
    EXPECT_NEAR (std::abs (r.r[2]), 2.0, 1e-12);

    // A network-sized cubic: 1/a3 ~ 1e10.
    r = plkv::solveCubic (2e4, 8e7, 2.9e10);
    for (int i = 0; i < (r.count == 3 ? 3 : 1); ++i)
    {
        const double x = r.r[i];
        EXPECT_NEAR (((x + 2e4) * x + 8e7) * x + 2.9e10, 0.0, 1e-6 * 2.9e10);
    }
}
