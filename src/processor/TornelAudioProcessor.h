#pragma once

#include "core/DataTree.h"
#include "core/PluginProcessor.h"
#include "engines/SaturationController.h"
#include "graph/AudioProcessorGraphTS.h"

#include <atomic>
#include <memory>
#include <optional>

/*  The product processor, first form: the plug-in base with the product's buses (stereo main in
    and out, a side-chain input), its 112 host parameter slots with slot 0 bound to "bypass", the
    state format settings and the default state, and its signal path: a processing graph that
    runs audio in -> saturation engine (node 101) -> audio out, driven by the "saturation"
    subtree (host slots 35 to 42) at the quality of "renderquality" and "linphaseprocessing".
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
    bool hasEditor() const override { return true; }

    /** The scalable editor around the main view (EditorFactory.cpp). Message thread. */
    juce::AudioProcessorEditor* createEditor() override;

    /** Accepts states whose "version" is not newer than this plug-in's (a missing one reads as 0). */
    bool isStateAcceptable (const juce::ValueTree& loaded) override;

    //==============================================================================
    /** Sets the graph's rate, block size and channel layout, writes the render settings into
        the engine, prepares the graph and reports the engine's latency. */
    void prepareHook (double sampleRate, int blockSize) override;

    /** Renders the graph; a pending rebuild (new render settings, a new saturation type) is
        carried out first, at the block boundary. */
    void processDoubleHook (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    /** As processDoubleHook, through a double-precision copy (the engines run in double). */
    void processFloatHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Raises the rebuild flags: the next block writes the render settings into the engine and
        prepares it again, which puts a requested saturation type into use. Any thread. */
    void requestRebuild() noexcept;

    //==============================================================================
    static constexpr int saturationNodeId = 101;

private:
    // Declared first so that it is destroyed last: taken in the destructor, it keeps the
    // plug-in's own message thread out while every member below unregisters from the state tree.
    std::optional<plkv::detail::MessageThreadExclusion> destructionExclusion;

public:
    std::unique_ptr<AudioProcessorGraphTS> graph;
    plkv::SaturationController saturationController;

private:
    /** Builds the graph and the saturation engine, writes the engine's subtree and the render
        settings' defaults and attaches the controller (binding slots 35 to 42). */
    void setupSignalPath();

    /** Connects audio in -> saturation -> audio out for the current channel count. */
    void wireGraph (bool stereo);

    /** The render settings as the engine takes them. */
    plkv::EngineSettings currentEngineSettings() const noexcept;

    /** Audio thread: the pending rebuild, at a block boundary. */
    void rebuildIfRequested() noexcept;

    plkv::DataTree renderSettingsData;
    std::atomic<int> renderQuality { plkv::renderQuality::high };
    std::atomic<bool> linearPhase { false };
    std::atomic<bool> deltaMode { false };
    std::atomic<bool> rewireRequested { false };
    std::atomic<bool> prepareRequested { false };
    double graphSampleRate = 44100.0;
    int graphBlockSize = 1024;
    juce::AudioBuffer<double> floatBridge;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TornelAudioProcessor)
};
