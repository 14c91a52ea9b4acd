/*
 * Runs test signals through the wavefold node and checks its polygon, mode and count switching,
 * glides, latency, allocations and aliasing. Usually a rig gets its quality and breakpoints, is
 * prepared, and then processes blocks whose output is compared with values worked out from the
 * polygon. A parameter change passes through two stages: the parameter ramps for 0.05 s, and the
 * polygon then glides to each value it is handed over 1000 samples. Mode and count changes wait
 * for the next preparation instead and then apply without a glide.
 */
#include "EngineSpectrum.h"
#include "WavefoldRig.h"

#include "core/RangeTable.h"
#include "engines/WavefoldProc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using plkv::WavefoldProc;
using plkv::test::WavefoldRig;
using plkv::test::amplitudeAt;
using plkv::test::decibels;
using plkv::test::markConnected;
using plkv::test::measureAliasing;
using plkv::test::nonFiniteValues;
using plkv::test::qualityName;
using plkv::test::rms;
using plkv::test::sine;
namespace quality = plkv::renderQuality;

namespace
{
// Parameter index of a breakpoint's y, since the x values take the first eight indices: ySlot (4)
// is 12.
constexpr int ySlot (int slot) { return WavefoldProc::numBreakpointSlots + slot; }

// Rises with slope 2 to 1.0 at x = 0.5, then falls with slope -4 to -1.0 at x = 1, crossing zero
// at 0.75.
const std::vector<WavefoldRig::Point> foldingPolygon { { 0.5, 1.0 }, { 1.0, -1.0 } };
const std::vector<WavefoldRig::Point> productDefault { { 0.25, 0.25 }, { 1.0, 1.0 } };

/** Largest sample-to-sample change of x[from .. to). */
double largestStep (const std::vector<double>& x, size_t from, size_t to)
{
    double step = 0.0;

    // Starts at 1 at the earliest because x[i - 1] is read. With a later start, the step from
    // x[from - 1] into the range counts as well.
    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
        step = std::max (step, std::abs (x[i] - x[i - 1]));

    return step;
}
} // namespace

//==============================================================================
TEST (WavefoldNodeTest, ParametersStartOnTheLineYEqualsXAndPrepareCorrectsTheNegativeOnes)
{
    WavefoldRig rig;
    rig.prepare();

    // Eight evenly spaced values, -1 + 2i / 7: i = 1 gives -5/7 = -0.714.
    const float defaults[] = { -1.0f, -0.71428573f, -0.42857143f, -0.14285715f, 0.14285715f, 0.42857143f, 0.71428573f, 1.0f };
    // The symmetric polygon has no room for x below zero. The four negative defaults become 0.001
    // to 0.004, one thousandth more per position, so the order stays strictly rising.
    const double expectedX[] = { 0.001, 0.002, 0.003, 0.004, 0.14285715, 0.42857143, 0.71428573, 1.0 };
    auto& shaper = rig.engine.symmetricShaper;

    EXPECT_FALSE (rig.engine.isFreeModeActive());
    EXPECT_EQ (rig.engine.getCountInUse(), 8);

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (WavefoldProc::defaultValue (i), defaults[i]) << i;
        EXPECT_EQ (WavefoldProc::defaultValue (ySlot (i)), defaults[i]) << i;
        EXPECT_NEAR (shaper.getPendingX (i), expectedX[i], 1.0e-7) << i;
        // Only x is corrected. The y values keep their sign, and getLastValue below still returns
        // the uncorrected x.
        EXPECT_EQ (shaper.getPendingY (i), static_cast<double> (defaults[i])) << i;
        EXPECT_EQ (rig.engine.getLastValue (i), static_cast<double> (defaults[i])) << i;
        EXPECT_EQ (rig.engine.getLivePosition (i).x, shaper.getPendingX (i)) << i;
        EXPECT_EQ (rig.engine.getModulatedParameter (i).amount, 2.0f);
        // The cast matters for the exact comparison: 0.05f widened to double is not the double
        // 0.05.
        EXPECT_EQ (rig.engine.getModulatedParameter (i).rampTime, static_cast<double> (0.05f));
    }
}

