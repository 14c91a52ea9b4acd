#include "core/HostParamValueTreeLL.h"

#include "core/PluginProcessor.h"

namespace plkv
{

HostParamValueTreeLL::~HostParamValueTreeLL()
{
    if (hostParam != nullptr)
        hostParam->removeListener (this);

    tree.removeListener (this);
}

void HostParamValueTreeLL::attach (PluginProcessor* processor, const juce::ValueTree& node, const juce::Identifier& property,
                                   const ParameterRange* range, const juce::String& name, const juce::String& shortName,
                                   int index, std::function<void (double)> newCallback)
{
    // A second attach must not leave this binding in the slot it joined before.
    if (hostParam != nullptr)
    {
        hostParam->removeListener (this);
        hostParam = nullptr;
    }

    tree.removeListener (this);
    tree = node;
    key = property;
    tree.addListener (this);

    double current = static_cast<double> (tree.getProperty (key));

    if (processor != nullptr)
    {
        hostParam = processor->bindHostParam (node, property, range, name, shortName, index);

        if (hostParam != nullptr)
        {
            hostParam->addListener (this);
            current = static_cast<double> (hostParam->value.load());
        }
    }

    lastValue = current;
    callback = std::move (newCallback);

    if (callback)
        callback (current);
}

void HostParamValueTreeLL::deliver (double v)
{
    if (v == lastValue.load())
        return;

    lastValue = v;

    if (callback)
        callback (v);
}

void HostParamValueTreeLL::parameterValueChanged (int, float)
{
    if (hostParam == nullptr)
        return;

    deliver (static_cast<double> (hostParam->value.load()));
}

void HostParamValueTreeLL::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    if (property != key)
        return;

    const auto value = static_cast<double> (changedTree.getProperty (property));

    // With a slot, the value is the slot's: limited to its range, so the tree and the host paths
    // hand the same value over whichever listener runs first.
    if (hostParam != nullptr)
        deliver (static_cast<double> (hostParam->range()->limitValue (value)));
    else
        deliver (value);
}

} // namespace plkv
