#pragma once

#include "core/DataTree.h"
#include "core/HostParamValueTreeLL.h"
#include "engines/EngineControllerSupport.h"
#include "engines/SaturationProc.h"

#include <array>
#include <functional>
#include <memory>

namespace plkv
{

class PluginProcessor;

/** Keys of the "saturation" subtree that belong to this engine ("type" and "drive" are the
    program-wide keys of GlobalKeySet). */
struct SaturationKeys
{
    SaturationKeys() = delete;

    static inline const juce::Identifier saturation { "saturation" }; // node type of the subtree
    static inline const juce::Identifier floorpos { "floorpos" };
    static inline const juce::Identifier floorneg { "floorneg" };
    static inline const juce::Identifier floorlink { "floorlink" };
    static inline const juce::Identifier softkneepos { "softkneepos" };
    static inline const juce::Identifier softkneeneg { "softkneeneg" };
    static inline const juce::Identifier softkneelink { "softkneelink" };
};

/*  Binds the "saturation" subtree (and, given a processor, host slots 35 to 42) to one
    SaturationProc.

    Every value reaching a binding becomes one action on the node: set-parameter for drive,
    floors and knees (in dB; the node clamps), a write of the requested type, or a write of a
    link flag. onChange runs after every "type" value (the product passes its rebuild request:
    a node in a graph switches curves only when prepared again); onChange2 after every value of
    any key (the editor passes a repaint). Non-finite values leave the node as it was.

    Usage: construct, createProcessor, attachToData once. Construction, attaching and
    destruction run on the message thread; the callbacks run on whichever thread changed the
    value (the message thread for the tree, the host's thread for a host write to a bound slot).
*/
class SaturationController
{
public:
    /** The subtree's keys in binding order, with their host slots. */
    using Binding = EngineSlotBinding;

    static constexpr int numBindings = 8;
    static constexpr int firstHostSlot = 35;

    static const std::array<Binding, numBindings>& bindingTable();

    SaturationController();
    ~SaturationController();

    /** Builds a node for graph (nullptr for a preview, which this controller then owns,
        replacing one it owned before) and keeps it in `node`. A node for a graph belongs to
        whoever adds it to the graph. */
    SaturationProc* createProcessor (NodeConnectionGraph* graph);

    /** Binds the eight keys of tree (host slots too when processor is given) and calls every
        key's callback once, in table order. Requires `node`. */
    void attachToData (juce::ValueTree tree, PluginProcessor* processor,
                       std::function<void()> onChangeCallback, std::function<void()> onChange2Callback);

    //==============================================================================
    SaturationProc* node = nullptr;
    std::unique_ptr<SaturationProc> ownedNode;
    std::function<void()> onChange2;
    std::function<void()> onChange;
    std::array<HostParamValueTreeLL, numBindings> bindings;
    DataTree data;

private:
    void typeChanged (double value);
    void parameterChanged (int parameterIndex, double value);
    void linkChanged (bool floor, double value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaturationController)
};

} // namespace plkv