TEST (WavefoldNodeTest, BreakpointValuesAreClampedOnTheWayToThePolygonAndRememberedUnclamped)
{
    WavefoldRig rig;
    rig.prepare();
    auto& shaper = rig.engine.symmetricShaper;

    rig.engine.setBreakpointValue (3, 1.7);
    // Index 12 is the y of breakpoint 4. Values of x are held at 1.0 and values of y at -2.0, so
    // 1.7 and -3.0 both end on a limit.
    rig.engine.setBreakpointValue (12, -3.0);
    EXPECT_EQ (rig.engine.getLastValue (3), 1.7);
    EXPECT_EQ (rig.engine.getLastValue (12), -3.0);
    EXPECT_EQ (shaper.getPendingX (3), 1.0);
    EXPECT_EQ (shaper.getPendingY (4), -2.0);
    EXPECT_TRUE (shaper.isRampPending());

    // In a graph, preparing hands the parameters' values over; the same values again change nothing.
    rig.engine.setParameter (3, 1.7);
    rig.engine.setParameter (12, -3.0);
    rig.prepare();
    EXPECT_EQ (shaper.getPendingX (3), 1.0);
    EXPECT_EQ (shaper.getPendingY (4), -2.0);
    rig.engine.setBreakpointValue (3, 1.7);
    rig.engine.setBreakpointValue (12, -3.0);
    // 1.7 and -3.0 clamp once more to 1.0 and -2.0, the corners the polygon already has after the
    // preparation.
    EXPECT_FALSE (shaper.isRampPending()) << "the same values again start no glide";

    // y keeps single precision.
    rig.engine.setBreakpointValue (ySlot (5), 0.1);
    // 0.1 has no exact float, so a polygon that stored the double would differ from 0.1f here.
    EXPECT_EQ (shaper.getPendingY (5), static_cast<double> (0.1f));
}

TEST (WavefoldNodeTest, NonFiniteValuesNeitherReachThePolygonNorComeBackAtTheNextPreparation)
{
    WavefoldRig rig;
    rig.setBreakpoints (foldingPolygon);
    rig.prepare();

    for (const double bad : nonFiniteValues)
    {
        for (int i = 0; i < WavefoldProc::numParameters; ++i)
        {
            // Both ways in are tried: the parameter, which is handed over by processing or
            // preparing, and the direct call to the polygon.
            rig.engine.setParameter (i, bad);
            rig.engine.setBreakpointValue (i, bad);
        }

        EXPECT_FALSE (rig.engine.symmetricShaper.isRampPending());
        rig.runConstant (0.3, 256);
        rig.engine.setRequestedMode (true); // the switch re-applies the last values
        rig.prepare();
        rig.engine.setRequestedMode (false);
        rig.prepare();

        EXPECT_EQ (rig.engine.getLastValue (0), 0.5);
        EXPECT_EQ (rig.engine.getLastValue (ySlot (1)), -1.0);
        // 0.75 lies halfway down the second segment from 1.0 to -1.0, so its value is 0; a single
        // spoilt corner would show.
        EXPECT_NEAR (rig.engine.evaluatePolygon (0.75), 0.0, 1.0e-15);
        EXPECT_EQ (rig.runConstant (0.25, 64)[0].back(), 0.5);
    }
}

//==============================================================================
TEST (WavefoldNodeTest, ModeAndCountWaitForPreparationAndThenStandWithoutAGlide)
{
    WavefoldRig rig;
    rig.setQuality (quality::naive);
    rig.setBreakpoints ({ { 0.2, 0.6 }, { 1.0, 0.2 } });
    rig.prepare();

    // Symmetric: mirrored.
    EXPECT_NEAR (rig.runConstant (-0.1, 64)[0].back(), -0.3, 1.0e-7);

    rig.engine.setRequestedMode (true);
    // 2048 samples are enough for a glide of 1000 to finish, so an unchanged output shows that
    // none was started.
    EXPECT_NEAR (rig.runConstant (-0.1, 2048)[0].back(), -0.3, 1.0e-7);
    EXPECT_FALSE (rig.engine.isFreeModeActive());

    rig.prepare();
    EXPECT_TRUE (rig.engine.isFreeModeActive());

    // Free: the same breakpoints, segment 0 continued to the left, from the first sample on.
    const auto free = rig.runConstant (-0.1, 64)[0];
    EXPECT_NEAR (free.front(), 0.75, 1.0e-7);
    EXPECT_NEAR (free.back(), 0.75, 1.0e-7);
    EXPECT_EQ (rig.engine.freeShaper.getPendingX (1), 1.0);

    rig.engine.setBreakpointCount (1);
    // Still the two-point polygon: 0.6 - 0.5 * 0.3 = 0.45. The count of 1 only counts after the
    // next preparation.
    EXPECT_NEAR (rig.runConstant (0.5, 2048)[0].back(), 0.45, 1.0e-7);

    rig.prepare();
    EXPECT_EQ (rig.engine.getCountInUse(), 1);
    EXPECT_EQ (rig.runConstant (0.5, 64)[0].front(), 0.5) << "one free breakpoint is the identity";

    rig.engine.setRequestedMode (false);
    rig.prepare();
    // The remaining point (0.2, 0.6) and the origin define a line of slope 3, so 0.1 gives 0.3.
    // Free mode has no such origin, hence the identity above.
    EXPECT_NEAR (rig.runConstant (0.1, 64)[0].front(), 0.3, 1.0e-7) << "one symmetric breakpoint: its line";
}

