#include "ProductTestSupport.h"

#include "core/RangeTable.h"
#include "filters/FilterFactory.h"

#include <cmath>
#include <limits>

namespace
{
using namespace plkv::test;
using FP = plkv::FilterProc;

struct FilterBands : public ProductTest
{
    juce::ValueTree band (int k) const { return child (GK::filters).getChild (k); }
    plkv::FilterProc& node (int k) const { return *proc->filterController.nodes[static_cast<size_t> (k)]; }
    plkv::FilterProc& twin (int k) const { return *proc->filterController.nodes[static_cast<size_t> (k + 3)]; }
};
} // namespace

TEST_F (FilterBands, BandsStartAsDisabledPeaksAtTheOutputWithTheirFrequencies)
{
    const double frequencies[] = { 250.0, 1000.0, 4000.0 };
    EXPECT_EQ (static_cast<int> (child (GK::filters).getProperty (GK::visibletab)), 0);

    for (int k = 0; k < 3; ++k)
    {
        auto b = band (k);
        EXPECT_EQ (static_cast<double> (b.getProperty (GK::freq)), frequencies[k]);
        EXPECT_EQ (static_cast<int> (b.getProperty (GK::type)), 2);
        EXPECT_EQ (juce::String (proc->filterFactory->getPrototype (2).getName()), "Peak");
        EXPECT_EQ (static_cast<int> (b.getProperty (GK::position)), FilterPosition::output);
        EXPECT_FALSE (static_cast<bool> (b.getProperty (GK::enabled)));
        EXPECT_EQ (static_cast<double> (b.getProperty (GK::slope)), 12.04);
        EXPECT_EQ (static_cast<double> (b.getProperty (GK::bass)), 5.0);

        EXPECT_EQ (node (k).getFactory(), proc->filterFactory.get());
        EXPECT_EQ (node (k).getParameterValue (FP::paramType), 2.0);
        EXPECT_EQ (twin (k).getParameterValue (FP::paramEnable), 0.0);
        EXPECT_NEAR (target (node (k), FP::paramNote), 69.0 + 12.0 * std::log2 (frequencies[k] / 440.0), 1.0e-4);
    }
}

TEST_F (FilterBands, GainAndToneControlsAreMirroredOnTheTwin)
{
    auto a = band (0);
    a.setProperty (GK::gain, 6.0, nullptr);
    EXPECT_EQ (target (node (0), FP::paramGain), 6.0f);
    EXPECT_EQ (target (twin (0), FP::paramGain), -6.0f);

    a.setProperty (GK::bass, 7.0, nullptr);
    EXPECT_FLOAT_EQ (target (node (0), FP::paramBass), 0.7f);
    EXPECT_FLOAT_EQ (target (twin (0), FP::paramBass), 0.3f);

    a.setProperty (GK::bw, 2.5, nullptr);
    a.setProperty (GK::slope, 20.0, nullptr);
    a.setProperty (GK::poles, 6.0, nullptr);
    a.setProperty (GK::enabled, true, nullptr);
    EXPECT_EQ (target (twin (0), FP::paramBandwidth), 2.5f);
    EXPECT_EQ (target (twin (0), FP::paramSlope), 20.0f);
    EXPECT_EQ (twin (0).getParameterValue (FP::paramPoles), 6.0);
    EXPECT_EQ (node (0).getParameterValue (FP::paramEnable), 1.0);

    // Poles above 16 reach the node as they are (the tilt shelf has a variant beyond 16).
    a.setProperty (GK::poles, 17.0, nullptr);
    EXPECT_EQ (node (0).getParameterValue (FP::paramPoles), 17.0);
}

TEST_F (FilterBands, FrequenciesThatGiveNoNoteReachTheNodesAsTheSlotReportsThem)
{
    // 0 Hz, negative, NaN and infinite frequencies give no note: the nodes get the frequency the
    // band's slot reports (the nearest end of its range, its default for a NaN).
    auto c = band (2);

    for (const double bad : { 0.0, -100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.0e39 })
    {
        c.setProperty (GK::freq, bad, nullptr);
        const double reported = static_cast<double> (proc->hostParams[107]->value.load());
        ASSERT_EQ (proc->hostParams[107]->key(), GK::freq);
        const float note = plkv::FilterController::noteForFrequency (reported);
        EXPECT_TRUE (std::isfinite (note));
        EXPECT_EQ (target (node (2), FP::paramNote), note) << bad;
        EXPECT_EQ (target (twin (2), FP::paramNote), note) << bad;
    }

    c.setProperty (GK::freq, 440.0, nullptr);
    EXPECT_FLOAT_EQ (target (node (2), FP::paramNote), 69.0f);
}

