/*
 * Carries the breakpoint list, mode and knee of a state tree into one node and ties the
 * breakpoints to host slots. A changed coordinate goes straight to its own parameter. Adding or
 * removing a breakpoint shifts the positions of those behind it, so the whole list is then sent
 * and bound again. Mode and count are merely stored in the node until its next prepare, so those
 * two paths run onChange as well as onChange2.
 */
#include "engines/WavefoldController.h"

#include "core/Keys.h"
#include "core/PluginProcessor.h"
#include "core/RangeTable.h"
#include "engines/EngineControllerSupport.h"
#include "engines/EngineValues.h"

#include <algorithm>
#include <cmath>

namespace plkv
{

using PK = ProcessorKeySet;

WavefoldController::WavefoldController() = default;
WavefoldController::~WavefoldController() = default;

WavefoldProc* WavefoldController::createProcessor (NodeConnectionGraph* graph)
{
    return createEngineNode (graph, node, ownedNode);
}

void WavefoldController::attachToData (juce::ValueTree tree, std::function<void()> onChangeCallback,
                                       std::function<void()> onChange2Callback)
{
    jassert (node != nullptr);

    // Stored before any binding, because the two addPropertyCallback calls below already run
    // modeChanged and kneeChanged with the present values, and these use both callbacks.
    onChange = std::move (onChangeCallback);
    onChange2 = std::move (onChange2Callback);

    data.setTree (tree, nullptr);
    data.onPropertyChanged = [this] (juce::ValueTree& changed, juce::Identifier key) { propertyChanged (changed, key); };
    data.onChildAdded = [this] (juce::ValueTree& parent, juce::ValueTree&) { listChanged (parent); };
    data.onChildRemoved = [this] (juce::ValueTree& parent, juce::ValueTree&, int) { listChanged (parent); };

    rebindBreakpoints();

    data.addPropertyCallback (PK::asym, [this] (const juce::var& v) { modeChanged (v); });
    data.addPropertyCallback (PK::clippostknee, [this] (const juce::var& v) { kneeChanged (v); });
}

//==============================================================================
void WavefoldController::rebindBreakpoints()
{
    const auto list = data.tree.getChildWithName (PK::breakpointlist);
    const int count = list.getNumChildren();

    if (node != nullptr)
    {
        // A list of eleven sends a count of 8 and its first eight children. With a shorter list,
        // the node's parameters beyond the count keep their previous values, which the count
        // leaves out of the polygon.
        node->setBreakpointCount (std::min (count, maxBreakpoints));

        for (int i = 0; i < std::min (count, maxBreakpoints); ++i)
        {
            const auto child = list.getChild (i);
            // Child 2 fills parameter 2 with its x and parameter 10 with its y.
            node->setParameter (i, static_cast<double> (child.getProperty (PK::xp)));
            node->setParameter (maxBreakpoints + i, static_cast<double> (child.getProperty (PK::yp)));
        }
    }

    if (processor != nullptr)
        bindBreakpointSlots (*processor, data.tree, node);
}

void WavefoldController::bindBreakpointSlots (PluginProcessor& processor, const juce::ValueTree& wavefoldTree, WavefoldProc* node)
{
    const auto list = wavefoldTree.getChildWithName (PK::breakpointlist);
    const int count = list.getNumChildren();

    for (int i = 0; i < maxBreakpoints; ++i)
    {
        // Positions without a breakpoint keep their slots and names, bound to nothing.
        const auto child = i < count ? list.getChild (i) : juce::ValueTree();
        const auto n = juce::String (i + 1);

        // Host writes of a breakpoint reach the node's coordinate at once.
        if (node != nullptr && child.isValid())
        {
            // The lambdas capture the raw node pointer and the position i by value, so they are
            // right only while the child stays at that position. This is why every list change
            // binds again.
            processor.setDirectTarget (child, PK::xp, [node, i] (double x) { setFiniteParameter (node, i, x); });
            processor.setDirectTarget (child, PK::yp, [node, i] (double y) { setFiniteParameter (node, maxBreakpoints + i, y); });
        }

        // For i = 2 this is slot 51 for x and 52 for y, both named with the one-based 3. The last
        // pair is 61 and 62.
        processor.bindHostParam (child, PK::xp, &pr::wavefoldX, "Wavefold X" + n, "WvefldX" + n, firstBreakpointSlot + 2 * i);
        processor.bindHostParam (child, PK::yp, &pr::wavefoldY, "Wavefold Y" + n, "WvefldY" + n, firstBreakpointSlot + 2 * i + 1);
    }
}

//==============================================================================
void WavefoldController::propertyChanged (juce::ValueTree& changed, const juce::Identifier& key)
{
    if (! changed.hasType (PK::breakpoint) || (key != PK::xp && key != PK::yp))
        return;

    // Looked up at each change, since earlier adds and removes may have moved the breakpoint. A
    // node without a parent gives -1 and is dropped below.
    const int position = changed.getParent().indexOf (changed);

    // Only the first eight breakpoints are the node's.
    if (position < 0 || position >= maxBreakpoints)
        return;

    if (node != nullptr)
        node->setParameter (key == PK::xp ? position : maxBreakpoints + position, static_cast<double> (changed.getProperty (key)));

    notifyIfSet (onChange2);
}

void WavefoldController::listChanged (const juce::ValueTree& parent)
{
    if (! parent.hasType (PK::breakpointlist))
        return;

    // The node must hold the new count before onChange runs, because a rebuild started from there
    // prepares the node with it.
    rebindBreakpoints();
    notifyIfSet (onChange);
    notifyIfSet (onChange2);
}

void WavefoldController::modeChanged (const juce::var& value)
{
    // A number is true when it is not 0, a missing property false; a NaN keeps the mode.
    const double number = static_cast<double> (value);

    if (node != nullptr && ! std::isnan (number))
    {
        // NaN differs from 0 and would convert to true here, switching to the free polygon, hence
        // the test above.
        const bool freeMode = static_cast<bool> (value);

        if (freeMode != node->getRequestedMode())
            node->setRequestedMode (freeMode);
    }

    notifyIfSet (onChange);
    notifyIfSet (onChange2);
}

double WavefoldController::kneePointOf (double kneeDb) noexcept
{
    return kneePointFromValue (kneeDb);
}

void WavefoldController::kneeChanged (const juce::var& value)
{
    // Each saturator of the stage restarts its ramp only when the knee point differs from its own.
    if (node != nullptr)
        node->outputStage.setKneePoint (kneePointOf (static_cast<double> (value)));

    notifyIfSet (onChange2);
}

} // namespace plkv