TEST (WavefoldNodeTest, ModeSwitchHandsTheLatestValuesToTheNewPolygon)
{
    WavefoldRig rig;
    rig.setQuality (quality::naive);
    rig.setBreakpoints ({ { 0.3, 0.3 }, { 0.8, -0.5 } });
    rig.prepare();
    rig.runConstant (0.0, 256);

    // Values applied while symmetric (the free polygon hears nothing of them)...
    rig.engine.setParameter (ySlot (0), 0.9);
    // Long enough for the parameter ramp and the polygon's glide to end, so the value has fully
    // arrived in the symmetric polygon.
    rig.runConstant (0.0, 8000);
    // The free polygon still has its default of -1, which shows that only the polygon in use is
    // fed.
    EXPECT_EQ (rig.engine.freeShaper.getPendingY (0), WavefoldProc::defaultValue (ySlot (0)));

    // ...reach it when it takes over.
    rig.engine.setRequestedMode (true);
    rig.prepare();
    EXPECT_EQ (rig.engine.freeShaper.getPendingY (0), static_cast<double> (0.9f));
    EXPECT_EQ (rig.engine.freeShaper.getPendingX (1), static_cast<double> (0.8f));
    EXPECT_NEAR (rig.engine.getLivePosition (0).y, 0.9, 1.0e-7);
}

TEST (WavefoldNodeTest, HalfAModulationUnitLiftsABreakpointByOneBeforeTheClamp)
{
    // 0.25 + 1.0 = 1.25 fits the range, while 1.5 + 1.0 = 2.5 is held at 2.0. Together they show
    // that modulation is added before the clamp.
    for (const auto& [base, expected] : { std::pair { 0.25, 1.25 }, std::pair { 1.5, 2.0 } })
    {
        WavefoldRig rig;
        // Bits stand for channels: 0 and 1 carry audio, and channel 10 = 2 + ySlot (0) modulates
        // the y of breakpoint 0.
        markConnected (rig.engine, 0b11 | (1u << 10), 0b11);
        rig.setBreakpoints ({ { 0.5, base }, { 1.0, 1.0 } });
        rig.prepare();

        std::vector<std::vector<double>> in (WavefoldRig::numChannels, std::vector<double> (1024, 0.0));
        // An input of 0.5 times the modulation amount of 2 lifts the value by 1.0.
        in[10].assign (1024, 0.5);
        rig.run (in);

        EXPECT_EQ (rig.engine.symmetricShaper.getPendingY (0), expected) << base;
        // The displayed and the remembered value stay unclamped, so the second case reads 2.5
        // although the polygon uses 2.0.
        EXPECT_NEAR (rig.engine.getDisplayValue (ySlot (0)), base + 1.0, 1.0e-6) << base;
        EXPECT_EQ (rig.engine.getLastValue (ySlot (0)), base + 1.0) << base;
    }
}