TEST_F (FilterBands, ToneStackTypesMoveThreeSlotsToTheToneControls)
{
    const int toneStack = toneStackType();
    ASSERT_GE (toneStack, 0);
    auto b = band (1);

    EXPECT_EQ (proc->hostParams[99]->key(), GK::freq);
    EXPECT_EQ (proc->hostParams[99]->getName (1024), "Filter B Freq");

    // The host hears of the moved slots' values and names.
    struct HostSide : public juce::AudioProcessorParameter::Listener, public juce::AudioProcessorListener
    {
        void parameterValueChanged (int index, float value) override { values.emplace_back (index, value); }
        void parameterGestureChanged (int, bool) override {}
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { infoChanged |= details.parameterInfoChanged; }

        std::vector<std::pair<int, float>> values;
        bool infoChanged = false;
    } host;

    b.setProperty (GK::bass, 2.5, nullptr);
    b.setProperty (GK::freq, 1000.0, nullptr);

    for (const int slot : { 99, 101, 103 })
        proc->hostParams[static_cast<size_t> (slot)]->addListener (&host);

    proc->addListener (&host);
    b.setProperty (GK::type, toneStack, nullptr);
    EXPECT_EQ (node (1).getParameterValue (FP::paramType), toneStack);
    EXPECT_TRUE (host.infoChanged);
    ASSERT_EQ (host.values.size(), 3u);
    EXPECT_EQ (host.values[0], std::make_pair (99, 0.25f));
    EXPECT_EQ (host.values[1].first, 101);
    EXPECT_EQ (host.values[2].first, 103);
    proc->removeListener (&host);

    for (const int slot : { 99, 101, 103 })
        proc->hostParams[static_cast<size_t> (slot)]->removeListener (&host);

    EXPECT_EQ (proc->hostParams[99]->key(), GK::bass);
    EXPECT_EQ (proc->hostParams[99]->getName (1024), "Filter B Bass");
    EXPECT_EQ (proc->hostParams[101]->key(), GK::middle);
    EXPECT_EQ (proc->hostParams[101]->shortName(), "FiltBMid");
    EXPECT_EQ (proc->hostParams[103]->key(), GK::treble);
    EXPECT_EQ (proc->hostParams[103]->range(), &plkv::pr::toneStackControl);

    b.setProperty (GK::type, 0, nullptr);
    EXPECT_EQ (proc->hostParams[99]->key(), GK::freq);
    EXPECT_EQ (proc->hostParams[101]->key(), GK::bw);
    EXPECT_EQ (proc->hostParams[103]->key(), GK::slope);

    // A type beyond the list lays the slots out as the last type; the node gets the value.
    b.setProperty (GK::type, 99, nullptr);
    EXPECT_EQ (node (1).getParameterValue (FP::paramType), 99.0);
    EXPECT_EQ (proc->hostParams[99]->key(),
               proc->filterFactory->getPrototype (proc->filterFactory->size() - 1).hasCapability (plkv::Filter::capToneControls) ? GK::bass : GK::freq);
}

TEST_F (FilterBands, PositionChangesOnlyRewireBehindTheBypass)
{
    prepare (44100.0, 256);
    settle();

    band (0).setProperty (GK::position, FilterPosition::input, nullptr);
    EXPECT_TRUE (proc->rewireNeedsBypass());
    EXPECT_TRUE (connected (GraphNodeIds::mixer, 0, GraphNodeIds::filterBandA, 0));

    settle();
    EXPECT_TRUE (connected (GraphNodeIds::inputGain, 0, GraphNodeIds::filterBandA, 0));
    EXPECT_TRUE (connected (GraphNodeIds::mixer, 0, GraphNodeIds::filterBandA + 1, 0));
}

TEST_F (FilterBands, TimeStampMarksModulationOfTheControlsTheTypeUses)
{
    prepare (48000.0, 480);
    setParam (GK::editorsopen, 1);
    band (0).setProperty (GK::enabled, true, nullptr);
    settle();

    // An LFO on band A's frequency: a peak uses it, so the stamp follows the processed time.
    juce::ValueTree rule (GK::cable);
    rule.setProperty (GK::enabled, true, nullptr);
    rule.setProperty (GK::source, GraphEndpoint::make (GraphNodeIds::lfoA, 0), nullptr);
    rule.setProperty (GK::target, GraphEndpoint::make (GraphNodeIds::filterBandA, 2), nullptr);
    rule.setProperty (GK::amp, 50.0, nullptr);
    proc->cableListBinding.tree.appendChild (rule, nullptr);

    for (int i = 0; i < 3; ++i)
    {
        run (sine (0.5, 1000.0, 48000.0, 1600));
        tick();
    }

    EXPECT_EQ (static_cast<double> (band (0).getProperty (GK::timestamp)), proc->processedTime.load());
    EXPECT_EQ (node (0).getFrequencyClampUpper(), 25000.0f);

    // A tone stack does not use the frequency: the stamp is the time of its last build.
    band (0).setProperty (GK::type, toneStackType(), nullptr);

    for (int i = 0; i < 30; ++i)
    {
        run (sine (0.5, 1000.0, 48000.0, 1600));
        tick();
    }

    EXPECT_LT (static_cast<double> (band (0).getProperty (GK::timestamp)), proc->processedTime.load());
    EXPECT_EQ (static_cast<double> (band (0).getProperty (GK::timestamp)), node (0).getLastRedesignTime());
}

