/*
 * Drives the shaping engine through TestEngineProc, whose log records each parameter application
 * and each shaped segment. A typical test picks a quality, calls prepareToPlay, runs channel
 * vectors through the rig and then checks samples, latency or the log. The running state matters
 * throughout: a value set before the first block jumps, a later one ramps in control steps, and a
 * quality change that re-prepares the engine ends the running state and settles ramps in progress.
 * Allocation counters watch long runs and quality switches, and the last test places the engine in
 * a real graph with a modulation connection.
 */
#include "EngineAlignmentChecks.h"
#include "TestEngine.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

using plkv::EngineSettings;
using plkv::ShaperEngineProc;
using plkv::engineSettingsForQuality;
using plkv::test::EngineRig;
using plkv::test::TestEngineProc;
using plkv::test::decibels;
using plkv::test::qualityName;
using plkv::test::rms;
using plkv::test::sine;
namespace quality = plkv::renderQuality;
namespace saturatorType = plkv::saturatorType;

namespace
{
// Linear amplitude: 10^(-20/20) = 0.1.
constexpr double minus20dBFS = 0.1;

// Largest magnitude from index from to the end, with both signs counted. Callers raise from to
// skip the latency and the settling of the filters; a from at or past the end gives 0.
double peak (const std::vector<double>& x, size_t from)
{
    double p = 0.0;

    for (size_t i = from; i < x.size(); ++i)
        p = std::max (p, std::abs (x[i]));

    return p;
}

/** The output stage far below its knee: classic with a knee point just under 1, fed 0.1. */
void addLinearStages (TestEngineProc& engine, bool input, bool output)
{
    // Each flag adds one stage to the stage count S, which is 1 for the engine's own shaper. A
    // false flag leaves the stage's type untouched, so it requests no saturator and does not
    // count.
    if (input)
    {
        engine.inputStage.setRequestedType (saturatorType::classic);
        engine.inputStage.setKneeDb (0.001f);
    }

    if (output)
    {
        engine.outputStage.setRequestedType (saturatorType::classic);
        engine.outputStage.setKneeDb (0.001f);
    }
}
} // namespace

//==============================================================================
TEST (EngineSettingsTest, QualityIndicesMapToFactorAndMode)
{
    // The indices -1 and 4 lie directly outside the four qualities and 1000 lies far outside. They
    // must fall back to factor 1 and mode 0, the same as naive, and not index past a table.
    const std::tuple<int, int, int> cases[] = {
        { quality::higher, 4, 2 }, { quality::high, 2, 2 }, { quality::naive, 1, 0 }, { quality::max, 8, 2 },
        { -1, 1, 0 }, { 4, 1, 0 }, { 1000, 1, 0 },
    };

    for (const auto& [index, factor, mode] : cases)
    {
        const auto s = engineSettingsForQuality (index, true, true);
        EXPECT_EQ (s.factor, factor) << index;
        EXPECT_EQ (s.antialiasingMode, mode) << index;
        EXPECT_TRUE (s.linearPhase);
        EXPECT_TRUE (s.deltaMode);
    }
}

TEST (EngineSettingsTest, RampStepRoundsHalvesAwayFromZero)
{
    // The expected steps follow 32 samples at 44100 Hz in proportion to the rate: 48000 Hz gives
    // 34.83, hence 35, and 192000 Hz gives 139.3, hence 139. At 100 Hz the result would be 0.07,
    // so a floor of 1 applies. Zero, NaN and a rate too large for an int give 1 as well, since a
    // step of 0 could never advance through a block.
    const std::pair<double, int> cases[] = {
        { 44100.0, 32 }, { 48000.0, 35 }, { 96000.0, 70 }, { 192000.0, 139 }, { 22050.0, 16 },
        { 1000.0, 1 }, { 100.0, 1 }, { 0.0, 1 }, { std::nan (""), 1 }, { 1.0e300, 1 },
    };

    for (const auto& [rate, step] : cases)
        EXPECT_EQ (ShaperEngineProc::rampStepForSampleRate (rate), step) << rate;
}

//==============================================================================
TEST (ShaperEngineLatencyTest, ReportedLatencyFollowsFactorAndPhaseAndIgnoresPreviewRates)
{
    const std::tuple<int, int, int> cases[] = {
        { quality::naive, 0, 0 }, { quality::high, 6, 145 }, { quality::higher, 6, 147 }, { quality::max, 7, 150 },
    };

    for (const auto& [q, minimumPhase, linearPhase] : cases)
    {
        for (const bool linear : { false, true })
        {
            // A fresh rig for each combination, so no latency is carried over from the quality
            // tested before.
            EngineRig rig;
            rig.setQuality (q, linear);
            rig.engine.prepareToPlay (48000.0, 512);
            const int expected = linear ? linearPhase : minimumPhase;
            EXPECT_EQ (rig.engine.getLatencySamples(), expected) << qualityName (q) << " linear " << linear;

            // Latency is a count of samples fixed by factor and phase. Preparing at a very low
            // preview rate must leave the reported number as it was at 48000 Hz.
            rig.engine.prepareToPlay (1000.0, 128);
            EXPECT_EQ (rig.engine.getLatencySamples(), expected) << qualityName (q) << " after a 1000 Hz prepare";
        }
    }
}