//==============================================================================
TEST (WavefoldGlideTest, ABreakpointMoveArrivesAThousandSamplesAfterItsRampWithoutJumpsAtEveryRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 22050.0 })
    {
        for (const int blockSize : { 512, 1, 77 })
        {
            WavefoldRig rig (true, rate);
            rig.setQuality (quality::naive);
            rig.setBreakpoints ({ { 0.5, 0.5 }, { 1.0, 1.0 } });
            rig.prepare (512);
            rig.runConstant (0.25, 1024, { blockSize });

            // f (0.25) = y0 / 2 glides from 0.25 to -0.25.
            rig.engine.setParameter (ySlot (0), -0.5);

            const int step = rig.engine.getRampStep();
            // The ramp ends on a whole number of ramp steps, so its length is rounded up. At 44100
            // Hz, 0.05 s is 2205 samples; a step of 32 would make that 69 * 32 = 2208.
            const int rampSamples = static_cast<int> (std::ceil (0.05 * rate / step)) * step;
            const auto out = rig.runConstant (0.25, rampSamples + 2000, { blockSize })[0];
            const auto label = ::testing::Message() << rate << " Hz, blocks of " << blockSize;

            // Searches backwards for the last sample that is not yet -0.25; the one after it is
            // the arrival. If the end is never reached, this stays at out.size() and the upper
            // limit below fails.
            size_t arrival = out.size();

            for (size_t i = out.size(); i-- > 0;)
                if (out[i] != -0.25)
                {
                    arrival = i + 1;
                    break;
                }

            // The last ramp value starts a final glide of 1000 samples. The window of a few ramp
            // steps allows for where in the last step that happens.
            EXPECT_GE (arrival, static_cast<size_t> (rampSamples + 1000 - 2 * step)) << label;
            EXPECT_LE (arrival, static_cast<size_t> (rampSamples + 1000 + step)) << label;
            // The whole move from 0.25 to -0.25 is 0.5, so even a glide straight to the end value
            // changes by at most 0.5 / 1000 = 0.0005 per sample.
            EXPECT_LT (largestStep (out, 0, out.size()), 0.5 / 1000.0 + 1.0e-12) << label;
            // Tighter than the step limit, which would allow 0.2495 here: at the start the ramp
            // has moved only a little.
            EXPECT_GT (out.front(), 0.2499) << label;
        }
    }
}

TEST (WavefoldGlideTest, OversampledGlidesStayBoundedAndArriveAfterTheSameTime)
{
    for (const int q : { quality::high, quality::higher, quality::max })
    {
        for (const bool linear : { false, true })
        {
            WavefoldRig rig;
            rig.setQuality (q, linear);
            rig.setBreakpoints ({ { 0.5, 0.5 }, { 1.0, 1.0 } });
            rig.prepare();
            rig.runConstant (0.25, 4096);

            rig.engine.setParameter (ySlot (0), -0.5);
            const auto out = rig.runConstant (0.25, 6000)[0];
            // The ramp of 0.05 s rounded up to whole steps, the polygon's 1000 samples, the delay
            // of the oversampling filters and 64 samples of margin. The run of 6000 has to be
            // longer than this sum.
            const int settled = 2208 + 1000 + WavefoldProc::latencyFor (rig.engine.getOversamplingFactor(), linear) + 64;
            const auto label = ::testing::Message() << qualityName (q) << (linear ? " linear" : " minimum");

            // Twice the 0.0005 of the plain glide, which leaves room for the ripple of the
            // filters.
            EXPECT_LT (largestStep (out, 0, out.size()), 0.001) << label;
            // Guards against arriving too early: at sample 2000 the parameter ramp itself has not
            // ended.
            EXPECT_GT (out[2000], -0.2) << label;
            // (the linear-phase filters run in single precision)
            EXPECT_NEAR (out[static_cast<size_t> (settled)], -0.25, 1.0e-5) << label;
            EXPECT_NEAR (out.back(), -0.25, 1.0e-5) << label;
        }
    }
}

//==============================================================================
TEST (WavefoldSignalTest, ProductDefaultPolygonPassesTheSignalCleanly)
{
    for (const int q : { quality::naive, quality::high, quality::higher, quality::max })
    {
        for (const bool linear : { false, true })
        {
            WavefoldRig rig (true, 48000.0);
            rig.setQuality (q, linear);
            rig.setBreakpoints (productDefault);
            rig.prepare();

            const auto x = sine (0.9, 1000.0, 48000.0, 24000);
            const auto out = rig.run ({ x, x })[0];

            if (q == quality::naive)
            {
                // Without oversampling there is no delay, so output and input can be compared
                // sample by sample.
                for (size_t i = 0; i < x.size(); ++i)
                    ASSERT_NEAR (out[i], x[i], 1.0e-15) << i;

                continue;
            }

            // Measuring starts 0.1 s in, after the filters have settled. Both numbers are
            // multiples of the 48-sample period, so whole periods are measured and the fundamental
            // does not leak into the harmonics.
            const double fundamental = amplitudeAt (out, 4800, 19200, 1000.0, 48000.0);
            EXPECT_NEAR (fundamental, 0.9, 0.01) << qualityName (q);

            // -100 dB is one part in 100000 of the fundamental. The highest harmonic tested, 9000
            // Hz, is well below half the sample rate.
            for (int h = 2; h <= 9; ++h)
                EXPECT_LT (decibels (amplitudeAt (out, 4800, 19200, 1000.0 * h, 48000.0) / fundamental), -100.0)
                    << qualityName (q) << (linear ? " linear" : " minimum") << " harmonic " << h;
        }
    }
}

