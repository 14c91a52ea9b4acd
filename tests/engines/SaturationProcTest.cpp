/*
 * Renders signals through the saturation node and compares output and internal state with closed
 * formulas. A test sets the type, links and decibel values, calls prepare, which puts the
 * requested type in use and settles the values, then runs blocks and reads samples, readouts or
 * the curve's own fields. Conversions from decibels come first because later tests build their
 * expected values from them. The rest covers the static curves, linked halves, modulation, type
 * changes, bad values, delta mode, allocation and aliasing.
 */
#include "EngineSpectrum.h"
#include "NodeRig.h"

#include "core/RangeTable.h"
#include "engines/SaturationProc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <utility>

using plkv::SaturationProc;
using plkv::test::markConnected;
using plkv::test::decibels;
using plkv::test::measureAliasing;
using plkv::test::nonFiniteValues;
using plkv::test::qualityName;
using plkv::test::rms;
using plkv::test::sine;
namespace quality = plkv::renderQuality;
namespace satType = plkv::saturationType;

namespace
{
/** The saturation node's rig. */
struct SaturationRig : plkv::test::NodeRig<SaturationProc>
{
    using NodeRig::NodeRig;

    /** drive, floors and knees in dB, as the controller would pass them. */
    void setCurve (int type, double drive, double floorDb, double kneeDb)
    {
        // This only requests the type; the curve goes into use at the next prepare. Floor and knee
        // go to both halves, so a test that wants a different negative half must write it after
        // this call.
        engine.setRequestedType (type);
        engine.setParameter (SaturationProc::drive, drive);
        engine.setParameter (SaturationProc::floorPositive, floorDb);
        engine.setParameter (SaturationProc::floorNegative, floorDb);
        engine.setParameter (SaturationProc::kneePositive, kneeDb);
        engine.setParameter (SaturationProc::kneeNegative, kneeDb);
    }
};

// Relative, so that gains of 0.001 and 1000 are held to the same accuracy. The expected value must
// not be zero, since the division would then give infinity or NaN and the comparison would fail.
double saturationRelativeError (double actual, double expected)
{
    return std::abs (actual - expected) / std::abs (expected);
}
} // namespace

//==============================================================================
TEST (SaturationConversionTest, DriveFloorAndKneeBecomeGainsWithinTheFastPowerError)
{
    struct Case
    {
        const char* what;
        // A plain function pointer lets one loop check all three static conversions.
        double (*convert) (double);
        double dB;
        double expected;
    };

    // Drive is 10^(dB / 20), so 20 dB gives 10. Floor and knee use the negative exponent, so 6 dB
    // gives about 0.501. A knee of 0 dB is raised to 0.001 dB, which gives 10^(-0.00005), or about
    // 0.999885.
    const Case cases[] = {
        { "drive", SaturationProc::driveGain, -20.0, 0.1 },
        { "drive", SaturationProc::driveGain, 20.0, 10.0 },
        { "drive", SaturationProc::driveGain, 60.0, 1000.0 },
        { "drive", SaturationProc::driveGain, 75.0, 1000.0 },   // clamped to 60
        { "drive", SaturationProc::driveGain, -40.0, 0.1 },     // clamped to -20
        { "floor", SaturationProc::floorGain, 6.0, 0.50118723362727224 },
        { "floor", SaturationProc::floorGain, 60.0, 0.001 },
        { "floor", SaturationProc::floorGain, 90.0, 0.001 },    // clamped to 60
        { "knee", SaturationProc::kneePoint, 6.0, 0.50118723362727224 },
        { "knee", SaturationProc::kneePoint, 0.0, 0.99988487737246530 }, // clamped to 0.001
    };

    for (const auto& c : cases)
        EXPECT_LT (saturationRelativeError (c.convert (c.dB), c.expected), 1.1e-6) << c.what << " " << c.dB;
}

