/*
 * Translates stored choices into what the wiring needs: a quality index into oversampling factor
 * and antialiasing mode, and the filter band positions into one node list per place in the signal
 * path, which forEachConnection then chains in order.
 */
#include "processor/RoutingSettings.h"

QualitySettings qualitySettingsFor (int renderQuality) noexcept
{
    switch (renderQuality)
    {
        case 0:  return { 4, 2 };
        case 1:  return { 2, 2 };
        case 3:  return { 8, 2 };
        case 2:
        default: return { 1, 0 };
    }
}

namespace RoutingDetail
{
BandLists sortBands (const RoutingSettings& routing) noexcept
{
    BandLists lists;

    // Empty lists make every chain return its start node, so the signal passes straight on.
    if (! routing.hasFilters)
        return lists;

    // Ascending order fixes the series order within a list. A band adds at most one id to any one
    // list, so the lists' fixed size suffices.
    for (int k = 0; k < GraphNodeIds::numFilterBands; ++k)
    {
        const int band = GraphNodeIds::filterBandA + k;
        const int twin = GraphNodeIds::filterTwinA + k;

        switch (routing.bandPositions[static_cast<size_t> (k)])
        {
            case FilterPosition::input:       lists.input.add (band); break;
            case FilterPosition::shaperIn:    lists.shaperIn.add (band); break;
            case FilterPosition::shaperOut:   lists.shaperOut.add (band); break;
            case FilterPosition::direct:      lists.direct.add (band); break;
            case FilterPosition::output:      lists.output.add (band); break;
            case FilterPosition::dynamicsAIn: lists.dynamicsA.add (band); break;
            case FilterPosition::inPlusOutMinus:
                lists.shaperIn.add (band);
                lists.shaperOut.add (twin);
                break;
            case FilterPosition::dynamicsBIn: lists.dynamicsB.add (band); break;
            default: break; // no such position (or no such band): unconnected
        }
    }

    return lists;
}
} // namespace RoutingDetail