TEST (ShaperEngineLatencyTest, PreviewNodeWithoutGraphNeverReportsLatency)
{
    // A null graph marks a preview node. The same settings on an engine in a graph report 150
    // samples, as the table of the previous test shows.
    TestEngineProc preview (nullptr);
    preview.applyEngineSettings (engineSettingsForQuality (quality::max, true, false));
    preview.prepareToPlay (1000.0, 128);
    EXPECT_EQ (preview.getLatencySamples(), 0);
}

TEST (ShaperEngineLatencyTest, AlignmentDelayCountsRequestedStages)
{
    // D for S = 1, 2, 3
    const std::tuple<int, int, int, int> cases[] = {
        { quality::high, 3, 2, 1 }, { quality::higher, 3, 2, 1 }, { quality::max, 7, 6, 5 }, { quality::naive, 0, 0, 0 },
    };

    // D + S is constant for a factor: 3 + 1 = 2 + 2 = 1 + 3 = 4 at factors 2 and 4, and 7 + 1 = 8
    // at factor 8. Both sums are multiples of the factor, so the total comes to whole samples at
    // the base rate. At naive quality there is nothing to align and D stays 0.
    for (const auto& [q, d1, d2, d3] : cases)
    {
        EngineRig rig;
        rig.setQuality (q, false);
        EXPECT_EQ (rig.engine.getAlignmentDelay(), d1);

        // A requested type counts at once, without a prepare; so does a code without a saturator.
        rig.engine.outputStage.setRequestedType (saturatorType::dist);
        EXPECT_EQ (rig.engine.getAlignmentDelay(), d2);
        // 17 names no saturator, yet the request raises the count to three: shaper, input stage
        // and output stage. The delay depends on the requests, not on which saturator ends up in
        // use.
        rig.engine.inputStage.setRequestedType (17);
        EXPECT_EQ (rig.engine.getAntialiasingStageCount(), 3);
        EXPECT_EQ (rig.engine.getAlignmentDelay(), d3);
    }
}

//==============================================================================
namespace
{
/** A test engine set up for an alignment case, run on both channels. */
plkv::test::AlignmentRun renderTestEngine (const plkv::test::AlignmentCase& c, const std::vector<double>& input, const std::vector<int>& blockSizes)
{
    // Stages and quality are set before prepareToPlay, so the engine starts in its final state and
    // no ramp or re-preparation falls into the rendered signal.
    EngineRig rig;
    plkv::test::addStagesBelowTheirKnees (rig.engine, c.extraStages);
    rig.setQuality (c.quality, c.linearPhase);
    rig.engine.prepareToPlay (c.sampleRate, 512);

    const auto out = rig.run ({ input, input }, blockSizes);
    return { out[0], out[1], rig.engine.getLatencySamples() };
}
} // namespace

TEST (ShaperEngineAlignmentTest, LinearPhaseOutputIsInputDelayedByReportedLatency)
{
    // The check supplies the cases and the expectations and calls renderTestEngine for the sound,
    // so only the renderer is specific to this engine.
    plkv::test::expectLinearPhaseOutputIsInputDelayedByLatency (renderTestEngine);
}

TEST (ShaperEngineAlignmentTest, SmallSignalGainIsFlatUpToHighFrequencies)
{
    plkv::test::expectFlatSmallSignalGainUpToHighFrequencies (renderTestEngine);
}

TEST (ShaperEngineAlignmentTest, NaiveQualityPassesTheInputBitForBit)
{
    plkv::test::expectNaiveQualityPassesTheInputBitForBit (renderTestEngine);
}

//==============================================================================
TEST (ShaperEngineRampTest, SetParameterBeforeFirstBlockTakesEffectAtSampleZero)
{
    EngineRig rig;
    rig.engine.prepareToPlay (48000.0, 512);
    // No block has run yet, so the value has to jump. A ramp would show up as further applications
    // at offsets 35, 70 and so on, which the size check below rules out.
    rig.engine.setParameter (TestEngineProc::auxParameter, 7.5);
    rig.run ({ std::vector<double> (512, 0.0) });

    const auto applies = rig.engine.appliesOf (TestEngineProc::auxParameter);
    ASSERT_EQ (applies.size(), 1u);
    EXPECT_EQ (applies[0].offset, 0);
    EXPECT_EQ (applies[0].value, 7.5);
}

