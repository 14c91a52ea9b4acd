#include "graph/AudioProcessorGraphTS.h"

#include "graph/BufferUtils.h"
#include "graph/GraphRenderingOps.h"

#include <algorithm>
#include <unordered_map>

namespace
{
// Order of the connection array: source node, destination node (unsigned), then source channel
// and destination channel (signed).
bool connectionLess (const AudioProcessorGraphTS::Connection& a, const AudioProcessorGraphTS::Connection& b) noexcept
{
    if (a.sourceNodeId != b.sourceNodeId)
        return a.sourceNodeId < b.sourceNodeId;

    if (a.destNodeId != b.destNodeId)
        return a.destNodeId < b.destNodeId;

    if (a.sourceChannelIndex != b.sourceChannelIndex)
        return a.sourceChannelIndex < b.sourceChannelIndex;

    return a.destChannelIndex < b.destChannelIndex;
}

// Enough connection records for any wiring the product makes, so that a rewiring on the audio
// thread reuses storage instead of allocating.
constexpr size_t reservedConnections = 1024;

// Room per MIDI scratch buffer, so that passing a block's events along does not allocate.
constexpr int reservedMidiBytes = 8192;
} // namespace

//==============================================================================
AudioProcessorGraphTS::Node::Node (NodeID id, juce::AudioProcessor* p) noexcept
    : nodeId (id), processor (p), nodeProcessor (dynamic_cast<plkv::NodeProc*> (p))
{
}

//==============================================================================
namespace GraphRenderingOps
{
ProcessBufferOp::ProcessBufferOp (AudioProcessorGraphTS::Node::Ptr nodeToProcess, std::vector<int> channels, int midiBuffer,
                                  int inputLatencyInSequence, int outputLatencyInSequence)
    : node (std::move (nodeToProcess)),
      processor (node->getProcessor()),
      audioChannelsToUse (std::move (channels)),
      totalChannels (static_cast<int> (audioChannelsToUse.size())),
      midiBufferToUse (midiBuffer),
      inputLatency (inputLatencyInSequence),
      outputLatency (outputLatencyInSequence),
      floatPointers (audioChannelsToUse.size() + 1, nullptr),
      doublePointers (audioChannelsToUse.size() + 1, nullptr)
{
}

template <typename T>
void ProcessBufferOp::perform (juce::AudioBuffer<T>& scratch, const juce::OwnedArray<juce::MidiBuffer>& midi, int numSamples)
{
    auto** pointers = pointersFor (static_cast<T*> (nullptr));

    for (int i = 0; i < totalChannels; ++i)
        pointers[i] = scratch.getWritePointer (audioChannelsToUse[static_cast<size_t> (i)]);

    scratch.setNotClear();

    auto& view = viewFor (static_cast<T*> (nullptr));
    plkv::setBufferToReferTo (view, pointers, totalChannels, 0, numSamples);

    if (processor->isSuspended())
    {
        for (int i = 0; i < totalChannels; ++i)
            juce::FloatVectorOperations::clear (pointers[i], numSamples);

        return;
    }

    if (auto* nodeProcessor = node->getNodeProcessor())
    {
        nodeProcessor->sequenceInputLatency = inputLatency;
        nodeProcessor->sequenceOutputLatency = outputLatency;
    }

    const juce::ScopedLock sl (processor->getCallbackLock());
    callProcessor (view, *midi.getUnchecked (midiBufferToUse));
}

void ProcessBufferOp::callProcessor (juce::AudioBuffer<float>& view, juce::MidiBuffer& midi)
{
    processor->processBlock (view, midi);
}

void ProcessBufferOp::callProcessor (juce::AudioBuffer<double>& view, juce::MidiBuffer& midi)
{
    if (processor->isUsingDoublePrecision())
    {
        processor->processBlock (view, midi);
        return;
    }

    // A single-precision node inside a double-precision run works on a converted copy.
    conversionBuffer.makeCopyOf (view, true);
    processor->processBlock (conversionBuffer, midi);

    for (int ch = 0; ch < view.getNumChannels(); ++ch)
    {
        auto* dst = view.getWritePointer (ch);
        const auto* src = conversionBuffer.getReadPointer (ch);

        for (int i = 0; i < view.getNumSamples(); ++i)
            dst[i] = static_cast<double> (src[i]);
    }
}

template void ProcessBufferOp::perform (juce::AudioBuffer<float>&, const juce::OwnedArray<juce::MidiBuffer>&, int);
template void ProcessBufferOp::perform (juce::AudioBuffer<double>&, const juce::OwnedArray<juce::MidiBuffer>&, int);
} // namespace GraphRenderingOps

//==============================================================================
// Compiles nodes and connections into operations. Lives for one build, under the node lock and
// the connection lock.
class AudioProcessorGraphTS::SequenceBuilder
{
public:
    /** Compiles `connectionSet` over the graph's nodes. A trial build (trial set) neither prepares
        a node nor records anything in the nodes: it only finds the latency. */
    SequenceBuilder (AudioProcessorGraphTS& g, OpList& opsToFill, const std::vector<Connection>& connectionSet, bool trial)
        : graph (g), ops (opsToFill), connections (connectionSet), trialBuild (trial)
    {
        buildConnectionTable();
        orderAndPrepareNodes();

        audioSlots.push_back ({ SlotKind::zero, 0, 0 });
        midiSlots.push_back ({ SlotKind::zero, 0 });

        for (int step = 0; step < static_cast<int> (ordered.size()); ++step)
        {
            compileNode (step);
            releaseUnusedSlots (step);
        }
    }

