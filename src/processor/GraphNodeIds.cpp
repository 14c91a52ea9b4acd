/*
 * Decides whether a graph endpoint may serve as the source or the target of a modulation rule.
 * Both checks hold a fixed table of nodes with inclusive channel spans and pass it to one shared
 * search, which splits the endpoint and accepts the first match.
 */
#include "processor/GraphNodeIds.h"

namespace GraphEndpoint
{
namespace
{
    struct ChannelSpan
    {
        int nodeId;
        int firstChannel;
        int lastChannel;
    };

    bool isWithin (int endpoint, const ChannelSpan* spans, int numSpans) noexcept
    {
        if (endpoint <= 0)
            return false;

        // For example, 32002 splits into node 125, channel 2, and is a source; 32003 is channel 3
        // of that node, past its span 0 to 2, and is refused.
        const int node = nodeOf (endpoint);
        const int channel = channelOf (endpoint);

        for (int i = 0; i < numSpans; ++i)
            if (spans[i].nodeId == node && channel >= spans[i].firstChannel && channel <= spans[i].lastChannel)
                return true;

        return false;
    }
} // namespace

bool isModulationSource (int endpoint) noexcept
{
    using namespace GraphNodeIds;

    static constexpr ChannelSpan sources[] = {
        { lfoA, 0, 0 },
        { lfoB, 0, 0 },
        { envFollowerA, 0, 0 },
        { envFollowerB, 0, 0 },
        { knobs, 0, 2 },
        { midi, 0, 12 },
    };

    return isWithin (endpoint, sources, static_cast<int> (std::size (sources)));
}

bool isModulationTarget (int endpoint) noexcept
{
    using namespace GraphNodeIds;

    // The LFOs stand in both tables: 28160 is output 0 of node 110 as a source, but its input 0
    // here.
    static constexpr ChannelSpan targets[] = {
        { inputGain, 2, 2 },
        { outputGain, 2, 2 },
        { mixer, 4, 4 },
        { tube, 2, 3 },
        { saturation, 2, 6 },
        { steps, 2, 4 },
        { harmonic, 2, 9 },
        { wavefold, 2, 17 },
        { lfoA, 0, 3 },
        { lfoB, 0, 3 },
        { filterBandA, 2, 8 },
        { filterBandA + 1, 2, 8 },
        { filterBandA + 2, 2, 8 },
    };

    return isWithin (endpoint, targets, static_cast<int> (std::size (targets)));
}
} // namespace GraphEndpoint
