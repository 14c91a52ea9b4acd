/*
 * Pins down how VariFilterTiltshelfMx behaves once more than 16 poles are asked for, with ordinary
 * tilts of 16 and 4 poles as the contrast. A helper builds a designed filter, and the tests then
 * look at it from several sides: the analog section list, the cascade's coefficients, the levels
 * it reports and the samples it puts out. Two cases change the gain on a designed filter, one in
 * the middle of a coefficient ramp and one with NaN. The tests build their own filters, so they
 * share no state and can run in any order.
 */
#include "FilterTestSupport.h"
#include "support/TestSignals.h"

#include "filters/VariFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using plkv::Filter;
using plkv::VariFilterTiltshelfMx;
using plkv::test::reportedDbAt;
using plkv::test::runFilter;

namespace
{
std::unique_ptr<VariFilterTiltshelfMx> tilt (double poles, double hz, double gainDb, double rate = 48000.0)
{
    auto f = std::make_unique<VariFilterTiltshelfMx>();
    f->frequency = hz;
    f->gainDb = gainDb;
    f->setPoles (poles);
    f->setNumChannels (2);
    // Comes last because it designs and resets the filter from the values written above. A
    // parameter changed after this needs design() or the dirty flag to take effect.
    f->setSampleRate (rate);
    return f;
}

// Here x is in cycles per sample, so 1000 Hz at 48 kHz is about 0.0208. The list returns a power,
// hence 10 rather than 20 times the logarithm.
double prototypeDb (const VariFilterTiltshelfMx::AnalogList& list, double x)
{
    return 10.0 * std::log10 (list.analogMagnitudeSquared (x));
}
} // namespace

TEST (HighOrderTilt, PoleCountsAbove16SelectTheVariant)
{
    // 16.5 must land on 17, not fall back to 16, and 1e300 must be limited before it becomes an
    // int, whose range it far exceeds.
    for (const double poles : { 17.0, 100.0, 16.5, 1e300 })
    {
        const auto f = tilt (poles, 1000.0, 6.0);
        EXPECT_EQ (f->poles, 17.0) << poles;
        EXPECT_EQ (f->getRequestedPoles(), 17) << poles;
        EXPECT_FALSE (f->usesAnalogDesign()) << poles;
        EXPECT_EQ (f->getAnalogSections().count, 20) << poles;
        EXPECT_EQ (f->getCascade().getNumSections(), 10) << poles;
        EXPECT_EQ (f->getDigitalSections().count, 10) << poles;
    }

    const auto ordinary = tilt (16.0, 1000.0, 6.0);
    EXPECT_TRUE (ordinary->usesAnalogDesign());
    EXPECT_EQ (ordinary->getAnalogSections().count, 16);
    EXPECT_EQ (ordinary->getCascade().getNumSections(), 16);
}

TEST (HighOrderTilt, EachHalfTiltsByHalfTheGainAndTheWholeLikeTheOrdinaryTilt)
{
    // 0.03 dB falls in the small-gain Butterworth branch, while the other gains take the elliptic
    // one.
    for (const double gainDb : { -40.0, -6.0, 0.03, 6.0, 24.0 })
    {
        const auto f = tilt (17.0, 1000.0, gainDb);
        const double fn = 1000.0 / 48000.0;

        EXPECT_NEAR (reportedDbAt (*f, 1.0), -gainDb, 0.01) << gainDb;
        EXPECT_NEAR (reportedDbAt (*f, 1000.0), 0.0, 1e-6) << gainDb;
        // Fifty times the corner is about 1.04 cycles per sample, beyond Nyquist at 0.5, so the
        // upper plateau is read from the prototype and not from the filter's reported level.
        EXPECT_NEAR (prototypeDb (f->getAnalogSections(), 50.0 * fn), gainDb, 0.01) << gainDb;

        // auto makes a copy, so cutting it to the first ten of the twenty sections leaves the
        // filter's own list alone. For 6 dB this half runs from −3 dB to +3 dB and crosses 0 dB at
        // the corner.
        auto half = f->getAnalogSections();
        half.count = 10;
        EXPECT_NEAR (prototypeDb (half, fn / 1000.0), -gainDb / 2.0, 0.005) << gainDb;
        EXPECT_NEAR (prototypeDb (half, fn), 0.0, 1e-6) << gainDb;
        EXPECT_NEAR (prototypeDb (half, fn * 1000.0), gainDb / 2.0, 0.005) << gainDb;
    }
}

