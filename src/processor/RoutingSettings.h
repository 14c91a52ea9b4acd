#pragma once

#include "processor/GraphNodeIds.h"

#include <array>
#include <cstdint>

/*  Everything the graph wiring reads, as one plain value.

    The wiring may run while the message thread edits the state tree, so it never reads the tree:
    the processor fills one of these on the message thread whenever a routing-relevant setting
    changes and hands it over whole (see TornelAudioProcessor::publishRouting). Fixed size, no
    allocation: copying one is a memcpy.
*/
struct RoutingSettings
{
    struct Rule
    {
        int source = 0;
        int target = 0;
        bool enabled = false;
        double amp = 0.0; // percent, limited to -100..100
    };

    int shaperType = 0;
    int numOutputChannels = 2;

    bool hasFilters = false;
    std::array<int, GraphNodeIds::numFilterBands> bandPositions { -1, -1, -1 }; // -1: no such band

    std::array<bool, 2> sidechain {};       // dynamics A, B: detector fed from the side chain
    std::array<bool, 2> sidechainListen {}; // dynamics A, B: detector signal to the output

    bool scopeEnvA = false, scopeEnvB = false, scopeInput = false, scopeOutput = false;
    bool analyzerPre = false, analyzerPost = false, analyzerDynA = false, analyzerDynB = false;

    int numRules = 0; // rules beyond the sixteenth have no cable node and are not listed
    std::array<Rule, GraphNodeIds::numCables> rules {};

    int renderQuality = 1;
    bool deltaMode = false;
    bool linearPhase = false;
    bool inputPhaseInverted = false;
    bool outputPhaseInverted = false;

    /** Antialiased saturator stages of each engine, by "shapertype" index: 1 plus one per stage
        whose requested type is not off. */
    std::array<int, 5> engineStages { 1, 1, 1, 1, 1 };

    bool isStereo() const noexcept { return numOutputChannels >= 2; }

    /** 1 for the engine "shapertype" selects, 1 for none. */
    int stagesOfSelectedEngine() const noexcept
    {
        return shaperType >= 0 && shaperType < static_cast<int> (engineStages.size()) ? engineStages[static_cast<size_t> (shaperType)] : 1;
    }
};

/** Oversampling factor and antialiasing mode of a "renderquality" value: 0 "higher" 4x, 1 "high"
    2x, 2 "naive" 1x without antialiasing, 3 "max" 8x; any other value 1x without. */
struct QualitySettings
{
    int factor = 1;
    int antialiasingMode = 0;
};

QualitySettings qualitySettingsFor (int renderQuality) noexcept;

/*  The connection set of a routing, as the graph wiring makes it.

    Calls connect (sourceNode, sourceChannel, destNode, destChannel) for every connection in the
    order of the wiring steps: the period-detector tap, the two dynamics detector paths, the main
    path with its taps, then the modulation rules; setCableAmount (k, gain) for every connected
    rule k. Nothing else: no node and no graph is touched here, so the set can be checked alone.
*/
template <typename ConnectFn, typename CableFn>
void forEachConnection (const RoutingSettings& routing, ConnectFn&& connect, CableFn&& setCableAmount);

//==============================================================================
namespace RoutingDetail
{
/** At most three node ids in band order. */
struct BandList
{
    std::array<int, GraphNodeIds::numFilterBands> ids {};
    int size = 0;

    void add (int id) noexcept
    {
        if (size < static_cast<int> (ids.size()))
            ids[static_cast<size_t> (size++)] = id;
    }
};

struct BandLists
{
    BandList input, shaperIn, shaperOut, direct, output, dynamicsA, dynamicsB;
};

BandLists sortBands (const RoutingSettings& routing) noexcept;
} // namespace RoutingDetail