    int getNumAudioSlots() const noexcept { return static_cast<int> (audioSlots.size()); }
    int getNumMidiSlots() const noexcept { return static_cast<int> (midiSlots.size()); }

    /** Delay of the audio output node's inputs: the graph's latency with this sequence. */
    int getLatency() const noexcept { return totalLatency; }

private:
    enum class SlotKind
    {
        zero,
        freeSlot,
        anonymous,
        node
    };

    struct AudioSlot
    {
        SlotKind kind;
        NodeID nodeId;
        int channel;
    };

    struct MidiSlot
    {
        SlotKind kind;
        NodeID nodeId;
    };

    struct Source
    {
        NodeID nodeId;
        int channel;
        double gain;
        int delay;   // samples this source must be held back by
        int buffer;  // scratch channel holding its output, -1 when none yet
    };

    //==============================================================================
    // For every node, the set of nodes from which a path of connections leads into it (a
    // transitive closure over the connection table, cycles included).
    void buildConnectionTable()
    {
        const auto numNodes = graph.nodes.size();
        words = (numNodes + 63) / 64;

        for (size_t i = 0; i < numNodes; ++i)
            denseIndex[graph.nodes[i]->nodeId] = i;

        std::vector<std::vector<size_t>> sourcesOf (numNodes);

        for (auto& c : connections)
        {
            const auto s = denseIndex.find (c.sourceNodeId);
            const auto d = denseIndex.find (c.destNodeId);

            if (s != denseIndex.end() && d != denseIndex.end())
                sourcesOf[d->second].push_back (s->second);
        }

        upstream.assign (numNodes * words, 0);

        for (bool changed = true; changed;)
        {
            changed = false;

            for (size_t b = 0; b < numNodes; ++b)
            {
                auto* mine = upstream.data() + b * words;

                for (auto s : sourcesOf[b])
                {
                    const auto* theirs = upstream.data() + s * words;

                    for (size_t w = 0; w < words; ++w)
                    {
                        auto merged = mine[w] | theirs[w];

                        if (w == s / 64)
                            merged |= uint64_t { 1 } << (s % 64);

                        if (merged != mine[w])
                        {
                            mine[w] = merged;
                            changed = true;
                        }
                    }
                }
            }
        }
    }

    // True when a path of connections leads from a into b.
    bool isInput (NodeID a, NodeID b) const
    {
        const auto ai = denseIndex.at (a);
        const auto bi = denseIndex.at (b);
        return (upstream[bi * words + ai / 64] >> (ai % 64) & 1) != 0;
    }

    void orderAndPrepareNodes()
    {
        for (auto& nodePtr : graph.nodes)
        {
            auto* node = nodePtr.get();

            if (! node->prepared && ! trialBuild)
                prepareNode (*node);

            auto insertAt = ordered.end();

            for (auto it = ordered.begin(); it != ordered.end(); ++it)
            {
                if (isInput (node->nodeId, (*it)->nodeId))
                {
                    insertAt = it;
                    break;
                }
            }

            ordered.insert (insertAt, node);
        }

        for (size_t i = 0; i < ordered.size(); ++i)
            orderIndex[ordered[i]->nodeId] = static_cast<int> (i);
    }

    void prepareNode (Node& node)
    {
        node.prepared = true;
        auto* processor = node.getProcessor();

        if (auto* io = dynamic_cast<AudioGraphIOProcessor*> (processor))
            graph.configureIOProcessor (*io);

        processor->setProcessingPrecision (processor->supportsDoublePrecisionProcessing() ? graph.getProcessingPrecision()
                                                                                           : juce::AudioProcessor::singlePrecision);
        processor->setRateAndBufferSizeDetails (graph.getSampleRate(), graph.getBlockSize());
        processor->prepareToPlay (graph.getSampleRate(), graph.getBlockSize());
    }

    //==============================================================================
    int getFreeAudioSlot()
    {
        for (size_t i = 1; i < audioSlots.size(); ++i)
            if (audioSlots[i].kind == SlotKind::freeSlot)
                return static_cast<int> (i);

        audioSlots.push_back ({ SlotKind::freeSlot, 0, 0 });
        return static_cast<int> (audioSlots.size()) - 1;
    }

    int getFreeMidiSlot()
    {
        for (size_t i = 1; i < midiSlots.size(); ++i)
            if (midiSlots[i].kind == SlotKind::freeSlot)
                return static_cast<int> (i);

        midiSlots.push_back ({ SlotKind::freeSlot, 0 });
        return static_cast<int> (midiSlots.size()) - 1;
    }

    int findAudioSlot (NodeID nodeId, int channel) const
    {
        for (int i = static_cast<int> (audioSlots.size()); --i >= 0;)
        {
            const auto& s = audioSlots[static_cast<size_t> (i)];

            if (s.kind == SlotKind::node && s.nodeId == nodeId && s.channel == channel)
                return i;
        }

        return -1;
    }

    int findMidiSlot (NodeID nodeId) const
    {
        for (int i = static_cast<int> (midiSlots.size()); --i >= 0;)
        {
            const auto& s = midiSlots[static_cast<size_t> (i)];

            if (s.kind == SlotKind::node && s.nodeId == nodeId)
                return i;
        }

        return -1;
    }

    void markAudio (int slot, SlotKind kind, NodeID nodeId = 0, int channel = 0)
    {
        audioSlots[static_cast<size_t> (slot)] = { kind, nodeId, channel };
    }

