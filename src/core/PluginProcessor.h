#pragma once

#include "core/GlobalSettings.h"
#include "core/HostParam.h"
#include "core/ParameterRange.h"
#include "dsp/CrossfadingDelayLine.h"
#include "dsp/DelayLine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <boost/container/flat_set.hpp>

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace plkv
{

class DataTree;

//==============================================================================
/*  Change gestures, pending host writes and owed announcements of one processor.

    Host writes (any thread, the audio thread included) insert their slot into pendingHostWrites
    under hostWriteLock; a push, holding the processor's tree lock, moves them into
    hostWritesInFlight and writes them into the tree without hostWriteLock, in slot order. openGestures lists the
    slots whose gesture is open (under gestureLock). Storage is reserved up front, so host writes
    never allocate.
*/
struct ParamChangeQueues
{
    juce::CriticalSection gestureLock;
    boost::container::flat_set<int> openGestures;

    /** Slots in slot order: a band's type (slot 89) lands before its controls (91, 93, 95), so
        that control writes of the same batch land in the properties the type binds them to. */
    struct SlotOrder
    {
        bool operator() (const HostParam* a, const HostParam* b) const noexcept;
    };

    juce::CriticalSection hostWriteLock;
    boost::container::flat_set<HostParam*, SlotOrder> pendingHostWrites;
    std::vector<HostParam*> hostWritesInFlight;

    /** Set with every queued host write, cleared when a push takes the batch: the lock-free
        first look of a push. */
    std::atomic<bool> hostWritesPending { false };

    /** Per slot: an announcement that may not have reached the host where it was made, to be made
        again where the wrapper surely passes it on (PluginProcessor::announceHostValue);
        announcementsOwed is the lock-free first look. */
    std::unique_ptr<std::atomic<bool>[]> owedAnnouncements;
    std::atomic<bool> announcementsOwed { false };

    /** A slot's name or unit changed off the message thread: the host is told from there. */
    std::atomic<bool> parameterInfoOwed { false };
};

//==============================================================================
/*  Bypass with a latency-compensated dry path.

    Every call copies the input into a dry buffer and delays it by the processor's reported
    latency (per channel, up to four channels), so the dry path is always primed. Bypass changes
    cross-fade linearly over fadeLength samples (50 ms) between the processed and the delayed dry
    signal; when processing resumes, the processed output is held back until dryDelay samples have
    been processed, so both paths line up at every sample of the fade.

    Audio thread, except: internalBypass and releasePending are raised on the message thread, and
    gain and fadeRemaining are read by the processor's timer.
*/
class BypassStage
{
public:
    static constexpr int maxChannels = 4;

    /** Sets the dry-path delay of all eight lines; nothing when unchanged. The lines keep their
        history and cross-fade from the old delay to the new one over fadeLength samples, so the
        dry path never restarts from silence (after a reset the lines start silent anyway). May
        allocate when the delay grows beyond what reset reserved. */
    void setDryDelay (int samples);

    /** Longest dry delay that needs no allocation after reset (the product's longest latency). */
    void reserveDryDelay (int samples);

    /** Reset from prepare: the stage starts fully in its target state, without a fade. Sizes the
        dry buffers for four channels of blockSize samples. keepInternalBypass keeps a raised
        internal bypass (a deferred preset load still waits for the dry path): the stage then starts
        fully dry, so the load can run on the next timer tick instead of waiting for a fade that no
        longer comes. Otherwise the internal bypass and a pending release are lowered. */
    void reset (double newSampleRate, int blockSize, bool bypassedNow, bool keepInternalBypass = false);

    /** Sizes the dry buffers (content kept, storage never shrunk). */
    void reserve (int numChannels, int blockSize);

    /** True when no fade is running and the processed path's gain is exactly 0. Any thread. */
    bool isFullyDry() const noexcept
    {
        return fadeRemaining.load (std::memory_order_relaxed) == 0.0 && gain.load (std::memory_order_relaxed) == 0.0;
    }

    /** One (sub-)block through the stage. processPath (buffer, midi) runs the processing path;
        fadeEnded() is called in the block in which a fade ends. True when the block ran entirely
        on the dry path (processPath was not called). */
    template <typename T, typename ProcessFn, typename FadeEndedFn>
    bool process (juce::AudioBuffer<T>& buffer, juce::MidiBuffer& midi, ProcessFn&& processPath, FadeEndedFn&& fadeEnded);

    //==============================================================================
    bool insideStage = false;
    std::atomic<bool> internalBypass { false };
    std::atomic<bool> releasePending { false };
    double sampleRate = 44100.0;
    bool bypassed = false;
    int dryDelay = 0;
    int processedSamples = 0;
    float fadeSeconds = 0.05f;
    std::atomic<double> gain { 1.0 };
    double targetGain = 1.0;
    double gainStep = 0.0;
    std::atomic<double> fadeRemaining { 0.0 };
    double fadeLength = 1024.0;
    juce::AudioBuffer<float> dryFloat;
    juce::AudioBuffer<double> dryDouble;
    std::array<CrossfadingDelayLine<float>, maxChannels> dryDelayFloat;
    std::array<CrossfadingDelayLine<double>, maxChannels> dryDelayDouble;

private:
    template <typename T>
    juce::AudioBuffer<T>& dryBuffer() noexcept;

    template <typename T>
    std::array<CrossfadingDelayLine<T>, maxChannels>& delayLines() noexcept;
};

//==============================================================================
/*  The plug-in base: a complete juce::AudioProcessor except for what only a product can supply.

    It owns the state tree (root "plugindata" with "guievents", "params" and "globalparams"), the
    undo manager, the link to the shared settings, the host parameter slots with their change
    queues, block splitting, sanitising and the latency-compensated bypass, state save and load,
    preset files and editor requests, and a timer on the message thread that announces changes to
    the host and runs deferred preset loads. The product derives from it and fills in the hooks.

    Threads: the message thread normally constructs and destroys, and runs the timer, the shared
    settings' changes and the editor; the host's audio thread runs processBlock and the hooks it
    calls; the host may write parameters, save and load states, prepare and rename programs from
    any thread. Hooks that override valueTreePropertyChanged, handleGuiEvent, sanitizeState or
    onTimer call the base first.

    The tree lock: why state calls cannot deadlock. A host may call the state operations from a
    worker while it blocks its UI thread on that worker (restoring a project), and on Linux the
    host's UI thread becomes JUCE's message thread once an editor is open. A state call that waited
    for the message thread (JUCE's message-manager lock, a posted message) would then wait forever.
    So the state tree is guarded by a lock of the processor's own, treeLock, and every writer of
    the tree holds it: the timer (its whole tick), the shared settings' copy into the tree, the
    host-write push (also on the audio thread while the host renders offline), state save and load,
    prepareToPlay, changeProgramName, and the editor around its own writes (ScopedTreeLock).
    The rule that makes this deadlock-free: a thread that holds treeLock never waits for another
    thread - no message-manager lock, no waiting for a posted message, no join, no lock that
    another thread may hold while it waits for treeLock. Every wait for treeLock therefore ends
    when the holder finishes its own bounded work, whatever the message thread does, and no cycle
    of waits can form. Lock order: treeLock before the gesture lock, the host-write lock, the
    graph's locks and JUCE's listener locks, never after them. In real-time operation the audio
    thread never takes treeLock.

    Tree listeners (bindings, controllers, the editor) run on the thread that writes, which holds
    treeLock but need not be the message thread; a listener that must act on the message thread
    hands the change over itself.
*/
class PluginProcessor : public juce::AudioProcessor,
                        public juce::ValueTree::Listener,
                        public juce::Timer
{
public:
    /** Builds the tree skeleton, the settings link (with the missing defaults) and
        `numHostParams` unbound slots, and starts the timer at the "guirate" period. */
    explicit PluginProcessor (int numHostParams);
    ~PluginProcessor() override;

    //==============================================================================
    static constexpr const char* productMagic = "Tornel";
    static constexpr const char* stateFormatVersion = "0.9.0";
    static constexpr const char* pluginVersionText = "1.2.7";
    static constexpr const char* presetFileExtension = "trnlpreset";
    static constexpr const char* presetsFolderName = "Presets";
    static constexpr const char* initPresetName = "Init";

    /** Longest state or preset that is read at all; anything larger is refused unread. */
    static constexpr size_t maxStateBytes = 16u * 1024u * 1024u;

    //==============================================================================
    // juce::AudioProcessor

    const juce::String getName() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    int getNumPrograms() override;
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String& newName) override;

    /** Limits the block size to maxBlockSize, writes the host information into "params", resets
        the bypass stage, sizes every buffer that processing needs and calls prepareHook. */
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    /** The state as a stripped copy of the live tree, stamped with magic and versions; XML when
        saveStateAsXml is set. Host writes still queued are written into the tree first. Never
        fails. Any thread: takes the tree lock, never waits for the message thread. */
    void getStateInformation (juce::MemoryBlock& destData) override;

    /** Loads a state saved by getStateInformation: checked, cleaned, laid over defaultState and
        merged into the live tree. Anything that is not such a state is ignored. When it returns,
        every slot reports the loaded value, whatever the host wrote before; a slot bound to no node
        (a breakpoint the state does not have) reports its default. Any thread: takes the tree
        lock, never waits for the message thread. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    // Hooks

    /** Last step of prepareToPlay, with the block size actually prepared (at most 1024). */
    virtual void prepareHook (double sampleRate, int blockSize);

    /** Audio thread: one (sub-)block of at most the prepared size, sanitised, laid out as the
        output channels followed by as many side-chain channels. The base passes it through. */
    virtual void processFloatHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    virtual void processDoubleHook (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi);

    /** Every property change in the state tree. The base applies "tuning" and "guirate" of
        "globalparams" and notes a changed "progname". Overrides call the base first. */
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key) override;

    /** A child added to "guievents" is an editor request: handled, then removed. */
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;

    /** Loads one preset file at once (message thread). Ignored while another one loads. */
    virtual void loadPresetFile (const juce::File& file);

    /** An editor request ("loadprogram", "exportprogram"); overrides call the base first. */
    virtual void handleGuiEvent (juce::ValueTree& request);

    /** Audio thread, at the end of every bypass fade. */
    virtual void rebuildNow();

    /** Audio thread, after a block that ran entirely on the dry path: no processing hook was
        called for it, and none is until the bypass is released. */
    virtual void dryBlockProcessed();

    /** Audio thread, while a release of the internal bypass is pending. */
    virtual bool isReadyForBypassChange();

    /** Removes transient parts of a state; with saveStateAsXml also restores numbers from text.
        Overrides call the base first. */
    virtual void sanitizeState (juce::ValueTree& tree);

    /** The merged tree of a state load, before it is merged into the live tree. */
    virtual void migrateLoadedState (juce::ValueTree& merged);

    /** End of a successful state load. */
    virtual void afterStateLoaded();

    /** A loaded tree as parsed, before anything is merged; false refuses it. */
    virtual bool isStateAcceptable (const juce::ValueTree& loaded);

    /** One timer tick (message thread); overrides call the base first. */
    virtual void onTimer();

    /** The latency the processing has from the next block on: the bypass's dry path follows it
        at once, and the host is told from the message thread (announceLatency), never under the
        tree lock. Offline, when the rendering thread sets it inside a block, the wrappers' copy
        changes at the end of that block on that thread instead (an LV2 host reads the latency
        port after every block; a VST3 wrapper still tells its host from the message thread).
        Any thread but the real-time audio thread (the announcement posts a message). */
    void setProcessingLatency (int samples);

    /** Tells the host the processing latency when it differs from the reported one
        (setLatencySamples, which a VST3 host may answer by waiting for its render thread). Message
        thread, or a host call that expects the latency when it returns (prepare); never with the
        tree lock held. */
    void announceLatency();

    /** The latency the processing has now (what the audio thread aligns the dry path with), which
        the host may not have been told yet. Lock-free, any thread. */
    int getCurrentLatency() const noexcept { return processingLatency.load(); }

    /** True on the thread that is inside processBlock right now (the host's audio thread, or its
        rendering thread offline). Any thread. */
    bool isRenderingThread() const noexcept;

    void timerCallback() override;

    //==============================================================================
    // Host parameter slots

    /** Binds slot `index` to `key` of `node` (the slot's value and default become the property's
        value; see HostParam::bind). Null, with nothing changed, for an index outside the slots or a
        null range. The range must outlive the slot. A slot that was bound and now mirrors another
        node, property or range tells the host its new value (announceHostValue), and a new name or
        unit is reported as changed parameter info. The thread that writes the tree (tree lock). */
    HostParam* bindHostParam (const juce::ValueTree& node, const juce::Identifier& key, const ParameterRange* range,
                              const juce::String& name, const juce::String& shortName, int index);

    /** Host writes of whatever slot mirrors `key` of `node`, now or once bound, go to `target` at
        once, on the writing thread (HostParam::DirectTarget: it only publishes the value): a plain
        value written before a block is heard from that block on, without the message thread. The
        tree follows when the write is pushed. A slot without one reaches what it drives through
        the tree alone. An empty target removes the hand-over. The thread that writes the tree
        (tree lock), before audio runs. */
    void setDirectTarget (const juce::ValueTree& node, const juce::Identifier& key, HostParam::DirectTarget target);

    /** setDirectTarget for each key with the callback `data` runs for it (DataTree), handed the
        value as a number. For callbacks that only publish values to nodes or count a rewiring
        request. */
    void handHostWritesTo (const DataTree& data, const std::vector<juce::Identifier>& keys);

    /** Announces a tree change of a slot to the host (announceHostValue), opening its gesture when
        gestures are in use (initState valid and no preset loading). Called by the slots. */
    void queueHostNotification (int index, float normalisedValue);

    /** Tells the host the slot's current value, without a gesture, so that it reaches the host's
        own idea of the value whatever thread calls:
        - JUCE's VST3 wrapper passes an announcement to the host's parameter values (performEdit)
          only on the message thread; from any other thread it leaves as an output parameter
          change, which hosts need not take as the parameter's value. Announced at once, and again
          from the timer when called off the message thread.
        - JUCE's LV2 wrapper sends announcements only after its next block, and drops those that
          arrive while its audio thread hands a host write to the plug-in. An LV2 instance
          announces on the audio thread, at the start of the next block (at once when called
          there).
        Nothing is made again for announcements made while the processor is constructed (before
        initState): no host listens yet. Any thread; lock-free apart from JUCE's listener locks. */
    void announceHostValue (int index);

    /** Reports changed parameter names or units to the host: at once on the message thread,
        otherwise from the timer. */
    void announceParameterInfoChange();

    /** Makes the announcements owed where the wrapper surely passes them on: in an LV2 instance
        on the audio thread (the start of every block), in any other on the message thread (the
        timer), which also reports owed parameter info. Does nothing on any other thread. */
    void announceOwedHostValues();

    /** Queues a host write of a slot (called by HostParam::setValue, any thread). */
    void queueHostWrite (HostParam& slot);

    /** Takes the pending host writes as one batch and writes them into their properties, in slot
        order: at once, on the calling thread under the tree lock, or (async) from a message posted
        to the message thread. The synchronous form never waits for the message thread: while the
        host renders offline the audio thread writes every host write into the tree in the block in
        which the host sent it.

        A write lands in the binding it was made for. The one exception is a slot that a write of
        the same batch re-binds (a band's type, slot 89, moves slot 91 from "Freq" to "Bass"): its
        write lands in the new binding, its position read in the new range, so that a band's type
        and its controls written together land where the type binds them. A write whose slot was
        re-bound in any other way since it was made (a state load, the editor, a type written in
        an earlier batch) is dropped, and the host is told the slot's value. */
    void pushHostParameterChangesToPluginData (bool async);

    /** Closes every open gesture once no mouse button is held and 0.1 s of timer time have passed
        since the last announced change. Timer. */
    void endIdleChangeGestures();

    //==============================================================================
    // The tree lock (see the class comment)

    /** Holds the processor's tree lock while alive: wrap every write to the state tree that does
        not come through the processor's own operations (the editor's widgets, undo and redo,
        requests posted into "guievents"). Recursive; never wait for another thread inside it. */
    class ScopedTreeLock
    {
    public:
        explicit ScopedTreeLock (const PluginProcessor& p) noexcept : processor (p)
        {
            processor.treeLock.enter();

            if (processor.treeLockDepth++ == 0)
                processor.treeLockOwner.store (juce::Thread::getCurrentThreadId());
        }

        ~ScopedTreeLock()
        {
            if (--processor.treeLockDepth == 0)
                processor.treeLockOwner.store (nullptr);

            processor.treeLock.exit();
        }

    private:
        const PluginProcessor& processor;
        JUCE_DECLARE_NON_COPYABLE (ScopedTreeLock)
    };

    const juce::CriticalSection& getTreeLock() const noexcept { return treeLock; }

    /** True when the calling thread holds the tree lock through a ScopedTreeLock (every holder in
        the processor's own code is one): a thread that writes the tree, never one that merely
        delivers a host write. Any thread; lock-free. */
    bool isTreeLockHeldByThisThread() const noexcept
    {
        return treeLockOwner.load() == juce::Thread::getCurrentThreadId();
    }

    //==============================================================================
    // State helpers

    /** Parses state bytes: XML when they begin with "<?xml", the binary value-tree form otherwise.
        Input that is malformed, truncated, larger than maxStateBytes or beyond the structural
        limits (nesting, node and property counts) gives an invalid tree. Any thread. */
    static juce::ValueTree readStateTree (const void* data, size_t numBytes);

    /** True when the tree carries "magic" equal to the product name. */
    static bool hasValidMagic (const juce::ValueTree& tree);

    static void removeChildrenOfTypeRecursive (juce::ValueTree& tree, const juce::Identifier& type);
    static void removePropertyRecursive (juce::ValueTree& tree, const juce::Identifier& key);

    /** Lays `source` over `destination`: nodes match by type and occurrence among same-type
        siblings; properties are set, missing nodes appended, nothing is removed. */
    static void mergeStateTree (juce::ValueTree& destination, const juce::ValueTree& source, juce::UndoManager* undo);

    /** Removes from a tree what a state never carries: the "valranges", "guievents",
        "stringtables" and "globalparams" children of the root, "vd" nodes and properties and
        "presetundotimestamp" everywhere. Applied to saved copies and to every loaded tree. */
    static void stripTransientParts (juce::ValueTree& tree);

    /** True for properties that hold user text and are never turned into numbers on load. */
    static bool isTextProperty (const juce::Identifier& key);

    /** In a tree laid out like the live state (a merged state before it is merged), every property
        that a bound host slot mirrors and that holds no finite single-precision number (NaN, an
        infinity, 1e300) takes the value the slot makes of it (ParameterRange::limitValue). Finite
        values outside the slot's range stay as the product stored them (the slot reports them
        limited); everything else is left as it is. */
    void limitSlotValues (juce::ValueTree& stateLikeTree) const;

    //==============================================================================
    // Data folders

    static juce::File getUserDataFolder();
    static juce::File getDataSubfolder (const juce::String& name);

    /** The Init preset file in the Presets folder (the empty file without a data folder). */
    static juce::File getInitPresetFile();

    //==============================================================================
    ParameterRangeFrequency frequencyRange;
    std::unique_ptr<GlobalSettings> globalSettings;
    juce::UndoManager undoManager { 1, 1 };
    BypassStage bypassStage;
    juce::MidiBuffer subBlockMidi;
    int preparedBlockSize = 1024;
    const int maxBlockSize = 1024;
    int subBlockOffset = 0;
    juce::ValueTree state;
    juce::ValueTree guiEvents;
    juce::ValueTree globalParams;
    juce::ValueTree params;
    juce::ValueTree initState;
    juce::ValueTree defaultState;
    juce::String pendingPresetPath;
    std::atomic<bool> programChanged { false };
    std::atomic<bool> loadingPreset { false };
    bool saveStateAsXml = false;
    std::atomic<double> lastBlockTime { -1.0 };
    std::vector<HostParam*> hostParams;
    double timerClock = 0.0;
    double lastGestureTime = 0.0;
    juce::AudioBuffer<float> sideChainScratchFloat;
    juce::AudioBuffer<double> sideChainScratchDouble;
    std::unique_ptr<ParamChangeQueues> paramQueues;

