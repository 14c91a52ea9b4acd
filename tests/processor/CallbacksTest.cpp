/*
 * Checks that a change in the product's state tree, or one made by the host, reaches the audio
 * nodes that act on it. The tests write a property and read the node's target, mostly straight
 * after the write and without rendering audio. Levels, cutoffs, LFO settings and cable amounts
 * arrive at once, whereas the phase switches first only ask for a rewiring behind the bypass and
 * reach their nodes after settle(). Host parameters are addressed by fixed slot index, so the
 * tests also pin which index belongs to which setting.
 */
#include "ProductTestSupport.h"

#include "core/RangeTable.h"
#include "core/Tuning.h"
#include "processor/KnobController.h"
#include "processor/LFOController.h"

#include <cmath>

namespace
{
using namespace plkv::test;
using OK = plkv::OscilloscopeKeys;

struct Callbacks : public ProductTest
{
    // Reads the target last handed to the mixer, not the value it may still be gliding from, so a
    // test can compare right after a write with no audio processed.
    float mix() const { return proc->mixerNode->getParameter().getLatestTarget(); }

    // Index 0 is LFO A and 1 is LFO B. ValueTree::getChild returns an invalid tree for an index
    // out of range, and writes to that have no effect.
    juce::ValueTree lfo (int index) const { return child (plkv::LfoKeys::lfolist).getChild (index); }
};
} // namespace

TEST_F (Callbacks, MixFollowsTheDryWetMixAndTheSoloSwitches)
{
    struct Case
    {
        bool soloDirect, soloShaped;
        double dryWet;
        float mix;
    };

    // The mix is the dry/wet percentage divided by 100 and held within 0 to 1: 150 gives 1 and -10
    // gives 0. Solo direct alone forces 0 and solo shaped alone forces 1, whatever the percentage;
    // with both on they cancel, so 25 % gives 0.25.
    for (const auto& c : { Case { false, false, 100.0, 1.0f }, Case { false, false, 50.0, 0.5f }, Case { false, false, 150.0, 1.0f },
                           Case { false, false, -10.0, 0.0f }, Case { true, false, 50.0, 0.0f }, Case { false, true, 50.0, 1.0f },
                           Case { true, true, 25.0, 0.25f } })
    {
        setParam (PK::drywetmix, c.dryWet);
        setParam (PK::solodirect, c.soloDirect);
        setParam (PK::soloshaped, c.soloShaped);
        EXPECT_FLOAT_EQ (mix(), c.mix) << c.soloDirect << c.soloShaped << " " << c.dryWet;
    }

    // Solo direct on while solo shaped is on gives the plain mix; solo shaped off then gives 0.
    setParam (PK::drywetmix, 40.0);
    setParam (PK::soloshaped, true);
    setParam (PK::solodirect, true);
    EXPECT_FLOAT_EQ (mix(), 0.4f);
    // Neither switch clears the other. Solo direct is still stored as on from the step before, so
    // it takes over as soon as solo shaped goes.
    setParam (PK::soloshaped, false);
    EXPECT_FLOAT_EQ (mix(), 0.0f);
}