    // Does a node at ordered position `step` or later read (nodeId, channel)? At `step` itself
    // the input channel ignoredChannel does not count (for MIDI: no connection counts there when
    // ignoredChannel is the MIDI channel).
    bool neededLater (int step, int ignoredChannel, NodeID nodeId, int channel) const
    {
        const auto& cons = connections;
        auto it = std::lower_bound (cons.begin(), cons.end(), nodeId,
                                    [] (const Connection& c, NodeID id) { return c.sourceNodeId < id; });

        for (; it != cons.end() && it->sourceNodeId == nodeId; ++it)
        {
            if (it->sourceChannelIndex != channel)
                continue;

            const auto pos = orderIndex.find (it->destNodeId);

            if (pos == orderIndex.end() || pos->second < step)
                continue;

            if (channel == midiChannelIndex)
            {
                if (it->destChannelIndex != midiChannelIndex)
                    continue;

                if (pos->second == step && ignoredChannel == midiChannelIndex)
                    continue;

                return true;
            }

            if (it->destChannelIndex == midiChannelIndex)
                continue;

            if (pos->second == step && it->destChannelIndex == ignoredChannel)
                continue;

            if (it->destChannelIndex < ordered[static_cast<size_t> (pos->second)]->getProcessor()->getTotalNumInputChannels())
                return true;
        }

        return false;
    }

    int delayOf (NodeID nodeId) const
    {
        const auto it = nodeDelays.find (nodeId);
        return it != nodeDelays.end() ? it->second : 0;
    }

    // Sources into (node, channel), gathered from the last connection of the array to the first.
    void gatherSources (NodeID nodeId, int channel, int maxLatency, std::vector<Source>& out) const
    {
        out.clear();
        const auto& cons = connections;

        for (auto i = cons.size(); i-- > 0;)
        {
            const auto& c = cons[i];

            if (c.destNodeId != nodeId || c.destChannelIndex != channel)
                continue;

            const int buffer = channel == midiChannelIndex ? findMidiSlot (c.sourceNodeId)
                                                           : findAudioSlot (c.sourceNodeId, c.sourceChannelIndex);
            out.push_back ({ c.sourceNodeId, c.sourceChannelIndex, c.gain, maxLatency - delayOf (c.sourceNodeId), buffer });
        }
    }

    template <typename OpType, typename... Args>
    void addOp (Args&&... args)
    {
        ops.push_back (std::make_unique<OpType> (std::forward<Args> (args)...));
    }

    void addCopy (int from, int to, double gain)
    {
        if (gain == 1.0)
            addOp<GraphRenderingOps::CopyChannelOp> (from, to);
        else
            addOp<GraphRenderingOps::CopyWithGainChannelOp> (from, to, gain);
    }

    void addAdd (int from, int to, double gain)
    {
        if (gain == 1.0)
            addOp<GraphRenderingOps::AddChannelOp> (from, to);
        else
            addOp<GraphRenderingOps::AddWithGainChannelOp> (from, to, gain);
    }

    //==============================================================================
    int chooseInputChannel (int step, NodeID nodeId, int k, int numOuts, int maxLatency, bool sink)
    {
        gatherSources (nodeId, k, maxLatency, sources);

        // A source not rendered yet (feedback) reads silence, as if unconnected.
        const bool anySourceRendered = std::any_of (sources.begin(), sources.end(), [] (const Source& s) { return s.buffer >= 0; });

        if (sources.empty() || (sources.size() == 1 && ! anySourceRendered))
        {
            if (k >= numOuts)
                return 0;

            // A node that feeds no one reads only its connected inputs: clearing this channel
            // every block would be work for nobody.
            const int b = getFreeAudioSlot();

            if (! sink)
                addOp<GraphRenderingOps::ClearChannelOp> (b);

            return b;
        }

        if (sources.size() == 1)
        {
            const auto& s = sources.front();
            const bool mayChange = k < numOuts || s.gain != 1.0 || s.delay > 0;
            int b = s.buffer;

            if (mayChange && neededLater (step, k, s.nodeId, s.channel))
            {
                b = getFreeAudioSlot();
                addCopy (s.buffer, b, s.gain);

                if (k >= numOuts)
                    markAudio (b, SlotKind::anonymous);
            }
            else if (s.gain != 1.0)
            {
                addOp<GraphRenderingOps::GainChannelOp> (b, s.gain);
            }

            if (s.delay > 0)
                addOp<GraphRenderingOps::DelayChannelOp> (b, s.delay);

            return b;
        }

        // Several sources: sum into one reusable source's channel, or into a fresh one.
        int reusable = -1;

        for (size_t i = 0; i < sources.size(); ++i)
        {
            const auto& s = sources[i];

            if (s.buffer >= 0 && ! neededLater (step, k, s.nodeId, s.channel))
            {
                reusable = static_cast<int> (i);
                break;
            }
        }

        int b;

        if (reusable >= 0)
        {
            const auto& r = sources[static_cast<size_t> (reusable)];
            b = r.buffer;

            if (r.gain != 1.0)
                addOp<GraphRenderingOps::GainChannelOp> (b, r.gain);

            if (r.delay > 0)
                addOp<GraphRenderingOps::DelayChannelOp> (b, r.delay);
        }
        else
        {
            const auto& s0 = sources.front();
            b = getFreeAudioSlot();
            markAudio (b, SlotKind::anonymous);

            if (s0.buffer >= 0)
                addCopy (s0.buffer, b, s0.gain);
            else
                addOp<GraphRenderingOps::ClearChannelOp> (b);

            if (s0.delay > 0)
                addOp<GraphRenderingOps::DelayChannelOp> (b, s0.delay);

            reusable = 0;
        }

        for (size_t i = 0; i < sources.size(); ++i)
        {
            if (static_cast<int> (i) == reusable)
                continue;

            const auto& s = sources[i];

            if (s.buffer < 0)
                continue;

            int y = s.buffer;

            if (s.delay > 0)
            {
                if (neededLater (step, k, s.nodeId, s.channel))
                {
                    const int t = getFreeAudioSlot();
                    addOp<GraphRenderingOps::CopyChannelOp> (y, t);
                    addOp<GraphRenderingOps::DelayChannelOp> (t, s.delay);
                    y = t;
                }
                else
                {
                    addOp<GraphRenderingOps::DelayChannelOp> (y, s.delay);
                }
            }

            addAdd (y, b, s.gain);
        }

        return b;
    }