TEST (SaturationConversionTest, RangeEndsGiveExactValues)
{
    // The other conversions may carry a small error, but 0 dB has to be exactly 1 or a neutral
    // setting would change the level.
    EXPECT_EQ (SaturationProc::driveGain (0.0), 1.0);
    EXPECT_EQ (SaturationProc::driveGain (75.0), SaturationProc::driveGain (60.0));
    EXPECT_EQ (SaturationProc::floorGain (0.0), 1.0);
    EXPECT_EQ (SaturationProc::floorGain (-3.0), 1.0);
    // The top of the knee range is a special case: the power formula would give 0.00001 at 100 dB,
    // but the result must be exactly 0, so that the curve bends from the origin.
    EXPECT_EQ (SaturationProc::kneePoint (100.0), 0.0);
    EXPECT_EQ (SaturationProc::kneePoint (250.0), 0.0);
    // The result of the fast power, about 6e-7 below the true 10^(-2.4) in relative terms. The
    // clip curve's test below uses the same number, so a change to the approximation shows in
    // both.
    EXPECT_EQ (SaturationProc::kneePoint (48.0), 0.003981069196015596);
    EXPECT_EQ (SaturationProc::kneePoint (-5.0), SaturationProc::kneePoint (0.001));
    // The lower clamp keeps the knee point below 1, which leaves the curve some width between knee
    // and ceiling.
    EXPECT_LT (SaturationProc::kneePoint (0.001), 1.0);
}

TEST (SaturationConversionTest, PreparedNodeHandsTheConvertedDriveToItsCurveAndTheDryGain)
{
    SaturationRig rig;
    rig.setCurve (satType::classic, 20.0, 6.0, 100.0);
    rig.prepare();

    // Prepare leaves no ramp running, so the current values can be compared exactly with the
    // converted ones.
    EXPECT_EQ (rig.engine.classic.getInputGain().current, SaturationProc::driveGain (20.0));
    // The gain stage must carry the same drive as the curve, or the two signals would differ by
    // the drive alone.
    EXPECT_EQ (rig.engine.gainStage.getInputGain().current, SaturationProc::driveGain (20.0));
    EXPECT_EQ (rig.engine.classic.getFunction().floor[0].current, SaturationProc::floorGain (6.0));
    EXPECT_EQ (rig.engine.classic.getFunction().knee[1].current, 0.0);
    EXPECT_EQ (rig.engine.getFloorReadout (0), SaturationProc::floorGain (6.0));
    EXPECT_EQ (rig.engine.getFloorReadout (1), SaturationProc::floorGain (6.0));
}

//==============================================================================
TEST (SaturationCurveTest, ConstantInputAtNaiveQualityFollowsEachStaticCurve)
{
    // clip: K exp ((ln x - ln (K / r))^2 / (4 ln r)) with K = 1 and r at its 48 dB floor
    const double r = 0.003981069196015596;
    // With ln 0.5 = -0.693 and ln (1 / r) = 5.526 the square is about 38.68; divided by 4 ln r =
    // -22.10 this gives -1.750, and the exponential about 0.1738.
    const double clipAtHalf = std::exp (std::pow (std::log (0.5) - std::log (1.0 / r), 2.0) / (4.0 * std::log (r)));

    // With unity drive, ceiling 1 and the knee at 0, an input of 0.5 gives tanh (0.5) = 0.462117
    // for classic, 1 - exp (-0.5) = 0.393469 for dist and 0.5 / 1.5 = 0.333333 for hyper.
    const std::pair<int, double> cases[] = {
        { satType::tape, 0.469116 },
        { satType::classic, 0.462117 },
        { satType::dist, 0.393469 },
        { satType::hyper, 0.333333 },
        { satType::clip, clipAtHalf },
    };

    for (const auto& [type, expected] : cases)
    {
        SaturationRig rig;
        rig.setQuality (quality::naive);
        rig.setCurve (type, 0.0, 0.0, 100.0);
        rig.prepare();

        const auto out = rig.runConstant (0.5, 1500);

        // Sample 0 shows that the curve is settled from the start, the later ones that it stays
        // there.
        for (const size_t i : { size_t { 0 }, size_t { 700 }, size_t { 1499 } })
        {
            EXPECT_NEAR (out[0][i], expected, 1.0e-6) << "type " << type << " sample " << i;
            EXPECT_NEAR (out[1][i], expected, 1.0e-6) << "type " << type << " sample " << i;
        }
    }
}

