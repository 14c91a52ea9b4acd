#pragma once

#include "core/HostParam.h"
#include "core/ParameterRange.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace plkv
{

class PluginProcessor;

/*  Binds one numeric tree property, and with a processor also one host parameter slot, to a
    function taking a double. The function is called once when the binding is attached and then
    with every value from either side that differs from the last one passed:

    - from the slot (parameterValueChanged): host automation on the host's thread, at once, long
      before the value reaches the tree; and every announced tree change;
    - from the tree (valueTreePropertyChanged): any change of the bound key on the bound node or
      on a node below it that carries the same key.

    lastValue is a lock-free atomic because those notifications arrive on different threads; the
    binding has no lock of its own. Destruction first leaves the slot's listener list (which waits
    for a notification in progress), so no later notification reaches a destroyed binding.
*/
class HostParamValueTreeLL : public juce::AudioProcessorParameter::Listener,
                             public juce::ValueTree::Listener
{
public:
    HostParamValueTreeLL() = default;
    ~HostParamValueTreeLL() override;

    /** Binds the property `key` of `node`; with a processor also slot `index` (through
        PluginProcessor::bindHostParam with the range and names). Calls `callback` once with the
        current value: the slot's single-precision value when a slot was bound, else the tree's. */
    void attach (PluginProcessor* processor, const juce::ValueTree& node, const juce::Identifier& key,
                 const ParameterRange* range, const juce::String& name, const juce::String& shortName,
                 int index, std::function<void (double)> callback);

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

    //==============================================================================
    std::atomic<double> lastValue { -10000000000.0 };
    juce::ValueTree tree;
    juce::Identifier key;
    HostParam* hostParam = nullptr;
    std::function<void (double)> callback;

private:
    /** Passes v on unless it equals the last value passed (a NaN always passes). */
    void deliver (double v);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostParamValueTreeLL)
};

} // namespace plkv