    int chooseMidiBuffer (int step, NodeID nodeId, const juce::AudioProcessor& processor)
    {
        gatherSources (nodeId, midiChannelIndex, 0, sources);

        if (sources.empty())
        {
            const int m = getFreeMidiSlot();

            if (processor.acceptsMidi() || processor.producesMidi())
                addOp<GraphRenderingOps::ClearMidiBufferOp> (m);

            return m;
        }

        if (sources.size() == 1)
        {
            const auto& s = sources.front();

            if (s.buffer < 0)
                return getFreeMidiSlot();

            if (neededLater (step, midiChannelIndex, s.nodeId, midiChannelIndex))
            {
                const int m = getFreeMidiSlot();
                addOp<GraphRenderingOps::CopyMidiBufferOp> (s.buffer, m);
                return m;
            }

            return s.buffer;
        }

        int reusable = -1;

        for (size_t i = 0; i < sources.size(); ++i)
        {
            const auto& s = sources[i];

            if (s.buffer >= 0 && ! neededLater (step, midiChannelIndex, s.nodeId, midiChannelIndex))
            {
                reusable = static_cast<int> (i);
                break;
            }
        }

        int m;

        if (reusable >= 0)
        {
            m = sources[static_cast<size_t> (reusable)].buffer;
        }
        else
        {
            m = getFreeMidiSlot();
            const auto& s0 = sources.front();

            if (s0.buffer >= 0)
                addOp<GraphRenderingOps::CopyMidiBufferOp> (s0.buffer, m);
            else
                addOp<GraphRenderingOps::ClearMidiBufferOp> (m);

            reusable = 0;
        }

        for (size_t i = 0; i < sources.size(); ++i)
            if (static_cast<int> (i) != reusable && sources[i].buffer >= 0)
                addOp<GraphRenderingOps::AddMidiBufferOp> (sources[i].buffer, m);

        return m;
    }

    void compileNode (int step)
    {
        auto* node = ordered[static_cast<size_t> (step)];
        auto* processor = node->getProcessor();
        const auto nodeId = node->nodeId;
        const int numIns = processor->getTotalNumInputChannels();
        const int numOuts = processor->getTotalNumOutputChannels();

        // A node that does nothing without connections costs nothing while it has none.
        if (auto* nodeProcessor = node->getNodeProcessor(); nodeProcessor != nullptr && nodeProcessor->isIdleWithoutConnections()
            && std::none_of (connections.begin(), connections.end(),
                             [nodeId] (const Connection& c) { return c.sourceNodeId == nodeId || c.destNodeId == nodeId; }))
        {
            node->inputLatency = 0;
            nodeDelays[nodeId] = processor->getLatencySamples();
            return;
        }

        int maxLatency = 0;

        for (auto& c : connections)
            if (c.destNodeId == nodeId)
                maxLatency = std::max (maxLatency, delayOf (c.sourceNodeId));

        if (! trialBuild)
            node->inputLatency = maxLatency;

        // A node processor that feeds no audio to anyone gets its unconnected inputs uncleared.
        const bool sink = node->getNodeProcessor() != nullptr
                       && std::none_of (connections.begin(), connections.end(), [nodeId] (const Connection& c)
                                        { return c.sourceNodeId == nodeId && c.sourceChannelIndex != midiChannelIndex; });

        std::vector<int> channels;
        channels.reserve (static_cast<size_t> (std::max (1, std::max (numIns, numOuts))));

        for (int k = 0; k < numIns; ++k)
        {
            const int b = chooseInputChannel (step, nodeId, k, numOuts, maxLatency, sink);
            channels.push_back (b);

            // The node writes its output k over its input k.
            if (k < numOuts)
                markAudio (b, SlotKind::node, nodeId, k);
        }

        for (int k = numIns; k < numOuts; ++k)
        {
            const int b = getFreeAudioSlot();
            channels.push_back (b);
            markAudio (b, SlotKind::node, nodeId, k);
        }

        while (static_cast<int> (channels.size()) < std::max (1, std::max (numIns, numOuts)))
            channels.push_back (0);

        const int midiBuffer = chooseMidiBuffer (step, nodeId, *processor);

        if (processor->producesMidi())
            midiSlots[static_cast<size_t> (midiBuffer)] = { SlotKind::node, nodeId };

        nodeDelays[nodeId] = maxLatency + processor->getLatencySamples();

        if (auto* io = dynamic_cast<AudioGraphIOProcessor*> (processor))
            if (io->getType() == AudioGraphIOProcessor::audioOutputNode)
                totalLatency = maxLatency;

        addOp<GraphRenderingOps::ProcessBufferOp> (Node::Ptr (node), std::move (channels), midiBuffer, maxLatency, nodeDelays[nodeId]);
    }

    void releaseUnusedSlots (int step)
    {
        for (auto& s : audioSlots)
        {
            if (s.kind == SlotKind::anonymous)
                s.kind = SlotKind::freeSlot;
            else if (s.kind == SlotKind::node && ! neededLater (step, -1, s.nodeId, s.channel))
                s.kind = SlotKind::freeSlot;
        }

        for (auto& s : midiSlots)
            if (s.kind == SlotKind::node && ! neededLater (step, -1, s.nodeId, midiChannelIndex))
                s.kind = SlotKind::freeSlot;
    }

