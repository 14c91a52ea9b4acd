/*
 * Checks which audio graph connections a routing produces, first as plain data and then in the
 * graph of a real processor. The plain tests start from defaults(), change a few fields, pass the
 * result through wire() and look up the collected tuples with contains(), countFrom() and
 * countTo(). The fixture tests at the end prepare a processor, read its live connections into the
 * same kind of set and compare them with what wire() gives, so they depend on the plain tests
 * having pinned that down. The last test drives one processor through quality, clip stage and
 * phase settings and checks the delays and latencies that result.
 */
#include "ProductTestSupport.h"

#include "core/RangeTable.h"
#include "processor/RoutingSettings.h"
#include "support/ReportedLatency.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace
{
using namespace plkv::test;
using namespace GraphNodeIds;

using Connection = std::tuple<int, int, int, int>; // source node, channel, destination node, channel
using ConnectionSet = std::multiset<Connection>;

/** The connections and cable amounts a routing wires, as a set. */
struct Wired
{
    // A multiset, so a connection emitted twice is kept twice. With a plain set the duplicate
    // would vanish and the exact comparisons with the expected wiring would still pass.
    ConnectionSet connections;
    std::map<int, double> cableAmounts;
};

// Collects what forEachConnection reports through its two callbacks. No processor or graph is
// built, so a test can describe a routing that would be awkward to reach through parameters.
Wired wire (const RoutingSettings& routing)
{
    Wired w;
    // The first callback receives one channel-to-channel connection per call, so a stereo link
    // arrives as two calls. The second receives a rule's index and its gain, and the map is keyed
    // by that index.
    forEachConnection (
        routing, [&] (int s, int sc, int d, int dc) { w.connections.insert ({ s, sc, d, dc }); },
        [&] (int rule, double gain) { w.cableAmounts[rule] = gain; });
    return w;
}

/** The product's default routing: three bands at "output", the output scope and analyser on. */
RoutingSettings defaults (bool stereo = true)
{
    RoutingSettings r;
    r.shaperType = 0;
    r.numOutputChannels = stereo ? 2 : 1;
    r.hasFilters = true;
    r.bandPositions = { FilterPosition::output, FilterPosition::output, FilterPosition::output };
    r.scopeOutput = true;
    r.analyzerPost = true;
    return r;
}

/** a -> b on channels 0 .. n-1. */
void both (ConnectionSet& set, int a, int b, int n = 2)
{
    for (int ch = 0; ch < n; ++ch)
        set.insert ({ a, ch, b, ch });
}

// Asks for one exact channel pair. A stereo link needs a second call for channel 1, and extra
// connections go unnoticed here, which is why some tests add a count or an EXPECT_FALSE.
bool contains (const ConnectionSet& set, int s, int sc, int d, int dc)
{
    return set.count ({ s, sc, d, dc }) > 0;
}

// Counts channel connections rather than linked nodes: a stereo link from the source to one
// destination counts 2. Zero means that nothing leaves the node.
int countFrom (const ConnectionSet& set, int source)
{
    return static_cast<int> (std::count_if (set.begin(), set.end(), [source] (const Connection& c) { return std::get<0> (c) == source; }));
}

int countTo (const ConnectionSet& set, int dest)
{
    return static_cast<int> (std::count_if (set.begin(), set.end(), [dest] (const Connection& c) { return std::get<2> (c) == dest; }));
}
} // namespace

//==============================================================================
TEST (ProductWiring, DefaultStereoRoutingHasExactlyTheThirtySixConnections)
{
    // Built by hand instead of from the routing, so it is an independent statement of the wiring.
    // Sixteen stereo links give 32 connections, and the four single inserts bring the total to 36.
    ConnectionSet expected;
    both (expected, audioIn, wavelengthDetector);
    both (expected, audioIn, dynamicsAJunction);
    both (expected, dynamicsAJunction, envFollowerA);
    both (expected, audioIn, dynamicsBJunction);
    both (expected, dynamicsBJunction, envFollowerB);
    both (expected, audioIn, inputGain);
    both (expected, inputGain, phaseCompensation);
    both (expected, phaseCompensation, mixer);
    both (expected, inputGain, harmonic);
    // The mixer takes the direct path on inputs 0 and 1 and the shaped path on 2 and 3, so the
    // channel numbers shift by two and both() cannot be used.
    expected.insert ({ harmonic, 0, mixer, 2 });
    expected.insert ({ harmonic, 1, mixer, 3 });
    both (expected, mixer, filterBandA);
    both (expected, filterBandA, filterBandA + 1);
    both (expected, filterBandA + 1, filterBandA + 2);
    both (expected, filterBandA + 2, dcKiller);
    both (expected, dcKiller, outputGain);
    // The display has a channel pair per trace: envelope A starts at 0, envelope B at 2, the input
    // at 4 and the output at 6.
    expected.insert ({ outputGain, 0, signalDisplay, 6 });
    expected.insert ({ outputGain, 1, signalDisplay, 7 });
    both (expected, outputGain, analyzerPost);
    both (expected, outputGain, audioOut);

    // Guards the hand-written list itself. If an edit changes its size, the test stops here,
    // before a long set comparison that would be harder to read.
    ASSERT_EQ (expected.size(), 36u);
    EXPECT_EQ (wire (defaults()).connections, expected);
}

