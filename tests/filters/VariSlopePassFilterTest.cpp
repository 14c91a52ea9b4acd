/*
 * Checks a low-pass filter whose slope varies continuously, from slightly rising to eight poles
 * steep. Most tests build a fresh filter through one helper, read its level in dB at chosen
 * frequencies and compare that with fixed numbers or with a neighbouring design. Others look
 * inside the design, at pole angles and section counts, or drive an impulse through the digital
 * cascade and hold it against the analog sections it came from. The last two cover copying state
 * between filters and returning to defaults.
 */
#include "FilterTestSupport.h"
#include "support/TestSignals.h"

#include "filters/ToneStackFilter.h"
#include "filters/VariSlopePassFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using plkv::Filter;
using plkv::test::reportedDb;
using plkv::test::reportedDbAt;
using plkv::test::runFilter;

namespace
{
using SlopeFilter = plkv::VariSlopePassFilter<0>;

/** "low pass vs" at 1000 Hz, designed at once. */
std::unique_ptr<SlopeFilter> slopeFilter (double slope, double gainDb, double rate = 48000.0)
{
    // The parameters are plain fields, so they are written before the two setter calls. A new
    // filter has no sections at all, and callers read the design as soon as this returns.
    auto f = std::make_unique<SlopeFilter>();
    f->frequency = 1000.0;
    f->slope = slope;
    f->gainDb = gainDb;
    f->setNumChannels (2);
    f->setSampleRate (rate);
    return f;
}

double levelAt (double slope, double gainDb, double hz)
{
    // The temporary filter lives until the full expression ends, so the reference passed on stays
    // valid, and no state carries over between readings.
    return reportedDbAt (*slopeFilter (slope, gainDb), hz);
}
} // namespace

