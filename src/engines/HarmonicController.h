#pragma once

#include "core/DataTree.h"
#include "engines/HarmonicProc.h"

#include <array>
#include <functional>
#include <memory>

namespace plkv
{

/** Keys of the "harmonic" subtree that belong to this engine (the stage keys "clippreenabled",
    "clippreknee", "clippostenabled" and "clippostknee" are the program-wide ones of
    ProcessorKeySet). */
struct HarmonicKeys
{
    HarmonicKeys() = delete;

    static inline const juce::Identifier harmonic { "harmonic" }; // node type of the subtree

    /** "h1" .. "h8": level of harmonic n in dB. */
    static const std::array<juce::Identifier, HarmonicProc::numHarmonics>& levels();

    /** "p1" .. "p8": phase of harmonic n, 0 normal, anything else inverted. */
    static const std::array<juce::Identifier, HarmonicProc::numHarmonics>& phases();
};

/*  Binds the "harmonic" subtree to one HarmonicProc, through the tree only (the product binds the
    host slots 11 to 30 to the same keys itself).

    Each key's value becomes one action on the node: set-parameter for the levels and the phases
    (the node clamps and ramps), the requested type of a saturator stage, or a stage's knee
    (clamped to the knee range, then mapped to a knee point). onChange runs after every phase and
    stage type value (the product passes its rebuild request: a node in a graph takes both into
    use only when prepared again); onChange2 after every value of any key (the editor passes a
    repaint). Attaching delivers the keys in the order h1, p1, ... h8, p8, input type, input
    knee, output type, output knee, so onChange runs 10 times and onChange2 20 times. A
    non-finite value leaves the node as it was; the callbacks still run.

    Usage: construct, createProcessor, attachToData. Everything runs on the message thread (the
    callbacks on the thread that changes the tree).
*/
class HarmonicController
{
public:
    HarmonicController();
    ~HarmonicController();

    /** Builds a node for graph (nullptr for a preview, which this controller then owns,
        replacing one it owned before) and keeps it in `node`. A node for a graph belongs to
        whoever adds it to the graph. */
    HarmonicProc* createProcessor (NodeConnectionGraph* graph);

    /** Points `data` at tree (no undo manager) and registers every key's callback, each called
        once at once. A second attach replaces the callbacks key by key. Requires `node`. */
    void attachToData (juce::ValueTree tree, std::function<void()> onChange, std::function<void()> onChange2);

    //==============================================================================
    HarmonicProc* node = nullptr;
    std::unique_ptr<HarmonicProc> ownedNode;
    DataTree data;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmonicController)
};

} // namespace plkv
