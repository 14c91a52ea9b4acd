#pragma once

#include "core/DataTree.h"
#include "core/HostParamValueTreeLL.h"
#include "engines/EngineControllerSupport.h"
#include "engines/TubeProc.h"

#include <array>
#include <functional>

namespace plkv
{

class PluginProcessor;

/** Keys of the "tube" subtree that belong to this engine ("clippostenabled" and "clippostknee"
    are the product's clip-stage keys of ProcessorKeySet). */
struct TubeKeys
{
    TubeKeys() = delete;

    static inline const juce::Identifier tube { "tube" }; // node type of the subtree
    static inline const juce::Identifier tubedistortion { "tubedistortion" };
    static inline const juce::Identifier tubefloor { "tubefloor" };
};

/*  Binds the "tube" subtree (and, given a processor, host slots 31 to 34) to one TubeProc.

    "tubedistortion" and "tubefloor" go to the node's set-parameter (in percent; the node clamps);
    "clippostenabled" becomes the output stage's requested type (taken into use at the node's next
    prepare) and runs onChange (the product passes its rebuild request); "clippostknee" (dB) is
    clamped to the knee range and written as the output stage's knee point. onChange2 runs after
    every value of any key (the editor passes a repaint). Non-finite values leave the node as it
    was.

    Usage: construct, set `node`, attachToData once. The controller deletes a node that has no
    graph (an editor's preview) when it is destroyed; a node in a graph belongs to the graph.
    Construction, attaching and destruction run on the message thread; the callbacks run on
    whichever thread changed the value (the message thread for the tree, the host's thread for a
    host write to a bound slot).
*/
class TubeController
{
public:
    /** The subtree's keys in binding order, with their host slots. */
    using Binding = EngineSlotBinding;

    static constexpr int numBindings = 4;
    static constexpr int firstHostSlot = 31;

    static const std::array<Binding, numBindings>& bindingTable();

    TubeController();
    ~TubeController();

    /** Binds the four keys of tree (host slots too when processor is given) and calls every key's
        callback once, in table order. Requires `node`. */
    void attachToData (juce::ValueTree tree, PluginProcessor* processor,
                       std::function<void()> onChangeCallback, std::function<void()> onChange2Callback);

    //==============================================================================
    TubeProc* node = nullptr;
    std::function<void()> onChange2;
    std::function<void()> onChange;
    std::array<HostParamValueTreeLL, numBindings> bindings;
    DataTree data;

private:
    void parameterChanged (int parameterIndex, double value);
    void typeChanged (double value);
    void kneeChanged (double value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TubeController)
};

} // namespace plkv