TEST (WavefoldSignalTest, FoldingPolygonPutsTheThirdHarmonicAboveTheFundamental)
{
    WavefoldRig rig (true, 48000.0);
    rig.setQuality (quality::naive);
    rig.setBreakpoints (foldingPolygon);
    rig.prepare();

    // One second at 48000 Hz holds exactly 1000 periods, so each harmonic can be measured without
    // leakage.
    const int length = 48000;
    const auto x = sine (1.0, 1000.0, 48000.0, length);
    const auto out = rig.run ({ x, x })[0];

    auto amplitude = [&out, length] (double f) { return amplitudeAt (out, 0, static_cast<size_t> (length), f, 48000.0); };

    // The same polygon sampled 48 times per period (at 1x the aliases fall onto the harmonics).
    std::vector<double> model (48);

    for (size_t i = 0; i < model.size(); ++i)
    {
        const double v = std::sin (2.0 * juce::MathConstants<double>::pi * static_cast<double> (i) / 48.0);
        const double a = std::abs (v);
        // The two segments of the folding polygon written out: a = 0.25 gives 0.5, and a = 0.75
        // gives 1 - 4 * 0.25 = 0.
        const double folded = a <= 0.5 ? 2.0 * a : 1.0 - 4.0 * (a - 0.5);
        // copysign mirrors the result for negative input, as the symmetric polygon does. The clamp
        // trims the samples where the polygon reaches 1 in size, at a = 0.5 and a = 1.
        model[i] = std::clamp (std::copysign (1.0, v) * folded, -0.99988, 0.99988);
    }

    // The model is a single period of 48 samples, so with a rate of 48 the frequencies 1 and 3 are
    // the fundamental and the third harmonic.
    const double expected = decibels (amplitudeAt (model, 0, 48, 3.0, 48.0) / amplitudeAt (model, 0, 48, 1.0, 48.0));
    // Checks the model on its own first. 7.79 dB means a third harmonic about 2.45 times as large
    // as the fundamental.
    EXPECT_NEAR (expected, 7.79, 0.01);
    EXPECT_NEAR (decibels (amplitude (3000.0) / amplitude (1000.0)), expected, 0.01);
    EXPECT_LT (amplitude (2000.0), 1.0e-9) << "the symmetric polygon is odd";
}

TEST (WavefoldSignalTest, SteadyOutputDoesNotDependOnBlockSizesInEitherMode)
{
    for (const bool freeMode : { false, true })
    {
        std::vector<double> reference;

        for (const std::vector<int>& blocks : { std::vector<int> { 512 }, { 1 }, { 7, 33, 129, 1, 300 } })
        {
            WavefoldRig rig;
            rig.setQuality (quality::max, true);
            rig.engine.setRequestedMode (freeMode);
            // The negative x puts a corner left of zero in free mode, while the symmetric polygon
            // has to correct it, so the two passes shape the signal differently.
            rig.setBreakpoints ({ { -0.4, 0.3 }, { 0.3, 0.9 }, { 0.7, -0.6 } });
            rig.prepare();

            const auto x = sine (0.8, 1234.5, 44100.0, 3000);
            const auto out = rig.run ({ x, x }, blocks)[0];

            // The first pass, in blocks of 512, becomes the reference for the other two; it is
            // cleared for each mode.
            if (reference.empty())
            {
                reference = out;
                continue;
            }

            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_NEAR (out[i], reference[i], 1.0e-12) << "free " << freeMode << " sample " << i;
        }
    }
}

