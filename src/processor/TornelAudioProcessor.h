#pragma once

#include "core/DataTree.h"
#include "core/PluginProcessor.h"
#include "engines/HarmonicController.h"
#include "engines/SaturationController.h"
#include "engines/StepsController.h"
#include "engines/TubeController.h"
#include "engines/WavefoldController.h"
#include "graph/AudioGainProc.h"
#include "graph/AudioProcessorGraphTS.h"
#include "graph/CableGainProc.h"
#include "graph/DCKillerProc.h"
#include "graph/MidiProc.h"
#include "graph/MixerProc.h"
#include "graph/PhaseCompensationProc.h"
#include "modulators/DynamicsController.h"
#include "modulators/FrequencyAnalyzerController.h"
#include "processor/FilterController.h"
#include "processor/HostSlotEcho.h"
#include "processor/KnobController.h"
#include "processor/LFOController.h"
#include "processor/OscilloscopeController.h"
#include "processor/RoutingSettings.h"

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace plkv
{
/** Fills `info` for the current sub-block from the processor's play head: every field the host
    provides, times and positions moved on by the sub-block's offset (the base's subBlockOffset)
    into the host block. Without a play head or a position: JUCE's default record (120 bpm, 4/4,
    stopped) and false. */
bool fillHostPosition (const PluginProcessor& processor, juce::AudioPlayHead::CurrentPositionInfo& info);
} // namespace plkv

/*  The product's audio processor.

    Construction builds the processing graph with every fixed node (GraphNodeIds), the
    controllers that bind the state subtrees to those nodes, the 112 host parameter slots, the
    built-in default state and the Init preset, and wires the graph from the state.

    Routing. Settings that change the connection set raise one of two requests:
    - a plain rewiring (display and analyser taps, modulation rules): carried out at once on the
      message thread, with the render sequence rebuilt there, so the next block renders the new
      wiring;
    - a rewiring behind bypass (engine, quality, phase mode, delta mode, phase switches, filter
      positions, side-chain switches, engine stage types, channel count): the next block asks the
      base for its internal bypass; once the base's dry path is fully in (no processing hook runs
      then) the timer rewires and prepares the graph again on the message thread, reports the new
      latency and releases the bypass. The base moves its dry path to a new latency without a gap.
    The audio thread never rewires, builds or prepares: it only raises the bypass request, so it
    never allocates.

    Threads: the message thread constructs, destroys, runs the timer and every tree callback;
    the host's audio thread runs the processing hooks; host writes to bound slots may run
    controller callbacks on the host's thread, which only publish values or requests.
*/
class TornelAudioProcessor : public plkv::PluginProcessor
{
public:
    static constexpr int numHostParameterSlots = 112;

    TornelAudioProcessor();
    ~TornelAudioProcessor() override;

    //==============================================================================
    // juce::AudioProcessor

    void releaseResources() override {}
    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override { return 0.1; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}

    /** Main input 1 or 2 channels, main output 1 or 2 and at least as many as the input, a side
        chain of at most 2 channels. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    // Hooks of the base

    void prepareHook (double sampleRate, int numSamples) override;
    void processFloatHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processDoubleHook (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key) override;
    void handleGuiEvent (juce::ValueTree& request) override;

    /** Nothing: the rewiring behind bypass waits for the timer (it prepares the graph, which
        allocates). */
    void rebuildNow() override;

    /** False while a rewiring behind bypass is pending or the graph's render sequence is not yet
        the one for the current wiring. */
    bool isReadyForBypassChange() override;

    void sanitizeState (juce::ValueTree& tree) override;
    void migrateLoadedState (juce::ValueTree& merged) override;
    void afterStateLoaded() override;
    bool isStateAcceptable (const juce::ValueTree& loaded) override;
    void onTimer() override;

    //==============================================================================
    /** Builds the product's subtrees with their defaults, binds the host slots and registers the
        tree callbacks. Once, from the constructor. */
    void setupData();

    /** The connection set and the render settings from the state. The graph must not render
        meanwhile: constructor, prepare, a state load while no audio runs, or the timer while the
        base's dry path is fully in. Reads the tree: not on the audio thread. */
    void rewireGraph();

