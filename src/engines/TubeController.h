#pragma once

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
    prepare) and runs onChange; "clippostknee" (dB) is clamped to the knee range and written as the
    output stage's knee point.

    Usage: construct, set `node`, attachToData once.
*/
class TubeController : public GivenNodeEngineController<TubeProc, 4>
{
public:
    static constexpr int firstHostSlot = 31;

    static const std::array<Binding, numBindings>& bindingTable();

    TubeController() = default;

    /** Binds the four keys of tree (host slots too when processor is given) and calls every key's
        callback once, in table order. Requires `node`. */
    void attachToData (juce::ValueTree tree, PluginProcessor* processor,
                       std::function<void()> onChangeCallback, std::function<void()> onChange2Callback);

private:
    void typeChanged (double value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TubeController)
};

} // namespace plkv
