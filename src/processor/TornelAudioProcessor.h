#pragma once

#include "core/PluginProcessor.h"

/*  The product processor, first form: the plug-in base with the product's buses (stereo main in
    and out, a side-chain input), its 112 host parameter slots with slot 0 bound to "bypass", the
    state format settings and the default state. Its processing hook passes the main input
    through unchanged; the processing graph and the engines are not part of it yet.
*/
class TornelAudioProcessor : public plkv::PluginProcessor
{
public:
    static constexpr int numHostParameterSlots = 112;

    TornelAudioProcessor();
    ~TornelAudioProcessor() override;

    /** Main input 1 or 2 channels; main output 1 or 2, at least as many as the input; a
        side-chain, when present, of at most 2 channels. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Host slot 0 ("bypass"), or none without slots. */
    juce::AudioProcessorParameter* getBypassParameter() const override;

    bool supportsDoublePrecisionProcessing() const override { return true; }
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    /** Accepts states whose "version" is not newer than this plug-in's (a missing one reads as 0). */
    bool isStateAcceptable (const juce::ValueTree& loaded) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TornelAudioProcessor)
};