TEST (HighOrderTilt, CascadeIsTheBilinearImageWithThePrewarpedCorner)
{
    // The corner on an FFT bin: 1366 × 48000 / 65536 Hz.
    plkv::test::ImpulseAnalyser analyser (65536);
    const double corner = 1366.0 * 48000.0 / 65536.0;

    for (const double gainDb : { -12.0, 6.0 })
    {
        const auto f = tilt (17.0, corner, gainDb);
        const auto measured = analyser.measure (*f);
        ASSERT_TRUE (measured.decayed);

        // Bin 1 is about 0.73 Hz, deep in the lower plateau. At the other end the bilinear
        // transform maps infinite analog frequency to Nyquist, so the last bin shows the full
        // upper plateau.
        EXPECT_NEAR (measured.db[1], -gainDb, 0.01) << gainDb;
        EXPECT_NEAR (measured.db[1366], 0.0, 1e-6) << gainDb;
        EXPECT_NEAR (measured.db[32768], gainDb, 0.01) << gainDb; // Nyquist
    }

    // A corner above 0.4999 fs is prewarped as 0.4999 fs.
    const auto high = tilt (17.0, 0.6 * 48000.0, 6.0);
    const auto edge = tilt (17.0, 0.4999 * 48000.0, 6.0);

    for (int r = 0; r < 10; ++r)
    {
        // Exact equality is intended: 28800 Hz and 23995.2 Hz must reach the design as the same
        // corner.
        EXPECT_EQ (high->getCascade().getTarget (r).a1, edge->getCascade().getTarget (r).a1);
        EXPECT_EQ (high->getCascade().getTarget (r).b2, edge->getCascade().getTarget (r).b2);
    }
}

TEST (HighOrderTilt, SmallGainsUseTheButterworthBranchWithoutTheExchange)
{
    for (const double gainDb : { -0.03, 0.0, 0.03 })
    {
        VariFilterTiltshelfMx::AnalogList list;
        VariFilterTiltshelfMx::makeEllipticTilt (list, gainDb);
        EXPECT_EQ (list.count, 10);
        // The twentieth root of the linear gain: the five pairs below hold ten poles scaled by a
        // and ten zeros divided by it, so their products differ by a to the 20th, the whole gain.
        // 0.03 dB gives a of about 1.00017; at 0 dB a is 1 and poles and zeros coincide.
        const double a = std::pow (std::pow (10.0, gainDb / 20.0), 0.05);

        for (int k = 0; k < 5; ++k)
        {
            const auto rho = plkv::butterworthPair (10, k);
            const auto& s = list.sections[static_cast<size_t> (k)];
            EXPECT_DOUBLE_EQ (s.p1, a * rho.re);
            EXPECT_DOUBLE_EQ (s.p2, a * rho.im);
            EXPECT_DOUBLE_EQ (s.z1, rho.re / a);
            EXPECT_DOUBLE_EQ (s.z2, rho.im / a);
        }
    }

    // From 0.05 dB on, a positive gain exchanges the poles and zeros of the negative one.
    VariFilterTiltshelfMx::AnalogList up, down;
    VariFilterTiltshelfMx::makeEllipticTilt (up, 6.0);
    VariFilterTiltshelfMx::makeEllipticTilt (down, -6.0);

    for (int k = 0; k < 5; ++k)
    {
        EXPECT_EQ (up.sections[static_cast<size_t> (k)].p1, down.sections[static_cast<size_t> (k)].z1);
        EXPECT_EQ (up.sections[static_cast<size_t> (k)].z2, down.sections[static_cast<size_t> (k)].p2);
        // p1 is a pole's real part, or the pole itself if real, so a negative value means a stable
        // section.
        EXPECT_LT (down.sections[static_cast<size_t> (k)].p1, 0.0);
    }
}