TEST (VariSlopeLowPass, LevelsAlongTheSlope)
{
    struct Case
    {
        // Units are dB per octave, dB, Hz and dB.
        double slope, gainDb, at, level;
    };

    // The corner is at 1000 Hz. From 4000 to 8000 Hz the 12 dB slope falls by 11.888 dB, close to
    // its nominal value; the rising slope reaches about 3 octaves times 6.02 dB, or 18.06 dB, at
    // 8000 Hz.
    const Case cases[] = {
        { 12, 0, 500, -0.546 },
        { 12, 0, 1000, -3.000 },
        { 12, 0, 2000, -12.545 },
        { 12, 0, 4000, -24.149 },
        { 12, 0, 8000, -36.037 },
        { 24, 0, 1000, -3.010 },
        { 24, 0, 2000, -24.014 },
        { 12, 12, 1000, 12.000 },
        { 12, -6, 1000, -7.499 },
        { 12, -6, 500, -3.188 },
        // Flat at slope 0; one pole's slope just below 6.02 dB per octave, −1.5 dB at the corner.
        { 0, 0, 100, 0.0 },
        { 0, 0, 1000, 0.0 },
        { 0, 0, 10000, 0.0 },
        { 6.0205, 0, 1000, -1.505 },
        // Negative slopes rise above the corner.
        { -6.0206, 0, 8000, 18.080 },
        // From 6.02 dB of gain on, the corner reads the gain.
        { 24, 6.0206, 1000, 6.0206 },
        { 40, 30, 1000, 30.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (levelAt (c.slope, c.gainDb, c.at), c.level, 0.05) << c.slope << " dB/oct, " << c.gainDb << " dB, at " << c.at;

    // 0 Hz reads 0 dB at every slope and gain.
    for (const double slope : { -6.0, 0.0, 6.0, 13.0, 30.0, 48.0 })
        for (const double gainDb : { -40.0, -3.0, 0.0, 4.0, 40.0 })
            EXPECT_NEAR (levelAt (slope, gainDb, 0.0), 0.0, 1e-6) << slope << ", " << gainDb;

    // A negative gain lowers the passband's top by the gain, with a first-order shelf.
    EXPECT_NEAR (levelAt (0.0, -12.0, 20000.0), -12.0, 0.1);
}

// The two rules meet at two poles: 12.0412 / 4 = 3.0103 dB. The slopes 11.9 and 12.1 sit just
// either side of that point.
TEST (VariSlopeLowPass, CornerReadsAQuarterOfTheSlopeBelowTwoPolesThenHalfPower)
{
    for (const double slope : { 1.0, 3.0, 6.0, 9.0, 11.9 })
        EXPECT_NEAR (levelAt (slope, 0.0, 1000.0), -slope / 4.0, 1e-3) << slope;

    for (const double slope : { 12.1, 20.0, 33.0, 48.0 })
        EXPECT_NEAR (levelAt (slope, 0.0, 1000.0), -3.0103, 1e-3) << slope;
}

TEST (VariSlopeLowPass, ResponseIsContinuousAcrossItsDesignBorders)
{
    const double dbPerPole = 6.0205999132796;
    // Borders are in poles, so 3.75 means 22.58 dB per octave. The two computed ones are about
    // 5.587 and 7.414; all stay below the eight-pole limit, where clamping would hide a jump.
    const double borders[] = { 1.0, 2.0, 3.0, 3.75, 4.0, 2.0 * std::cbrt (0.5) + 4.0, 6.0, 2.0 * std::sqrt (0.5) + 6.0 };
    const std::vector<float> grid { 100.0f, 500.0f, 800.0f, 1000.0f, 1300.0f, 2000.0f, 4000.0f };

    for (const double poles : borders)
    {
        const double slope = poles * dbPerPole;
        // A relative step of 1e-6 moves the slope by only about 0.00001 dB per octave at two
        // poles, so a visible difference can only come from changing design at the border.
        const auto below = reportedDb (*slopeFilter (slope * (1.0 - 1e-6), 0.0), grid);
        const auto above = reportedDb (*slopeFilter (slope * (1.0 + 1e-6), 0.0), grid);

        for (size_t i = 0; i < grid.size(); ++i)
            EXPECT_NEAR (below[i], above[i], 0.05) << poles << " poles at " << grid[i] << " Hz";
    }
}

TEST (VariSlopeLowPass, TopOfTheRangeIsTheEighthOrderButterworth)
{
    const auto f = slopeFilter (48.164799, 0.0);
    const auto& list = f->getAnalogSections();
    // Angles in degrees from the negative real axis, 22.5 apart. Their order matters too: the
    // sharpest pair comes first, with a Q of 1 / (2 cos 78.75°), about 2.56.
    const double expected[] = { 78.75, 11.25, 56.25, 33.75 };

    for (int k = 0; k < 4; ++k)
    {
        const auto& s = list.sections[static_cast<size_t> (k)];
        ASSERT_TRUE (s.polesComplex);
        EXPECT_NEAR (std::atan2 (s.p2, -s.p1) * 180.0 / 3.141592653589793, expected[k], 1e-5) << k;
    }
}

TEST (VariSlopeLowPass, SlopesBeyondTheRangeDesignAsItsBounds)
{
    const std::vector<float> grid { 200.0f, 1000.0f, 3000.0f, 9000.0f };
    // Exact equality: a slope out of range must be clamped before anything is computed from it,
    // not merely come out close.
    EXPECT_EQ (reportedDb (*slopeFilter (100.0, 3.0), grid), reportedDb (*slopeFilter (SlopeFilter::maxSlope(), 3.0), grid));
    EXPECT_EQ (reportedDb (*slopeFilter (-30.0, 3.0), grid), reportedDb (*slopeFilter (SlopeFilter::minSlope(), 3.0), grid));
    EXPECT_FLOAT_EQ (SlopeFilter::maxSlope(), 48.164799f);
    EXPECT_FLOAT_EQ (SlopeFilter::minSlope(), -6.0205998f);
}

TEST (VariSlopeLowPass, PrototypeAndCascadeSizes)
{
    EXPECT_EQ (slopeFilter (12.0, 3.0)->getAnalogSections().count, 16);
    EXPECT_EQ (slopeFilter (12.0, -3.0)->getAnalogSections().count, 15);
    // A negative gain takes one section from the prototype but none from the cascade, so the two
    // counts must not be assumed equal.
    EXPECT_EQ (slopeFilter (12.0, -3.0)->getCascade().getNumSections(), 16);

    // The gain section is flat at 0 dB: equal zeros and poles.
    const auto flat = slopeFilter (18.0, 0.0);
    // The gain section is found by position, so reordering the prototype's sections means changing
    // this index.
    const auto& gainSection = flat->getAnalogSections().sections[7];
    EXPECT_DOUBLE_EQ (gainSection.z1, gainSection.p1);
    EXPECT_DOUBLE_EQ (gainSection.z2, gainSection.p2);
}

TEST (VariSlopeLowPass, DigitalResponseFollowsThePrototype)
{
    plkv::test::ImpulseAnalyser analyser (65536);
    int compared = 0, skipped = 0;

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const double slope : { -6.0, 3.0, 12.0, 20.0, 30.0, 48.0 })
        {
            for (const double gainDb : { -24.0, 0.0, 12.0 })
            {
                for (const double hz : { 100.0, 2000.0 })
                {
                    SlopeFilter f;
                    f.frequency = hz;
                    f.slope = slope;
                    f.gainDb = gainDb;
                    f.setNumChannels (1);
                    f.setSampleRate (rate);
                    const auto measured = analyser.measure (f);

                    // The ladder's lowest pole sits octaves below the corner and may ring past
                    // the window at low corners.
                    if (! measured.decayed)
                    {
                        ++skipped;
                        continue;
                    }

                    ++compared;

                    for (size_t k = 1; k < measured.db.size(); ++k)
                    {
                        // Bin k in Hz: at 48000 Hz the bins lie about 0.73 Hz apart.
                        const double at = static_cast<double> (k) * rate / analyser.getLength();

                        if (at > 0.42 * rate)
                            break;

                        // The prototype takes frequency as a fraction of the sample rate, not in
                        // Hz.
                        const double expected = Filter::powerToDb (f.getAnalogSections().analogMagnitudeSquared (at / rate));

                        // Deep stopband is left out: at 48 dB per octave from 100 Hz, that starts
                        // roughly two octaves up.
                        if (expected > -100.0)
                        {
                            ASSERT_NEAR (measured.db[k], expected, 0.2) << rate << " Hz: " << slope << " dB/oct, " << gainDb << " dB, " << hz << " Hz, at " << at;
                        }
                    }
                }
            }
        }
    }

    // Keeps the test from passing on skips alone. Of the 108 combinations at least 87 must be
    // compared, since 87 > 4 * 21 but 86 < 4 * 22.
    EXPECT_GT (compared, 4 * skipped);
}

