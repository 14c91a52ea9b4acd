#pragma once

#include "graph/NodeProc.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace GraphRenderingOps
{
class AudioGraphRenderingOpBase;
class DelayChannelOp;
}

/** The processing graph: numbered nodes, each wrapping one juce::AudioProcessor, joined by
    gain-carrying connections from an output channel to an input channel (MIDI on the
    pseudo-channel 4096). Whenever nodes or connections change, a flat rendering sequence is
    compiled (off the audio thread) and handed to the audio thread, which takes it up at the start
    of its next block; every node's inputs are delayed so that they line up with the latest one,
    and the graph reports the latency at its audio output node.

    A compiled sequence is complete in itself: its operations, its scratch channels and MIDI
    buffers, and every node processor's connection masks and counts (written into the node right
    before it runs). So a rewiring, which only changes the connection array and the pending masks,
    never changes what the running sequence reads; the new wiring is heard whole from the block
    that takes its sequence up.

    Locks, always in this order: the callback lock (the AudioProcessor base's), the node lock,
    the connection lock; the sequence hand-over has a spin lock of its own, held only to swap two
    pointers. The audio thread never waits for any of them: it only tries the callback lock (held
    by whoever prepares, releases or resets the whole graph) and renders silence when that fails,
    and only tries the hand-over lock, rendering the sequence it has when that fails.

    Rewiring (removeAllConnections, then addConnection for every connection): run it through
    rewire() or inside a ScopedRewiring so that a concurrent build never compiles a half-made
    connection set.
*/
class AudioProcessorGraphTS : public juce::AudioProcessor
{
public:
    using NodeID = juce::uint32;

    static constexpr int midiChannelIndex = 4096;

    //==============================================================================
    /** One graph node; lives as long as the graph's list or a rendering sequence refers to it. */
    class Node : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<Node>;

        const NodeID nodeId;
        juce::NamedValueSet properties;

        /** Largest delay among the node's inputs, written by the sequence build. */
        int inputLatency = 0;

        juce::AudioProcessor* getProcessor() const noexcept { return processor.get(); }

        /** The processor as a node processor, or nullptr for the graph's own I/O processors. */
        plkv::NodeProc* getNodeProcessor() const noexcept { return nodeProcessor; }

        bool isPrepared() const noexcept { return prepared; }

    private:
        friend class AudioProcessorGraphTS;

        Node (NodeID id, juce::AudioProcessor* p) noexcept;