TEST (ShaperEngineRampTest, SetParameterAfterABlockRampsInControlStepsOverRampTime)
{
    EngineRig rig;
    rig.engine.prepareToPlay (48000.0, 512);
    rig.run ({ std::vector<double> (512, 0.0) });
    rig.engine.clearLog();

    rig.engine.setParameter (TestEngineProc::auxParameter, 10.0);

    // Blocks of 512: change points at block offsets 0, 35, 70, ... while the ramp lasts.
    std::vector<std::pair<int, double>> points; // (absolute sample, value)

    // Eight blocks are 4096 samples, well past the 2400 samples (0.05 s at 48000 Hz) of the ramp,
    // so the later blocks show whether the target is held.
    for (int block = 0; block < 8; ++block)
    {
        rig.engine.clearLog();
        rig.run ({ std::vector<double> (512, 0.0) });

        for (const auto& e : rig.engine.appliesOf (TestEngineProc::auxParameter))
        {
            EXPECT_EQ (e.offset % 35, 0) << "block " << block;

            // A block applies each parameter at offset 0 even when nothing has changed. Equal
            // neighbours are dropped here so that the strict rise can be tested below and the last
            // point is the first arrival at the target.
            if (points.empty() || e.value != points.back().second)
                points.emplace_back (block * 512 + e.offset, e.value);
        }
    }

    // A block of 512 has 15 control points (0 to 490), as the grid starts again with each block.
    // Four whole blocks give 60 points and the fifth adds more before the ramp ends.
    ASSERT_GT (points.size(), 60u);
    EXPECT_GT (points.front().second, 0.0);
    EXPECT_LT (points.front().second, 0.2); // one step of 35 samples of a 2400-sample ramp is 0.146

    for (size_t i = 1; i < points.size(); ++i)
        EXPECT_GT (points[i].second, points[i - 1].second);

    // The target is reached exactly, within one control step of 0.05 s, and held afterwards.
    EXPECT_EQ (points.back().second, 10.0);
    // The fifth block starts at sample 2048, and 350 is the only multiple of 35 that falls inside
    // this window, so the target has to arrive at sample 2398.
    EXPECT_GE (points.back().first, 2400 - 35);
    EXPECT_LE (points.back().first, 2400);
}

TEST (ShaperEngineRampTest, InvalidValuesAndIndicesAreIgnored)
{
    EngineRig rig;
    rig.engine.prepareToPlay (48000.0, 128);
    // Set before the first block, so 2.0 is in force at once and no ramp is under way when the
    // invalid calls follow.
    rig.engine.setParameter (TestEngineProc::auxParameter, 2.0);
    rig.run ({ std::vector<double> (128, 0.0) });

    rig.engine.setParameter (TestEngineProc::auxParameter, std::nan (""));
    rig.engine.setParameter (TestEngineProc::auxParameter, std::numeric_limits<double>::infinity());
    // -1 and numParameters are the nearest indices on either side of the valid range.
    rig.engine.setParameter (-1, 1.0);
    rig.engine.setParameter (TestEngineProc::numParameters, 1.0);
    rig.engine.clearLog();
    rig.run ({ std::vector<double> (128, 0.0) });

    const auto applies = rig.engine.appliesOf (TestEngineProc::auxParameter);
    // A single application means that no ramp was started either; a block of 128 samples would
    // otherwise show change points at 35, 70 and 105.
    ASSERT_EQ (applies.size(), 1u);
    EXPECT_EQ (applies[0].value, 2.0);
}

TEST (ShaperEngineRampTest, EveryParameterIsAppliedInOrderBeforeTheFirstSegment)
{
    EngineRig rig;
    rig.engine.prepareToPlay (48000.0, 256);
    rig.run ({ std::vector<double> (256, 0.0) });

    const auto& log = rig.engine.log;
    ASSERT_GE (log.size(), 3u);
    EXPECT_EQ (log[0].kind, TestEngineProc::Event::apply);
    EXPECT_EQ (log[0].index, 0);
    EXPECT_EQ (log[1].kind, TestEngineProc::Event::apply);
    EXPECT_EQ (log[1].index, 1);
    // In a segment event index holds the length in samples, while in an apply event it holds the
    // parameter's number.
    EXPECT_EQ (log[2].kind, TestEngineProc::Event::segment);
    EXPECT_EQ (log[2].offset, 0);
    EXPECT_EQ (log[2].index, 256); // the whole block: nothing changes
}

