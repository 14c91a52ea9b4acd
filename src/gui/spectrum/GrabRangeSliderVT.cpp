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
    if (! node.isValid() || ! node.hasProperty (GK::min) || ! node.hasProperty (GK::max) || newRange == nullptr)
        return;

    boundNode.removeListener (this);
    range = newRange;
    undoManager = undo;
    boundNode = node;

    minimumWidth = node.hasProperty (GK::minwidth) ? static_cast<float> (static_cast<double> (node[GK::minwidth])) : 0.1f;

    const auto lo = range->convertTo0to1 (static_cast<float> (static_cast<double> (node[GK::min])));
    const auto hi = range->convertTo0to1 (static_cast<float> (static_cast<double> (node[GK::max])));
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

    const auto lo = range->convertFrom0to1 (static_cast<float> (getMinValue()));
    const auto hi = range->convertFrom0to1 (static_cast<float> (getMaxValue()));

    boundNode.setProperty (GK::min, static_cast<double> (lo), undoManager);
    boundNode.setProperty (GK::max, static_cast<double> (hi), undoManager);
}

void GrabRangeSliderVT::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    if (tree != boundNode || range == nullptr)
        return;

    auto lo = range->convertTo0to1 (static_cast<float> (static_cast<double> (boundNode[GK::min])));
    auto hi = range->convertTo0to1 (static_cast<float> (static_cast<double> (boundNode[GK::max])));

    if (! std::isfinite (lo) || ! std::isfinite (hi))
        return;

    // The echo of the slider's own write must not nudge its thumbs through float rounding.
    if (std::abs (lo - static_cast<float> (getMinValue())) < echoTolerance)
        lo = static_cast<float> (getMinValue());

    if (std::abs (hi - static_cast<float> (getMaxValue())) < echoTolerance)
        hi = static_cast<float> (getMaxValue());

    setMinAndMaxValues (lo, hi, juce::dontSendNotification);
}

} // namespace plkv