TEST (ProductWiring, MonoRoutingUsesChannelZeroAndTheSideChainOnChannelOne)
{
    const auto mono = wire (defaults (false)).connections;
    EXPECT_EQ (mono.size(), 18u);

    for (const auto& [s, sc, d, dc] : mono)
    {
        EXPECT_EQ (sc, 0) << s << " -> " << d;

        if (d == signalDisplay)
        {
            // Mono keeps the stereo channel layout of the display and uses the first channel of
            // each pair, so the valid inputs are the even ones and do not close up to 0, 1, 2, 3.
            EXPECT_TRUE (dc == 0 || dc == 2 || dc == 4 || dc == 6);
        }
        else if (d == mixer)
        {
            EXPECT_TRUE (dc == 0 || dc == 2); // direct, shaped
        }
        else
        {
            EXPECT_EQ (dc, 0) << s << " -> " << d;
        }
    }

    auto routing = defaults (false);
    // The first entry belongs to dynamics A and the second to B. With one main channel the side
    // chain follows directly at input channel 1, while B still listens to channel 0.
    routing.sidechain = { true, false };
    routing.scopeEnvA = routing.scopeEnvB = routing.scopeInput = true;
    const auto side = wire (routing).connections;
    EXPECT_TRUE (contains (side, audioIn, 1, dynamicsAJunction, 0));
    EXPECT_TRUE (contains (side, audioIn, 0, dynamicsBJunction, 0));
    EXPECT_TRUE (contains (side, envFollowerA, 0, signalDisplay, 0));
    EXPECT_TRUE (contains (side, envFollowerB, 0, signalDisplay, 2));
    EXPECT_TRUE (contains (side, inputGain, 0, signalDisplay, 4));
    // The second channel of the input trace must stay unconnected in mono. The even-channel loop
    // above ran on a routing without this trace, so it is checked here.
    EXPECT_FALSE (contains (side, inputGain, 0, signalDisplay, 5));
}

TEST (ProductWiring, StereoSideChainFeedsTheJunctionFromChannelsTwoAndThree)
{
    auto routing = defaults();
    routing.sidechain = { true, false };
    const auto set = wire (routing).connections;
    EXPECT_TRUE (contains (set, audioIn, 2, dynamicsAJunction, 0));
    EXPECT_TRUE (contains (set, audioIn, 3, dynamicsAJunction, 1));
    // The side chain has to replace the main input at the junction. If both were connected, the
    // graph would sum them and the detector would follow the mixture.
    EXPECT_FALSE (contains (set, audioIn, 0, dynamicsAJunction, 0));
    EXPECT_TRUE (contains (set, audioIn, 0, dynamicsBJunction, 0));
}