TEST (ShaperEngineRampTest, ParametersChangingAtTheSameOffsetAreBothAppliedBeforeTheNextSegment)
{
    EngineRig rig;
    rig.engine.prepareToPlay (48000.0, 512);
    rig.run ({ std::vector<double> (512, 0.0) });

    rig.engine.setParameter (TestEngineProc::gainParameter, -6.0);
    rig.engine.setParameter (TestEngineProc::auxParameter, 3.0);
    rig.engine.clearLog();
    rig.run ({ std::vector<double> (512, 0.0) });

    // Segments tile the block without gaps, overlaps or empty pieces; each one is preceded by
    // the application of both parameters at its start offset.
    int position = 0;
    std::vector<int> appliedHere;

    // Walks the log in order. position is where the next segment must begin, and appliedHere
    // collects the parameters applied since the last segment and is emptied after each one.
    for (const auto& e : rig.engine.log)
    {
        if (e.kind == TestEngineProc::Event::apply)
        {
            EXPECT_EQ (e.offset, position);
            appliedHere.push_back (e.index);
            continue;
        }

        EXPECT_EQ (e.offset, position);
        EXPECT_GT (e.index, 0);
        EXPECT_EQ (appliedHere, (std::vector<int> { 0, 1 })) << "segment at " << e.offset;
        appliedHere.clear();
        position += e.index;
    }

    EXPECT_EQ (position, 512);
    // 14 full steps of 35 samples reach 490, and a last segment of 22 samples completes the block
    // of 512.
    EXPECT_EQ (rig.engine.eventsOf (TestEngineProc::Event::segment).size(), 15u); // 0, 35, ... 490
}

TEST (ShaperEngineRampTest, ModulationInputMovesItsParameterOnlyWhileConnected)
{
    EngineRig rig;
    rig.engine.prepareToPlay (48000.0, 128);
    const std::vector<double> silence (128, 0.0);
    const std::vector<double> half (128, 0.5);

    // Not connected: the modulation channel is ignored.
    rig.run ({ silence, silence, half, half });
    EXPECT_EQ (rig.engine.appliesOf (TestEngineProc::gainParameter).back().value, 0.0);

    // The masks hold one bit per channel, inputs first and then outputs. 0b1111 adds channels 2
    // and 3, which modulate parameters 0 and 1, to the two main inputs.
    plkv::test::markConnected (rig.engine, 0b1111, 0b11);
    rig.engine.clearLog();
    rig.run ({ silence, silence, half, half });
    // front() is the application at the start of the block, so the modulation acts there in full
    // and does not go through the 0.05 s ramp of setParameter.
    EXPECT_EQ (rig.engine.appliesOf (TestEngineProc::gainParameter).front().value, 20.0); // amount 40 x 0.5
    EXPECT_EQ (rig.engine.appliesOf (TestEngineProc::auxParameter).front().value, 0.5);
}

//==============================================================================
TEST (ShaperEngineBlockTest, MonoGraphLeavesChannelOneUntouched)
{
    for (const int q : { quality::naive, quality::high, quality::max })
    {
        EngineRig rig (false);
        rig.setQuality (q, false);
        rig.engine.prepareToPlay (48000.0, 512);

        const auto left = sine (0.3, 440.0, 48000.0, 3000);
        const auto right = sine (0.7, 1234.0, 48000.0, 3000);
        const auto out = rig.run ({ left, right });

        // Compared exactly: in a mono graph channel 1 must not even pass through the resampling
        // filters, which would delay it.
        EXPECT_EQ (out[1], right) << qualityName (q);
        // The first 600 samples are skipped because latency and filter settling can hold the peak
        // below its final value of 0.3.
        EXPECT_GT (peak (out[0], 600), 0.29) << qualityName (q);

        for (const auto& e : rig.engine.eventsOf (TestEngineProc::Event::segment))
            EXPECT_EQ (e.numChannels, 1);
    }
}

TEST (ShaperEngineBlockTest, UnconnectedNodeLeavesTheBufferAlone)
{
    // The first pair has outputs but no inputs, the second inputs but no outputs. Either gap is
    // enough to make the engine skip the block, without logging anything or entering the running
    // state.
    const std::pair<uint64_t, uint64_t> masks[] = { { 0, 0b11 }, { 0b11, 0 } };

    for (const auto& [inputs, outputs] : masks)
    {
        EngineRig rig;
        rig.engine.prepareToPlay (48000.0, 256);
        plkv::test::markConnected (rig.engine, inputs, outputs);

        const auto x = sine (0.5, 100.0, 48000.0, 256);
        const auto out = rig.run ({ x, x });
        EXPECT_EQ (out[0], x);
        EXPECT_TRUE (rig.engine.log.empty());
        EXPECT_FALSE (rig.engine.isRunning());
    }
}

TEST (ShaperEngineBlockTest, EmptyBlockShapesNothingAndKeepsTheRunningFlag)
{
    EngineRig rig;
    rig.engine.prepareToPlay (48000.0, 256);

    // Four channels but zero samples, a block that a host may send. It must not count as the first
    // block, or the value set below would ramp instead of jumping.
    juce::AudioBuffer<double> empty (4, 0);
    rig.engine.processBlock (empty, rig.midi);
    EXPECT_FALSE (rig.engine.isRunning());
    EXPECT_TRUE (rig.engine.log.empty());

    // Still not running: a value set now jumps.
    rig.engine.setParameter (TestEngineProc::auxParameter, 4.0);
    rig.run ({ std::vector<double> (64, 0.0) });
    // 64 samples span two control points, 0 and 35, so a ramp would have logged at least two
    // applications.
    EXPECT_EQ (rig.engine.appliesOf (TestEngineProc::auxParameter).size(), 1u);
    EXPECT_TRUE (rig.engine.isRunning());
}

