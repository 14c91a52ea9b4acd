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

    Routing. Settings that change the connection set raise one of two requests, counted (a
    request is pending while its count is ahead of what the last wiring covered):
    - a plain rewiring (display and analyser taps, modulation rules, a node's new latency);
    - a rewiring behind bypass (engine, quality, phase mode, delta mode, phase switches, filter
      positions, side-chain switches, engine stage types, channel count).
    Where each is carried out:
    - Nothing playing (nothing rendered since the last prepare, or no block for 0.25 s): at once,
      on the thread that asked (its tree write, a state load, prepare), without a fade: the first
      block plays the new routing.
    - A plain rewiring while audio plays: at once on the thread that asked, unless the compiled
      latency would change; then it becomes a rewiring behind bypass, so the compensation never
      moves while audio plays.
    - A rewiring behind bypass while audio plays: the next block asks the base for its internal
      bypass; once the dry path is fully in (the base then calls no processing hook until it is
      released), the graph is rewired and prepared again, the host is told the new latency, and
      the bypass is released; the processed path fades back from the next block. In real time the
      processor's rewiring thread does this (never the audio thread, which allocates nothing);
      offline (isNonRealtime) the rendering thread does it itself at the end of the fade.
    The timer only repeats what the others left (a safety net); no routing change waits for it.

    Threads: the message thread constructs, destroys, runs the timer and most tree callbacks;
    the host's audio thread runs the processing hooks; host writes to bound slots may run
    controller callbacks on the host's thread, which only publish values or requests. The
    rewiring thread takes the tree lock, then the graph's locks, like every other writer.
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

    /** The base's prepare, with routing requests of its own tree writes (the channel count, host
        writes taken in) left to the hook, which wires once. */
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;

    void prepareHook (double sampleRate, int numSamples) override;
    void processFloatHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processDoubleHook (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key) override;
    void handleGuiEvent (juce::ValueTree& request) override;

    /** At the end of a fade into the internal bypass: the dry path is in. Offline the pending
        rewiring runs now, on the rendering thread; in real time the rewiring thread takes over. */
    void rebuildNow() override;

    /** A block fully on the dry path: a rewiring behind bypass may run (as in rebuildNow). */
    void dryBlockProcessed() override;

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
        meanwhile: constructor, prepare, nothing playing, or the base's dry path fully in. Reads
        the tree: not on the real-time audio thread. */
    void rewireGraph();

    /** The connection set alone (graph stereo flag, connections, rule amounts), under the graph's
        own locks: safe while the graph renders. Reads the tree: not on the real-time audio
        thread. */
    void rewireConnections (const RoutingSettings& routing);

    /** The timer's work: base timer, time stamp, whatever routing work is left, and while an
        editor is open the display data. Message thread. */
    void periodicUpdate();

    /** Asks for a rewiring (with bypass: behind the base's cross-fade) and carries it out as far
        as this thread may (see the class comment). Any thread that writes the tree. */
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

    /** The rate the host last prepared for (the construction rate until then); any thread. */
    std::atomic<double> processingRate { 44100.0 };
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

    /** The mix as the host's slots 6 to 8 (dry/wet, solo direct, solo shaped) give it, without
        the tree: for host writes on the audio thread. */
    void setMixFromSlots();

    /** Hands host writes of the slots whose values a node takes as they are to that node at once
        (setDirectTarget). End of setupData. */
    void handHostWritesToNodes();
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

    /** Graph preparation at a rate and block size, then the latency report. Not on the real-time
        audio thread. */
    void prepareGraph (double sampleRate, int numSamples);

    /** The preparation alone: every node, the render sequence, the connection masks. */
    void prepareGraphNodes (double sampleRate, int numSamples);

    /** The graph's latency becomes the processor's when they differ (the host is told). */
    void reportLatency();

    /** When a full rewiring may run without a fade. */
    enum class RewireMoment
    {
        nothingPlays, // nothing rendered since the last prepare, or no block for 0.25 s
        dryPathIn     // the base's internal bypass holds the dry path fully in
    };

    /** Rewires and prepares the graph, tells the host the latency and releases an internal bypass
        raised for the rewiring, when `moment` holds: checked before the graph's callback lock is
        taken (a block that meets it is silent) and again under it (so that no block can start in
        between); false, with nothing done, otherwise. The caller holds the tree lock. Not on the
        real-time audio thread. */
    bool rewireAndPrepare (RewireMoment moment);

    /** A plain rewiring now: connections, then the render sequence. While audio plays, a change
        of the compiled latency, or of the delay of a heard connection that stays, turns it into a
        rewiring behind bypass instead. The caller holds the tree lock. Not on the real-time audio
        thread. */
    void applyPlainRewire();

    /** What is left of the pending routing work that this moment allows; true while a rewiring
        behind bypass waits for the dry path. Any thread but the real-time audio thread; takes
        the tree lock when there is work. */
    bool runRewireWork();

    /** Offline, at the start of the processing hook: pending routing work that need not wait for
        a fade, on the rendering thread. */
    void applyRewiresBeforeRendering();

    /** Wakes the rewiring thread (takes a lock: never on the real-time audio thread). */
    void wakeRewireThread();

    /** The audio thread asks the base for its internal bypass for a pending rewiring. */
    void raiseBypassForRewire() noexcept;

    /** Nothing rendered since the last prepare, or no block for 0.25 s. */
    bool nothingPlays() const noexcept;

    /** The internal bypass holds the dry path fully in, as the audio thread confirmed at the end
        of its last block: no processing hook runs until the bypass is released. */
    bool isDryPathIn() const noexcept;

    /** The rate the host prepared the processor for, or the construction rate until it has. */
    double graphRate() const noexcept;

    /** Whether audio has not flowed for 0.25 s. */
    bool isAudioIdle() const noexcept;

    void updateEngineDisplays();
    void updateSpectra();
    void updateFilterBandDisplay (int band);
    void updateScope();
    void updateLevelMeters();

    std::array<plkv::ShaperEngineProc*, 5> engines {};

    // LV2 only: tells the host the slot values it cannot read back (rounded host writes, values a
    // state load gives without a tree change). Timer and state loads.
    plkv::HostSlotEcho hostSlotEcho;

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

    // Raised while a rewiring behind bypass rewires and prepares.
    std::atomic<bool> bypassRewireRunning { false };

    // False until the constructor has wired the graph: state loads during construction leave the
    // wiring to it.
    std::atomic<bool> constructed { false };

    // Raised while prepareToPlay runs (under the tree lock): its hook does the wiring.
    std::atomic<bool> preparing { false };

    // The internal bypass was raised for a rewiring (not for a preset load).
    std::atomic<bool> bypassRaisedForRewire { false };

    // An editor's preset load waits for the dry path (the base's pendingPresetPath is set): the
    // bypass stays until the load is done. Readable on any thread, unlike the path itself.
    std::atomic<bool> presetLoadWaiting { false };

    // Raised by the audio thread when it renders its first block after a prepare.
    std::atomic<bool> playedSincePrepare { false };

    // Raised by the audio thread after a block fully on the dry path with the internal bypass
    // raised; lowered by every block that runs the processing hook.
    std::atomic<bool> dryConfirmed { false };

    // Carries out rewirings behind bypass in real time once the dry path is in.
    class RewireThread;
    std::unique_ptr<RewireThread> rewireThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TornelAudioProcessor)
};

/*  The processor's rewiring thread: woken by routing requests, it waits (polling every
    millisecond, without anything from the audio thread but an atomic flag) until the base's dry
    path is in and then rewires and prepares the graph. It never waits for the message thread;
    it takes the tree lock only for its own bounded work.
*/
class TornelAudioProcessor::RewireThread : public juce::Thread
{
public:
    explicit RewireThread (TornelAudioProcessor& processor) : juce::Thread ("Tornel rewiring"), owner (processor) {}
    ~RewireThread() override { stopThread (10000); }

    void run() override;

private:
    TornelAudioProcessor& owner;

    JUCE_DECLARE_NON_COPYABLE (RewireThread)
};