// Host writes to a band's type and its other slots in one batch all take effect, whichever
// reaches the tree first: a type change re-binds only the slots whose property changes.
TEST_F (FilterBands, HostWritesInOneBatchWithATypeChangeAreAllKept)
{
    for (int k = 0; k < 3; ++k)
    {
        const int b = 88 + 8 * k;
        proc->hostParams[static_cast<size_t> (b)]->setValueNotifyingHost (1.0f);                     // enabled
        proc->hostParams[static_cast<size_t> (b + 1)]->setValueNotifyingHost (0.0f);                 // type 0
        proc->hostParams[static_cast<size_t> (b + 4)]->setValueNotifyingHost (plkv::pr::filterGain.convertTo0to1 (12.0f));
        proc->hostParams[static_cast<size_t> (b + 6)]->setValueNotifyingHost (plkv::pr::filterPoles.convertTo0to1 (5.0f));
    }

    tick();

    for (int k = 0; k < 3; ++k)
    {
        SCOPED_TRACE (k);
        EXPECT_TRUE (static_cast<bool> (band (k).getProperty (GK::enabled)));
        EXPECT_EQ (static_cast<int> (band (k).getProperty (GK::type)), 0);
        EXPECT_NEAR (static_cast<double> (band (k).getProperty (GK::gain)), 12.0, 1.0e-4);
        EXPECT_NEAR (static_cast<double> (band (k).getProperty (GK::poles)), 5.0, 1.0e-4);
        EXPECT_EQ (node (k).getParameterValue (FP::paramEnable), 1.0);
    }
}

TEST_F (FilterBands, ControlsWrittenInTheBatchOfAToneStackTypeLandInTheToneControls)
{
    // One batch of host writes: band B's type to a tone stack, then its three moving slots. The
    // type re-binds them to bass, middle and treble; the writes land there, in the saved state
    // too, and the slots report them.
    const int toneStack = toneStackType();
    ASSERT_GE (toneStack, 0);
    const float typePosition = static_cast<float> (toneStack) / static_cast<float> (proc->filterFactory->size() - 1);

    // The product's rewiring thread takes host writes into the tree now and then; holding the tree
    // lock while writing keeps its push from falling between two of them (it waits, then takes all).
    {
        const plkv::PluginProcessor::ScopedTreeLock locked (*proc);
        proc->hostParams[97]->setValueNotifyingHost (typePosition);
        proc->hostParams[99]->setValueNotifyingHost (0.0004169f);
        proc->hostParams[101]->setValueNotifyingHost (1.0f);
        proc->hostParams[103]->setValueNotifyingHost (0.25f);
    }

    tick();

    const auto b = band (1);
    EXPECT_EQ (static_cast<int> (b[GK::type]), toneStack);
    EXPECT_NEAR (static_cast<double> (b[GK::bass]), 0.004169, 1e-6);
    EXPECT_EQ (static_cast<double> (b[GK::middle]), 10.0);
    EXPECT_EQ (static_cast<double> (b[GK::treble]), 2.5);
    EXPECT_NEAR (proc->hostParams[99]->getValue(), 0.0004169f, 1e-7f);
    EXPECT_EQ (proc->hostParams[101]->getValue(), 1.0f);

    // The frequency, bandwidth and slope the slots showed before are untouched.
    EXPECT_EQ (static_cast<double> (b[GK::freq]), 1000.0);
    EXPECT_EQ (static_cast<double> (b[GK::bw]), 1.0);

    juce::MemoryBlock bytes;
    proc->getStateInformation (bytes);
    const auto saved = juce::parseXML (bytes.toString());
    const auto* savedBand = saved->getChildByName ("filters")->getChildElement (1);
    EXPECT_NEAR (savedBand->getDoubleAttribute ("bass"), 0.004169, 1e-6);
    EXPECT_EQ (savedBand->getDoubleAttribute ("middle"), 10.0);
    EXPECT_EQ (savedBand->getDoubleAttribute ("treble"), 2.5);

    // Back to a peak in one batch with its frequency: the write lands in the frequency.
    {
        const plkv::PluginProcessor::ScopedTreeLock locked (*proc);
        proc->hostParams[97]->setValueNotifyingHost (0.0f);
        proc->hostParams[99]->setValueNotifyingHost (plkv::pr::filterFreq.convertTo0to1 (3000.0f));
    }

    tick();
    EXPECT_NEAR (static_cast<double> (b[GK::freq]), 3000.0, 0.5);
    EXPECT_NEAR (static_cast<double> (b[GK::bass]), 0.004169, 1e-6);
}