// The output may not depend on how the host splits the stream into blocks.
TEST (ShaperEngineBlockTest, OutputDoesNotDependOnBlockSizes)
{
    // The splits mix single samples, odd sizes and sizes on both sides of 512, and each stays
    // within the 1024 samples announced to prepareToPlay.
    const std::vector<std::vector<int>> splits = { { 1 }, { 7, 300, 1 }, { 333 }, { 2, 511, 513 } };

    for (const double rate : { 22050.0, 44100.0, 192000.0 })
    {
        for (const int q : { quality::naive, quality::high, quality::higher, quality::max })
        {
            for (const bool linear : { false, true })
            {
                const auto input = sine (0.4, 997.0, rate, 3000);

                auto render = [&] (const std::vector<int>& blocks)
                {
                    EngineRig rig;
                    addLinearStages (rig.engine, false, true);
                    rig.engine.outputStage.setKneeDb (6.0f); // really saturating
                    // Set before the first block so that it jumps. A ramp's control grid restarts
                    // with each block, so a ramp in progress would make the output depend on the
                    // split. 12 dB takes the 0.4 sine to about 1.59, well into saturation.
                    rig.engine.setParameter (TestEngineProc::gainParameter, 12.0);
                    rig.setQuality (q, linear);
                    rig.engine.prepareToPlay (rate, 1024);
                    return rig.run ({ input, input }, blocks);
                };

                // Compared from sample 0 and without tolerance, so the latency region and the
                // filter start-up must match as well.
                const auto reference = render ({ 1024 });

                for (const auto& blocks : splits)
                    EXPECT_EQ (render (blocks)[0], reference[0]) << qualityName (q) << " linear " << linear << " at " << rate << " Hz, first block " << blocks[0];
            }
        }
    }
}

TEST (ShaperEngineBlockTest, InputRangeTracksTheUpsampledSignalAndRestartsOnRequest)
{
    EngineRig rig;
    rig.engine.prepareToPlay (48000.0, 256);

    std::vector<double> x (256, 0.0);
    x[10] = 0.75;
    x[20] = -0.25;
    rig.run ({ x, std::vector<double> (256, 0.0) });
    EXPECT_EQ (rig.engine.inputRange.getMaximum(), 0.75); // naive: the samples themselves
    EXPECT_EQ (rig.engine.inputRange.getMinimum(), -0.25);

    // Widened by further blocks...
    std::vector<double> y (256, 0.1);
    y[5] = 0.9;
    rig.run ({ y, y });
    EXPECT_EQ (rig.engine.inputRange.getMaximum(), 0.9);
    EXPECT_EQ (rig.engine.inputRange.getMinimum(), -0.25);

    // ...and replaced after a reset request.
    rig.engine.inputRange.requestReset();
    // One channel holds 0.2 and the other 0.3, so the range has to cover both channels. The
    // request is carried out by this block, which also clears the flag.
    rig.run ({ std::vector<double> (256, 0.2), std::vector<double> (256, 0.3) });
    EXPECT_EQ (rig.engine.inputRange.getMinimum(), 0.2);
    EXPECT_EQ (rig.engine.inputRange.getMaximum(), 0.3);
    EXPECT_FALSE (rig.engine.inputRange.isResetRequested());
}

//==============================================================================
// With every stage in its linear range the shaped signal equals the S-fold average of the dry
// copy, so the delta output is silence at every quality.
TEST (ShaperEngineDeltaTest, TransparentSettingLeavesNearSilence)
{
    for (const int q : { quality::naive, quality::high, quality::higher, quality::max })
    {
        for (const bool linear : { false, true })
        {
            for (int extraStages = 0; extraStages <= 2; ++extraStages)
            {
                EngineRig rig;
                // The input stage joins only at two extra stages, so the loop passes through S =
                // 1, 2 and 3 in turn.
                addLinearStages (rig.engine, extraStages >= 2, extraStages >= 1);
                rig.setQuality (q, linear, true);
                rig.engine.prepareToPlay (48000.0, 512);

                const auto input = sine (minus20dBFS, 1000.0, 48000.0, 9600);
                const auto out = rig.run ({ input, input });

                // Measured from index 0, so the dry copy has to be aligned with the shaped signal
                // from the first sample on; a misalignment would leave part of the sine itself.
                // -120 dB is a peak of 0.000001 against an input peak of 0.1.
                EXPECT_LT (decibels (peak (out[0], 0)), -120.0) << qualityName (q) << " linear " << linear << " S = " << 1 + extraStages;
                EXPECT_LT (decibels (peak (out[1], 0)), -120.0);
            }
        }
    }
}