TEST (HighOrderTilt, RedesignWhileGlidingRampsAllTenSectionsOnFromWhereTheyStand)
{
    const auto f = tilt (17.0, 1000.0, 6.0);
    f->gainDb = -6.0;
    // Leaves the redesign to the next processBlock, which runFilter calls, so the glide starts
    // with that block's samples.
    f->dirty = true;
    runFilter (*f, { testSignals::noise (10, 1), testSignals::noise (10, 2) }); // 10 samples into the glide

    std::vector<plkv::BiquadCoefficients> halfway;
    for (int r = 0; r < 10; ++r)
        halfway.push_back (f->getCascade().getCurrent (r));

    f->gainDb = 3.0;
    f->design();
    // The ramp starts again at its full 32 samples instead of finishing the 22 that were left.
    EXPECT_EQ (f->getCascade().getRampRemaining(), 32);

    for (int r = 0; r < 10; ++r)
    {
        // Still where it stood: no section restarts from a pass-through.
        EXPECT_EQ (f->getCascade().getCurrent (r).a1, halfway[static_cast<size_t> (r)].a1) << r;
        EXPECT_EQ (f->getCascade().getCurrent (r).b0, halfway[static_cast<size_t> (r)].b0) << r;
    }

    // Exactly one ramp length, so the coefficients must have arrived, apart from rounding in the
    // steps.
    runFilter (*f, { testSignals::noise (32, 3), testSignals::noise (32, 4) });

    for (int r = 0; r < 10; ++r)
        EXPECT_NEAR (f->getCascade().getCurrent (r).a1, f->getCascade().getTarget (r).a1, 1e-12) << r;

    EXPECT_NEAR (reportedDbAt (*f, 1.0), -3.0, 0.01);
}

TEST (HighOrderTilt, DigitalResponseHasThePrototypesMagnitude)
{
    const auto f = tilt (17.0, 2000.0, 9.0);
    std::vector<float> cosW, sinW;

    for (const double hz : { 5.0, 100.0, 1000.0, 2000.0, 4000.0, 15000.0 })
    {
        const double w = 6.283185307179586 * hz / 48000.0;
        cosW.push_back (static_cast<float> (std::cos (w)));
        sinW.push_back (static_cast<float> (std::sin (w)));
    }

    std::vector<float> re (cosW.size(), 1.0f), im (cosW.size(), 0.0f);
    f->digitalResponse (cosW.data(), sinW.data(), re.data(), im.data(), static_cast<int> (re.size()));

    // The frequency comes from a single-precision arcsine approximation (about 7e-5 rad), which
    // on the steep transition is worth a few hundredths of a decibel.
    for (size_t i = 0; i < re.size(); ++i)
    {
        // The angle is recovered from the rounded floats that the filter was given, so their
        // rounding does not count as an error of the response. 2000 Hz gives about 0.0417 cycles
        // per sample.
        const double x = std::atan2 (static_cast<double> (sinW[i]), static_cast<double> (cosW[i])) / 6.283185307179586;
        EXPECT_NEAR (10.0 * std::log10 (re[i] * re[i] + im[i] * im[i]), prototypeDb (f->getAnalogSections(), x), 0.1) << i;
    }

    // The ordinary tilt answers with its cascade.
    const auto ordinary = tilt (4.0, 2000.0, 9.0);
    // re3 and im3 copy the starting values here, before the first call overwrites re2 and im2, so
    // both calls begin from 1 + 0j.
    std::vector<float> re2 (cosW.size(), 1.0f), im2 (cosW.size(), 0.0f), re3 = re2, im3 = im2;
    ordinary->digitalResponse (cosW.data(), sinW.data(), re2.data(), im2.data(), static_cast<int> (re2.size()));
    ordinary->getCascade().digitalResponse (cosW.data(), sinW.data(), re3.data(), im3.data(), static_cast<int> (re3.size()));
    EXPECT_EQ (re2, re3);
    EXPECT_EQ (im2, im3);
}

TEST (HighOrderTilt, NonFiniteGainKeepsTheDesign)
{
    const auto f = tilt (17.0, 1000.0, 6.0);
    const float before = reportedDbAt (*f, 100.0);
    f->gainDb = std::numeric_limits<double>::quiet_NaN();
    f->design();
    // NaN never equals itself, so this exact comparison also fails if the bad gain leaks into the
    // reported level.
    EXPECT_EQ (reportedDbAt (*f, 100.0), before);
    EXPECT_EQ (f->getCascade().getNumSections(), 10);
}
