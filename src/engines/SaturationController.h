#pragma once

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
    link flag. onChange runs after every "type" value (a node in a graph switches curves only
    when prepared again; a preview at once).

    Usage: construct, createProcessor, attachToData once.
*/
class SaturationController : public SlotBoundEngineController<SaturationProc, 8>
{
public:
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

    /** The preview createProcessor made, else null. Destroyed before the bindings: a preview's
        keys have no host slot and its tree changes only on the message thread, which destroys
        it, so no callback reaches it then. */
    std::unique_ptr<SaturationProc> ownedNode;

private:
    void typeChanged (double value);
    void linkChanged (bool floor, double value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaturationController)
};

} // namespace plkv