template <typename ConnectFn, typename CableFn>
void forEachConnection (const RoutingSettings& routing, ConnectFn&& connect, CableFn&& setCableAmount)
{
    using namespace GraphNodeIds;
    using RoutingDetail::BandList;

    const int n = routing.isStereo() ? 2 : 1;
    const auto lists = RoutingDetail::sortBands (routing);

    auto connectAll = [&] (int from, int to)
    {
        for (int ch = 0; ch < n; ++ch)
            connect (from, ch, to, ch);
    };

    // A chain through a list: start -> first -> ... -> last; returns the tail.
    auto chain = [&] (int start, const BandList& list)
    {
        int tail = start;

        for (int i = 0; i < list.size; ++i)
        {
            connectAll (tail, list.ids[static_cast<size_t> (i)]);
            tail = list.ids[static_cast<size_t> (i)];
        }

        return tail;
    };

    // Period detector tap.
    if (routing.scopeEnvA || routing.scopeEnvB || routing.scopeInput || routing.scopeOutput)
    {
        connect (audioIn, 0, wavelengthDetector, 0);

        if (n == 2)
            connect (audioIn, 1, wavelengthDetector, 1);
    }

    // Dynamics detector paths.
    struct DetectorPath
    {
        int band;
        int junction;
        const BandList* list;
        bool analyzer;
        int analyzerNode;
        int follower;
        bool scope;
        int scopeInput;
    };

    const DetectorPath paths[2] = {
        { 0, dynamicsAJunction, &lists.dynamicsA, routing.analyzerDynA, analyzerDynA, envFollowerA, routing.scopeEnvA, 0 },
        { 1, dynamicsBJunction, &lists.dynamicsB, routing.analyzerDynB, analyzerDynB, envFollowerB, routing.scopeEnvB, 2 },
    };

    for (const auto& p : paths)
    {
        const int first = routing.sidechain[static_cast<size_t> (p.band)] ? n : 0;

        for (int ch = 0; ch < n; ++ch)
            connect (audioIn, first + ch, p.junction, ch);

        const int tail = chain (p.junction, *p.list);

        if (p.analyzer)
            connectAll (tail, p.analyzerNode);

        if (routing.sidechainListen[static_cast<size_t> (p.band)])
            connectAll (tail, audioOut);

        connectAll (tail, p.follower);

        if (p.scope)
            connect (p.follower, 0, signalDisplay, p.scopeInput);
    }

    // Main path, input side.
    connectAll (audioIn, inputGain);

    if (routing.scopeInput)
        for (int ch = 0; ch < n; ++ch)
            connect (inputGain, ch, signalDisplay, 4 + ch);

    if (routing.analyzerPre)
        connectAll (inputGain, analyzerPre);

    const int inputTail = chain (inputGain, lists.input);

    // Direct path.
    const int directTail = chain (inputTail, lists.direct);

    for (int ch = 0; ch < n; ++ch)
        connect (directTail, ch, phaseCompensation, ch);

    for (int ch = 0; ch < n; ++ch)
        connect (phaseCompensation, ch, mixer, ch);

    // Shaped path.
    int shaped = chain (inputTail, lists.shaperIn);

    if (const int engine = engineNodeForShaperType (routing.shaperType); engine != 0)
    {
        connectAll (shaped, engine);
        shaped = engine;
    }

    shaped = chain (shaped, lists.shaperOut);

    for (int ch = 0; ch < n; ++ch)
        connect (shaped, ch, mixer, 2 + ch);

    // Output side.
    const int outputTail = chain (mixer, lists.output);
    connectAll (outputTail, dcKiller);
    connectAll (dcKiller, outputGain);

    if (routing.scopeOutput)
        for (int ch = 0; ch < n; ++ch)
            connect (outputGain, ch, signalDisplay, 6 + ch);

    if (routing.analyzerPost)
        connectAll (outputGain, analyzerPost);

    if (! routing.sidechainListen[0] && ! routing.sidechainListen[1])
        connectAll (outputGain, audioOut);

    // Modulation rules: only from a modulation source to a modulation input.
    for (int k = 0; k < routing.numRules && k < numCables; ++k)
    {
        const auto& rule = routing.rules[static_cast<size_t> (k)];

        if (! rule.enabled || rule.source == 0 || rule.target == 0)
            continue;

        if (! GraphEndpoint::isModulationSource (rule.source) || ! GraphEndpoint::isModulationTarget (rule.target))
            continue;

        connect (GraphEndpoint::nodeOf (rule.source), GraphEndpoint::channelOf (rule.source), firstCable + k, 0);
        connect (firstCable + k, 0, GraphEndpoint::nodeOf (rule.target), GraphEndpoint::channelOf (rule.target));
        setCableAmount (k, rule.amp * 0.01);
    }
}
