/*
 * Carries the three knob values from the tree and the host slots to the knob node, remembering the
 * last value passed on for each so that repeats stop here.
 */
#include "processor/KnobController.h"

#include "core/PluginProcessor.h"
#include "core/RangeTable.h"

#include <cmath>

namespace plkv
{

void KnobController::attachToData (juce::ValueTree knobsTree, PluginProcessor* processor)
{
    static const juce::Identifier* const keys[] = { &KnobKeys::knob1val, &KnobKeys::knob2val, &KnobKeys::knob3val };
    static const char* const names[] = { "Knob A", "Knob B", "Knob C" };
    static const char* const shortNames[] = { "KnobA", "KnobB", "KnobC" };

    for (size_t k = 0; k < static_cast<size_t> (numKnobs); ++k)
    {
        // The knob node starts at 0: a first value of 0 needs no glide either.
        targets[k].store (0.0, std::memory_order_relaxed);

        bindings[k].attach (processor, knobsTree, *keys[k], &pr::zeroToOne, names[k], shortNames[k], hostSlots[k],
                            [this, k] (double v) { valueChanged (static_cast<int> (k), v); });
    }
}

void KnobController::valueChanged (int knob, double value)
{
    // Tested before the exchange, so a value that cannot be sent is not recorded as the present
    // target.
    if (! std::isfinite (value) || node == nullptr)
        return;

    auto& target = targets[static_cast<size_t> (knob)];

    // One atomic exchange both compares and records: if two threads bring the same new value, only
    // one goes on to the node.
    if (target.exchange (value, std::memory_order_relaxed) == value)
        return;

    node->setKnobValue (knob, value);
}

} // namespace plkv