    /** The connection set alone (graph stereo flag, connections, rule amounts), under the graph's
        own locks: safe while the graph renders. Reads the tree: not on the audio thread. */
    void rewireConnections (const RoutingSettings& routing);

    /** The timer's work: base timer, time stamp, pending rebuilds and rewirings, and while an
        editor is open the display data. Message thread. */
    void periodicUpdate();

    /** Asks for a rewiring (with bypass: behind the base's cross-fade). Any thread; a plain one
        asked for on the message thread runs at once (unless a state is loading or a rewiring
        behind bypass waits, which then covers it). */
    void requestRewire (bool needsBypass);

    /** The routing as the state tree and the engines' stage types give it now. Not on the audio
        thread. */
    RoutingSettings readRouting() const;

    /** The routing the last wiring used (message thread, for tests). */
    const RoutingSettings& getWiredRouting() const noexcept { return wiredRouting; }

    /** Engine node of a "shapertype" value (nullptr when there is none). */
    plkv::ShaperEngineProc* getEngine (int shaperType) const noexcept;

private:
    // Declared first so that it is destroyed last: taken in the destructor, it keeps the
    // plug-in's own message thread out while every member below unregisters from the state tree.
    std::optional<plkv::detail::MessageThreadExclusion> destructionExclusion;

public:
    //==============================================================================
    /** A routing-relevant setting changed and the wiring has not caught up with it yet. */
    bool rewirePending() const noexcept;

    /** The pending wiring waits for the base's dry path (it would click in the running audio). */
    bool rewireNeedsBypass() const noexcept;

    std::atomic<double> processedTime { 0.0 };
    std::atomic<bool> inputPhaseInverted { false };
    std::atomic<bool> outputPhaseInverted { false };
    juce::AudioBuffer<double> scratchBuffer;

    // Declared before the graph, so that the band nodes never outlive the prototypes they hold.
    std::unique_ptr<plkv::TornelFilterFactory> filterFactory;

    std::unique_ptr<AudioProcessorGraphTS> graph;
    plkv::DataTree paramsBinding;
    plkv::DataTree shaperMinMaxBinding;
    std::unique_ptr<plkv::StepsController> stepsController;
    std::unique_ptr<plkv::SaturationController> saturationController;
    std::unique_ptr<plkv::HarmonicController> harmonicController;
    std::unique_ptr<plkv::WavefoldController> wavefoldController;
    std::unique_ptr<plkv::TubeController> tubeController;
    plkv::KnobController knobController;
    plkv::DynamicsController dynamicsControllerA;
    plkv::LFOController lfoControllerA;
    plkv::DynamicsController dynamicsControllerB;
    plkv::LFOController lfoControllerB;
    plkv::FrequencyAnalyzerController analyzerController;
    plkv::OscilloscopeController oscilloscopeController;
    plkv::FilterController filterController;
    plkv::AudioGainProc* inputGainNode = nullptr;
    plkv::AudioGainProc* outputGainNode = nullptr;
    plkv::DCKillerProc* dcKillerNode = nullptr;
    plkv::MidiProc* midiNode = nullptr;
    plkv::NLPassthroughMixerProc* mixerNode = nullptr;
    plkv::PhaseCompensationProc* phaseCompensationNode = nullptr;
    plkv::NodeProc* dynamicsAJunction = nullptr;
    plkv::NodeProc* dynamicsBJunction = nullptr;
    plkv::DataTree cableListBinding;
    std::vector<plkv::CableGainProc*> cableNodes;
    juce::CachedValue<int> shaperTypeCache;

private:
    //==============================================================================
    friend struct ProcessorTestAccess;

    /** Adds a node under a fixed id with the graph's precision; returns it. */
    template <typename NodeType>
    NodeType* addFixedNode (NodeType* node, int id);

    void createNodes();