TEST (SaturationCurveTest, NegativeHalfMirrorsWithItsOwnFloor)
{
    SaturationRig rig;
    rig.setQuality (quality::naive);
    // With the link on, the separate negative floor set below would be ignored.
    rig.engine.setFloorLink (false);
    rig.setCurve (satType::classic, 0.0, 0.0, 0.001); // hard clip at the floors
    // Has to follow setCurve, which writes 0 dB to both floors. 20 dB lowers the negative ceiling
    // to 0.1.
    rig.engine.setParameter (SaturationProc::floorNegative, 20.0);
    rig.prepare();

    // Each channel holds one sign, so a single run shows both halves: 3.0 is held at 1.0 and -3.0
    // at -0.1.
    const auto out = rig.run ({ std::vector<double> (600, 3.0), std::vector<double> (600, -3.0) });
    EXPECT_NEAR (out[0].back(), 1.0, 1.0e-3);
    EXPECT_NEAR (out[1].back(), -0.1, 1.0e-4);
}

TEST (SaturationCurveTest, UnknownTypeLeavesTheSignalUnshapedAndAValidTypeBringsTheCurveBack)
{
    SaturationRig rig;
    rig.setQuality (quality::naive);
    rig.setCurve (7, 20.0, 0.0, 100.0);
    rig.prepare();

    // Exactly 0.5, although the drive is 20 dB: without a curve the drive gain of 10 is not
    // applied either.
    EXPECT_EQ (rig.runConstant (0.5, 600)[0].back(), 0.5);

    rig.engine.setRequestedType (satType::classic);
    rig.prepare();
    // The drive set earlier has been kept, so the input to tanh is 0.5 * 10 = 5 and the output
    // about 0.9999.
    EXPECT_NEAR (rig.runConstant (0.5, 600)[0].back(), std::tanh (0.5 * SaturationProc::driveGain (20.0)), 1.0e-6);
}

//==============================================================================
namespace
{
// One combination of the two links, with the decibel values written to each half and those the
// negative half should end up using.
struct LinkCase
{
    bool floorLink, kneeLink;
    double floorPos, floorNeg, kneePos, kneeNeg;
    double expectFloorNegDb, expectKneeNegDb;
};
} // namespace

TEST (SaturationLinkTest, LinkedNegativeValuesAreDroppedAndThePositiveValueServesBothHalves)
{
    // The four values in a row all differ, so a wrong source is visible. In the second row the
    // floor is unlinked and the knee linked: the negative floor keeps its 20 dB (0.1), while the
    // negative knee takes the positive 12 dB (about 0.251).
    const LinkCase cases[] = {
        { true, true, 6.0, 20.0, 12.0, 30.0, 6.0, 12.0 },
        { false, true, 6.0, 20.0, 12.0, 30.0, 20.0, 12.0 },
        { true, false, 6.0, 20.0, 12.0, 30.0, 6.0, 30.0 },
        { false, false, 6.0, 20.0, 12.0, 30.0, 20.0, 30.0 },
    };

    for (const auto& c : cases)
    {
        SaturationRig rig;
        rig.engine.setFloorLink (c.floorLink);
        rig.engine.setKneeLink (c.kneeLink);
        rig.engine.setParameter (SaturationProc::floorPositive, c.floorPos);
        rig.engine.setParameter (SaturationProc::floorNegative, c.floorNeg);
        rig.engine.setParameter (SaturationProc::kneePositive, c.kneePos);
        rig.engine.setParameter (SaturationProc::kneeNegative, c.kneeNeg);
        rig.prepare();

        const auto& f = rig.engine.classic.getFunction();
        const auto label = ::testing::Message() << "floor link " << c.floorLink << " knee link " << c.kneeLink;
        EXPECT_EQ (f.floor[0].current, SaturationProc::floorGain (c.floorPos)) << label;
        EXPECT_EQ (f.floor[1].current, SaturationProc::floorGain (c.expectFloorNegDb)) << label;
        EXPECT_EQ (f.knee[0].current, SaturationProc::kneePoint (c.kneePos)) << label;
        EXPECT_EQ (f.knee[1].current, SaturationProc::kneePoint (c.expectKneeNegDb)) << label;
        EXPECT_EQ (rig.engine.getFloorReadout (0), SaturationProc::floorGain (c.floorPos)) << label;
        EXPECT_EQ (rig.engine.getFloorReadout (1), SaturationProc::floorGain (c.expectFloorNegDb)) << label;
    }
}