TEST (ShaperEngineDeltaTest, SaturatingSettingLeavesTheDistortion)
{
    EngineRig rig;
    addLinearStages (rig.engine, false, true);
    rig.engine.outputStage.setKneeDb (100.0f); // bends from the origin
    rig.setQuality (quality::high, false, true);
    rig.engine.prepareToPlay (48000.0, 512);

    // The counterpart of the silence test: with a truly bent curve the delta output must hold the
    // distortion, which shows that the silence there does not come from a muted output.
    const auto out = rig.run ({ sine (0.8, 1000.0, 48000.0, 4800) });
    EXPECT_GT (peak (out[0], 1000), 0.05);
}

//==============================================================================
TEST (ShaperEngineWiringTest, ModeChangeRepreparesAndSettlesEveryStageSaturator)
{
    EngineRig rig;
    addLinearStages (rig.engine, false, true);
    rig.setQuality (quality::high, false);
    rig.engine.prepareToPlay (48000.0, 512);
    rig.run ({ std::vector<double> (512, 0.0) });

    // Start a knee ramp on the saturator in use, and leave a change pending on one not in use.
    rig.engine.outputStage.setKneeDb (20.0f);
    // 64 of the 1000 samples of a knee ramp, so most of it is still ahead when the quality
    // changes.
    rig.run ({ std::vector<double> (64, 0.0) });
    auto& classic = rig.engine.outputStage.classic;
    // These preconditions give the checks below their meaning: without a ramp in progress and a
    // running engine, nothing would be left to settle or to stop.
    ASSERT_GT (classic.getRemainingRampSteps(), 0);
    ASSERT_NE (classic.getFunction().knee[0].current, classic.getFunction().knee[0].target);
    ASSERT_TRUE (rig.engine.outputStage.dist.isRampPending());
    ASSERT_TRUE (rig.engine.isRunning());

    // No prepareToPlay follows. The change of factor and mode has to re-prepare the engine by
    // itself, which takes the saturator in use straight to its target knee.
    rig.setQuality (quality::naive, false);

    EXPECT_EQ (classic.getRemainingRampSteps(), 0);
    EXPECT_EQ (classic.getFunction().knee[0].current, classic.getFunction().knee[0].target);
    EXPECT_TRUE (rig.engine.outputStage.dist.isRampPending()); // not taken yet: still pending
    EXPECT_FALSE (rig.engine.isRunning());                     // re-prepared
    EXPECT_EQ (rig.engine.getOversamplingFactor(), 1);
    EXPECT_EQ (rig.engine.getAntialiasingMode(), 0);
}

TEST (ShaperEngineWiringTest, FactorChangeMovesTheDCKillerToTheNewRate)
{
    EngineRig rig;
    rig.engine.prepareToPlay (44100.0, 256);
    EXPECT_EQ (rig.engine.getDCKiller().sampleRate, 44100.0);

    // The order goes up to 8, down to 2 and up to 4, so both directions are covered. No prepare is
    // called in between; at factor 8 the expected rate is 352800 Hz.
    for (const auto& [q, factor] : { std::pair { quality::max, 8 }, std::pair { quality::high, 2 }, std::pair { quality::higher, 4 } })
    {
        rig.setQuality (q, false);
        EXPECT_EQ (rig.engine.getDCKiller().sampleRate, factor * 44100.0);
    }
}

TEST (ShaperEngineWiringTest, UnchangedSettingsChangeNothing)
{
    EngineRig rig;
    rig.setQuality (quality::higher, true);
    rig.engine.prepareToPlay (48000.0, 512);
    rig.run ({ std::vector<double> (512, 0.0) });

    rig.setQuality (quality::higher, true);
    // Still running means that no re-preparation took place. One here would cut off ramps and
    // filter tails although nothing had changed.
    EXPECT_TRUE (rig.engine.isRunning());

    // The delta switch alone is stored without anything else happening.
    rig.setQuality (quality::higher, true, true);
    EXPECT_TRUE (rig.engine.getEngineSettings().deltaMode);
    EXPECT_TRUE (rig.engine.isRunning());
}

TEST (ShaperEngineWiringTest, FactorOutsideTheSupportedSetCountsAsOne)
{
    EngineRig rig;
    // 3 is not among the factors 1, 2, 4 and 8. Treated as 1 with mode 0, it must leave the signal
    // bit for bit as it was.
    rig.engine.applyEngineSettings ({ 3, 0, false, false });
    EXPECT_EQ (rig.engine.getOversamplingFactor(), 1);
    rig.engine.prepareToPlay (48000.0, 64);

    const auto x = sine (0.5, 300.0, 48000.0, 256);
    EXPECT_EQ (rig.run ({ x, x })[0], x);
}