    // setupData parts
    void setupParams();
    void setupKnobs (juce::ValueTree root);
    void setupHarmonic (juce::ValueTree root);
    void setupTube (juce::ValueTree root);
    void setupSteps (juce::ValueTree root);
    void setupDynamics (juce::ValueTree root);
    void setupFilters (juce::ValueTree root);
    void setupEngines (juce::ValueTree root);
    void setupCableList (juce::ValueTree root);
    void setMix();
    void setDcKillerFrequency (const juce::var& value);

    /** Opens or closes the display gates of every node whose measurements only an editor reads
        (scope captures, period detector, analysers, level and input-range peaks). Called where
        "editorsopen" changes (message thread); when the last editor closes, the published
        curves and levels are dropped. */
    void setDisplaysActive (bool editorOpen);
    bool displaysActive = false;

    /** Writes the Init preset when it is missing and was never written, then loads it (or the
        default state). */
    void loadInitialState (const juce::MemoryBlock& defaultStateBytes);

    /** Graph preparation at a rate and block size, then the latency report. Not on the audio
        thread. */
    void prepareGraph (double sampleRate, int numSamples);

    /** The preparation alone: every node, the render sequence, the connection masks. */
    void prepareGraphNodes (double sampleRate, int numSamples);

    /** The graph's latency becomes the processor's when they differ. Message thread. */
    void reportLatency();

    /** The rewiring behind bypass, once the base's dry path is fully in: rewire, prepare, report,
        release. Timer (or a state load while no audio runs). */
    bool applyBypassRewireIfReady (bool force);

    /** A plain rewiring now: connections, then the render sequence. Message thread. */
    void applyPlainRewire();

    /** Whether this thread may read the state tree now (the message thread). */
    static bool isTreeThread() noexcept;

    /** The processor's sample rate, or the graph's while the host has set none. */
    double graphRate() const noexcept;

    /** Whether audio has not flowed for 0.25 s. */
    bool isAudioIdle() const noexcept;

    void updateEngineDisplays();
    void updateSpectra();
    void updateFilterBandDisplay (int band);
    void updateScope();
    void updateLevelMeters();

    /** Tells the host the values of the breakpoint slots (47 to 62) that the wavefold controller
        has bound to another breakpoint since the last call: a binding takes its breakpoint's value
        without a notification of its own. Message thread. */
    void announceReboundBreakpointSlots();

    std::array<plkv::ShaperEngineProc*, 5> engines {};

    // LV2 only: tells the host the slot values it cannot read back (rounded host writes, values a
    // state load gives without a tree change). Timer and state loads.
    plkv::HostSlotEcho hostSlotEcho;

    // The breakpoint each wavefold slot was bound to when the host last heard of it.
    std::array<juce::ValueTree, 2 * plkv::WavefoldController::maxBreakpoints> announcedBreakpoints;

    // Each engine's subtree (by "shapertype" index): its "timestamp" marks modulation for the
    // editor's curve.
    std::array<juce::ValueTree, 5> engineTrees;

    RoutingSettings wiredRouting;

    // Factor, stage count and phase mode the dry-path compensation was configured for (it
    // restarts its delays when configured, so only a change reaches it).
    std::array<int, 3> phaseCompensationSetting { -1, -1, -1 };

    // Rewiring requests, counted: a request is pending while its count is ahead of the count the
    // last wiring covered. A wiring records the counts it started from, so requests made while it
    // runs stay pending. Requests come from the message thread and the host's threads; the audio
    // thread only reads.
    std::atomic<juce::uint32> plainRequests { 0 }, plainDone { 0 };
    std::atomic<juce::uint32> bypassRequests { 0 }, bypassDone { 0 };

    // Raised while the timer rewires and prepares behind the bypass.
    std::atomic<bool> bypassRewireRunning { false };

    // False until the constructor has wired the graph: state loads during construction leave the
    // wiring to it.
    bool constructed = false;

    // A plain rewiring asked for on a thread that may not read the tree: the timer does it.
    std::atomic<bool> plainRewireDeferred { false };

    // The internal bypass was raised for a rewiring (not for a preset load).
    std::atomic<bool> bypassRaisedForRewire { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TornelAudioProcessor)
};
