/*
 * Plays known signals through the product processor, calls the periodic tick by hand and checks
 * what the tick publishes to the parameter and state trees. Audio blocks do the measuring and the
 * tick turns the measurements into meters, curves, ranges and time stamps, so a test runs audio
 * first, then ticks, then reads. Two settings steer it: the count of open editors decides whether
 * displays are measured, and the scope tab decides which display is published. Some tests also
 * read the analyser, scope store and engine directly, to tell what was measured from what was
 * published.
 */
#include "ProductTestSupport.h"

#include "core/RangeTable.h"
#include "engines/HarmonicController.h"

#include <cmath>

namespace
{
using namespace plkv::test;
using OK = plkv::OscilloscopeKeys;
using HK = plkv::HarmonicKeys;

// At 48 kHz a run of 4800 samples is 0.1 s of audio and one of 1600 is 1/30 s; the expected times
// below follow from these lengths.
struct PeriodicUpdate : public ProductTest
{
    PeriodicUpdate() { prepare (48000.0, 480); }

    // No editor component is built: setting the parameter is enough to start the measurements.
    void openEditor() { setParam (GK::editorsopen, 1); }

    // A property that was never set converts to 0.0, so an expected 0 cannot tell a missing value
    // from a written one.
    double param (const juce::Identifier& key) const { return static_cast<double> (proc->params.getProperty (key)); }
};
} // namespace

TEST_F (PeriodicUpdate, WithoutAnEditorOnlyTheTimeStampAdvances)
{
    run (sine (0.5, 1000.0, 48000.0, 4800));
    tick();
    // One run of 4800 samples at 48 kHz: 4800 / 48000 = 0.1 s.
    EXPECT_NEAR (param (GK::timestamp), 0.1, 1.0e-12);
    EXPECT_EQ (param (GK::inputmeter), -100.0);
    EXPECT_EQ (param (GK::outputmeter), -100.0);
    EXPECT_EQ (static_cast<double> (proc->shaperMinMaxBinding.tree.getProperty (GK::max)), 0.0);
}

TEST_F (PeriodicUpdate, MetersShowThePeaksInDecibels)
{
    openEditor();
    // -6.0206 dB is a factor of 0.5, so the full-scale sine reads 0 dB at the input and about
    // -6.02 dB at the output.
    setParam (PK::outputgain, -6.0206);
    run (sine (1.0, 1000.0, 48000.0, 4800));
    tick();
    run (sine (1.0, 1000.0, 48000.0, 4800));
    tick();

    EXPECT_NEAR (param (GK::inputmeter), 0.0, 1.0e-3);
    EXPECT_NEAR (param (GK::outputmeter), -6.0206, 0.05);

    run (std::vector<double> (4800, 0.0));
    tick();
    runSilence (4800);
    tick();
    // Measured silence reads -1000, unlike the -100 that stays when no editor is open and the
    // meters are not updated.
    EXPECT_EQ (param (GK::inputmeter), -1000.0);
}

TEST_F (PeriodicUpdate, ShaperRangeAndModulationTimeStampFollowTheActiveEngine)
{
    openEditor();
    setParam (PK::widescopetab, 2);
    auto harmonic = child (HK::harmonic);

    run (sine (0.5, 1000.0, 48000.0, 4800));
    tick();
    run (sine (0.5, 1000.0, 48000.0, 4800));
    tick();
    EXPECT_NEAR (static_cast<double> (proc->shaperMinMaxBinding.tree.getProperty (GK::max)), 0.5, 0.01);
    EXPECT_NEAR (static_cast<double> (proc->shaperMinMaxBinding.tree.getProperty (GK::min)), -0.5, 0.01);

    // No modulation: the engine's time stamp stays.
    const auto stamp = harmonic.getProperty (GK::timestamp);
    run (sine (0.5, 1000.0, 48000.0, 1600));
    tick();
    run (sine (0.5, 1000.0, 48000.0, 1600));
    tick();
    EXPECT_EQ (harmonic.getProperty (GK::timestamp), stamp);

    // An LFO on level 2: the stamp moves with every tick.
    juce::ValueTree rule (GK::cable);
    rule.setProperty (GK::enabled, true, nullptr);
    // The engine's modulation inputs start at 2 for level 1, so input 3 is level 2.
    rule.setProperty (GK::source, GraphEndpoint::make (GraphNodeIds::lfoA, 0), nullptr);
    rule.setProperty (GK::target, GraphEndpoint::make (GraphNodeIds::harmonic, 3), nullptr);
    rule.setProperty (GK::amp, 50.0, nullptr);
    proc->cableListBinding.tree.appendChild (rule, nullptr);

    double previous = -1.0;

    for (int i = 0; i < 4; ++i)
    {
        run (sine (0.5, 1000.0, 48000.0, 1600));
        tick();

        // The first pass only takes a stamp to compare with; checked against the initial -1, it
        // would pass for any stamp from 0 up.
        if (i > 0)
        {
            EXPECT_GT (static_cast<double> (harmonic.getProperty (GK::timestamp)), previous) << i;
        }

        previous = static_cast<double> (harmonic.getProperty (GK::timestamp));
    }

    // No engine: the range reads (0, 0).
    setParam (PK::shapertype, 9);
    // No audio runs after the engine change, so the tick alone has to clear the 0.5 left from
    // before.
    tick();
    EXPECT_EQ (static_cast<double> (proc->shaperMinMaxBinding.tree.getProperty (GK::max)), 0.0);
}

