#pragma once

#include "core/DataTree.h"
#include "modulators/EnvFollowerProc.h"

#include <array>
#include <functional>

namespace plkv
{

class PluginProcessor;
class ParameterRange;

/** Keys of a dynamics band's subtree that belong to the envelope followers alone (the others are
    shared keys of GlobalKeySet). */
struct DynamicsKeys
{
    DynamicsKeys() = delete;

    static inline const juce::Identifier dynamics { "dynamics" };   // node type of band A's subtree
    static inline const juce::Identifier dynamics2 { "dynamics2" }; // node type of band B's subtree
    static inline const juce::Identifier dynamode { "dynamode" };   // detection mode 0..3
    static inline const juce::Identifier windowtime { "windowtime" }; // detector window, ms
};

/*  Binds one dynamics band's subtree to its envelope-follower node: writes the band's defaults,
    binds band A's eight main settings to host slots 67 to 74, passes every setting to the node,
    asks for a rewiring when a side-chain switch changes, tells the node whether the band's page
    is shown and copies the node's held input level into "insignal" for the meter.

    The node belongs to the graph; the product processor sets `node` when it creates it. All of
    the controller runs on the message thread; its own tree writes are never recorded for undo.
    Non-finite values reach the node, which ignores them.
*/
class DynamicsController
{
public:
    /** One key of the band subtree and the node parameter it sets (-1: it asks for a rewiring). */
    struct Setting
    {
        const juce::Identifier* key;
        int nodeParameter;
    };

    /** A host slot of band A. */
    struct HostSlot
    {
        int index;
        const char* name;
        const char* shortName;
        const juce::Identifier* key;
        const ParameterRange* range;
    };

    static constexpr int numSettings = 11;
    static constexpr int numHostSlots = 8;

    /** The keys in the order of their defaults and callbacks. */
    static const std::array<Setting, numSettings>& settingTable();

    /** Band A's host slots in binding order (67, 69, 70, 71, 68, 72, 73, 74). */
    static const std::array<HostSlot, numHostSlots>& hostSlotTable();

    /** Page values of "visibleenvlfotab" that show band A and band B. */
    static constexpr int pageBandA = 1;
    static constexpr int pageBandB = 4;

    DynamicsController() = default;

    /** Points the band binding at bandTree, overwrites its defaults (without undo) and, for band
        index 0 with a processor, binds host slots 67 to 74 (whose defaults become these values). */
    void initData (int bandIndex, juce::ValueTree bandTree, PluginProcessor* processor);

    /** Registers the callbacks: every key of the band (each runs once now), then
        "visibleenvlfotab" of paramsTree. onReroute runs for every value of "sidechain" and
        "sidechainlisten". */
    void attachToData (juce::ValueTree bandTree, std::function<void()> onReroute, juce::ValueTree paramsTree);

    /** Copies the node's held input level into "insignal" and re-arms the hold. Nothing without a
        node. */
    void updateMeter();

    /** The band's own page value: 1 for a "dynamics" tree, 4 otherwise. */
    int getBandPage() const noexcept { return bandPage; }

    //==============================================================================
    EnvFollowerProc* node = nullptr;
    DataTree band;
    DataTree params;
    std::function<void()> reroute;

private:
    void pageChanged (const juce::var& value);

    int bandPage = pageBandA;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicsController)
};

} // namespace plkv
