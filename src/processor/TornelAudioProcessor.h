#pragma once

#include "core/DataTree.h"
#include "core/PluginProcessor.h"
#include "engines/HarmonicController.h"
#include "engines/SaturationController.h"
#include "engines/StepsController.h"
#include "engines/TubeController.h"
#include "engines/WavefoldController.h"
#include "graph/AudioProcessorGraphTS.h"

#include <array>
#include <atomic>
#include <memory>
#include <optional>

/*  The product processor, first form: the plug-in base with the product's buses (stereo main in
    and out, a side-chain input), its 112 host parameter slots with slot 0 bound to "bypass" and
    slot 1 to "shapertype", the state format settings and the default state, and its signal path:
    a processing graph that runs audio in -> the engine chosen by "shapertype" -> audio out (in
    straight to out when that engine does not exist), at the quality of "renderquality" and
    "linphaseprocessing". The engines are the harmonic (node 103, "harmonic" subtree, host slots
    11 to 30), the tube (node 100, "tube", slots 31 to 34), the saturation (node 101,
    "saturation", slots 35 to 42), the steps (node 102, "steps", slots 43 to 46) and the wavefold
    engine (node 104, "wavefold", slots 47 to 64).

    A new engine comes in through addEngine in setupSignalPath (its node under its id of
    shaperEngineNodeIds) and a setup function that writes its subtree and attaches its controller.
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
    /** Sets the graph's rate, block size and channel layout, wires the selected engine, writes
        the render settings into every engine, prepares the graph and reports the selected
        engine's latency. */
    void prepareHook (double sampleRate, int blockSize) override;

    /** Renders the graph; a pending rebuild (new render settings, another engine, a setting that
        an engine takes up when prepared) is carried out first, at the block boundary. */
    void processDoubleHook (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    /** As processDoubleHook, through a double-precision copy (the engines run in double). */
    void processFloatHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** The base's timer work, then a pending render-sequence rebuild of the graph (after a
        rewiring; it allocates, so it never runs on the audio thread). Message thread. */
    void onTimer() override;

    /** Raises the rebuild flags: the next block writes the render settings into every engine,
        wires the selected engine and prepares the engines again, which puts requested saturator
        types, curve types and phase flags into use. Any thread. */
    void requestRebuild() noexcept;

    //==============================================================================
    /** Graph node ids of the engines, by "shapertype": harmonic, tube, saturation, steps, wavefold. */
    static constexpr std::array<AudioProcessorGraphTS::NodeID, plkv::shaperType::count> shaperEngineNodeIds { 103, 100, 101, 102, 104 };

    static constexpr AudioProcessorGraphTS::NodeID harmonicNodeId = shaperEngineNodeIds[plkv::shaperType::harmonic];
    static constexpr AudioProcessorGraphTS::NodeID saturationNodeId = shaperEngineNodeIds[plkv::shaperType::saturation];
    static constexpr AudioProcessorGraphTS::NodeID tubeNodeId = shaperEngineNodeIds[plkv::shaperType::tube];
    static constexpr AudioProcessorGraphTS::NodeID stepsNodeId = shaperEngineNodeIds[plkv::shaperType::steps];
    static constexpr AudioProcessorGraphTS::NodeID wavefoldNodeId = shaperEngineNodeIds[plkv::shaperType::wavefold];

    /** The engine node of a "shapertype" position, or nullptr when there is none. */
    plkv::ShaperEngineProc* getEngine (int shaperType) const noexcept;

    /** The "shapertype" position that the graph is wired for (-1: no engine). */
    int getWiredShaperType() const noexcept { return wiredShaperType.load (std::memory_order_relaxed); }

private:
    // Declared first so that it is destroyed last: taken in the destructor, it keeps the
    // plug-in's own message thread out while every member below unregisters from the state tree.
    std::optional<plkv::detail::MessageThreadExclusion> destructionExclusion;

public:
    std::unique_ptr<AudioProcessorGraphTS> graph;
    plkv::HarmonicController harmonicController;
    plkv::SaturationController saturationController;
    plkv::TubeController tubeController;   // its node is built by the processor and belongs to the graph
    plkv::StepsController stepsController; // likewise
    plkv::WavefoldController wavefoldController;

private:
    /** Builds the graph and the engines, writes the render settings and the engines' subtrees
        with their defaults, attaches the controllers and wires the selected engine. */
    void setupSignalPath();

    /** Adds an engine's node to the graph under its id and lists it for the selection. */
    void addEngine (int shaperType, plkv::ShaperEngineProc* node);

    /** "shapertype" (host slot 1), "renderquality", "linphaseprocessing" and "deltamode". */
    void setupRenderSettings();

    /** The "harmonic" subtree; host slots 11 to 30. */
    void setupHarmonic();

    /** The "saturation" subtree; the controller binds host slots 35 to 42. */
    void setupSaturation();

    /** The "tube" subtree; the controller binds host slots 31 to 34. */
    void setupTube();

    /** The "steps" subtree; the controller binds host slots 43 to 46. */
    void setupSteps();

    /** The "wavefold" subtree with its two default breakpoints; host slots 47 to 62 follow the
        breakpoints (the controller re-binds them), 63 and 64 are bound here. */
    void setupWavefold();

    /** Connects audio in -> the engine of shaperType -> audio out (in -> out without one) for
        the channel count. Audio thread between blocks, or while preparing. */
    void wireGraph (bool stereo, int shaperType);

    /** The render settings as the engines take them. */
    plkv::EngineSettings currentEngineSettings() const noexcept;

    /** The wired engine's latency (0 without one) becomes the plug-in's. */
    void reportLatency();

    /** Audio thread: the pending rebuild, at a block boundary. */
    void rebuildIfRequested() noexcept;

    std::array<plkv::ShaperEngineProc*, plkv::shaperType::count> engines {};
    plkv::DataTree renderSettingsData;
    std::atomic<int> selectedShaperType { plkv::shaperType::harmonic };
    std::atomic<int> wiredShaperType { -1 };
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