TEST (WavefoldSignalTest, DeltaModeLeavesOnlyWhatThePolygonAdds)
{
    for (const int q : { quality::naive, quality::high, quality::higher, quality::max })
    {
        for (const bool linear : { false, true })
        {
            // y = x adds nothing...
            WavefoldRig rig;
            // The third argument turns delta mode on, where the dry signal is taken out of the
            // shaped one.
            rig.setQuality (q, linear, true);
            rig.setBreakpoints (productDefault);
            rig.prepare();

            const auto x = sine (0.3, 441.0, 44100.0, 8192);
            const auto out = rig.run ({ x, x })[0];
            // Less than a ten-thousandth of the input may remain, which needs the dry copy to be
            // delayed by just as much as the filtered one. The first 1024 samples are left out.
            EXPECT_LT (decibels (rms (out, 1024, out.size()) / rms (x, 1024, x.size())), -80.0) << qualityName (q) << " linear " << linear;

            // ...and a slope of 2 adds the input once more: the dry copy is not scaled.
            WavefoldRig doubled;
            doubled.setQuality (q, linear, true);
            // Both points lie on y = 2x, so the difference is 2x - x = x and the level ratio below
            // has to be 1.
            doubled.setBreakpoints ({ { 0.5, 1.0 }, { 1.0, 2.0 } });
            doubled.prepare();

            // A low level: the doubled signal peaks at 0.2, well within the first segment and far
            // from the output saturator's limit.
            const auto small = sine (0.1, 441.0, 44100.0, 8192);
            const auto twice = doubled.run ({ small, small })[0];
            EXPECT_NEAR (rms (twice, 2048, twice.size()) / rms (small, 2048, small.size()), 1.0, 0.01) << qualityName (q);
        }
    }
}

TEST (WavefoldSignalTest, MonoGraphShapesChannelZeroOnly)
{
    WavefoldRig rig (false);
    rig.setQuality (quality::naive);
    // A single breakpoint gives a line of slope 0.5, so the shaped channel reads 0.25 and the
    // untouched one stays at 0.5.
    rig.setBreakpoints ({ { 0.5, 0.25 } });
    rig.prepare();

    const std::vector<double> x (256, 0.5);
    const auto out = rig.run ({ x, x });
    EXPECT_EQ (out[0].back(), 0.25);
    EXPECT_EQ (out[1].back(), 0.5);
}

//==============================================================================
TEST (WavefoldFrameTest, TwoStagesSetTheAlignmentAndCompensationAndPreviewsKeepTheirLatency)
{
    WavefoldRig rig;
    EXPECT_EQ (rig.engine.getAntialiasingStageCount(), 2);

    const std::pair<int, int> alignment[] = { { quality::high, 2 }, { quality::higher, 2 }, { quality::max, 6 }, { quality::naive, 0 } };

    // One rig goes through the qualities in turn, so each preparation also has to replace the
    // delay left by the one before. The naive case comes last and must return to 0.
    for (const auto& [q, delay] : alignment)
    {
        rig.setQuality (q);
        rig.prepare();
        EXPECT_EQ (rig.engine.getAlignmentDelay(), delay) << qualityName (q);
        EXPECT_EQ (rig.engine.getLatencySamples(), WavefoldProc::latencyFor (rig.engine.getOversamplingFactor(), false));
    }

    rig.setQuality (quality::max, true);
    rig.prepare();
    const int latency = rig.engine.getLatencySamples();

    rig.engine.setRequestedMode (true);
    rig.engine.setBreakpointCount (3);
    // Prepares the node directly, with a rate and block size like those of a preview. Mode and
    // count are taken over, but the latency stays that of the preparation before.
    rig.engine.prepareToPlay (1000.0, 128);
    EXPECT_EQ (rig.engine.getLatencySamples(), latency);
    EXPECT_TRUE (rig.engine.isFreeModeActive());
    EXPECT_EQ (rig.engine.getCountInUse(), 3);
    EXPECT_EQ (rig.engine.outputStage.getTypeInUse(), plkv::saturatorType::classic);
}

