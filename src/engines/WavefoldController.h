#pragma once

#include "core/DataTree.h"
#include "engines/WavefoldProc.h"

#include <functional>
#include <memory>

namespace plkv
{

class PluginProcessor;

/*  Binds the "wavefold" subtree to one WavefoldProc: the breakpoint list to the node's sixteen
    parameters and breakpoint count, "asym" to its requested mode and "clippostknee" to the knee
    of its output saturators; given a processor, it also binds host slots 47 to 62 to the
    breakpoints ("Wavefold X1", "Wavefold Y1", ...) and re-binds them whenever a breakpoint is
    added to or removed from the list.

    Breakpoint i is child i of the first "breakpointlist" child; positions from 8 on are ignored.
    The callbacks:
        onChange    after every add or remove in a breakpoint list and every "asym" value (the
                    product passes its rebuild request: count and mode take effect only when the
                    node is prepared again)
        onChange2   after each of those and after every "xp", "yp" or "clippostknee" value (the
                    editor passes a repaint)

    Usage: construct, createProcessor, set `processor` (or leave it null: no host slots), then
    attachToData once. Everything runs on the message thread.
*/
class WavefoldController
{
public:
    static constexpr int maxBreakpoints = WavefoldProc::numBreakpointSlots;
    static constexpr int firstBreakpointSlot = 47;

    WavefoldController();
    ~WavefoldController();

    /** Builds a node for graph (nullptr for a preview, which this controller then owns,
        replacing one it owned before) and keeps it in `node`. A node for a graph belongs to
        whoever adds it to the graph. */
    WavefoldProc* createProcessor (NodeConnectionGraph* graph);

    /** Listens to tree (the "wavefold" node), sends the list, binds the breakpoint slots (with a
        processor), then the mode and the knee. Runs onChange once and onChange2 twice. Requires
        `node`. */
    void attachToData (juce::ValueTree tree, std::function<void()> onChangeCallback, std::function<void()> onChange2Callback);

    /** Sends the list (count and every breakpoint's x and y) to the node and, with a processor,
        re-binds slots 47 to 62: breakpoint i to slots 47 + 2i and 48 + 2i, positions without a
        breakpoint to an empty tree. A slot bound to another breakpoint (or to none) tells the host
        its new value (PluginProcessor::bindHostParam); one that keeps its breakpoint keeps its
        binding. */
    void rebindBreakpoints();

    /** The slot binding of rebindBreakpoints alone, for the list of the "wavefold" node
        wavefoldTree (the product binds once before attaching, without touching the node). */
    static void bindBreakpointSlots (PluginProcessor& processor, const juce::ValueTree& wavefoldTree, WavefoldProc* node = nullptr);

    /** The knee point of a "clippostknee" value in dB: clamped to the knee range, 0 at its upper
        bound and for NaN. */
    static double kneePointOf (double kneeDb) noexcept;

    //==============================================================================
    WavefoldProc* node = nullptr;
    PluginProcessor* processor = nullptr;

private:
    void propertyChanged (juce::ValueTree& changed, const juce::Identifier& key);
    void listChanged (const juce::ValueTree& parent);
    void modeChanged (const juce::var& value);
    void kneeChanged (const juce::var& value);

    std::unique_ptr<WavefoldProc> ownedNode;
    std::function<void()> onChange;
    std::function<void()> onChange2;

public:
    /** Declared last: destroyed first, so no handler runs once anything else is gone. */
    DataTree data;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WavefoldController)
};

} // namespace plkv