TEST_F (Callbacks, DcRemovalIsOffOnlyAtTheRangesOwnLowestValue)
{
    // Collects the requested cutoff of the graph's own DC filter first, then those inside the
    // engines. One setting drives them all, and an engine type that returns null is skipped, so
    // the list's length depends on which engines exist.
    auto cutoffs = [this]
    {
        std::vector<double> v { proc->dcKillerNode->getRequestedCutoff() };

        for (int type = 0; type < 5; ++type)
            if (auto* engine = proc->getEngine (type))
                v.push_back (engine->getDCKiller().getRequestedCutoff());

        return v;
    };

    EXPECT_EQ (cutoffs().front(), 2.5);

    // The range's minimum stands for "off" and reaches the filters as a cutoff of 0. The test is
    // for that one value and not for low values in general, which is why 0.4 further down stays a
    // real cutoff.
    setParam (PK::dckillerfreq, static_cast<double> (plkv::pr::dcKillFreq.minimum)); // "off"
    for (const double c : cutoffs())
        EXPECT_EQ (c, 0.0);

    setParam (PK::dckillerfreq, 0.5);
    for (const double c : cutoffs())
        EXPECT_EQ (c, 0.5);

    setParam (PK::dckillerfreq, 0.4); // typed into a preset: 0.4 Hz, not "off"
    // 0.5 has an exact float representation and was compared for equality; 0.4 has none, the
    // nearest float being about 6e-9 away, so a tolerance leaves room for single precision.
    for (const double c : cutoffs())
        EXPECT_NEAR (c, 0.4, 1.0e-7);

    // Whatever the slot reports, the nodes run: a NaN is the range's default, values beyond an
    // end that end (below it "off").
    for (const double stored : { std::numeric_limits<double>::quiet_NaN(), 1.0e39, -3.0, std::numeric_limits<double>::infinity() })
    {
        // 1.0e39 is finite as a double but beyond the largest float, about 3.4e38, so it exercises
        // the narrowing as well as the range limit.
        setParam (PK::dckillerfreq, stored);
        const auto reported = static_cast<double> (proc->hostParams[5]->value.load());
        EXPECT_TRUE (std::isfinite (reported));

        // The expected cutoff comes from what the slot reports, not from fixed numbers: host
        // display and filters must agree even for unusable input, with the minimum again turned
        // into 0.
        for (const double c : cutoffs())
            EXPECT_EQ (c, reported == static_cast<double> (plkv::pr::dcKillFreq.minimum) ? 0.0 : reported) << stored;
    }
}

TEST_F (Callbacks, GainsGoToTheGainNodesInDecibels)
{
    setParam (PK::inputgain, 6.0);
    setParam (PK::outputgain, -12.5);
    // The nodes are given decibels, not linear factors: 6 dB arrives as 6.0 and not as about 2.0.
    EXPECT_FLOAT_EQ (proc->inputGainNode->getParameter().getLatestTarget(), 6.0f);
    EXPECT_FLOAT_EQ (proc->outputGainNode->getParameter().getLatestTarget(), -12.5f);
}

TEST_F (Callbacks, KnobsGlideToNewValuesAndIgnoreRepeats)
{
    prepare (44100.0, 64);
    auto knobs = child (plkv::KnobKeys::knobs);
    // The ramp index counts from 0 while the property names count from 1, so ramp 1 belongs to
    // knob2val and to host slot 66.
    const auto& ramp = proc->knobController.node->getKnobRamp (1);

    knobs.setProperty (plkv::KnobKeys::knob2val, 0.5, nullptr);
    runSilence (64);
    EXPECT_EQ (ramp.target, 0.5);
    // A glide lasts 0.1 s, 0.1 * 44100 = 4410 samples. After a block of 64 samples all 4410 are
    // still left, since an unconnected knob does not advance.
    EXPECT_EQ (ramp.remaining, std::trunc (0.1 * 44100.0)); // not connected: the glide waits

    // The same value again, from the host: no new glide.
    proc->hostParams[66]->setValueNotifyingHost (0.5f);
    // The tick and the block come before the check so that a change passed on late would still be
    // seen.
    tick();
    runSilence (64);
    EXPECT_EQ (ramp.target, 0.5);

    EXPECT_EQ (proc->hostParams[65]->getName (1024), "Knob A");
    EXPECT_EQ (proc->hostParams[66]->shortName(), "KnobB");
    // The knob slots are not contiguous: the two LFOs take 75 to 86, so the third knob sits at 87.
    // Code that counts on from slot 66 would hit other parameters.
    EXPECT_EQ (proc->hostParams[87]->getName (1024), "Knob C");
    EXPECT_EQ (proc->hostParams[87]->key(), plkv::KnobKeys::knob3val);
}