TEST (SaturationLinkTest, SwitchingALinkSendsNothingButTheNextBlockAppliesIt)
{
    SaturationRig rig;
    rig.engine.setFloorLink (false);
    rig.engine.setParameter (SaturationProc::floorPositive, 6.0);
    rig.engine.setParameter (SaturationProc::floorNegative, 20.0);
    rig.prepare();

    // A reference, so the later checks see the curve's live state and not a copy.
    const auto& f = rig.engine.classic.getFunction();
    ASSERT_EQ (f.floor[1].current, SaturationProc::floorGain (20.0));

    rig.engine.setFloorLink (true);
    // The switch itself moves nothing; the readout shows the old value until a block has run.
    EXPECT_EQ (rig.engine.getFloorReadout (1), SaturationProc::floorGain (20.0));

    rig.runConstant (0.0, 64);
    // The target is read here because the current value may still be ramping after 64 samples.
    EXPECT_EQ (f.floor[1].target, SaturationProc::floorGain (6.0));
    EXPECT_EQ (rig.engine.getFloorReadout (1), SaturationProc::floorGain (6.0));

    rig.engine.setFloorLink (false);
    rig.runConstant (0.0, 64);
    // The 20 dB written at the start was kept while the link was on, so unlinking brings it back
    // without a new write.
    EXPECT_EQ (f.floor[1].target, SaturationProc::floorGain (20.0));
}

TEST (SaturationLinkTest, HalfAModulationUnitOnFloorPlusLowersThePositiveCeilingBy20dBUpTo60)
{
    // Half a unit adds 20 dB: a floor of 0 becomes 20 dB (0.1), 30 becomes 50 dB (about 0.00316),
    // and 50 would become 70 but is limited to 60 dB (0.001).
    const std::tuple<double, double> cases[] = { { 0.0, 0.1 }, { 30.0, 0.1 * SaturationProc::floorGain (30.0) }, { 50.0, 0.001 } };

    for (const auto& [floorDb, expectedCeiling] : cases)
    {
        SaturationRig rig;
        // Bits 0 and 1 are the audio channels, and the modulation input of parameter n is bit 2 +
        // n.
        markConnected (rig.engine, 0b11 | (1u << (2 + SaturationProc::floorPositive)), 0b11);
        rig.setQuality (quality::naive);
        rig.engine.setFloorLink (false);
        rig.setCurve (satType::classic, 0.0, floorDb, 0.001);
        rig.prepare();

        const size_t length = 3000;
        std::vector<std::vector<double>> in { std::vector<double> (length, 3.0), std::vector<double> (length, -3.0) };
        // Adds the missing modulation channels as silence, so that floor + is the sole parameter
        // being modulated.
        in.resize (SaturationRig::numChannels, std::vector<double> (length, 0.0));
        in[2 + SaturationProc::floorPositive].assign (length, 0.5);

        const auto out = rig.run (in);
        EXPECT_LT (saturationRelativeError (rig.engine.getFloorReadout (0), expectedCeiling), 2.0e-6) << floorDb;
        EXPECT_LT (saturationRelativeError (out[0].back(), expectedCeiling), 2.0e-3) << floorDb;
        // The links are off for the floor, so modulating floor + must leave the negative ceiling
        // at its own setting.
        EXPECT_LT (saturationRelativeError (-out[1].back(), SaturationProc::floorGain (floorDb)), 2.0e-3) << floorDb;
        // The displayed value is not limited like the gain: for the 50 dB case it reads 70.
        EXPECT_NEAR (rig.engine.getDisplayValue (SaturationProc::floorPositive), floorDb + 20.0, 1.0e-4);
    }
}

