#include "ProductTestSupport.h"

#include "core/RangeTable.h"
#include "engines/HarmonicController.h"

#include <cmath>

namespace
{
using namespace plkv::test;
using OK = plkv::OscilloscopeKeys;
using HK = plkv::HarmonicKeys;

struct PeriodicUpdate : public ProductTest
{
    PeriodicUpdate() { prepare (48000.0, 480); }

    void openEditor() { setParam (GK::editorsopen, 1); }

    double param (const juce::Identifier& key) const { return static_cast<double> (proc->params.getProperty (key)); }
};
} // namespace

TEST_F (PeriodicUpdate, WithoutAnEditorOnlyTheTimeStampAdvances)
{
    run (sine (0.5, 1000.0, 48000.0, 4800));
    tick();
    EXPECT_NEAR (param (GK::timestamp), 0.1, 1.0e-12);
    EXPECT_EQ (param (GK::inputmeter), -100.0);
    EXPECT_EQ (param (GK::outputmeter), -100.0);
    EXPECT_EQ (static_cast<double> (proc->shaperMinMaxBinding.tree.getProperty (GK::max)), 0.0);
}

TEST_F (PeriodicUpdate, MetersShowThePeaksInDecibels)
{
    openEditor();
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
    rule.setProperty (GK::source, GraphEndpoint::make (GraphNodeIds::lfoA, 0), nullptr);
    rule.setProperty (GK::target, GraphEndpoint::make (GraphNodeIds::harmonic, 3), nullptr);
    rule.setProperty (GK::amp, 50.0, nullptr);
    proc->cableListBinding.tree.appendChild (rule, nullptr);

    double previous = -1.0;

    for (int i = 0; i < 4; ++i)
    {
        run (sine (0.5, 1000.0, 48000.0, 1600));
        tick();

        if (i > 0)
        {
            EXPECT_GT (static_cast<double> (harmonic.getProperty (GK::timestamp)), previous) << i;
        }

        previous = static_cast<double> (harmonic.getProperty (GK::timestamp));
    }

    // No engine: the range reads (0, 0).
    setParam (PK::shapertype, 9);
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
    ASSERT_NE (curve, nullptr);
    EXPECT_EQ (curve->getSize(), 1600u);
    EXPECT_TRUE (post.hasProperty (GK::timestamp));
    EXPECT_FALSE (pre.hasProperty (GK::vd)); // the input analyser is off by default

    // On another tab nothing new is published.
    setParam (PK::widescopetab, 2);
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
        const juce::ScopedLock sl (controller.lock);
        const auto& trace = controller.traces[plkv::OscilloscopeController::output];
        ASSERT_FALSE (trace.empty());
        EXPECT_NEAR (trace.back().time - trace.front().time, 1.05 * 0.1, 0.01);
        EXPECT_TRUE (controller.traces[plkv::OscilloscopeController::input].empty());
    }

    // No source on: the stamp is 0.
    scope.setProperty (OK::postenabled, false, nullptr);
    run (sine (0.5, 441.0, 48000.0, 4800));
    tick();
    EXPECT_EQ (static_cast<double> (scope.getProperty (GK::timestamp)), 0.0);
}