    //==============================================================================
    AudioProcessorGraphTS& graph;
    OpList& ops;
    const std::vector<Connection>& connections;
    const bool trialBuild;

    std::unordered_map<NodeID, size_t> denseIndex;
    std::vector<uint64_t> upstream;
    size_t words = 0;
    std::vector<Node*> ordered;
    std::unordered_map<NodeID, int> orderIndex;
    std::vector<AudioSlot> audioSlots;
    std::vector<MidiSlot> midiSlots;
    std::unordered_map<NodeID, int> nodeDelays;
    std::vector<Source> sources;
    int totalLatency = 0;
};

//==============================================================================
AudioProcessorGraphTS::AudioProcessorGraphTS (juce::AudioProcessor& owner, int initialBlockSize, double initialSampleRate)
    : ownerProcessor (owner)
{
    connections.reserve (reservedConnections);
    nodes.reserve (64);
    nodesToRemove.reserve (64);
    midiOutput.ensureSize (reservedMidiBytes);

    isStereo = owner.getMainBusNumOutputChannels() > 1;

    if (isStereo)
        setPlayConfigDetails (4, 2, initialSampleRate, initialBlockSize);
    else
        setPlayConfigDetails (2, 1, initialSampleRate, initialBlockSize);

    addNode (new AudioGraphIOProcessor (AudioGraphIOProcessor::midiInputNode), 3);
    addNode (new AudioGraphIOProcessor (AudioGraphIOProcessor::audioInputNode), 1);
    addNode (new AudioGraphIOProcessor (AudioGraphIOProcessor::audioOutputNode), 2);
}

AudioProcessorGraphTS::~AudioProcessorGraphTS()
{
    releaseAndDiscard();

    std::vector<Node::Ptr> dropped;

    {
        const juce::ScopedLock sl (getCallbackLock());
        const juce::ScopedLock nl (nodeLock);
        const juce::ScopedLock cl (connectionLock);
        dropped.swap (nodes);
        connections.clear();
    }

    // Processors go with their last reference, outside the locks.
    dropped.clear();
}

//==============================================================================
AudioProcessorGraphTS::Node::Ptr AudioProcessorGraphTS::addNode (juce::AudioProcessor* newProcessor, NodeID id)
{
    if (newProcessor == nullptr || newProcessor == this)
        return {};

    {
        const juce::ScopedLock sl (nodeLock);

        for (auto i = nodes.size(); i-- > 0;)
            if (nodes[i]->getProcessor() == newProcessor)
                return {};
    }

    if (id != 0)
    {
        removeNode (id); // takes the callback lock: must not run under the node lock
        highestNodeId = std::max (highestNodeId, id);
    }
    else
    {
        id = ++highestNodeId;
    }

    Node::Ptr node;

    {
        const juce::ScopedLock sl (nodeLock);
        newProcessor->setPlayHead (getPlayHead());
        node = new Node (id, newProcessor);
        nodes.push_back (node);

        if (prepared)
            rebuildPending = true;
    }

    if (auto* io = dynamic_cast<AudioGraphIOProcessor*> (newProcessor))
        configureIOProcessor (*io);

    if (auto* np = node->getNodeProcessor())
        np->nodeId = static_cast<int> (id);

    return node;
}

void AudioProcessorGraphTS::removeNode (NodeID id)
{
    // A rendering sequence may still hold the node; otherwise its processor goes with this
    // reference, after the locks are released.
    Node::Ptr removed;

    const juce::ScopedLock sl (getCallbackLock());

    {
        const juce::ScopedLock cl (connectionLock);

        for (auto i = connections.size(); i-- > 0;)
            if (connections[i].sourceNodeId == id || connections[i].destNodeId == id)
                removeConnection (static_cast<int> (i));
    }

    const juce::ScopedLock nl (nodeLock);

    for (auto i = nodes.size(); i-- > 0;)
    {
        if (nodes[i]->nodeId == id)
        {
            removed = nodes[i];
            nodes.erase (nodes.begin() + static_cast<std::ptrdiff_t> (i));

            if (prepared)
                rebuildPending = true;

            break;
        }
    }
}

int AudioProcessorGraphTS::getNumNodes() const
{
    const juce::ScopedLock sl (nodeLock);
    return static_cast<int> (nodes.size());
}

AudioProcessorGraphTS::Node::Ptr AudioProcessorGraphTS::getNode (int index) const
{
    const juce::ScopedLock sl (nodeLock);
    return juce::isPositiveAndBelow (index, static_cast<int> (nodes.size())) ? nodes[static_cast<size_t> (index)] : Node::Ptr();
}

AudioProcessorGraphTS::Node::Ptr AudioProcessorGraphTS::getNodeForId (NodeID id) const
{
    const juce::ScopedLock sl (nodeLock);

    for (auto i = nodes.size(); i-- > 0;)
        if (nodes[i]->nodeId == id)
            return nodes[i];

    return {};
}

//==============================================================================
void AudioProcessorGraphTS::wiringChanged() noexcept
{
    wiringGeneration.fetch_add (1, std::memory_order_relaxed);

    if (prepared)
        rebuildPending = true;
}