//==============================================================================
TEST (SaturationTypeSwitchTest, TypeChangeInAGraphWaitsForPreparationThenRunsWithTheCurrentValues)
{
    SaturationRig rig;
    rig.setQuality (quality::naive);
    rig.setCurve (satType::classic, 0.0, 0.0, 100.0);
    rig.prepare();
    EXPECT_NEAR (rig.runConstant (0.5, 512)[0].back(), std::tanh (0.5), 1.0e-9);

    // Drive and floor move on while the requested type waits.
    rig.engine.setRequestedType (satType::dist);
    rig.engine.setParameter (SaturationProc::drive, 6.0);
    rig.engine.setParameter (SaturationProc::floorPositive, 3.0);

    const double g = SaturationProc::driveGain (6.0);
    const double floor = SaturationProc::floorGain (3.0);
    // A long run lets the drive and floor ramps come to rest before the last sample is checked.
    const auto before = rig.runConstant (0.5, 8000);

    EXPECT_EQ (rig.engine.getTypeInUse(), satType::classic);
    // The waiting request must not hold back the parameters. With g about 1.995 and a floor of
    // about 0.708, classic gives about 0.628, while dist would give about 0.535, so the two types
    // cannot be confused.
    EXPECT_NEAR (before[0].back(), floor * std::tanh (0.5 * g / floor), 1.0e-6);

    rig.prepare();
    EXPECT_EQ (rig.engine.getTypeInUse(), satType::dist);

    const auto after = rig.runConstant (0.5, 512);
    const double expected = floor * (1.0 - std::exp (-0.5 * g / floor));

    // The first sample must already be right: the new curve starts from the current drive and
    // floor instead of ramping towards them.
    EXPECT_NEAR (after[0].front(), expected, 1.0e-6);
    EXPECT_NEAR (after[0].back(), expected, 1.0e-6);
}

TEST (SaturationTypeSwitchTest, PreviewFollowsTheDisplayedValuesOfAnotherNode)
{
    SaturationRig rig;
    rig.engine.setFloorLink (false);
    rig.setCurve (satType::hyper, 12.0, 0.0, 100.0);
    // Written after setCurve, which would otherwise reset the negative floor to 0 dB.
    rig.engine.setParameter (SaturationProc::floorNegative, 6.0);
    rig.prepare();
    rig.runConstant (0.1, 256);

    SaturationProc preview (nullptr);
    preview.setRequestedType (satType::hyper);
    preview.setTypeInUse (satType::hyper);
    // Takes over the other node's displayed drive, floors, knees and links; the preview itself is
    // never prepared or given parameters here.
    preview.followCurveOf (rig.engine);

    const double g = SaturationProc::driveGain (12.0);
    const double fNeg = SaturationProc::floorGain (6.0);

    EXPECT_EQ (preview.getLatencySamples(), 0);
    EXPECT_FALSE (preview.getFloorLink());
    EXPECT_NEAR (preview.evaluate (0.25), 0.25 * g / (1.0 + 0.25 * g), 1.0e-12);
    // With g about 3.981 and a floor of about 0.501, -0.25 gives about -0.333, against 0.499 for
    // +0.25. Equal results would mean the negative floor was lost.
    EXPECT_NEAR (preview.evaluate (-0.25), -fNeg * (0.25 * g / fNeg) / (1.0 + 0.25 * g / fNeg), 1.0e-12);
    EXPECT_EQ (preview.getFloorReadout (1), fNeg);

    preview.setTypeInUse (-1);
    // A type without a curve returns the input itself, without the 12 dB drive.
    EXPECT_EQ (preview.evaluate (0.25), 0.25);
}