TEST_F (PeriodicUpdate, SpectrumTabPublishesTheOutputCurve)
{
    openEditor();
    setParam (PK::widescopetab, 0);
    auto post = child (plkv::FrequencyAnalyzerController::analyzerType).getChildWithName (GK::anlzdatapost);
    auto pre = child (plkv::FrequencyAnalyzerController::analyzerType).getChildWithName (GK::anlzdatapre);

    for (int i = 0; i < 10; ++i)
    {
        run (sine (0.5, 1000.0, 48000.0, 4800));
        tick();
    }

    const auto* curve = post.getProperty (GK::vd).getBinaryData();
    // getBinaryData gives null when the property holds no binary block, so this has to stop the
    // test before the size is read.
    ASSERT_NE (curve, nullptr);
    EXPECT_EQ (curve->getSize(), 1600u);
    EXPECT_TRUE (post.hasProperty (GK::timestamp));
    EXPECT_FALSE (pre.hasProperty (GK::vd)); // the input analyser is off by default

    // On another tab nothing new is published.
    setParam (PK::widescopetab, 2);
    // Taken after the tab change but before any tick, so the next 0.2 s of audio and its tick are
    // what could move it.
    const auto stamp = post.getProperty (GK::timestamp);
    run (sine (0.5, 1000.0, 48000.0, 9600));
    tick();
    EXPECT_EQ (post.getProperty (GK::timestamp), stamp);
}

TEST_F (PeriodicUpdate, SignalTabReadsTheOutputTraceOverTheViewedSpan)
{
    openEditor();
    setParam (PK::widescopetab, 1);
    auto scope = child (OK::signaldisplay);
    auto& controller = proc->oscilloscopeController;

    for (int i = 0; i < 20; ++i)
    {
        run (sine (0.5, 441.0, 48000.0, 4800));
        tick();
    }

    const double stamp = static_cast<double> (scope.getProperty (GK::timestamp));
    auto* store = controller.getStore (plkv::OscilloscopeController::output);
    ASSERT_NE (store, nullptr);
    EXPECT_GT (stamp, 1.0);
    EXPECT_EQ (stamp, store->getAlignedTime());

    {
        // The traces are shared under the controller's lock; the scope around it releases the lock
        // before audio and ticks go on.
        const juce::ScopedLock sl (controller.lock);
        const auto& trace = controller.traces[plkv::OscilloscopeController::output];
        ASSERT_FALSE (trace.empty());
        // The trace covers the viewed 0.1 s and 5 % more: 0.105 s, give or take 0.01 s.
        EXPECT_NEAR (trace.back().time - trace.front().time, 1.05 * 0.1, 0.01);
        EXPECT_TRUE (controller.traces[plkv::OscilloscopeController::input].empty());
    }

    // No source on: the stamp is 0.
    scope.setProperty (OK::postenabled, false, nullptr);
    run (sine (0.5, 441.0, 48000.0, 4800));
    tick();
    EXPECT_EQ (static_cast<double> (scope.getProperty (GK::timestamp)), 0.0);
}