TEST (ProductWiring, BandPositionsPlaceTheBandsInTheirChains)
{
    // A band "in + out -" alone: band before the engine, its twin after it.
    {
        auto r = defaults();
        // Bands A and C get values outside the known positions, one below and one above, which
        // must leave them unconnected. Band B is then the sole band in the signal path.
        r.bandPositions = { -1, FilterPosition::inPlusOutMinus, 99 };
        const auto set = wire (r).connections;
        EXPECT_TRUE (contains (set, inputGain, 0, filterBandA + 1, 0));
        EXPECT_TRUE (contains (set, filterBandA + 1, 1, harmonic, 1));
        EXPECT_TRUE (contains (set, harmonic, 0, filterTwinA + 1, 0));
        EXPECT_TRUE (contains (set, filterTwinA + 1, 1, mixer, 3));
        // The band sits in the shaped path alone, so the direct path still leaves the input gain
        // unfiltered.
        EXPECT_TRUE (contains (set, inputGain, 0, phaseCompensation, 0));
        EXPECT_EQ (countFrom (set, filterBandA) + countTo (set, filterBandA), 0); // position -1: unconnected
        EXPECT_EQ (countFrom (set, filterBandA + 2) + countTo (set, filterBandA + 2), 0); // 99: unconnected
        EXPECT_TRUE (contains (set, mixer, 0, dcKiller, 0));
    }

    // All three at the input: one chain, whose tail feeds both the direct and the shaped path.
    {
        auto r = defaults();
        r.bandPositions = { FilterPosition::input, FilterPosition::input, FilterPosition::input };
        const auto set = wire (r).connections;
        EXPECT_TRUE (contains (set, inputGain, 0, filterBandA, 0));
        EXPECT_TRUE (contains (set, filterBandA, 0, filterBandA + 1, 0));
        EXPECT_TRUE (contains (set, filterBandA + 1, 0, filterBandA + 2, 0));
        EXPECT_TRUE (contains (set, filterBandA + 2, 0, phaseCompensation, 0));
        EXPECT_TRUE (contains (set, filterBandA + 2, 0, harmonic, 0));
        // The shaped path must start at the tail of the chain. A leftover link from the input gain
        // would add the unfiltered signal to the filtered one at the engine's input.
        EXPECT_FALSE (contains (set, inputGain, 0, harmonic, 0));
    }

    // No engine between a shaper-in and a shaper-out band: they meet directly.
    {
        auto r = defaults();
        // The engine types run from 0 to 4, so 5 selects none and the shaped path consists of its
        // bands alone.
        r.shaperType = 5;
        r.bandPositions = { FilterPosition::shaperIn, FilterPosition::shaperOut, FilterPosition::direct };
        const auto set = wire (r).connections;
        EXPECT_TRUE (contains (set, inputGain, 0, filterBandA, 0));
        EXPECT_TRUE (contains (set, filterBandA, 0, filterBandA + 1, 0));
        EXPECT_TRUE (contains (set, filterBandA + 1, 0, mixer, 2));
        EXPECT_TRUE (contains (set, inputGain, 0, filterBandA + 2, 0));
        EXPECT_TRUE (contains (set, filterBandA + 2, 0, phaseCompensation, 0));
        EXPECT_EQ (countTo (set, harmonic), 0);
    }

    // Detector bands: band A in front of dynamics A, band C in front of dynamics B.
    {
        auto r = defaults();
        // Band B stays at the output, so the mixer must now feed it directly: the output chain
        // closes over the places of A and C.
        r.bandPositions = { FilterPosition::dynamicsAIn, FilterPosition::output, FilterPosition::dynamicsBIn };
        r.analyzerDynA = r.analyzerDynB = true;
        const auto set = wire (r).connections;
        EXPECT_TRUE (contains (set, dynamicsAJunction, 0, filterBandA, 0));
        EXPECT_TRUE (contains (set, filterBandA, 0, envFollowerA, 0));
        // The analyser taps the detector signal behind the band, so it shows what the envelope
        // follower receives and not the raw junction.
        EXPECT_TRUE (contains (set, filterBandA, 1, analyzerDynA, 1));
        EXPECT_TRUE (contains (set, dynamicsBJunction, 0, filterBandA + 2, 0));
        EXPECT_TRUE (contains (set, filterBandA + 2, 0, envFollowerB, 0));
        EXPECT_TRUE (contains (set, filterBandA + 2, 0, analyzerDynB, 0));
        EXPECT_TRUE (contains (set, mixer, 0, filterBandA + 1, 0));
    }

    // Without a "filters" child no band is connected.
    {
        auto r = defaults();
        // The band positions still say "output" here, so this shows that the flag overrides them.
        r.hasFilters = false;
        const auto set = wire (r).connections;
        EXPECT_TRUE (contains (set, mixer, 0, dcKiller, 0));
        EXPECT_EQ (countTo (set, filterBandA), 0);
    }
}

TEST (ProductWiring, ListeningToDetectorBReplacesTheMainOutput)
{
    auto r = defaults();
    r.bandPositions = { FilterPosition::output, FilterPosition::output, FilterPosition::dynamicsBIn };
    r.sidechainListen = { false, true };
    const auto set = wire (r).connections;

    // Exactly two connections, one per channel, prove that the detector signal replaces the main
    // output. The lookups below would also pass if both signals were summed there.
    EXPECT_EQ (countTo (set, audioOut), 2);
    EXPECT_TRUE (contains (set, filterBandA + 2, 0, audioOut, 0));
    EXPECT_TRUE (contains (set, filterBandA + 2, 1, audioOut, 1));
    EXPECT_FALSE (contains (set, outputGain, 0, audioOut, 0));
}