protected:
    /** The state-load steps shared by setStateInformation and loadPresetFile; true when the state
        was merged, false when it was refused (unreadable, another product, not acceptable). */
    bool loadStateFromData (const void* data, size_t numBytes);

    /** The clock of lastBlockTime, in seconds. */
    static double clockSeconds() noexcept;

private:
    /** Input "Input" and output "Output" (stereo), input "Sidechain" (stereo), all active. */
    static BusesProperties productBuses();

    template <typename T>
    void processBlockImpl (juce::AudioBuffer<T>& buffer, juce::MidiBuffer& midi);

    template <typename T>
    void runProcessingPath (juce::AudioBuffer<T>& buffer, juce::MidiBuffer& midi);

    template <typename T>
    juce::AudioBuffer<T>& sideChainScratch() noexcept;

    /** Writes every pending host write into the tree at once. The caller holds treeLock. */
    void writePendingHostWrites();

    /** announceHostValue with the value given. */
    void sendHostAnnouncement (HostParam& slot, float normalisedValue);

    /** Announces every owed slot's value on the calling thread, asking JUCE nothing (an LV2
        instance's audio thread calls it at the start of every block). */
    void announceOwedSlots();

    bool isBypassParameterOn() const;

    /** Raised while a loaded state is merged into the live tree: editor requests are not handled then. */
    bool stateMergeRunning = false;

    /** The latency of the processing; the host's copy (getLatencySamples) follows on the message
        thread, or offline at the end of the block whose rendering changed it. */
    std::atomic<int> processingLatency { 0 };

    /** Offline: the block being rendered changed the latency; the wrappers get it at its end. */
    std::atomic<bool> latencyChangedWhileRendering { false };

    /** The latency the host was last told (setLatencySamples). */
    std::atomic<int> announcedLatency { 0 };
    juce::CriticalSection latencyAnnounceLock;

    /** Runs announceLatency on the message thread. */
    struct LatencyAnnouncer : public juce::AsyncUpdater
    {
        explicit LatencyAnnouncer (PluginProcessor& p) : owner (p) {}
        ~LatencyAnnouncer() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { owner.announceLatency(); }
        PluginProcessor& owner;
    };

    LatencyAnnouncer latencyAnnouncer { *this };

    /** The thread inside processBlock (set for the duration of every outer call), or none. */
    std::atomic<juce::Thread::ThreadID> renderingThread { nullptr };

    /** Where host writes of a property go at once (setDirectTarget); tree lock. */
    struct DirectTargetEntry
    {
        juce::ValueTree node;
        juce::Identifier key;
        std::shared_ptr<const HostParam::DirectTarget> target;
    };

    std::vector<DirectTargetEntry> directTargets;

    /** The target registered for the property; a slot's replaced binding asks whether its own
        target still stands for it before restoring it (HostParam::restoreWhatItDrove). Tree lock. */
    std::shared_ptr<const HostParam::DirectTarget> directTargetFor (const juce::ValueTree& node, const juce::Identifier& key) const;
    friend class HostParam;

    /** Guards the state tree; see the class comment. Recursive (juce::CriticalSection). */
    mutable juce::CriticalSection treeLock;

    /** The thread holding treeLock through ScopedTreeLock, and its depth of holds (written only by
        that thread, under the lock). */
    mutable std::atomic<juce::Thread::ThreadID> treeLockOwner { nullptr };
    mutable int treeLockDepth = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};