TEST (WavefoldFrameTest, PreviewFollowsTheDisplayedValuesOfTheProductNode)
{
    WavefoldRig rig;
    // Channel 3 = 2 + 1 modulates parameter 1, the x of breakpoint 1.
    markConnected (rig.engine, 0b11 | (1u << 3), 0b11);
    rig.setBreakpoints ({ { 0.2, 0.8 }, { 0.6, -0.4 }, { 0.9, 0.5 } });
    rig.prepare();

    std::vector<std::vector<double>> in (WavefoldRig::numChannels, std::vector<double> (512, 0.0));
    in[3].assign (512, 0.05); // x of breakpoint 1 modulated by +0.1
    rig.run (in);

    WavefoldProc preview (nullptr);
    preview.setBreakpointCount (3);
    // The lowest knee setting keeps the saturator out of the way below its knee point, so
    // evaluate() shows the bare polygon in the first checks.
    preview.outputStage.setKneeDb (plkv::kneeRangeLowerDb);
    preview.followCurveOf (rig.engine);

    EXPECT_EQ (preview.getLatencySamples(), 0);
    // 0.6 + 0.05 * 2 = 0.7: the preview gets the modulated position and not the base value.
    EXPECT_NEAR (preview.getPendingX (1), 0.7, 1.0e-6);
    EXPECT_NEAR (preview.evaluate (0.2), 0.8, 1.0e-6);
    // Mirrored from 0.7, where the modulated corner has y = -0.4. Without the modulation the input
    // -0.7 would not hit a corner.
    EXPECT_NEAR (preview.evaluate (-0.7), 0.4, 1.0e-6);
    // Halfway between the origin and (0.2, 0.8).
    EXPECT_NEAR (preview.evaluate (0.1), 0.4, 1.0e-6);

    // Above the knee the output saturator takes over.
    rig.engine.setParameter (ySlot (0), 1.8);
    rig.run (in);
    rig.run (in);
    preview.followCurveOf (rig.engine);
    // evaluatePolygon leaves the saturator out and returns the full 1.8, whereas evaluate applies
    // it and stays below 1.
    EXPECT_NEAR (preview.evaluatePolygon (0.2), 1.8, 1.0e-6);
    EXPECT_LT (preview.evaluate (0.2), 1.0);
}

TEST (WavefoldFrameTest, LivePositionsFollowTheGlide)
{
    WavefoldRig rig;
    rig.setBreakpoints (foldingPolygon);
    rig.prepare();
    EXPECT_EQ (rig.engine.getLivePosition (1).y, -1.0);
    rig.runConstant (0.0, 64);

    rig.engine.setParameter (ySlot (1), 1.0);
    // 2205 samples are the 0.05 s ramp at 44100 Hz. 500 more end inside the final glide of 1000,
    // so y has to be between its old and new value.
    rig.runConstant (0.0, 2205 + 500);
    const double midway = rig.engine.getLivePosition (1).y;
    EXPECT_GT (midway, -1.0);
    EXPECT_LT (midway, 1.0);

    // More than the rest of the glide, so y stands exactly on its target; the x of the other
    // breakpoint has not moved.
    rig.runConstant (0.0, 2000);
    EXPECT_EQ (rig.engine.getLivePosition (1).y, 1.0);
    EXPECT_EQ (rig.engine.getLivePosition (0).x, 0.5);
}

//==============================================================================
TEST (WavefoldAllocationTest, BlocksWithModulationGlidesAndChangesAllocateNothing)
{
    for (const bool freeMode : { false, true })
    {
        plkv::test::expectBlocksAllocateNothing<WavefoldRig> (
            [freeMode] (WavefoldRig& rig)
            {
                rig.engine.setRequestedMode (freeMode);
                rig.setBreakpoints ({ { -0.5, 0.2 }, { 0.2, 0.9 }, { 0.6, -0.8 }, { 0.9, 0.4 } });
            },
            [] (WavefoldProc& node, int b) { node.setParameter (b % WavefoldProc::numParameters, 0.1 * (b % 7) - 0.3); },
            0.9, 0.05, " free " + std::to_string (freeMode));
    }
}

//==============================================================================
TEST (WavefoldAliasingTest, OversamplingWithAntialiasingLowersTheAliasesAtEveryFactor)
{
    // Measured once for all qualities and both filter kinds; the loop below only looks up the
    // results by quality and linear flag.
    auto worst = measureAliasing<WavefoldRig> ("wavefold folding polygon", 1.0, [] (WavefoldRig& rig) { rig.setBreakpoints (foldingPolygon); });

    for (const bool linear : { false, true })
    {
        const double naive = worst[{ quality::naive, linear }];
        const double high = worst[{ quality::high, linear }];
        const double higher = worst[{ quality::higher, linear }];
        const double max = worst[{ quality::max, linear }];
        // Levels are in dB, so lower is better. The three limits add up: the highest quality has
        // to be more than 40 dB below the naive one.
        EXPECT_LT (high, naive - 20.0) << "linear " << linear;
        EXPECT_LT (higher, high - 10.0) << "linear " << linear;
        EXPECT_LT (max, higher - 10.0) << "linear " << linear;
    }
}