TEST_F (Callbacks, DisplayAndAnalyserSwitchesRewireAndSetTheirNodes)
{
    auto scope = child (OK::signaldisplay);
    auto analyzer = child (plkv::FrequencyAnalyzerController::analyzerType);

    scope.setProperty (OK::envenabled, true, nullptr);
    EXPECT_TRUE (proc->oscilloscopeController.sourceEnabled[0].load());
    EXPECT_TRUE (connected (GraphNodeIds::envFollowerA, 0, GraphNodeIds::signalDisplay, 0));

    analyzer.setProperty (GK::analyzerpreenabled, true, nullptr);
    EXPECT_TRUE (proc->analyzerController.enabled[0].load());
    EXPECT_TRUE (connected (GraphNodeIds::inputGain, 1, GraphNodeIds::analyzerPre, 1));

    // The wavelength detector runs only for durations below 0.2; the limit itself already counts
    // as off, so 0.2 disables it and 0.19 enables it.
    scope.setProperty (GK::duration, 0.2, nullptr);
    EXPECT_FALSE (proc->oscilloscopeController.wavelengthNode->enabled.load());
    scope.setProperty (GK::duration, 0.19, nullptr);
    EXPECT_TRUE (proc->oscilloscopeController.wavelengthNode->enabled.load());

    // An index beyond either end is limited to it: 7 gives the largest size, 32768, and -1 the
    // smallest, 4096. The order of the cases makes the size change at each step, so a value left
    // over from the previous case cannot pass.
    for (const auto& [value, size] : { std::pair { 7, 32768 }, std::pair { -1, 4096 }, std::pair { 2, 16384 } })
    {
        analyzer.setProperty (GK::analyzerresolution, value, nullptr);

        for (auto* node : proc->analyzerController.nodes)
            EXPECT_EQ (node->analyzer->fftSize.load(), size) << value;
    }

    analyzer.setProperty (GK::analyzerdecay, 30.0, nullptr);
    EXPECT_EQ (proc->analyzerController.nodes[3]->analyzer->decay.load(), 30.0f);
}

TEST_F (Callbacks, RuleAmountGoesToItsCableWithoutARewiring)
{
    // A ValueTree is a handle to shared data. After the append, writes through rule change the
    // child inside the list and notify its listeners, so the later steps need no lookup.
    auto cables = proc->cableListBinding.tree;
    juce::ValueTree rule (GK::cable);
    rule.setProperty (GK::enabled, true, nullptr);
    rule.setProperty (GK::source, GraphEndpoint::make (GraphNodeIds::lfoB, 0), nullptr);
    rule.setProperty (GK::target, GraphEndpoint::make (GraphNodeIds::outputGain, 2), nullptr);
    rule.setProperty (GK::amp, 50.0, nullptr);
    // The rule is complete before it is appended, so the first wiring already sees its source,
    // target and amount.
    cables.appendChild (rule, &proc->undoManager);

    // The wired routing keeps the amount as it was at the last rewiring. It serves below as a
    // witness: it would move to 100 if changing the amount rewired the graph.
    const auto requestsBefore = proc->getWiredRouting().rules[0].amp;
    EXPECT_EQ (requestsBefore, 50.0);
    EXPECT_FLOAT_EQ (proc->cableNodes[0]->getParameter().getLatestTarget(), 0.5f);

    rule.setProperty (GK::amp, 100.0, nullptr);
    EXPECT_FLOAT_EQ (proc->cableNodes[0]->getParameter().getLatestTarget(), 1.0f);
    EXPECT_EQ (proc->getWiredRouting().rules[0].amp, 50.0); // no rewiring for an amount

    rule.setProperty (GK::amp, 400.0, nullptr); // clamped
    EXPECT_FLOAT_EQ (proc->cableNodes[0]->getParameter().getLatestTarget(), 1.0f);

    // Unlike the amount, a new target does change connections: the cable's output must move to the
    // new node and leave the old one, or the modulation would reach both.
    rule.setProperty (GK::target, GraphEndpoint::make (GraphNodeIds::inputGain, 2), nullptr);
    EXPECT_TRUE (connected (GraphNodeIds::firstCable, 0, GraphNodeIds::inputGain, 2));
    EXPECT_FALSE (connected (GraphNodeIds::firstCable, 0, GraphNodeIds::outputGain, 2));

    // Removing the rule disconnects its cable; undo brings it back.
    proc->undoManager.beginNewTransaction();
    // The transaction begun just before separates the removal from the earlier append. Were both
    // in one transaction, undo() would take back the append too and leave no rule to reconnect.
    cables.removeChild (rule, &proc->undoManager);
    EXPECT_FALSE (connected (GraphNodeIds::lfoB, 0, GraphNodeIds::firstCable, 0));
    proc->undoManager.undo();
    EXPECT_TRUE (connected (GraphNodeIds::lfoB, 0, GraphNodeIds::firstCable, 0));
}