//==============================================================================
template <typename T>
juce::AudioBuffer<T>& BypassStage::dryBuffer() noexcept
{
    if constexpr (std::is_same_v<T, float>)
        return dryFloat;
    else
        return dryDouble;
}

template <typename T>
std::array<CrossfadingDelayLine<T>, BypassStage::maxChannels>& BypassStage::delayLines() noexcept
{
    if constexpr (std::is_same_v<T, float>)
        return dryDelayFloat;
    else
        return dryDelayDouble;
}

namespace detail
{
    /*  Keeps JUCE's message thread out while alive: holds the message-manager lock unless the
        calling thread is the message thread or already holds the lock. Blocks until the message
        thread is between two messages.

        Only for creating and destroying a processor off the message thread, when JUCE's timer and
        posted messages must not run on a half-built or half-destroyed object. Never for anything a
        host calls on a live processor (state, prepare, programs): those use the tree lock, because
        a host may block its message thread on the calling thread. Never take it while holding the
        tree lock.
    */
    class MessageThreadExclusion
    {
    public:
        MessageThreadExclusion()
        {
            if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && ! mm->currentThreadHasLockedMessageManager())
                lock.emplace();
        }

    private:
        std::optional<juce::MessageManagerLock> lock;

        JUCE_DECLARE_NON_COPYABLE (MessageThreadExclusion)
    };

    /** Samples i < m of data multiplied by start + i * step, the factor accumulated in T. */
    template <typename T>
    void applyGainRamp (T* data, int m, T start, T step) noexcept
    {
        T g = start;
        int i = 0;

        for (; i + 4 <= m; i += 4)
        {
            data[i] *= g;
            g += step;
            data[i + 1] *= g;
            g += step;
            data[i + 2] *= g;
            g += step;
            data[i + 3] *= g;
            g += step;
        }

        for (; i < m; ++i)
        {
            data[i] *= g;
            g += step;
        }
    }

    inline int saturatingAdd (int a, int b) noexcept
    {
        return a > INT_MAX - b ? INT_MAX : a + b;
    }
} // namespace detail