TEST (ShaperEngineWiringTest, EveryQualitySwitchWhilePlayingStaysBoundedAndFinite)
{
    EngineRig rig;
    addLinearStages (rig.engine, true, true);
    rig.engine.prepareToPlay (48000.0, 256);
    const auto x = sine (0.9, 2000.0, 48000.0, 256);

    for (int from = 0; from < 8; ++from)
    {
        for (int to = 0; to < 8; ++to)
        {
            // One number encodes quality and phase: the half is the quality index and an odd
            // number means linear phase, so 5 is index 2 with linear phase. The two loops cover
            // all 64 ordered pairs, including a setting followed by itself.
            rig.setQuality (from / 2, from % 2 == 1);
            rig.run ({ x, x });
            rig.setQuality (to / 2, to % 2 == 1);
            const auto out = rig.run ({ x, x });

            // The input peaks at 0.9, so 4.0 leaves room for filter transients while still
            // catching a filter that runs away after a switch.
            for (const double v : out[0])
                ASSERT_TRUE (std::isfinite (v) && std::abs (v) < 4.0) << from << " -> " << to;
        }
    }
}

//==============================================================================
TEST (ShaperEngineKneeTest, KneeChangeReachesItsTargetAfter1000BaseRateSamples)
{
    for (const int q : { quality::naive, quality::high, quality::max })
    {
        // Neither size divides 999: the last block has 39 samples with blocks of 64 and 99 with
        // blocks of 100. The ramp therefore has to carry its count across blocks of uneven length.
        for (const int blockSize : { 64, 100 })
        {
            EngineRig rig;
            addLinearStages (rig.engine, false, true);
            rig.setQuality (q, false);
            rig.engine.prepareToPlay (48000.0, blockSize);
            // The engine must be running before the knee changes, because prepareToPlay takes a
            // pending knee at once and would leave no ramp to count.
            rig.run ({ std::vector<double> (static_cast<size_t> (blockSize), 0.0) });

            const double target = plkv::kneePointFromDb (12.0f);
            rig.engine.outputStage.setKneeDb (12.0f);

            const auto& classic = rig.engine.outputStage.classic;
            rig.run ({ std::vector<double> (999, 0.1) }, { blockSize });
            // One step is left after 999 samples at each factor, so steps are counted at the base
            // rate. Counting upsampled samples would end the ramp after 500 samples at factor 2.
            EXPECT_EQ (classic.getRemainingRampSteps(), 1) << qualityName (q);
            EXPECT_NE (classic.getFunction().knee[0].current, target);

            rig.run ({ std::vector<double> (1, 0.1) });
            EXPECT_EQ (classic.getRemainingRampSteps(), 0) << qualityName (q);
            // A tolerance is allowed here because the value is reached by ramping, where rounding
            // can build up. Both knee entries have to arrive together.
            EXPECT_NEAR (classic.getFunction().knee[0].current, target, 1e-12);
            EXPECT_NEAR (classic.getFunction().knee[1].current, target, 1e-12);
        }
    }
}

TEST (ShaperEngineKneeTest, PrepareReachesAPendingKneeAtOnce)
{
    EngineRig rig;
    addLinearStages (rig.engine, false, true);
    rig.engine.outputStage.setKneeDb (6.0f);
    rig.engine.prepareToPlay (48000.0, 64);

    const auto& f = rig.engine.outputStage.classic.getFunction();
    // Compared exactly, unlike after a ramp: prepareToPlay sets the target value directly.
    EXPECT_EQ (f.knee[0].current, plkv::kneePointFromDb (6.0f));
    EXPECT_EQ (rig.engine.outputStage.classic.getRemainingRampSteps(), 0);
}

//==============================================================================
TEST (ShaperEngineAllocationTest, TenThousandBlocksAtFixedQualityAllocateNothing)
{
    for (const auto& [q, linear] : { std::pair { quality::max, true }, std::pair { quality::high, false }, std::pair { quality::naive, false } })
    {
        EngineRig rig;
        addLinearStages (rig.engine, true, true);
        rig.setQuality (q, linear, true);
        rig.engine.getDCKiller().setCutoff (20.0);
        rig.engine.prepareToPlay (48000.0, 64);
        plkv::test::markConnected (rig.engine, 0b1111, 0b11);

        juce::AudioBuffer<double> buffer (4, 64);
        const auto x = sine (0.5, 440.0, 48000.0, 64);

        // Created after the rig, the buffer and the signal, so their allocations are not counted.
        plkv::test::ScopedAllocationCounter counter;

        for (int block = 0; block < 10000; ++block)
        {
            // processBlock writes its result into the same buffer, so the input is copied in again
            // for each block.
            for (int ch = 0; ch < 4; ++ch)
                std::copy (x.begin(), x.end(), buffer.getWritePointer (ch));

            if (block % 100 == 0)
            {
                // block is a multiple of 100 here, so the gain cycles through 0, 1 and 2 dB and
                // the knee takes whole values from 0 to 6 dB. 100 blocks are 6400 samples, enough
                // for both ramps to finish before the next change.
                rig.engine.setParameter (TestEngineProc::gainParameter, (block % 300) * 0.01);
                rig.engine.outputStage.setKneeDb (static_cast<float> (block % 7));
            }

            rig.engine.processBlock (buffer, rig.midi);
        }

        EXPECT_EQ (counter.count(), 0u) << qualityName (q);
    }
}