TEST (ProductWiring, RulesConnectOnlyModulationSourcesToModulationInputs)
{
    auto r = defaults();

    // One modulation rule and what it should lead to: "wired" says whether its cable must appear,
    // and "gain" is compared only when it does.
    struct RuleCase
    {
        int source, target;
        bool enabled;
        double amp;
        bool wired;
        double gain;
    };

    // An endpoint packs a node and a channel into one int, with 0 standing for no endpoint.
    // Rejected rows are mixed in between accepted ones to show that a refused rule does not shift
    // the cables of those after it.
    const RuleCase cases[] = {
        { GraphEndpoint::make (lfoA, 0), GraphEndpoint::make (harmonic, 3), true, 50.0, true, 0.5 },
        { GraphEndpoint::make (lfoB, 0), GraphEndpoint::make (inputGain, 2), false, 50.0, false, 0.0 }, // disabled
        { 0, GraphEndpoint::make (inputGain, 2), true, 50.0, false, 0.0 },                                // no source
        { GraphEndpoint::make (knobs, 2), GraphEndpoint::make (mixer, 4), true, 250.0, true, 1.0 },       // amount clamped
        { GraphEndpoint::make (midi, 12), GraphEndpoint::make (lfoA, 3), true, -300.0, true, -1.0 },
        { GraphEndpoint::make (outputGain, 0), GraphEndpoint::make (inputGain, 0), true, 50.0, false, 0.0 }, // audio loop
        { GraphEndpoint::make (envFollowerA, 0), GraphEndpoint::make (inputGain, 0), true, 50.0, false, 0.0 }, // audio input
        { GraphEndpoint::make (lfoA, 1), GraphEndpoint::make (outputGain, 2), true, 50.0, false, 0.0 },      // not an output
        { GraphEndpoint::make (envFollowerB, 0), GraphEndpoint::make (filterBandA + 2, 8), true, 10.0, true, 0.1 },
        { GraphEndpoint::make (midi, 13), GraphEndpoint::make (wavefold, 17), true, 10.0, false, 0.0 },      // no 14th MIDI output
        { GraphEndpoint::make (knobs, 0), GraphEndpoint::make (wavefold, 18), true, 10.0, false, 0.0 },      // no such input
    };

    r.numRules = static_cast<int> (std::size (cases));

    // The amount is clamped here, before the wiring sees it, and becomes a gain by division by
    // 100: 250 is stored as 100 and gives 1.0, while -300 is stored as -100 and gives -1.0.
    for (size_t k = 0; k < std::size (cases); ++k)
        r.rules[k] = { cases[k].source, cases[k].target, cases[k].enabled, juce::jlimit (-100.0, 100.0, cases[k].amp) };

    const auto w = wire (r);

    for (size_t k = 0; k < std::size (cases); ++k)
    {
        const auto& c = cases[k];
        // A cable's node id follows from the rule's index and not from how many rules were wired.
        // The fourth case, at index 3, uses firstCable + 3 although two rules before it were
        // refused.
        const int cable = firstCable + static_cast<int> (k);
        SCOPED_TRACE (k);
        // A wired rule is a single-channel path from source to cable to target, hence one
        // connection on either side. A refused rule must leave neither half behind, nor an amount.
        EXPECT_EQ (countTo (w.connections, cable), c.wired ? 1 : 0);
        EXPECT_EQ (countFrom (w.connections, cable), c.wired ? 1 : 0);
        EXPECT_EQ (w.cableAmounts.count (static_cast<int> (k)), c.wired ? 1u : 0u);

        if (c.wired)
        {
            EXPECT_TRUE (contains (w.connections, GraphEndpoint::nodeOf (c.source), GraphEndpoint::channelOf (c.source), cable, 0));
            EXPECT_TRUE (contains (w.connections, cable, 0, GraphEndpoint::nodeOf (c.target), GraphEndpoint::channelOf (c.target)));
            EXPECT_DOUBLE_EQ (w.cableAmounts.at (static_cast<int> (k)), c.gain);
        }
    }
}

TEST (ProductWiring, QualityTableGivesFactorAndAntialiasing)
{
    struct Case
    {
        int quality, factor, mode;
    };

    // Qualities 4 and -1 lie outside the table and must give the same result as quality 2: factor
    // 1 and mode 0.
    for (const auto& c : { Case { 0, 4, 2 }, Case { 1, 2, 2 }, Case { 2, 1, 0 }, Case { 3, 8, 2 }, Case { 4, 1, 0 }, Case { -1, 1, 0 } })
    {
        const auto q = qualitySettingsFor (c.quality);
        EXPECT_EQ (q.factor, c.factor) << c.quality;
        EXPECT_EQ (q.antialiasingMode, c.mode) << c.quality;
    }
}

