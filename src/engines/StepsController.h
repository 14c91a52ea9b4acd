#pragma once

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
    output stage's knee point. The attach callback runs after every value of any key (the editor
    passes a refresh; the product passes nothing): it is the base's onChange2, onChange stays
    empty.

    Usage: construct, set `node`, attachToData once.
*/
class StepsController : public GivenNodeEngineController<StepsProc, 4>
{
public:
    static constexpr int firstHostSlot = 43;

    static const std::array<Binding, numBindings>& bindingTable();

    StepsController() = default;

    /** Binds the four keys of tree (host slots too when processor is given) and calls every key's
        callback once, in table order. Requires `node`. */
    void attachToData (juce::ValueTree tree, PluginProcessor* processor, std::function<void()> onChangeCallback);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepsController)
};

} // namespace plkv
