/*
 * Keeps a two-thumb slider and a tree node's span in step, converting between normalised positions
 * and real values through the range. User changes are written at once, while tree changes only
 * request an update that later runs showTreeValue. The writing flag and a small tolerance keep the
 * two directions from feeding each other.
 */
#include "gui/spectrum/GrabRangeSliderVT.h"

#include "core/Keys.h"

#include <cmath>

namespace plkv
{

using GK = GlobalKeySet;

GrabRangeSliderVT::GrabRangeSliderVT (const juce::String& name)
    : GrabRangeSlider (name)
{
}

GrabRangeSliderVT::~GrabRangeSliderVT()
{
    removeListener (this);
    boundNode.removeListener (this);
}

void GrabRangeSliderVT::attachToRangeNode (const juce::ValueTree& node, const ParameterRange* newRange, juce::UndoManager* undo)
{
    // A rejected call returns before touching anything, so an earlier binding stays in force.
    if (! node.isValid() || ! node.hasProperty (GK::min) || ! node.hasProperty (GK::max) || newRange == nullptr)
        return;

    // A juce::ValueTree keeps its listeners across assignment, so this one is taken off before the
    // node changes and added again at the end.
    boundNode.removeListener (this);
    range = newRange;
    undoManager = undo;
    boundNode = node;

    minimumWidth = node.hasProperty (GK::minwidth) ? static_cast<float> (static_cast<double> (node[GK::minwidth])) : 0.1f;

    const auto lo = range->convertTo0to1 (static_cast<float> (static_cast<double> (node[GK::min])));
    const auto hi = range->convertTo0to1 (static_cast<float> (static_cast<double> (node[GK::max])));
    // If either end converts to a non-finite position the thumbs stay where they are, but the
    // binding still goes ahead.
    if (std::isfinite (lo) && std::isfinite (hi))
        setMinAndMaxValues (lo, hi, juce::dontSendNotification);

    removeListener (this);
    addListener (this);
    boundNode.addListener (this);
}

void GrabRangeSliderVT::sliderValueChanged (juce::Slider* slider)
{
    if (slider != this || range == nullptr || ! boundNode.isValid())
        return;

    // Both ends are read before the first write, so nothing triggered by that write can alter the
    // second value.
    const auto lo = range->convertFrom0to1 (static_cast<float> (getMinValue()));
    const auto hi = range->convertFrom0to1 (static_cast<float> (getMaxValue()));

    // The thumbs already show what is written: the echoes (the first one would still see the
    // old other end) leave them alone.
    const EditorTreeLock lock (this);
    const juce::ScopedValueSetter<bool> echo (writing, true);
    boundNode.setProperty (GK::min, static_cast<double> (lo), undoManager);
    boundNode.setProperty (GK::max, static_cast<double> (hi), undoManager);
}

void GrabRangeSliderVT::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    // Any property of the bound node requests an update, while changes in other nodes are ignored.
    if (tree == boundNode && range != nullptr && ! writing)
        treeValueUpdate.request();
}

void GrabRangeSliderVT::showTreeValue()
{
    if (range == nullptr || ! boundNode.isValid())
        return;

    const auto lo = range->convertTo0to1 (static_cast<float> (static_cast<double> (boundNode[GK::min])));
    const auto hi = range->convertTo0to1 (static_cast<float> (static_cast<double> (boundNode[GK::max])));

    if (! std::isfinite (lo) || ! std::isfinite (hi))
        return;

    // The echo of the slider's own write must not nudge its thumbs through float rounding.
    const auto keepOrMove = [] (double current, float proposed) {
        // With a thumb at 0.5, a proposed 0.50004 keeps the current double untouched, while 0.5002
        // moves it.
        return std::abs (proposed - static_cast<float> (current)) < echoTolerance ? current : static_cast<double> (proposed);
    };

    setMinAndMaxValues (keepOrMove (getMinValue(), lo), keepOrMove (getMaxValue(), hi), juce::dontSendNotification);
}

} // namespace plkv