//==============================================================================
namespace
{
struct ProductGraphWiring : public ProductTest
{
    // Turns the live graph's connections into the tuples wire() produces, so the two can be
    // compared directly. This relies on the graph's nodes being registered under the ids in
    // GraphNodeIds.
    ConnectionSet graphConnections() const
    {
        ConnectionSet set;

        for (const auto& c : proc->graph->getConnections())
            set.insert ({ static_cast<int> (c.sourceNodeId), c.sourceChannelIndex, static_cast<int> (c.destNodeId), c.destChannelIndex });

        return set;
    }
};
} // namespace

TEST_F (ProductGraphWiring, DefaultStateAfterAStereoPreparationHasTheThirtySixConnections)
{
    prepare (44100.0, 512);
    EXPECT_EQ (graphConnections(), wire (defaults()).connections);
    EXPECT_EQ (proc->graph->getNumConnections(), 36);

    // The same processor is prepared again in mono on purpose: second-channel connections left
    // over from the stereo layout would break both the comparison and the count of 18.
    prepare (44100.0, 512, false);
    EXPECT_EQ (graphConnections(), wire (defaults (false)).connections);
    EXPECT_EQ (proc->graph->getNumConnections(), 18);
}

TEST_F (ProductGraphWiring, DryPathCompensationFollowsQualityStagesAndPhaseMode)
{
    prepare (48000.0, 512);
    // Hides the node id of the same name for the rest of this test. It is the state child whose
    // properties the loop writes.
    auto harmonic = child (plkv::HarmonicKeys::harmonic);

    struct Case
    {
        int quality;
        int preClip, postClip; // harmonic stage types (0 off)
        bool linear;
        int key, delay, latency;
    };

    // In the oversampled minimum-phase rows, each clip stage that is on raises the key by one and
    // shortens the delay by one, whatever its type, while the latency stays put. At quality 1 the
    // keys go 33, 34, 35 and the delays 3, 2, 1, with latency 6 throughout. A delay of -1 marks
    // rows where the delay is not checked.
    const Case cases[] = {
        { 1, 0, 0, false, 33, 3, 6 },   { 1, 1, 0, false, 34, 2, 6 }, { 1, 2, 3, false, 35, 1, 6 },
        { 0, 0, 0, false, 65, 3, 6 },   { 0, 0, 4, false, 66, 2, 6 }, { 0, 5, 5, false, 67, 1, 6 },
        { 3, 0, 0, false, 129, 7, 7 },  { 3, 0, 1, false, 130, 6, 7 }, { 3, 1, 1, false, 131, 5, 7 },
        { 2, 1, 1, false, 0, -1, 0 },   { 1, 1, 1, true, 0, -1, 145 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.quality) + " " + juce::String (c.preClip) + "/" + juce::String (c.postClip) + (c.linear ? " linear" : ""));
        // Every row writes all four settings, because the processor is shared and a value left
        // from the row before would otherwise carry over. The checks come after settle(), once all
        // of them are in place.
        setParam (PK::renderquality, c.quality);
        setParam (PK::linphaseprocessing, c.linear);
        harmonic.setProperty (PK::clippreenabled, c.preClip, nullptr);
        harmonic.setProperty (PK::clippostenabled, c.postClip, nullptr);
        settle();

        auto& pc = *proc->phaseCompensationNode;
        EXPECT_EQ (pc.getKey(), c.key);
        // In linear phase the compensation node stands down, with key, factor and latency at 0,
        // although the processor still reports 145 samples to the host. At quality 2 the key is 0
        // as well, but the factor is 1.
        EXPECT_EQ (pc.getFactor(), c.linear ? 0 : qualitySettingsFor (c.quality).factor);
        EXPECT_EQ (plkv::test::reportedLatency (*proc), c.latency);
        EXPECT_EQ (pc.getLatencySamples(), c.linear ? 0 : c.latency);

        if (c.delay >= 0)
        {
            EXPECT_EQ (pc.delays[0].getDelay(), c.delay);
        }

        // All five engines must carry the settings, not just the selected one. They keep the
        // quality's oversampling factor in linear phase too, unlike the compensation node.
        for (int type = 0; type < 5; ++type)
        {
            auto* engine = proc->getEngine (type);
            ASSERT_NE (engine, nullptr);
            EXPECT_EQ (engine->getOversamplingFactor(), qualitySettingsFor (c.quality).factor);
            EXPECT_EQ (engine->getAntialiasingMode(), qualitySettingsFor (c.quality).antialiasingMode);
            EXPECT_EQ (engine->getEngineSettings().linearPhase, c.linear);
        }
    }
}
