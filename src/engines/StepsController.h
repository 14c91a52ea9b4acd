#pragma once

#include "core/DataTree.h"
#include "core/HostParamValueTreeLL.h"
#include "engines/EngineControllerSupport.h"
#include "engines/StepsProc.h"

#include <array>
#include <functional>

namespace plkv
{

class PluginProcessor;

/** Keys of the "steps" subtree that belong to this engine ("clippostknee" is the product's
    clip-stage key of ProcessorKeySet). */
struct StepsKeys
{
    StepsKeys() = delete;

    static inline const juce::Identifier steps { "steps" }; // node type of the subtree
    static inline const juce::Identifier steps_n { "steps_n" };
    static inline const juce::Identifier stepsslope { "stepsslope" };
    static inline const juce::Identifier stepsskew { "stepsskew" };
};

/*  Binds the "steps" subtree (and, given a processor, host slots 43 to 46) to one StepsProc.

    "steps_n", "stepsslope" and "stepsskew" go to the node's set-parameter as they come (the node
    clamps and converts); "clippostknee" (dB) is clamped to the knee range and written as the
    output stage's knee point. onChange runs after every value of any key (the editor passes a
    refresh; the product passes nothing). Non-finite values leave the node as it was.

    Usage: construct, set `node`, attachToData once. The controller deletes a node that has no
    graph (an editor's preview) when it is destroyed; a node in a graph belongs to the graph.
    Construction, attaching and destruction run on the message thread; the callbacks run on
    whichever thread changed the value (the message thread for the tree, the host's thread for a
    host write to a bound slot).
*/
class StepsController
{
public:
    /** The subtree's keys in binding order, with their host slots. */
    using Binding = EngineSlotBinding;

    static constexpr int numBindings = 4;
    static constexpr int firstHostSlot = 43;

    static const std::array<Binding, numBindings>& bindingTable();

    StepsController();
    ~StepsController();

    /** Binds the four keys of tree (host slots too when processor is given) and calls every key's
        callback once, in table order. Requires `node`. */
    void attachToData (juce::ValueTree tree, PluginProcessor* processor, std::function<void()> onChangeCallback);

    /** The "clippostknee" callback: the knee in dB, clamped to the knee range, as the output
        stage's knee point (then onChange). */
    void setKnee (double kneeDb);

    //==============================================================================
    StepsProc* node = nullptr;
    std::function<void()> onChange;
    std::array<HostParamValueTreeLL, numBindings> bindings;
    DataTree data;

private:
    void parameterChanged (int parameterIndex, double value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepsController)
};

} // namespace plkv