// Only an editor reads the display measurements: without one no scope capture, spectrum, period,
// level peak or input range is measured; an editor opening starts them.
TEST_F (PeriodicUpdate, WithoutAnEditorNoDisplayIsMeasured)
{
    auto* store = proc->oscilloscopeController.getStore (plkv::OscilloscopeController::output);
    auto& spectrum = *proc->analyzerController.nodes[1]->analyzer->engines[0];
    auto& detector = proc->oscilloscopeController.wavelengthNode->detector;
    auto* engine = proc->getEngine (0);
    // Both pointers are dereferenced below, so a null one ends the test here.
    ASSERT_TRUE (store != nullptr && engine != nullptr);

    for (int i = 0; i < 10; ++i)
    {
        run (sine (0.5, 441.0, 48000.0, 4800));
        tick();
    }

    EXPECT_EQ (store->getTime(), 0.0);
    EXPECT_FALSE (spectrum.newData.load());
    EXPECT_EQ (spectrum.samplesSinceSpectrum, 0);
    // 1e-6 is what the detector reports before it has measured a period.
    EXPECT_EQ (detector.getPeriod(), 1e-6);
    EXPECT_EQ (proc->inputGainNode->getPeakLevel(), 0.0);
    EXPECT_EQ (engine->inputRange.getMaximum(), 0.0);

    openEditor();
    // There is no tick after opening: the audio blocks themselves must start measuring.
    run (sine (0.5, 441.0, 48000.0, 9600));

    // The store's time follows the playback, not the time measured: 10 runs of 0.1 s without an
    // editor plus 0.2 s with one give 1.2 s.
    EXPECT_NEAR (store->getTime(), 1.2, 1e-9);
    EXPECT_GT (spectrum.spectrumTime, 1.0);
    // Compared in samples: 48000 / 441 is about 108.84 per period.
    EXPECT_NEAR (detector.getPeriod() * 48000.0, 48000.0 / 441.0, 0.01);
    EXPECT_NEAR (proc->inputGainNode->getPeakLevel(), 0.5, 1e-3);
    EXPECT_NEAR (engine->inputRange.getMaximum(), 0.5, 0.01);
}

// An editor that opens again shows nothing measured before the last one closed: no curve, scope
// frame or level from that time, however loud it was.
TEST_F (PeriodicUpdate, AnEditorOpenedAgainShowsNothingFromBeforeTheLastOneClosed)
{
    openEditor();
    setParam (PK::widescopetab, 0);
    auto scope = child (OK::signaldisplay);
    scope.setProperty (GK::duration, 1.0, nullptr);
    auto post = child (plkv::FrequencyAnalyzerController::analyzerType).getChildWithName (GK::anlzdatapost);

    for (int i = 0; i < 10; ++i)
    {
        run (sine (0.9, 1000.0, 48000.0, 4800));
        tick();
    }

    // The curve and a loud level must exist first, or their absence later would prove nothing.
    ASSERT_TRUE (post.hasProperty (GK::vd));
    ASSERT_GT (param (GK::outputmeter), -3.0);

    setParam (GK::editorsopen, 0);
    // Checked with no tick since the editor count went to 0: the change itself removes the curve
    // and resets the meter.
    EXPECT_FALSE (post.hasProperty (GK::vd)) << "the last editor took its curve along";
    EXPECT_EQ (param (GK::outputmeter), -1000.0);

    // The tone goes on without an editor, then stops and every tail dies away.
    for (int i = 0; i < 30; ++i)
    {
        // Ten runs are 1 s of tone, the other twenty 2 s of silence.
        run (i < 10 ? sine (0.9, 1000.0, 48000.0, 4800) : std::vector<double> (4800, 0.0));
        tick();
    }

    // Silence after opening again: nothing to show, and nothing old is shown.
    openEditor();

    for (int i = 0; i < 6; ++i)
    {
        run (std::vector<double> (4800, 0.0));
        tick();
    }

    EXPECT_FALSE (post.hasProperty (GK::vd));
    EXPECT_LT (param (GK::outputmeter), -200.0);

    // The scope over its whole second: the frames from before the opening are silent.
    setParam (PK::widescopetab, 1);
    run (sine (0.1, 3000.0, 48000.0, 4800));
    tick();

    const juce::ScopedLock sl (proc->oscilloscopeController.lock);
    const auto& trace = proc->oscilloscopeController.traces[plkv::OscilloscopeController::output];
    ASSERT_FALSE (trace.empty());
    // Only 0.6 s of silence and 0.1 s of tone have played since the opening, so a trace longer
    // than 0.9 s must reach back before it.
    EXPECT_GT (trace.back().time - trace.front().time, 0.9);

    // The limit of 0.5 lies between the new tone's peak of 0.1 and the old one's 0.9, so a single
    // leftover loud frame fails the test.
    for (const auto& frame : trace)
        ASSERT_LT (frame.value.getEnd(), 0.5f) << "a frame from before the editor opened, at " << frame.time;
}