TEST_F (Callbacks, PhaseSwitchesAndChannelCountRewireBehindTheBypass)
{
    prepare (44100.0, 256);
    // Lets the rewiring that preparing may have started finish first, so that a pending request
    // seen below comes from the phase switch.
    settle();

    setParam (PK::inputphase, true);
    EXPECT_TRUE (proc->inputPhaseInverted.load());
    EXPECT_TRUE (proc->rewireNeedsBypass());
    // The processor's flag changes at once, but the node keeps its old polarity until the rewiring
    // is carried out. Inverting a playing signal directly would make it jump by twice its
    // momentary value.
    EXPECT_FALSE (proc->inputGainNode->isPhaseInverted());
    settle();
    EXPECT_TRUE (proc->inputGainNode->isPhaseInverted());

    setParam (PK::outputphase, true);
    settle();
    EXPECT_TRUE (proc->outputGainNode->isPhaseInverted());

    setParam (GK::numoutch, 1);
    EXPECT_TRUE (proc->rewireNeedsBypass());
}

//==============================================================================
TEST_F (Callbacks, LfosStartAsSineAndTriangleAndSendTheirSettingsToTheNodes)
{
    struct Expected
    {
        int type;
        double freq;
    };

    const Expected expected[] = { { 0, 1.0 }, { 1, 2.5 } };
    plkv::LFOController* controllers[] = { &proc->lfoControllerA, &proc->lfoControllerB };

    for (int l = 0; l < 2; ++l)
    {
        auto tree = lfo (l);
        auto* node = controllers[l]->node;
        EXPECT_EQ (static_cast<int> (tree.getProperty (GK::type)), expected[l].type);
        EXPECT_EQ (static_cast<double> (tree.getProperty (GK::freq)), expected[l].freq);
        EXPECT_EQ (static_cast<double> (tree.getProperty (GK::amp)), 100.0);
        EXPECT_EQ (static_cast<double> (tree.getProperty (GK::offset)), 0.0);
        EXPECT_EQ (static_cast<double> (tree.getProperty (GK::smoothing)), 0.0);
        EXPECT_EQ (static_cast<int> (tree.getProperty (GK::syncmode)), 0);

        EXPECT_EQ (node->getParameterValue (plkv::LfoProc::waveform), expected[l].type);
        // The node takes its rate as a MIDI note number with A4 = 69 at 440 Hz: 1 Hz becomes about
        // -36.38 and 2.5 Hz about -20.51. Negative notes are therefore normal here.
        EXPECT_NEAR (node->getParameterValue (plkv::LfoProc::frequency), 69.0 + 12.0 * std::log2 (expected[l].freq / 440.0), 1.0e-9);
        EXPECT_EQ (node->getParameterValue (plkv::LfoProc::amplitude), 1.0);
        EXPECT_EQ (node->getParameterValue (plkv::LfoProc::syncMode), 0.0);
        EXPECT_TRUE (node->hostTimeSync.load());
    }

    const auto note = [] (double hz) { return 69.0 + 12.0 * std::log2 (hz / 440.0); };
    auto a = lfo (0);
    a.setProperty (GK::freq, 55.0, nullptr);
    // 55 Hz lies three octaves below 440 Hz: 69 - 3 * 12 = 33.
    EXPECT_NEAR (proc->lfoControllerA.node->getParameterValue (plkv::LfoProc::frequency), 33.0, 1.0e-9);
    a.setProperty (GK::freq, 1.0, nullptr);
    EXPECT_NEAR (proc->lfoControllerA.node->getParameterValue (plkv::LfoProc::frequency), -36.3763, 1.0e-4);

    // The node gets the slot's value: rates outside the range at its ends, NaN as the default.
    const struct
    {
        // The rate range runs from 0.01 to 100 Hz. NaN falls back to the range's default of 0.5,
        // not to the 1 Hz that LFO A starts with.
        double written, used;
    } limited[] = { { 440.0, 100.0 }, { 0.0, 0.01 }, { -3.0, 0.01 }, { std::numeric_limits<double>::quiet_NaN(), 0.5 } };

    for (const auto& c : limited)
    {
        a.setProperty (GK::freq, c.written, nullptr);
        EXPECT_NEAR (proc->lfoControllerA.node->getParameterValue (plkv::LfoProc::frequency), note (c.used), 1.0e-4) << c.written;
    }

    a.setProperty (GK::amp, 50.0, nullptr);
    a.setProperty (GK::offset, 25.0, nullptr);
    a.setProperty (GK::smoothing, 10.0, nullptr);
    a.setProperty (GK::syncmode, 1, nullptr);
    // The type is cut to a whole number, not rounded: 3.7 selects waveform 3. The three
    // percentages above are divided by 100 on their way to the node.
    a.setProperty (GK::type, 3.7, nullptr);
    EXPECT_EQ (proc->lfoControllerA.node->getParameterValue (plkv::LfoProc::amplitude), 0.5);
    EXPECT_EQ (proc->lfoControllerA.node->getParameterValue (plkv::LfoProc::phaseOffset), 0.25);
    EXPECT_EQ (proc->lfoControllerA.node->getParameterValue (plkv::LfoProc::smoothing), 0.1);
    EXPECT_EQ (proc->lfoControllerA.node->getParameterValue (plkv::LfoProc::syncMode), 1.0);
    EXPECT_EQ (proc->lfoControllerA.node->getParameterValue (plkv::LfoProc::waveform), 3.0);

    // Host time sync is one global setting, so a single write must switch both LFOs.
    proc->globalParams.setProperty (GK::hosttimesync, false, nullptr);
    EXPECT_FALSE (proc->lfoControllerA.node->hostTimeSync.load());
    EXPECT_FALSE (proc->lfoControllerB.node->hostTimeSync.load());
}

