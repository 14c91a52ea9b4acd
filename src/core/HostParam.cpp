#include "core/HostParam.h"

#include "core/PluginProcessor.h"

#include <cmath>

namespace plkv
{

HostParam::HostParam (int slotIndex, const juce::String& slotName)
    : juce::AudioProcessorParameter (1),
      name (slotName),
      shortName (slotName),
      index (slotIndex)
{
    range = &fallbackRange;
}

HostParam::~HostParam()
{
    tree.removeListener (this);
}

void HostParam::bind (PluginProcessor& owner, const juce::ValueTree& node, const juce::Identifier& property,
                      const ParameterRange& newRange, const juce::String& longName, const juce::String& newShortName,
                      int slotIndex)
{
    const auto current = static_cast<double> (node.getProperty (property));

    if (tree.isValid())
        tree.removeListener (this);

    processor = &owner;
    tree = node;
    key = property;
    range = &newRange;
    name = longName;
    shortName = newShortName.isEmpty() ? longName : newShortName;
    index = slotIndex;

    value = static_cast<float> (current);
    defaultValue = static_cast<float> (current);

    tree.addListener (this);
}

float HostParam::getValue() const
{
    return range->convertTo0to1 (value.load());
}

void HostParam::setValue (float newNormalisedValue)
{
    if (processor == nullptr)
        return;

    value = range->convertFrom0to1 (newNormalisedValue);
    processor->queueHostWrite (*this);
}

float HostParam::getDefaultValue() const
{
    const auto normalised = range->convertTo0to1 (defaultValue.load());

    if (! std::isfinite (normalised))
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, normalised);
}

juce::String HostParam::getName (int maximumStringLength) const
{
    if (name.isEmpty())
        return "reserve";

    if (maximumStringLength <= 0 || name.length() <= maximumStringLength)
        return name;

    return shortName.substring (0, maximumStringLength);
}

juce::String HostParam::getLabel() const
{
    return range->getUnit (0.0f);
}

int HostParam::getNumSteps() const
{
    const int steps = range->getNumSteps();
    return steps == 0 ? juce::AudioProcessor::getDefaultNumParameterSteps() : steps;
}

bool HostParam::isDiscrete() const
{
    return range->isDiscrete();
}

bool HostParam::isBoolean() const
{
    return dynamic_cast<const ParameterRangeOnOff*> (range) != nullptr;
}

juce::String HostParam::getText (float normalisedValue, int maximumStringLength) const
{
    auto text = range->getText (range->convertFrom0to1 (normalisedValue));

    if (maximumStringLength > 0)
        text = text.substring (0, maximumStringLength);

    return text;
}

float HostParam::getValueForText (const juce::String& text) const
{
    return range->convertTo0to1 (range->getValueForText (text));
}

void HostParam::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    // Only the bound node itself, and never the processor's own write of a host value: that is
    // what keeps a host write from being announced back to the host.
    if (changedTree != tree || property != key || writingFromHost.load() || processor == nullptr)
        return;

    value = static_cast<float> (static_cast<double> (changedTree.getProperty (key)));
    processor->queueHostNotification (index, getValue());
}

} // namespace plkv
