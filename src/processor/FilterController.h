#pragma once

#include "core/DataTree.h"
#include "filters/FilterFactory.h"
#include "filters/FilterProc.h"

#include <array>
#include <functional>

namespace plkv
{

class PluginProcessor;

/*  The three filter bands: the "filter" children of "filters", each bound to eight host slots
    (from 88 + 8 * band) and to its band node (200 + band) and the band's gain-inverted twin
    (210 + band). A change of a band's "position" only asks for a rewiring; a change of its
    "type" moves slots 91, 93 and 95 (+ 8 * band) between frequency, bandwidth and slope and the
    tone controls bass, middle and treble.

    Values that give no number for a node (a frequency of 0 or below, NaN) are not sent; the node
    keeps its setting. Message thread (tree callbacks).
*/
class FilterController
{
public:
    static constexpr int numBands = 3;

    FilterController() = default;

    /** Hands host writes of every band control to the band's nodes at once (setDirectTarget);
        a type reaches the nodes so, and re-binds the band's slots when the tree follows. After
        attachToData. */
    void handHostWritesTo (PluginProcessor& processor);

    /** Binds the three bands of filters (child k is band k; a missing child binds nothing) and
        registers each band's callbacks, each called once now. onRewire runs for every value of
        a band's "position". Requires the nodes, the processor and the factory. */
    void attachToData (juce::ValueTree filters, std::function<void()> onRewire);

    /** Binds (again) the eight host slots of band 0 .. 2 to the band's subtree, by the capability
        flags of the band's type. */
    void bindHostParameters (int band, PluginProcessor* processorToBind);

    /** Capability flags of the prototype a "type" value selects (clamped to the factory's list). */
    int flagsForType (const juce::var& type) const noexcept;

    /** The note number the nodes receive for a frequency in hertz, in single precision (NaN when
        there is none). */
    static float noteForFrequency (double hz) noexcept;

    std::array<FilterProc*, 2 * numBands> nodes {}; // bands A, B, C, then their twins
    PluginProcessor* processor = nullptr;
    const FilterFactory* factory = nullptr;
    DataTree filtersData;
    std::array<DataTree, numBands> bands;

private:
    void send (int band, int parameter, double bandValue, double twinValue) const;

    std::function<void()> rewire;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterController)
};

} // namespace plkv