template <typename T, typename ProcessFn, typename FadeEndedFn>
bool BypassStage::process (juce::AudioBuffer<T>& buffer, juce::MidiBuffer& midi, ProcessFn&& processPath, FadeEndedFn&& fadeEnded)
{
    const int n = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    auto& dry = dryBuffer<T>();
    auto& lines = delayLines<T>();

    double g = gain.load (std::memory_order_relaxed);
    double remaining = fadeRemaining.load (std::memory_order_relaxed);
    const double target = bypassed ? 0.0 : 1.0;

    if (target != targetGain)
    {
        // A change of direction mid-fade starts a full-length fade from the current gain.
        targetGain = target;
        gainStep = (target - g) / fadeLength;
        remaining = fadeLength;
        fadeRemaining.store (remaining, std::memory_order_relaxed);
    }

    const int r = static_cast<int> (remaining);

    if (r < 1 && ! bypassed)
    {
        // Processing without a fade: the dry path only takes the input into its history.
        for (int ch = 0; ch < std::min (numChannels, maxChannels); ++ch)
            lines[(size_t) ch].push (buffer.getReadPointer (ch), n);

        processPath (buffer, midi);
        processedSamples = detail::saturatingAdd (processedSamples, n);
        return false;
    }

    // Dry copy, delayed on every call so the dry path is primed whether bypassed or not.
    dry.setSize (numChannels, n, true, false, true);

    const bool inputCleared = buffer.hasBeenCleared();

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* d = dry.getWritePointer (ch);

        if (inputCleared)
            juce::FloatVectorOperations::clear (d, n);
        else
            juce::FloatVectorOperations::copy (d, buffer.getReadPointer (ch), n);

        // Every line runs, delayed or not, so that a new delay finds its history.
        if (ch < maxChannels)
            lines[(size_t) ch].process (d, n);
    }

    auto copyDryToOutput = [&]
    {
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::copy (buffer.getWritePointer (ch), dry.getReadPointer (ch), n);
    };

    if (r < 1)
    {
        processedSamples = 0;
        copyDryToOutput();
        return true;
    }

    // The hook runs during every fade, in both directions.
    processPath (buffer, midi);

    const int before = processedSamples;
    processedSamples = detail::saturatingAdd (processedSamples, n);

    // Until the processing path has produced dryDelay samples since it resumed, its output would
    // not line up with the delayed dry signal: those samples are dry, and the fade starts on the
    // first aligned sample, wherever in the block it falls.
    const int held = before < dryDelay ? std::min (n, dryDelay - before) : 0;

    if (held == n)
    {
        copyDryToOutput();
        return false;
    }

    const int available = n - held;
    const int m = std::min (r, available);
    const double g0 = g;
    remaining = std::max (0.0, remaining - m);
    g = targetGain - remaining * gainStep;

    const auto processedStart = static_cast<T> (g0);
    const auto processedStep = static_cast<T> ((g - g0) / m);
    const auto dryStart = static_cast<T> (1.0 - g0);
    const auto dryStep = static_cast<T> (((1.0 - g) - (1.0 - g0)) / m);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* out = buffer.getWritePointer (ch);
        auto* d = dry.getWritePointer (ch);

        if (held > 0)
            juce::FloatVectorOperations::copy (out, d, held);

        auto* fadeOut = out + held;
        auto* fadeDry = d + held;

        detail::applyGainRamp (fadeOut, m, processedStart, processedStep);
        detail::applyGainRamp (fadeDry, m, dryStart, dryStep);

        if (m < available)
        {
            if (! bypassed)
                juce::FloatVectorOperations::clear (fadeDry + m, available - m);
            else
                juce::FloatVectorOperations::clear (fadeOut + m, available - m);
        }

        juce::FloatVectorOperations::add (fadeOut, fadeDry, available);
    }

    gain.store (g, std::memory_order_relaxed);
    fadeRemaining.store (remaining, std::memory_order_relaxed);

    if (r <= available)
    {
        fadeEnded();

        if (bypassed)
            processedSamples = 0;
    }

    return false;
}

} // namespace plkv