        const std::unique_ptr<juce::AudioProcessor> processor;
        plkv::NodeProc* const nodeProcessor;
        bool prepared = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Node)
    };

    //==============================================================================
    /** A connection record. */
    struct Connection
    {
        NodeID sourceNodeId = 0;
        int sourceChannelIndex = 0;
        NodeID destNodeId = 0;
        int destChannelIndex = 0;
        double gain = 1.0;

        bool sameEnds (const Connection& other) const noexcept
        {
            return sourceNodeId == other.sourceNodeId && sourceChannelIndex == other.sourceChannelIndex
                && destNodeId == other.destNodeId && destChannelIndex == other.destChannelIndex;
        }
    };

    /** How many samples a compiled sequence holds one audio connection back, so that it lines up
        with the latest input of its destination. */
    struct ConnectionDelay
    {
        /** Its ends (the gain plays no part). */
        Connection connection;
        int delay = 0;

        /** Its destination is the audio output node or feeds it: the delay is heard, not only
            seen (analysers and the scope are sinks). Not part of the comparison. */
        bool audible = false;

        bool sameEnds (const ConnectionDelay& other) const noexcept { return connection.sameEnds (other.connection); }
        bool operator== (const ConnectionDelay& other) const noexcept { return sameEnds (other) && delay == other.delay; }
    };

    //==============================================================================
    /** The graph's audio input, audio output and MIDI input (and output) processors. */
    class AudioGraphIOProcessor : public juce::AudioPluginInstance
    {
    public:
        enum IODeviceType
        {
            audioInputNode = 0,
            audioOutputNode = 1,
            midiInputNode = 2,
            midiOutputNode = 3
        };

        explicit AudioGraphIOProcessor (IODeviceType deviceType);
        ~AudioGraphIOProcessor() override;

        IODeviceType getType() const noexcept { return type; }
        AudioProcessorGraphTS* getParentGraph() const noexcept { return graph; }

        const juce::String getName() const override;
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
        void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
        bool supportsDoublePrecisionProcessing() const override { return true; }
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return type == midiOutputNode; }
        bool producesMidi() const override { return type == midiInputNode; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 0; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
        void fillInPluginDescription (juce::PluginDescription&) const override;

    private:
        friend class AudioProcessorGraphTS;

        template <typename FloatType>
        void process (juce::AudioBuffer<FloatType>&, juce::MidiBuffer&);

        const IODeviceType type;
        AudioProcessorGraphTS* graph = nullptr;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioGraphIOProcessor)
    };

    //==============================================================================
    /** Holds the node lock, then the connection lock: a rewiring made inside it is seen by a
        rendering-sequence build either entirely or not at all. */
    class ScopedRewiring
    {
    public:
        explicit ScopedRewiring (AudioProcessorGraphTS& g) noexcept : nodeLock (g.nodeLock), connectionLock (g.connectionLock) {}

    private:
        const juce::ScopedLock nodeLock, connectionLock;
        JUCE_DECLARE_NON_COPYABLE (ScopedRewiring)
    };

    //==============================================================================
    /** owner: the processor that owns the graph (its main output bus decides isStereo). */
    AudioProcessorGraphTS (juce::AudioProcessor& owner, int initialBlockSize, double initialSampleRate);
    ~AudioProcessorGraphTS() override;

    juce::AudioProcessor& getOwner() const noexcept { return ownerProcessor; }

    //==============================================================================
    /** Adds a processor as a node (message thread). id 0 takes highestNodeId + 1; another id
        replaces any node that has it. On success the graph owns the processor; a refused one
        (nullptr, the graph itself, or already in this graph) stays with the caller. */
    Node::Ptr addNode (juce::AudioProcessor* newProcessor, NodeID id = 0);

    /** As above; the unique_ptr gives up the processor only when it is added. */
    template <typename ProcessorType>
    Node::Ptr addNode (std::unique_ptr<ProcessorType>&& newProcessor, NodeID id = 0)
    {
        auto node = addNode (static_cast<juce::AudioProcessor*> (newProcessor.get()), id);

        if (node != nullptr)
            newProcessor.release();

        return node;
    }

    /** Removes a node and every connection that touches it. */
    void removeNode (NodeID id);

    int getNumNodes() const;
    Node::Ptr getNode (int index) const;
    Node::Ptr getNodeForId (NodeID id) const;
    NodeID getHighestNodeId() const noexcept { return highestNodeId; }

    //==============================================================================
    /** Adds a connection; refuses (false) bad channels, a node to itself, MIDI to audio, missing
        nodes, channels beyond the processors' counts and duplicates. Whether or not it is added,
        the audio channels at both ends are marked in the node processors' pending masks. */
    bool addConnection (NodeID sourceNodeId, int sourceChannel, NodeID destNodeId, int destChannel);

    /** Whether addConnection would accept the connection into a set that does not hold it yet. */
    bool canConnect (NodeID sourceNodeId, int sourceChannel, NodeID destNodeId, int destChannel) const;

    /** The connection set that removeAllConnections followed by the addConnection calls of
        `addAll` would leave, built aside: addAll receives a function (source node, source channel,
        destination node, destination channel) to call for each connection. The graph is not
        changed. */
    template <typename AddAllFn>
    std::vector<Connection> connectionSetOf (AddAllFn&& addAll) const
    {
        std::vector<Connection> set;
        set.reserve (64);

        addAll ([this, &set] (NodeID sourceNodeId, int sourceChannel, NodeID destNodeId, int destChannel)
        {
            if (canConnect (sourceNodeId, sourceChannel, destNodeId, destChannel))
                insertConnection (set, { sourceNodeId, sourceChannel, destNodeId, destChannel, 1.0 });
        });

        return set;
    }

    /** The latency the graph would report with `connectionSet` as its connections and every
        node's latency as it is now: a rendering sequence is compiled for it and thrown away, and
        nothing of the graph changes. Not on the audio thread (it allocates). */
    int latencyWithConnections (const std::vector<Connection>& connectionSet);

    /** What a sequence compiled from a connection set would change for running audio. */
    struct TrialResult
    {
        /** The latency the graph would report (as latencyWithConnections). */
        int latency = 0;

        /** An audible connection of the running sequence (or of one handed over and not taken
            up yet) would be held back by another number of samples: its alignment would restart
            and be heard. A display tap's restarts only its picture. */
        bool changesRunningDelays = false;
    };

    /** Compiles a sequence for `connectionSet` with every node's latency as it is now and throws
        it away; nothing of the graph changes. Not on the audio thread (it allocates). */
    TrialResult trialWithConnections (const std::vector<Connection>& connectionSet);

    void removeConnection (int index);

    /** Removes every connection and clears every node processor's pending masks and counts (the
        running sequence keeps its own). */
    void removeAllConnections();

    std::optional<Connection> isConnected (NodeID sourceNodeId, int sourceChannel, NodeID destNodeId, int destChannel) const;

    int getNumConnections() const;
    std::vector<Connection> getConnections() const;

    /** Removes all connections and lets addConnections add the new set, with the node and
        connection locks held throughout (see ScopedRewiring). */
    template <typename AddConnectionsFn>
    void rewire (AddConnectionsFn&& addConnections)
    {
        const ScopedRewiring scope (*this);
        removeAllConnections();
        addConnections();
    }

    //==============================================================================
    /** Builds and hands over a new rendering sequence when one is pending. Any thread but the
        audio thread (it allocates). */
    void applyPendingRebuild();

    /** Compiles nodes and connections into a new sequence and hands it to the audio thread, which
        takes it up at the start of its next block. Any thread but the audio thread. */
    void buildRenderingSequence();

    /** Audio thread, inside a block that holds the callback lock (tryEnter): takes up a handed-over
        sequence, then resets every node processor of the running one. Locks nothing else. */
    void resetNodesFromAudioThread();

    //==============================================================================
    const juce::String getName() const override { return "Audio Graph"; }
    void prepareToPlay (double sampleRate, int estimatedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    void reset() override;
    void setNonRealtime (bool isProcessingNonRealtime) noexcept override;
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    //==============================================================================
    // Lifecycle flags.
    std::atomic<bool> prepared { false };
    std::atomic<bool> rebuildPending { false };
    std::atomic<bool> building { false };
    std::atomic<bool> rebuildHeld { false };

    //==============================================================================
    // Run state: the owner writes it every block, nodes read it through their graph pointer.
    juce::AudioPlayHead::CurrentPositionInfo transportInfo;
    bool hostPositionValid = false;
    double blockEndTime = -1.0;
    bool lastIsPlaying = false;
    std::atomic<bool> hasProcessedBlock { false };
    std::atomic<bool> isStereo { false };
    double runningTime = 0.0;
    std::atomic<bool> rebuildRequested { false };
    std::vector<plkv::NodeProc*> nodesToRemove;

    //==============================================================================
    /** Shape of the newest sequence (handed over or running), for tests and benchmarks; not
        while a build may hand one over. */
    int getNumScratchChannels() const noexcept;
    int getNumMidiScratchBuffers() const noexcept;
    int getNumRenderingOps() const noexcept;

private:
    class SequenceBuilder;

    using OpList = std::vector<std::unique_ptr<GraphRenderingOps::AudioGraphRenderingOpBase>>;

    /** One compiled sequence with all the storage its blocks use, made off the audio thread. */
    struct RenderSequence
    {
        OpList operations;
        juce::AudioBuffer<float> floatScratch;
        juce::AudioBuffer<double> doubleScratch;
        juce::OwnedArray<juce::MidiBuffer> midiScratch;
        int numScratchChannels = 0;

        /** Every node of the graph when it was compiled (those left out of the operations too),
            for resets on the audio thread. */
        std::vector<Node::Ptr> nodes;

        /** Its delay operations (owned by `operations`), whose lines a later sequence continues. */
        std::vector<GraphRenderingOps::DelayChannelOp*> delayOps;

        /** Every audio connection it renders with its delay (0 included), sorted by their ends. */
        std::vector<ConnectionDelay> connectionDelays;

        juce::AudioBuffer<float>& scratch (float*) noexcept { return floatScratch; }
        juce::AudioBuffer<double>& scratch (double*) noexcept { return doubleScratch; }
    };

    struct RenderBuffers
    {
        juce::AudioBuffer<float>* currentFloatHost = nullptr;
        juce::AudioBuffer<double>* currentDoubleHost = nullptr;
        juce::AudioBuffer<float> floatOutput;
        juce::AudioBuffer<double> doubleOutput;

        /** Bit k: output channel k holds the audio output node's signal in this block; the
            others are silent (nothing is cleared up front that the block overwrites anyway). */
        juce::uint64 outputWritten = 0;

        juce::AudioBuffer<float>*& host (float*) noexcept { return currentFloatHost; }
        juce::AudioBuffer<double>*& host (double*) noexcept { return currentDoubleHost; }
        juce::AudioBuffer<float>& output (float*) noexcept { return floatOutput; }
        juce::AudioBuffer<double>& output (double*) noexcept { return doubleOutput; }
    };

    template <typename FloatType>
    void renderBlock (juce::AudioBuffer<FloatType>&, juce::MidiBuffer&);

    /** Compiles the present nodes and connections and hands the sequence over. */
    void compileAndHandOver();

    /** Hands a sequence to the audio thread (replacing one it has not taken up yet); sequences
        it no longer needs are freed here, on the calling thread. */
    void handOver (std::unique_ptr<RenderSequence> sequence);

    /** Audio thread: takes up a handed-over sequence, if the hand-over lock is free. The delay
        lines of connections that the new sequence holds back by as much as the running one go on
        where they left off, so a rewiring restarts no alignment that stays; their rings are
        copied under the lock, so a hand-over meanwhile spins that long. */
    void takeUpHandedOverSequence() noexcept;

    static void continueDelayLines (RenderSequence& next, const RenderSequence& previous) noexcept;

    /** Drops every sequence (the caller holds the callback lock, so no block runs). */
    void discardSequences();

    /** read (sequence) of the newest sequence (handed over or running), 0 without one. */
    template <typename Fn>
    int ofNewestSequence (Fn&& read) const noexcept;

    /** Inserts c into a set in the graph's order; false for a duplicate. */
    static bool insertConnection (std::vector<Connection>& set, const Connection& c);
    void configureIOProcessor (AudioGraphIOProcessor&);
    void releaseAndDiscard();
    void releaseNodesLocked();
    int findConnectionIndex (NodeID src, int srcCh, NodeID dst, int dstCh) const;
    void markChannels (NodeID sourceNodeId, int sourceChannel, NodeID destNodeId, int destChannel);
    void wiringChanged() noexcept;

    juce::AudioProcessor& ownerProcessor;

    juce::CriticalSection nodeLock;
    std::vector<Node::Ptr> nodes;

    juce::CriticalSection connectionLock;
    std::vector<Connection> connections;

    NodeID highestNodeId = 0;

    // The sequence the audio thread renders (its own), the one handed to it and not yet taken up,
    // and the one it gave up, which the next hand-over frees (the audio thread never frees).
    // `incoming` and `retired` are guarded by sequenceLock.
    std::unique_ptr<RenderSequence> running, incoming, retired;
    mutable juce::SpinLock sequenceLock;

    RenderBuffers renderBuffers;

    juce::MidiBuffer* currentMidiInput = nullptr;
    juce::MidiBuffer midiOutput;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorGraphTS)
};
