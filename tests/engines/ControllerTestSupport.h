#pragma once

#include "core/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace plkv::test
{

/** A processor with the product's 112 unbound slots and one engine subtree in its state. */
class SlotProduct : public PluginProcessor
{
public:
    explicit SlotProduct (const juce::Identifier& subtreeType) : PluginProcessor (112), subtree (subtreeType)
    {
        state.appendChild (subtree, nullptr);
    }

    ~SlotProduct() override { stopTimer(); }

    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    juce::ValueTree subtree;
};

/** A write as a host makes it: the slot's value, then its listeners, on the calling thread. */
inline void hostWrite (juce::AudioProcessorParameter& p, float normalised)
{
    p.setValue (normalised);
    p.sendValueChangedMessageToListeners (normalised);
}

} // namespace plkv::test