bool AudioProcessorGraphTS::addConnection (NodeID sourceNodeId, int sourceChannel, NodeID destNodeId, int destChannel)
{
    const bool added = [&]
    {
        if (! canConnect (sourceNodeId, sourceChannel, destNodeId, destChannel))
            return false;

        const juce::ScopedLock cl (connectionLock);

        if (! insertConnection (connections, { sourceNodeId, sourceChannel, destNodeId, destChannel, 1.0 }))
            return false;

        wiringChanged();
        return true;
    }();

    markChannels (sourceNodeId, sourceChannel, destNodeId, destChannel);
    return added;
}

void AudioProcessorGraphTS::markChannels (NodeID sourceNodeId, int sourceChannel, NodeID destNodeId, int destChannel)
{
    const juce::ScopedLock nl (nodeLock);

    auto mark = [] (uint64_t& mask, std::atomic<int>& count, int channel)
    {
        const auto bit = uint64_t { 1 } << (channel & 63);

        if ((mask & bit) == 0)
        {
            mask |= bit;
            count.fetch_add (1, std::memory_order_relaxed);
        }
    };

    for (auto i = nodes.size(); i-- > 0;)
    {
        auto* np = nodes[i]->getNodeProcessor();

        if (np == nullptr)
            continue;

        if (nodes[i]->nodeId == sourceNodeId && sourceChannel >= 0 && sourceChannel != midiChannelIndex)
            mark (np->pendingOutputs, np->numConnectedOutputs, sourceChannel);

        if (nodes[i]->nodeId == destNodeId && destChannel >= 0 && destChannel != midiChannelIndex)
            mark (np->pendingInputs, np->numConnectedInputs, destChannel);
    }
}

void AudioProcessorGraphTS::removeConnection (int index)
{
    const juce::ScopedLock cl (connectionLock);

    if (juce::isPositiveAndBelow (index, static_cast<int> (connections.size())))
    {
        connections.erase (connections.begin() + index);
        wiringChanged();
    }
}

void AudioProcessorGraphTS::removeAllConnections()
{
    {
        const juce::ScopedLock cl (connectionLock);

        for (auto i = static_cast<int> (connections.size()); --i >= 0;)
            removeConnection (i);
    }

    const juce::ScopedLock nl (nodeLock);

    for (auto& n : nodes)
    {
        if (auto* np = n->getNodeProcessor())
        {
            np->connectedInputs.store (0, std::memory_order_relaxed);
            np->connectedOutputs.store (0, std::memory_order_relaxed);
            np->pendingInputs = 0;
            np->pendingOutputs = 0;
            np->numConnectedInputs.store (0, std::memory_order_relaxed);
            np->numConnectedOutputs.store (0, std::memory_order_relaxed);
        }
    }
}

int AudioProcessorGraphTS::findConnectionIndex (NodeID src, int srcCh, NodeID dst, int dstCh) const
{
    const Connection c { src, srcCh, dst, dstCh, 1.0 };
    const auto pos = std::lower_bound (connections.begin(), connections.end(), c, connectionLess);

    if (pos != connections.end() && pos->sameEnds (c))
        return static_cast<int> (pos - connections.begin());

    return -1;
}

std::optional<AudioProcessorGraphTS::Connection> AudioProcessorGraphTS::isConnected (NodeID sourceNodeId, int sourceChannel,
                                                                                     NodeID destNodeId, int destChannel) const
{
    const juce::ScopedLock cl (connectionLock);
    const int index = findConnectionIndex (sourceNodeId, sourceChannel, destNodeId, destChannel);

    if (index < 0)
        return std::nullopt;

    return connections[static_cast<size_t> (index)];
}

int AudioProcessorGraphTS::getNumConnections() const
{
    const juce::ScopedLock cl (connectionLock);
    return static_cast<int> (connections.size());
}

std::vector<AudioProcessorGraphTS::Connection> AudioProcessorGraphTS::getConnections() const
{
    const juce::ScopedLock cl (connectionLock);
    return connections;
}

//==============================================================================
void AudioProcessorGraphTS::buildRenderingSequence()
{
    compileAndSwap();
}

juce::uint64 AudioProcessorGraphTS::compileAndSwap()
{
    OpList newOps;
    int numAudio = 0, numMidi = 0;
    juce::uint64 compiledGeneration = 0;

    {
        const juce::ScopedLock nl (nodeLock);
        const juce::ScopedLock cl (connectionLock);

        compiledGeneration = wiringGeneration.load (std::memory_order_relaxed);
        SequenceBuilder builder (*this, newOps, connections, false);
        numAudio = builder.getNumAudioSlots();
        numMidi = builder.getNumMidiSlots();

        if (builder.getLatency() != getLatencySamples())
            setLatencySamples (builder.getLatency());
    }

    {
        const juce::ScopedLock sl (getCallbackLock());
        const int scratchLength = getBlockSize();

        if (renderBuffers.floatScratch.getNumChannels() != numAudio || renderBuffers.floatScratch.getNumSamples() != scratchLength)
            renderBuffers.floatScratch.setSize (numAudio, scratchLength);

        if (renderBuffers.doubleScratch.getNumChannels() != numAudio || renderBuffers.doubleScratch.getNumSamples() != scratchLength)
            renderBuffers.doubleScratch.setSize (numAudio, scratchLength);

        renderBuffers.floatScratch.clear();
        renderBuffers.doubleScratch.clear();
        numScratchChannels = numAudio;

        for (auto* m : midiScratch)
            m->clear();

        while (midiScratch.size() < numMidi)
        {
            auto* m = midiScratch.add (new juce::MidiBuffer());
            m->ensureSize (reservedMidiBytes);
        }

        operations.swap (newOps);
    }

    // The previous sequence, and with it possibly removed nodes, goes here, outside the lock.
    newOps.clear();
    return compiledGeneration;
}