TEST_F (Callbacks, LfoSlotsCarryTheirNamesAndShowOffAtZeroAmplitude)
{
    const char* longNames[] = { " Type", " Freq", " Smooth", " Amp", " Phase", " Sync" };
    const char* shortNames[] = { "Type", "Freq", "Smth", "Amp", "Phas", "Sync" };

    for (int l = 0; l < 2; ++l)
    {
        const auto letter = juce::String::charToString (static_cast<juce::juce_wchar> ('A' + l));

        for (int i = 0; i < 6; ++i)
        {
            // Each LFO has six consecutive slots: A takes 75 to 80 and B 81 to 86. The amplitude
            // of B is 75 + 6 * 1 + 3 = 84, the slot read at the end of this test.
            auto* slot = proc->hostParams[static_cast<size_t> (75 + 6 * l + i)];
            EXPECT_EQ (slot->getName (1024), "Lfo " + letter + longNames[i]);
            EXPECT_EQ (slot->shortName(), "Lfo" + letter + shortNames[i]);
        }
    }

    lfo (1).setProperty (GK::amp, 0.0, nullptr);
    auto* amp = proc->hostParams[84];
    // getText takes the normalised value, as the host would pass it, hence getValue() and not the
    // stored percentage.
    EXPECT_EQ (amp->getText (amp->getValue(), 1024), "off");
}
