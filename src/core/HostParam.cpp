#include "core/HostParam.h"

#include "core/PluginProcessor.h"

#include <cmath>

namespace plkv
{

HostParam::HostParam (int slotIndex, const juce::String& slotName)
    : juce::AudioProcessorParameterWithID (juce::ParameterID (parameterIdForSlot (slotIndex), 1), slotName),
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

juce::String HostParam::parameterIdForSlot (int slotIndex)
{
    return "p" + juce::String (slotIndex).paddedLeft ('0', 3);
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

    defaultValue = range->limitValue (current);

    // A host write still waiting for its push was meant for what the slot is bound to by the
    // time it lands (a band's type written first in the same batch moves slot 91 from "Freq" to
    // "Bass"): its position is read in the new range, and the push writes it there.
    value = hostWritePending.load() ? range->limitValue (range->convertFrom0to1 (pendingPosition.load())) : defaultValue.load();

    tree.addListener (this);
}

float HostParam::getValue() const
{
    return range->convertTo0to1 (value.load());
}

void HostParam::setValue (float newNormalisedValue)
{
    // A NaN or infinite position names no value: the host gets the slot's present value back.
    if (processor == nullptr || ! std::isfinite (newNormalisedValue))
        return;

    const auto position = juce::jlimit (0.0f, 1.0f, newNormalisedValue);
    const auto newValue = range->limitValue (range->convertFrom0to1 (position));

    // The slot's value is what a pending write would store, so an equal one changes nothing. A
    // write back to the tree's value while another is pending is not equal and still queues.
    if (newValue == value.load())
        return;

    pendingPosition = position;
    hostWritePending = true;
    value = newValue;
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
    const auto v = range->convertFrom0to1 (normalisedValue);
    auto text = range->getText (v);

    // Hosts show the text followed by the label. A range whose unit changes with the value prints
    // "1.5" for 1500 Hz (unit "kHz"), which beside the label "Hz" would read as 1.5 Hz and be read
    // back as 1.5 Hz; the unit's prefix keeps the number in the label's unit.
    const auto hostUnit = getLabel();
    const auto unitHere = range->getUnit (v);

    if (hostUnit.isNotEmpty() && unitHere != hostUnit && unitHere.endsWith (hostUnit) && ! isSpecialValueText (text))
        text += unitHere.dropLastCharacters (hostUnit.length());

    if (maximumStringLength > 0)
        text = text.substring (0, maximumStringLength);

    return text;
}

bool HostParam::isSpecialValueText (const juce::String& text) const
{
    for (const auto& special : range->specialValues)
        if (special.text == text)
            return true;

    return false;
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

    value = range->limitValue (static_cast<double> (changedTree.getProperty (key)));
    processor->queueHostNotification (index, getValue());
}

} // namespace plkv