int AudioProcessorGraphTS::latencyWithConnections (const std::vector<Connection>& connectionSet)
{
    OpList trialOps;
    const juce::ScopedLock nl (nodeLock);
    return SequenceBuilder (*this, trialOps, connectionSet, true).getLatency();
}

bool AudioProcessorGraphTS::canConnect (NodeID sourceNodeId, int sourceChannel, NodeID destNodeId, int destChannel) const
{
    if (sourceChannel < 0 || destChannel < 0)
        return false;

    if (sourceNodeId == destNodeId)
        return false;

    if ((sourceChannel == midiChannelIndex) != (destChannel == midiChannelIndex))
        return false;

    const auto source = getNodeForId (sourceNodeId);

    if (source == nullptr)
        return false;

    if (sourceChannel == midiChannelIndex ? ! source->getProcessor()->producesMidi()
                                          : sourceChannel >= source->getProcessor()->getTotalNumOutputChannels())
        return false;

    const auto dest = getNodeForId (destNodeId);

    if (dest == nullptr)
        return false;

    return destChannel == midiChannelIndex ? dest->getProcessor()->acceptsMidi()
                                           : destChannel < dest->getProcessor()->getTotalNumInputChannels();
}

bool AudioProcessorGraphTS::insertConnection (std::vector<Connection>& set, const Connection& c)
{
    const auto pos = std::upper_bound (set.begin(), set.end(), c, connectionLess);

    if (pos != set.begin() && std::prev (pos)->sameEnds (c))
        return false;

    set.insert (pos, c);
    return true;
}

void AudioProcessorGraphTS::applyPendingRebuild()
{
    if (rebuildHeld || building || ! rebuildPending)
        return;

    rebuildPending = false;
    building = true;
    const auto compiledGeneration = compileAndSwap();
    building = false;

    // Publish only masks that describe the connections just compiled: after a rewiring that
    // came in between, they stay clear until the build that follows it.
    const juce::ScopedLock nl (nodeLock);

    if (wiringGeneration.load (std::memory_order_relaxed) == compiledGeneration)
        publishConnectionMasks();
}

void AudioProcessorGraphTS::publishConnectionMasks()
{
    const juce::ScopedLock nl (nodeLock);

    for (auto& n : nodes)
    {
        if (auto* np = n->getNodeProcessor())
        {
            np->connectedInputs.store (np->pendingInputs, std::memory_order_relaxed);
            np->connectedOutputs.store (np->pendingOutputs, std::memory_order_relaxed);
        }
    }
}

int AudioProcessorGraphTS::getNumRenderingOps() const noexcept
{
    return static_cast<int> (operations.size());
}

//==============================================================================
void AudioProcessorGraphTS::configureIOProcessor (AudioGraphIOProcessor& io)
{
    io.graph = this;

    switch (io.type)
    {
        case AudioGraphIOProcessor::audioInputNode:
            io.setPlayConfigDetails (0, getTotalNumInputChannels(), getSampleRate(), getBlockSize());
            break;
        case AudioGraphIOProcessor::audioOutputNode:
            io.setPlayConfigDetails (getTotalNumOutputChannels(), 0, getSampleRate(), getBlockSize());
            break;
        case AudioGraphIOProcessor::midiInputNode:
        case AudioGraphIOProcessor::midiOutputNode:
        default:
            io.setPlayConfigDetails (0, 0, getSampleRate(), getBlockSize());
            break;
    }

    io.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withLatencyChanged (true)
                                                                     .withParameterInfoChanged (true)
                                                                     .withProgramChanged (true));
}

void AudioProcessorGraphTS::releaseNodesLocked()
{
    for (auto& n : nodes)
    {
        if (n->prepared)
        {
            n->prepared = false;
            n->getProcessor()->releaseResources();
        }
    }
}

void AudioProcessorGraphTS::releaseAndDiscard()
{
    OpList detached;

    {
        const juce::ScopedLock sl (getCallbackLock());
        detached.swap (operations);

        const juce::ScopedLock nl (nodeLock);
        releaseNodesLocked();
    }

    detached.clear();
}

void AudioProcessorGraphTS::prepareToPlay (double, int)
{
    const juce::ScopedLock sl (getCallbackLock());

    // Room for the owner's buffer (main and side-chain channels), so that blocks of the
    // prepared size never resize the output buffer.
    const int outChannels = std::max ({ 1, getTotalNumOutputChannels(), getTotalNumInputChannels() });
    renderBuffers.floatOutput.setSize (outChannels, getBlockSize());
    renderBuffers.doubleOutput.setSize (outChannels, getBlockSize());
    renderBuffers.currentFloatHost = nullptr;
    renderBuffers.currentDoubleHost = nullptr;
    currentMidiInput = nullptr;
    midiOutput.clear();

    // The sequence built here covers the present wiring: an earlier rebuild request is met.
    // A rewiring that comes in meanwhile (under the node and connection locks) raises it again.
    rebuildPending = false;
    releaseAndDiscard();
    buildRenderingSequence();
    prepared = true;
}

void AudioProcessorGraphTS::releaseResources()
{
    const juce::ScopedLock sl (getCallbackLock());
    prepared = false;

    {
        const juce::ScopedLock nl (nodeLock);
        releaseNodesLocked();
    }

    renderBuffers.floatScratch.setSize (1, 1);
    renderBuffers.doubleScratch.setSize (1, 1);
    renderBuffers.floatOutput.setSize (1, 1);
    renderBuffers.doubleOutput.setSize (1, 1);
    renderBuffers.currentFloatHost = nullptr;
    renderBuffers.currentDoubleHost = nullptr;
    numScratchChannels = 0;
    midiScratch.clear();
    currentMidiInput = nullptr;
    midiOutput.clear();
}