TEST (VariSlopeLowPass, CopyStateOnlyFromItsOwnType)
{
    const auto source = slopeFilter (30.0, 6.0);
    SlopeFilter target;
    plkv::ToneStackFilter<3> other;

    EXPECT_FALSE (target.copyStateFrom (nullptr));
    EXPECT_FALSE (target.copyStateFrom (&other));
    // A refused copy leaves the target undesigned.
    EXPECT_EQ (target.getAnalogSections().count, 0);

    // The target was never given a rate or channel count, so its sections and cascade come from
    // the copy alone.
    EXPECT_TRUE (target.copyStateFrom (source.get()));
    EXPECT_EQ (target.getAnalogSections().count, 16);
    EXPECT_EQ (target.getCascade().getNumSections(), 16);
}

TEST (VariSlopeLowPass, DefaultsKeepThePoleCount)
{
    SlopeFilter f;
    // Set away from the defaults first, so the checks can tell a kept value from a reset one: the
    // poles must survive, the slope must not.
    f.setPoles (6.0);
    f.slope = 20.0;
    f.setDefaults();
    EXPECT_EQ (f.poles, 6.0);
    EXPECT_EQ (f.gainDb, 2.0);
    EXPECT_EQ (f.frequency, 1000.0);
    EXPECT_EQ (f.q, 0.71);
    EXPECT_EQ (f.slope, Filter::defaultSlope);
    EXPECT_EQ (f.getAnalogSections().count, 16); // designed
}