TEST (ShaperEngineAllocationTest, QualityChangesThroughTheWiringAllocateNothing)
{
    EngineRig rig;
    addLinearStages (rig.engine, false, true);
    rig.engine.getDCKiller().setCutoff (10.0);
    rig.setQuality (quality::naive, false);
    // Prepared once, at naive quality. The memory that factor 8 with linear phase needs must be in
    // place by now, since the switches below may not allocate.
    rig.engine.prepareToPlay (44100.0, 128);

    juce::AudioBuffer<double> buffer (4, 128);
    const auto x = sine (0.5, 440.0, 44100.0, 128);

    plkv::test::ScopedAllocationCounter counter;

    for (int from = 0; from < 8; ++from)
    {
        for (int to = 0; to < 8; ++to)
        {
            for (const int q : { from, to })
            {
                // The same encoding of quality and phase as in the switching test above, with the
                // delta mode added for 0, 3 and 6 so that it changes along the way.
                rig.setQuality (q / 2, q % 2 == 1, q % 3 == 0);

                for (int ch = 0; ch < 2; ++ch)
                    std::copy (x.begin(), x.end(), buffer.getWritePointer (ch));

                rig.engine.processBlock (buffer, rig.midi);
            }
        }
    }

    EXPECT_EQ (counter.count(), 0u);
}

//==============================================================================
// The engine as the graph sees it: wired between the audio input and output, its reported
// latency becomes the graph's, and a connected modulation input drives its parameter.
TEST (ShaperEngineGraphTest, RendersInsideTheGraphWithItsLatencyAndModulation)
{
    plkv::test::GraphOwner owner (true);
    AudioProcessorGraphTS graph (owner, 512, 48000.0);
    auto* engine = new TestEngineProc (&graph);
    ASSERT_NE (graph.addNode (engine, 100), nullptr);

    // Linear phase makes the engine a pure delay for small signals, so the output can be compared
    // with the input shifted by 147 samples.
    engine->applyEngineSettings (engineSettingsForQuality (quality::higher, true, false));
    graph.addConnection (1, 0, 100, 0);
    graph.addConnection (1, 1, 100, 1);
    graph.addConnection (1, 2, 100, 2); // side-chain left modulates the gain
    graph.addConnection (100, 0, 2, 0);
    graph.addConnection (100, 1, 2, 1);

    graph.setRateAndBufferSizeDetails (48000.0, 512);
    graph.setProcessingPrecision (juce::AudioProcessor::doublePrecision);
    graph.prepareToPlay (48000.0, 512);
    // The connections take effect with the rebuild, so the graph's latency is read only after it
    // has been applied.
    graph.applyPendingRebuild();

    EXPECT_EQ (graph.getLatencySamples(), 147);

    // Modulation 0.15 x amount 40 = +6 dB on the right half of the run. Whole blocks, so the last
    // block reads no sample past the signal.
    const int length = 47 * 512;
    const auto x = sine (minus20dBFS, 1000.0, 48000.0, length);
    juce::AudioBuffer<double> block (4, 512);
    juce::MidiBuffer midi;
    std::vector<double> out;

    for (int start = 0; start < length; start += 512)
    {
        block.clear();

        // Channels 0 and 1 carry the signal and channel 2 the modulation. The modulation switches
        // per block: half the length is 12032, so the first block with 0.15 is the one that starts
        // at 12288.
        for (int i = 0; i < 512; ++i)
        {
            block.setSample (0, i, x[static_cast<size_t> (start + i)]);
            block.setSample (1, i, x[static_cast<size_t> (start + i)]);
            block.setSample (2, i, start >= length / 2 ? 0.15 : 0.0);
        }

        graph.processBlock (block, midi);
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + 512);
    }

    std::vector<double> residual (out.size(), 0.0);

    // The first 147 samples have no matching input and stay 0 in the residual.
    for (size_t i = 147; i < out.size(); ++i)
        residual[i] = out[i] - x[i - 147];

    // The window ends at 11000, before the modulation starts at 12288, and begins late enough to
    // leave out the start-up.
    EXPECT_LT (decibels (rms (residual, 2000, 11000) / rms (x, 2000, 11000)), -60.0);
    // Levels are compared without undoing the delay, which hardly matters for the RMS of a steady
    // sine. By sample 20000 the step in gain at 12288 has long settled.
    EXPECT_NEAR (decibels (rms (out, 20000, 24000) / rms (x, 20000, 24000)), 6.0, 0.01);
}
