#pragma once

#include "core/HostParamValueTreeLL.h"
#include "graph/KnobProc.h"

#include <array>

namespace plkv
{

class PluginProcessor;

/** Keys of the "knobs" subtree. */
struct KnobKeys
{
    KnobKeys() = delete;

    static inline const juce::Identifier knobs { "knobs" }; // node type of the subtree
    static inline const juce::Identifier knob1val { "knob1val" };
    static inline const juce::Identifier knob1name { "knob1name" };
    static inline const juce::Identifier knob2val { "knob2val" };
    static inline const juce::Identifier knob2name { "knob2name" };
    static inline const juce::Identifier knob3val { "knob3val" };
    static inline const juce::Identifier knob3name { "knob3name" };
};

/*  The three user knobs: "knob1val" to "knob3val" of the "knobs" subtree, bound to host slots
    65, 66 and 87 ("Knob A" to "Knob C", 0..1) and to the three outputs of the knob node, which
    glide to each new value. A value equal to the knob's present target changes nothing, so
    re-sending a value never restarts a glide; a non-finite value is ignored.

    Message thread (the callbacks also on the host's thread for host writes to the slots).
*/
class KnobController
{
public:
    static constexpr int numKnobs = KnobProc::numKnobs;
    static constexpr std::array<int, numKnobs> hostSlots { 65, 66, 87 };

    KnobController() = default;

    /** Binds the three value keys of knobsTree (and, given a processor, the three host slots);
        each callback runs once now. Requires `node`. */
    void attachToData (juce::ValueTree knobsTree, PluginProcessor* processor);

    KnobProc* node = nullptr;
    std::array<HostParamValueTreeLL, numKnobs> bindings;

private:
    void valueChanged (int knob, double value);

    std::array<std::atomic<double>, numKnobs> targets {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobController)
};

} // namespace plkv