void AudioProcessorGraphTS::reset()
{
    const juce::ScopedLock sl (getCallbackLock());
    const juce::ScopedLock nl (nodeLock);

    for (auto& n : nodes)
        n->getProcessor()->reset();
}

void AudioProcessorGraphTS::setNonRealtime (bool isProcessingNonRealtime) noexcept
{
    const juce::ScopedLock sl (getCallbackLock());
    juce::AudioProcessor::setNonRealtime (isProcessingNonRealtime);

    const juce::ScopedLock nl (nodeLock);

    for (auto& n : nodes)
        n->getProcessor()->setNonRealtime (isProcessingNonRealtime);
}

void AudioProcessorGraphTS::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    const juce::ScopedLock sl (getCallbackLock());
    juce::AudioProcessor::setPlayHead (newPlayHead);

    const juce::ScopedLock nl (nodeLock);

    for (auto& n : nodes)
        n->getProcessor()->setPlayHead (newPlayHead);
}

//==============================================================================
void AudioProcessorGraphTS::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    renderBlock (buffer, midi);
}

void AudioProcessorGraphTS::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    renderBlock (buffer, midi);
}

template <typename FloatType>
void AudioProcessorGraphTS::renderBlock (juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi)
{
    if (! prepared)
        return;

    const juce::ScopedLock sl (getCallbackLock());

    const int numSamples = buffer.getNumSamples();
    auto* tag = static_cast<FloatType*> (nullptr);
    auto& scratch = renderBuffers.scratch (tag);
    auto& output = renderBuffers.output (tag);

    renderBuffers.host (tag) = &buffer;
    output.setSize (std::max (1, buffer.getNumChannels()), numSamples, false, false, true);
    renderBuffers.outputWritten = 0;

    currentMidiInput = &midi;
    midiOutput.clear();

    for (auto& op : operations)
        op->run (scratch, midiScratch, numSamples);

    if (numSamples > 0)
    {
        const auto written = renderBuffers.outputWritten;

        for (int i = 0; i < buffer.getNumChannels(); ++i)
        {
            if (i < 64 && ((written >> i) & 1) != 0)
                juce::FloatVectorOperations::copy (buffer.getWritePointer (i), output.getReadPointer (i), numSamples);
            else if (written != 0 || ! buffer.hasBeenCleared())
                juce::FloatVectorOperations::clear (buffer.getWritePointer (i), numSamples);
        }
    }

    midi.clear();
    midi.addEvents (midiOutput, 0, numSamples, 0);

    currentMidiInput = nullptr;
    renderBuffers.host (tag) = nullptr;
}

//==============================================================================
AudioProcessorGraphTS::AudioGraphIOProcessor::AudioGraphIOProcessor (IODeviceType deviceType) : type (deviceType) {}

AudioProcessorGraphTS::AudioGraphIOProcessor::~AudioGraphIOProcessor() = default;

const juce::String AudioProcessorGraphTS::AudioGraphIOProcessor::getName() const
{
    switch (type)
    {
        case audioInputNode:  return "Audio Input";
        case audioOutputNode: return "Audio Output";
        case midiInputNode:   return "Midi Input";
        case midiOutputNode:  return "Midi Output";
        default:              break;
    }

    return {};
}

void AudioProcessorGraphTS::AudioGraphIOProcessor::fillInPluginDescription (juce::PluginDescription& d) const
{
    d.name = getName();
    d.uniqueId = d.name.hashCode();
    d.category = "I/O devices";
    d.pluginFormatName = "Internal";
    d.version = "1.0";
    d.isInstrument = false;
    d.numInputChannels = getTotalNumInputChannels();
    d.numOutputChannels = getTotalNumOutputChannels();
}

void AudioProcessorGraphTS::AudioGraphIOProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    process (buffer, midi);
}

void AudioProcessorGraphTS::AudioGraphIOProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    process (buffer, midi);
}

template <typename FloatType>
void AudioProcessorGraphTS::AudioGraphIOProcessor::process (juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi)
{
    if (graph == nullptr)
        return;

    auto* tag = static_cast<FloatType*> (nullptr);
    const int numSamples = buffer.getNumSamples();

    switch (type)
    {
        case audioInputNode:
        {
            if (auto* host = graph->renderBuffers.host (tag))
            {
                const int n = std::min (buffer.getNumChannels(), host->getNumChannels());

                for (int ch = 0; ch < n; ++ch)
                    buffer.copyFrom (ch, 0, *host, ch, 0, numSamples);
            }

            break;
        }

        case audioOutputNode:
        {
            auto& out = graph->renderBuffers.output (tag);
            auto& written = graph->renderBuffers.outputWritten;
            const int n = std::min ({ buffer.getNumChannels(), out.getNumChannels(), 64 });

            // The graph's one output node runs once per block; a channel it does not fill is
            // silent in the host's buffer.
            if (numSamples > 0 && ! buffer.hasBeenCleared())
            {
                for (int ch = 0; ch < n; ++ch)
                {
                    juce::FloatVectorOperations::copy (out.getWritePointer (ch), buffer.getReadPointer (ch), numSamples);
                    written |= juce::uint64 { 1 } << ch;
                }
            }

            break;
        }

        case midiInputNode:
            if (graph->currentMidiInput != nullptr)
                midi.addEvents (*graph->currentMidiInput, 0, numSamples, 0);
            break;

        case midiOutputNode:
            graph->midiOutput.addEvents (midi, 0, numSamples, 0);
            break;

        default:
            break;
    }
}