//==============================================================================
TEST (SaturationNonFiniteTest, NonFiniteValuesLeaveTheCurveAsItWas)
{
    SaturationRig rig;
    rig.setQuality (quality::naive);
    rig.setCurve (satType::classic, 6.0, 3.0, 12.0);
    rig.prepare();

    // References the curve, so the checks in the loop read its state after each bad value.
    const auto& c = rig.engine.classic;
    const double gain = c.getInputGain().current;
    const double floor = c.getFunction().floor[0].current;
    const double knee = c.getFunction().knee[0].current;

    for (const double bad : nonFiniteValues)
    {
        // Rendering comes before prepare so that both routes are covered: a bad target picked up
        // by a block, and one that prepare would turn into the current value.
        rig.writeEveryParameter (bad);

        const auto out = rig.runConstant (0.5, 2000);
        rig.prepare();

        EXPECT_EQ (c.getInputGain().current, gain);
        EXPECT_EQ (c.getFunction().floor[0].current, floor);
        EXPECT_EQ (c.getFunction().knee[0].current, knee);
        EXPECT_TRUE (std::isfinite (out[0].back()));
        // Finite alone would also accept silence, so the output must still carry a clear signal.
        EXPECT_GT (out[0].back(), 0.1);
    }
}

//==============================================================================
TEST (SaturationDeltaTest, BelowTheKneesDeltaModeIsCloseToSilenceAtEveryQualityFromTheFirstBlock)
{
    for (const int q : { quality::naive, quality::high, quality::higher, quality::max })
    {
        for (const bool linear : { false, true })
        {
            SaturationRig rig;
            rig.setQuality (q, linear, true);
            // The 12 dB drive raises the 0.05 sine to about 0.2, far below the knee at about
            // 0.9999. The curve is a straight line there, and taking away an equally driven dry
            // signal should leave almost nothing.
            rig.setCurve (satType::tape, 12.0, 0.0, 0.001);
            rig.prepare();

            const auto x = sine (0.05, 441.0, 44100.0, 8192);
            const auto out = rig.run ({ x, x });
            // Measured from sample 0, so a delay mismatch between the two paths or a ramp at the
            // start would raise the level. The limit of -80 dB is a ratio of 0.0001.
            const double level = rms (out[0], 0, out[0].size()) / rms (x, 0, x.size());
            EXPECT_LT (decibels (level), -80.0) << qualityName (q) << " linear " << linear;
        }
    }
}

TEST (SaturationDeltaTest, MonoGraphShapesChannelZeroOnly)
{
    SaturationRig rig (false);
    rig.setQuality (quality::naive);
    rig.setCurve (satType::classic, 0.0, 0.0, 100.0);
    rig.prepare();

    const auto out = rig.runConstant (0.5, 256);
    EXPECT_NEAR (out[0].back(), std::tanh (0.5), 1.0e-9);
    // Channel 1 still holds its input, which shows that the mono node leaves it alone.
    EXPECT_EQ (out[1].back(), 0.5);
}

TEST (SaturationAllocationTest, BlocksWithModulationAndParameterChangesAllocateNothing)
{
    plkv::test::expectBlocksAllocateNothing<SaturationRig> (
        [] (SaturationRig& rig) { rig.setCurve (satType::clip, 20.0, 3.0, 6.0); },
        [] (SaturationProc& node, int b) { node.setParameter (b % SaturationProc::numParameters, 0.1 * b); });
}

//==============================================================================
TEST (SaturationAliasingTest, OversamplingWithAntialiasingLowersTheAliasesFarBelowNaive)
{
    // A drive of 30 dB is a gain of about 31.6, which pushes the curve hard and creates strong
    // harmonics to fold back.
    auto worst = measureAliasing<SaturationRig> ("saturation classic 30 dB", 0.5, [] (SaturationRig& rig)
    {
        rig.setCurve (satType::classic, 30.0, 0.0, 100.0);
    });

    for (const bool linear : { false, true })
    {
        const double naive = worst[{ quality::naive, linear }];
        const double high = worst[{ quality::high, linear }];
        // The figures are in decibels and lower is better. High must beat naive by more than 20
        // dB; higher and max must each beat high, but no order between those two is required.
        EXPECT_LT (high, naive - 20.0) << "linear " << linear;
        EXPECT_LT (worst[std::make_pair (quality::higher, linear)], high) << "linear " << linear;
        EXPECT_LT (worst[std::make_pair (quality::max, linear)], high) << "linear " << linear;
    }
}
